/*
 * Starts a child with a pipe to its input and another from its output and errors together, then
 * follows it by polling. Whatever is read goes through `read_more` into `collected`, which only
 * grows; `used` marks how far the waits for text have got in it. The exit status is kept once the
 * child has been reaped, and the destructor kills a child that still runs before it judges the
 * output.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {
namespace {

// Room for what a child prints while the test is attending to another.
constexpr int PIPE_ROOM = 1 << 20;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pointers borrow from `texts`, which must outlive them; the null at the end is what exec
// stops at.
std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; entry++)
        environment.emplace_back(*entry);
    for (const std::string& change : changes) {
        // For "A=1" the prefix is "A=": old entries go and the new one is added. For "A" it is
        // "A=" too, but the change does not start with it, so the entry is only removed.
        const std::string prefix = change.substr(0, change.find('=')) + '=';
        std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.starts_with(prefix))
            environment.push_back(change);
    }
    return environment;
}

// A child built with ThreadSanitizer reports a race and goes on; one built with AddressSanitizer checks for leaks just
// before it leaves, and goes on too. The engine leaves by quick_exit, which skips the sanitizers' own change of the
// exit status, so their reports alone tell.
void ExpectNoSanitizerReport(const std::string& output)
{
    constexpr struct {
        std::string_view report, fault;
    } REPORTS[] = {
        {"WARNING: ThreadSanitizer:", "a race"},
        {"ERROR: LeakSanitizer:", "a leak"},
    };
    constexpr size_t SHOWN = 8000;
    for (const auto& [report, fault] : REPORTS) {
        if (const size_t at = output.find(report); at != std::string::npos)
            ADD_FAILURE() << "the program reported " << fault << ":\n" << output.substr(at, SHOWN);
    }
}

} // namespace

process_t::process_t(const std::vector<std::string>& words, const std::vector<std::string>& environment)
{
    // Writing to a child that has gone then returns an error instead of ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> variables = ChangedEnvironment(environment);
    const std::vector<char*> argv = Pointers(words), envp = Pointers(variables);

    int input[2], output[2];
    // Closed on exec, so that another child started later holds no copy of these ends, which would
    // hide the end of a stream. The copies that `dup2` makes stay open.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || (child = fork()) < 0)
        throw std::runtime_error("cannot start " + words[0]);
    if (child == 0) {
        // The child does not outlive a test program that dies without running the destructor.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    fcntl(output[0], F_SETPIPE_SZ, PIPE_ROOM);
    close(input[0]);
    // While this copy of the writing end stayed open, reading would never come to the end of the
    // output.
    close(output[1]);
    input_pipe = input[1];
    output_pipe = output[0];
}

process_t::~process_t()
{
    // First, because it also reads what the child printed last, where a report may stand.
    kill();
    ExpectNoSanitizerReport(collected);
    close_input();
    close(output_pipe);
}

void process_t::write(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = ::write(input_pipe, text.data(), text.size());
        // An error drops the rest of the text, so the loop ends when the child no longer reads.
        text.remove_prefix(count > 0 ? count : text.size());
    }
}

void process_t::close_input()
{
    if (input_pipe >= 0)
        close(input_pipe);
    input_pipe = -1;
}

// False when nothing came in time, and also when the output has ended. A deadline already past,
// such as 0, makes it look without waiting.
bool process_t::read_more(double deadline) const
{
    pollfd request{output_pipe, POLLIN, 0};
    if (poll(&request, 1, std::max(static_cast<int>((deadline - Now()) * 1000), 0)) <= 0)
        return false;
    char buffer[65536];
    const ssize_t count = read(output_pipe, buffer, sizeof buffer);
    collected.append(buffer, std::max<ssize_t>(count, 0));
    return count > 0;
}

const std::string& process_t::output() const
{
    // No more than the pipe holds, so that a child that keeps printing cannot keep the caller here.
    for (const size_t before = collected.size(); collected.size() - before < size_t{PIPE_ROOM} && read_more(0);) {
    }
    return collected;
}

std::optional<std::string> process_t::wait_for(std::string_view text, double seconds)
{
    const double deadline = Now() + seconds;
    size_t found;
    // The search comes before the test of the time, so text that the last read brought still
    // counts. With "abc ready\n" collected and nothing used, a wait for "ready" returns "abc
    // ready" and sets `used` to 9, where the next wait begins.
    for (bool in_time = true; (found = collected.find(text, used)) == std::string::npos; in_time = Now() < deadline) {
        if (!in_time || !read_more(deadline))
            return {};
    }
    const size_t start = used;
    used = found + text.size();
    return collected.substr(start, used - start);
}

int process_t::wait_for_exit(double seconds)
{
    const double deadline = Now() + seconds;
    while (!status && Now() < deadline) {
        int raw;
        // A child ended by signal 9 gives 137, as a shell would say.
        if (waitpid(child, &raw, WNOHANG) == child)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        else if (!read_more(Now() + 0.05))
            usleep(1000);
    }
    // Takes in what was still in the pipe when the child left.
    while (status && read_more(0)) {
    }
    return status.value_or(-1);
}

void process_t::kill()
{
    // A child already reaped is not signalled, since its number may belong to another process by
    // now.
    if (!status) {
        ::kill(child, SIGKILL);
        wait_for_exit();
    }
}

std::string Shell(const std::string& command)
{
    process_t shell({"sh", "-c", command});
    // A command that reads its input meets the end of it instead of waiting for lines.
    shell.close_input();
    EXPECT_EQ(shell.wait_for_exit(), 0) << command << "\n" << shell.output();
    return shell.output();
}

} // namespace test
