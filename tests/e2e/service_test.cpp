// The dedicated server as a service manager or a terminal runs it: stopped by a signal, and logging from its start.
#include "net/protocol/opcodes.h"
#include "remote_peer.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using testing::HasSubstr;

// Where a server sends its heartbeats.
class master_t {
public:
    master_t()
    {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        bind(socket, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
        name = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~master_t() { close(socket); }

    // The next datagram; empty when none comes in time.
    std::string receive()
    {
        pollfd request{socket, POLLIN, 0};
        if (poll(&request, 1, static_cast<int>(test::PEER_PATIENCE * 1000)) <= 0)
            return {};
        char buffer[1500];
        return std::string(buffer, std::max<ssize_t>(recv(socket, buffer, sizeof buffer, 0), 0));
    }

    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::string name;
};

// A server starts with this process's handling of the signal, which a shell that started the tests in the background
// has made to ignore SIGINT.
class started_with_t {
public:
    started_with_t(int number, void (*handler)(int)) : number(number), before(std::signal(number, handler)) {}
    ~started_with_t() { std::signal(number, before); }

private:
    int number;
    void (*before)(int);
};

// Seen from /proc: 'T' once a SIGSTOP has taken effect.
char ProcessState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    return text.size() > text.rfind(')') + 2 ? text[text.rfind(')') + 2] : '?';
}

const char SERVER_LOG[] = "ky1/server.log";

// As the terminal shows it with sys_colortranslation 0.
std::string Uncoloured(std::string_view text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '^' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            i++;
        else
            plain += text[i];
    }
    return plain;
}

} // namespace

// As quit does: each player gets the goodbye, the master its last heartbeat, and the log its end.
TEST(Service, TerminateInterruptAndHangUpQuitCleanly)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        const started_with_t default_action(number, SIG_DFL);
        master_t master;
        test::server_t server({.arguments = {"+net_connectfloodblockingtimeout", "0", "+sv_masterextra1", master.name,
                                             "+log_file", "server.log", "+map", "start"}});
        EXPECT_EQ(master.receive(), "\xFF\xFF\xFF\xFFheartbeat Grimhollow\n"s) << "at the start of the level";
        test::remote_peer_t ann(server), bob(server);
        // A pass without its players has nothing to show, and the next would only repeat the failure.
        ASSERT_TRUE(ann.join("Ann"));
        ASSERT_TRUE(bob.join("Bob"));

        kill(server.process.pid(), number);
        EXPECT_EQ(server.process.wait_for_exit(), 0) << number;
        // What the game says of the first to go reaches the second with the goodbye.
        bob.wait_for("Ann leaves the hollow\n"s + '\0' + char(svc_disconnect));
        EXPECT_EQ(master.receive(), "\xFF\xFF\xFF\xFFheartbeat Grimhollow\n"s) << number;
        const std::string log = server.userdir.read(SERVER_LOG);
        EXPECT_THAT(log, HasSubstr(COM_Format("Quitting on signal %d (%s)\n", number, strsignal(number))));
        EXPECT_THAT(log, HasSubstr("Client \"Bob\" dropped\n"));
        EXPECT_THAT(log.substr(log.rfind("\n======") + 1),
                    testing::MatchesRegex("====== Log stopped \\([^)]*\\) ======\n\n"))
            << number;
    }
}

// A signal takes the road of quit on a listen server too, a hang-up as well as the others: its players are told, and
// the configuration is saved.
TEST(Service, AListenServerSaysGoodbyeWhenItIsSignalled)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        const started_with_t default_action(number, SIG_DFL);
        test::client_options_t options;
        options.arguments = {"+_cl_name", "Host", "+maxplayers", "4", "+net_connectfloodblockingtimeout", "0"};
        test::client_t client(options);
        ASSERT_TRUE(client.play("map start"));
        test::remote_peer_t ann(client);
        ASSERT_TRUE(ann.join("Ann"));

        kill(client.process.pid(), number);
        EXPECT_EQ(client.process.wait_for_exit(), 0) << number;
        EXPECT_FALSE(ann.wait_for("Host leaves the hollow\n"s + '\0' + char(svc_disconnect)).empty()) << number;
        EXPECT_TRUE(client.userdir.exists("ky1/config.cfg")) << number;
    }
}

// A second signal is for when the first does not end the server soon enough.
TEST(Service, ASecondSignalEndsTheServerAtOnce)
{
    const started_with_t default_action(SIGINT, SIG_DFL);
    test::server_t server({.arguments = {"+log_file", "server.log", "+map", "start"}});
    const int pid = server.process.pid();
    kill(pid, SIGSTOP);
    for (int tries = 0; ProcessState(pid) != 'T' && tries < 10000; tries++)
        usleep(1000);
    ASSERT_EQ(ProcessState(pid), 'T');
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    EXPECT_THAT(server.process.wait_for_exit(), testing::AnyOf(128 + SIGINT, 128 + SIGTERM));
    EXPECT_THAT(server.userdir.read(SERVER_LOG), testing::Not(HasSubstr("Log stopped")));
}

// As under nohup: a server started with hang-ups ignored outlives its terminal.
TEST(Service, AHangUpThatWasIgnoredAtTheStartStaysIgnored)
{
    const started_with_t ignored(SIGHUP, SIG_IGN);
    test::server_t server;
    kill(server.process.pid(), SIGHUP);
    EXPECT_EQ(server.run("echo still here"), "still here \n");
    EXPECT_EQ(server.quit(), 0);
}

// UDP log listeners hear all that was printed: a quit at the start, whose lines were only queued, as the log file has
// them; and the last lines of a quit, which no frame was left to send.
TEST(Service, LogListenersHearARunToItsLastLine)
{
    const auto hear_until = [](master_t& listener, auto done) {
        std::string heard;
        while (!done(Uncoloured(heard))) {
            const std::string packet = listener.receive();
            if (packet.empty())
                break;
            EXPECT_THAT(packet, testing::StartsWith("\xFF\xFF\xFF\xFFn"));
            heard += packet.substr(5);
        }
        return Uncoloured(heard);
    };

    master_t early;
    const test::temp_dir_t userdir;
    std::vector<std::string> words = test::ProgramCommand("grimhollow");
    words.insert(words.end(), {"+sys_colortranslation", "0", "-dedicated", "-basedir", test::BuildPath("sample"),
                               "-userdir", userdir.path(), "-ip", "127.0.0.1", "-port",
                               std::to_string(test::FreePort()), "+log_dest_udp", early.name, "+quit"});
    test::process_t quitter(words);
    ASSERT_EQ(quitter.wait_for_exit(), 0);
    EXPECT_EQ(hear_until(early, [&](const std::string& heard) { return heard == quitter.output(); }), quitter.output());

    master_t late;
    test::server_t server({.arguments = {"+sys_colortranslation", "0", "+log_dest_udp", late.name, "+map", "start"}});
    server.run("echo last words");
    EXPECT_EQ(server.quit(), 0);
    const auto told_of_the_end = [](const std::string& heard) {
        const size_t last_words = heard.find("last words \n");
        return last_words != heard.npos && heard.find("Host_ShutdownServer\n", last_words) != heard.npos;
    };
    EXPECT_TRUE(told_of_the_end(hear_until(late, told_of_the_end)));
}

// A terminal that never stops, as the pipe from a program that writes without end, holds up no frame: the server starts
// its level and runs the lines a frame at a time, where it read them for ever in its first frame.
TEST(Service, ATerminalThatNeverStopsHoldsUpNoFrame)
{
    const test::temp_dir_t userdir;
    std::vector<std::string> words = {"bash", "-c", "exec \"$0\" \"$@\" < <(exec yes 'set flood 1')"};
    for (const std::string& word : test::ProgramCommand("grimhollow"))
        words.push_back(word);
    words.insert(words.end(), {"+sys_colortranslation", "0", "-dedicated", "-basedir", test::BuildPath("sample"),
                               "-userdir", userdir.path(), "-ip", "127.0.0.1", "-port", "52562", "+map", "start",
                               "+defer", "0.5", "echo flood is $flood"});
    test::process_t server(words);
    EXPECT_TRUE(server.wait_for("Server spawned.\n"));
    EXPECT_TRUE(server.wait_for("flood is 1 \n"));
    server.kill();
}

// The log of a start that quits before the first frame; and a log that cannot be opened, which is said once.
TEST(Service, AStartThatEndsAtOnceLeavesItsLog)
{
    const test::temp_dir_t userdir;
    userdir.write("ky1/taken/file", "");
    const auto start_and_quit = [&](const char* log_file) {
        std::vector<std::string> words = test::ProgramCommand("grimhollow");
        words.insert(words.end(), {"+sys_colortranslation", "0", "-dedicated", "-basedir", test::BuildPath("sample"),
                                   "-userdir", userdir.path(), "-ip", "127.0.0.1", "-port",
                                   std::to_string(test::FreePort()), "+log_file", log_file, "+map", "start", "+quit"});
        test::process_t server(words);
        EXPECT_EQ(server.wait_for_exit(), 0) << log_file;
        return server.output();
    };

    const std::string printed = start_and_quit("server.log");
    const std::string log = userdir.read(SERVER_LOG);
    ASSERT_THAT(log, testing::MatchesRegex("====== Log started \\([^)]*\\) ======\n(.|\n)*"
                                           "\n====== Log stopped \\([^)]*\\) ======\n\n"));
    const size_t first_line = log.find('\n') + 1;
    EXPECT_EQ(Uncoloured(log.substr(first_line, log.rfind("====== Log stopped") - first_line)), printed);

    const std::string failure = "log_file: unable to write file \"taken\"\n";
    const std::string refused = start_and_quit("taken");
    EXPECT_EQ(refused.find(failure), refused.rfind(failure));
    EXPECT_THAT(refused, HasSubstr(failure));
}
