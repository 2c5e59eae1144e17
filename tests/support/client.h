// The real program with its window, under a test's control.
//
//     test::client_t client;
//     ASSERT_TRUE(client.play("map start"));
//     const image_t picture = client.screenshot("viewsize 120");
#pragma once

#include "fs/images/image.h"
#include "support/engine.h"

namespace test {

struct client_options_t : engine_options_t {
    int width = 640, height = 480;
    // On an X server of its own, where the window has the focus and xdotool() works. Otherwise it has no screen.
    bool x_server = false;
};

// Empty unless it is wanted.
struct x_server_t {
    explicit x_server_t(bool wanted);

    std::optional<process_t> xvfb;
    std::string display;
};

// A client reads no terminal. It is given its commands in numbered scripts, and looks for the next a few times a
// second; the lines that the looking prints are left out of what run() returns, and con_notify is 0 to hide them.
// The scripts are under ky1/: for a game with another directory, add "-customgamedirname1 ky1".
class client_t : private x_server_t, public engine_t {
public:
    explicit client_t(const client_options_t& options = {});

    // Runs a command that enters a level (map, connect, load, playdemo...), and waits until the level is shown.
    bool play(std::string_view command);
    // Returns after that many frames, with what they printed.
    std::string wait_frames(int count);

    // Runs the lines and takes a picture in the same frame. With GRIMHOLLOW_TEST_PICTURES=<directory>, one that has a
    // name is also kept there.
    image_t screenshot(std::string_view lines = "", const std::string& name = "");

    // Such as "key w" or "mousemove_relative 10 0".
    void xdotool(const std::string& arguments) const;
    // The X server's display name, such as ":3"; empty without one.
    const std::string& x_display() const { return display; }

private:
    void send(const std::string& lines) override;
    std::string tidy(std::string printed) const override;

    int scripts_sent = 0;
};

} // namespace test
