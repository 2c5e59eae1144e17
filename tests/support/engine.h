// The real program under a test's control: a temporary user directory, a free loopback port, console lines in, output
// and files out. Everything waits for a line, never for a fixed time.
#pragma once

#include "core/math/vector.h"
#include "support/paths.h"
#include "support/process.h"

#include <functional>

namespace test {

struct engine_options_t {
    // The words that start the engine; this build's own when empty.
    std::vector<std::string> program;
    std::vector<std::string> arguments;
    std::string basedir = BuildPath("sample");
    std::vector<std::string> environment;
    // The engine reads and writes here; a fresh directory when null.
    const temp_dir_t* userdir = nullptr;
    // Its UDP port on loopback; a free one when 0. A server that finds a port taken listens on a later one: where the
    // test named the port, that fails the test.
    int port = 0;
};

// A UDP port on loopback that nothing is bound to: one above `above` where the range has a free one. While the tests
// beside this one hold every port of the range, it waits a while for one.
int FreePort(int above = 0);

// Runs `attempt` again and again until it succeeds, within DEFAULT_TIMEOUT and while the test has not failed, and says
// whether it did. A test that waits for the engine to get somewhere waits through this, by the clock and not by a count
// of tries, which a slow machine would use up sooner.
bool KeepTrying(const std::function<bool()>& attempt);

// What a server and a client (support/client.h) have in common.
class engine_t {
public:
    virtual ~engine_t() = default;

    // Runs the lines, and returns what was printed until they had run.
    std::string run(std::string_view lines);
    // Runs the lines again and again until they print `text`.
    bool run_until(std::string_view lines, std::string_view text);
    bool wait_for(std::string_view text) { return process.wait_for(text).has_value(); }
    // The exit status.
    int quit();

    // Where its server listens: the port it said it took last, once a level has opened it; until then the port it was
    // given. It moves on from a port that another test's server took between the probe and its own start.
    int port() const;
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    const std::string& output() const { return process.output(); }

protected:
    // A `script` is run at start-up, after the commands among the arguments.
    explicit engine_t(const engine_options_t& options, std::string_view script = "");

    virtual void send(const std::string& lines) = 0;
    // Takes out what the sending itself has printed.
    virtual std::string tidy(std::string printed) const { return printed; }

private:
    temp_dir_t own_userdir;
    int commands_run = 0;
    // The port on its command line, and whether the test named it.
    const int given_port;
    const bool port_named;
    mutable bool move_reported = false;

public:
    const temp_dir_t& userdir;
    process_t process;
};

// A dedicated server, commanded through its terminal.
class server_t : public engine_t {
public:
    explicit server_t(const engine_options_t& options = {});

private:
    void send(const std::string& lines) override { process.write(lines); }
};

// The output without the lines of a server that passed over a port another program held, which are no fault of the
// game.
std::string WithoutPortsPassedOver(const std::string& output);

// Where the server has entity `number`, as the console prints it; a failure of the test when it prints none. The
// engine may be a dedicated server or a client that runs the server itself.
vec3_t ServerOrigin(engine_t& engine, int number);

// How far `exact` lies outside the unit cell that a listing's whole numbers, cut toward zero, stand for: 0 where the
// listing is true to it.
float OutsideListedCell(vec3_t exact, vec3_t listed);

} // namespace test
