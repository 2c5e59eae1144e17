#include "support/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace test {
namespace {

std::vector<std::string> CommandLine(const engine_options_t& options, const temp_dir_t& userdir, int port,
                                     std::string_view script)
{
    std::vector<std::string> words = options.program.empty() ? ProgramCommand("grimhollow") : options.program;
    words.insert(words.end(), {"+sys_colortranslation", "0"});
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    words.insert(words.end(), {"-basedir", options.basedir, "-userdir", userdir.path(), "-ip", "127.0.0.1", "-port",
                               std::to_string(port)});
    if (!script.empty()) {
        // An earlier engine in the same user directory left its scripts, which this one would find and run as its
        // own.
        std::filesystem::remove_all(userdir / "ky1/harness");
        userdir.write("ky1/harness/0.cfg", script);
        words.insert(words.end(), {"+exec", "harness/0.cfg"});
    }
    return words;
}

engine_options_t Dedicated(engine_options_t options)
{
    options.arguments.push_back("-dedicated");
    return options;
}

struct port_range_t {
    int first, count;
    int next; // each test process starts at its own place in the range, and goes round it

    int take_turn()
    {
        const int port = next;
        next = first + (next - first + 1) % count;
        return port;
    }
};

// GRIMHOLLOW_TEST_PORTS=FIRST-LAST keeps the ports to a range of one's own, where several people share a machine.
port_range_t& Ports()
{
    static port_range_t ports = [] {
        int first = 0, last = 0;
        if (const char* range = std::getenv("GRIMHOLLOW_TEST_PORTS");
            !range || std::sscanf(range, "%d-%d", &first, &last) != 2 || first <= 0 || last < first || last >= 65536)
            first = 20000, last = 31999;
        const int count = last - first + 1;
        return port_range_t{first, count, first + static_cast<int>(getpid() * 61 % count)};
    }();
    return ports;
}

bool NothingBoundTo(int port)
{
    sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port)), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    const bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return free;
}

// One pass round the range: a free port above `above`, else a free one at or below it.
std::optional<int> ProbeRange(int above)
{
    std::optional<int> lower;
    for (int tries = 0; tries < Ports().count; tries++) {
        const int port = Ports().take_turn();
        if (port <= above && lower)
            continue;
        const bool free = NothingBoundTo(port);
        if (free && port > above)
            return port;
        if (free)
            lower = port;
    }
    return lower;
}

} // namespace

// Below the range that the kernel hands out to sockets bound to port 0, so that no client of another test can take
// the port between this probe and the engine's own bind. In a small range the tests that run beside this one may hold
// every port for a while: then it waits for one to be let go. Tests that each hold one and wait for another would wait
// for each other, so at length it hands out a port that is held, and the engine listens on a later one, as it does
// when another test took its port after the probe.
int FreePort(int above)
{
    constexpr auto PATIENCE = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < PATIENCE) {
        if (const std::optional<int> port = ProbeRange(above))
            return *port;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "Every port from %d to %d stayed taken: the engine is to listen on a later one\n",
                 Ports().first, Ports().first + Ports().count - 1);
    return Ports().take_turn();
}

engine_t::engine_t(const engine_options_t& options, std::string_view script)
    : given_port(options.port ? options.port : FreePort()), port_named(options.port != 0),
      userdir(options.userdir ? *options.userdir : own_userdir),
      process(CommandLine(options, userdir, given_port, script), options.environment)
{
}

int engine_t::port() const
{
    // A line counts once it is whole: the rest of its number may still be on its way.
    constexpr std::string_view LISTENING = "Server listening on address ";
    const std::string& printed = output();
    size_t said = printed.rfind(LISTENING);
    if (said != std::string::npos && printed.find('\n', said) == std::string::npos)
        said = said ? printed.rfind(LISTENING, said - 1) : std::string::npos;
    if (said == std::string::npos)
        return given_port;
    const std::string line = printed.substr(said, printed.find('\n', said) - said);
    const int listening = std::atoi(line.c_str() + line.rfind(':') + 1);
    if (port_named && listening != given_port && !std::exchange(move_reported, true))
        ADD_FAILURE() << "the server was to listen on port " << given_port << ", which was taken: " << line;
    return listening;
}

std::string engine_t::run(std::string_view lines)
{
    const std::string marker = "<done" + std::to_string(++commands_run) + "> \n";
    send(std::string(lines) + "\necho " + marker);
    const auto printed = process.wait_for(marker);
    if (!printed) {
        ADD_FAILURE() << "no answer to: " << lines << "\n" << output();
        return {};
    }
    return tidy(printed->substr(0, printed->size() - marker.size()));
}

bool KeepTrying(const std::function<bool()>& attempt)
{
    const auto start = std::chrono::steady_clock::now();
    while (!testing::Test::HasFailure() &&
           std::chrono::steady_clock::now() - start < std::chrono::duration<double>(DEFAULT_TIMEOUT)) {
        if (attempt())
            return true;
    }
    return false;
}

bool engine_t::run_until(std::string_view lines, std::string_view text)
{
    return KeepTrying([&] { return run(lines).find(text) != std::string::npos; });
}

int engine_t::quit()
{
    send("quit\n");
    return process.wait_for_exit();
}

server_t::server_t(const engine_options_t& options) : engine_t(Dedicated(options))
{
    run("");
}

std::string WithoutPortsPassedOver(const std::string& output)
{
    static const std::regex passed_over("VQNET_OpenSocket_Connectionless: bind returned error: Address already in use\n"
                                        "Server failed to open socket on address [^\n]*\n");
    return std::regex_replace(output, passed_over, "");
}

// A coordinate may be printed with an exponent (a sideways drift of -6.00773259e-16).
vec3_t ServerOrigin(engine_t& engine, int number)
{
    const std::string printed = engine.run("prvm_edictget server " + std::to_string(number) + " origin");
    std::smatch found;
    if (!std::regex_search(printed, found, std::regex(R"(([-+.0-9e]+) ([-+.0-9e]+) ([-+.0-9e]+))"))) {
        ADD_FAILURE() << "no origin in: " << printed;
        return {};
    }
    return {std::stof(found[1]), std::stof(found[2]), std::stof(found[3])};
}

float OutsideListedCell(vec3_t exact, vec3_t listed)
{
    vec3_t outside;
    for (int axis = 0; axis < 3; axis++) {
        const float whole = listed[axis];
        const float low = whole > 0 ? whole : whole - 1, high = whole < 0 ? whole : whole + 1;
        outside[axis] = std::max({0.0f, low - exact[axis], exact[axis] - high});
    }
    return Length(outside);
}

} // namespace test
