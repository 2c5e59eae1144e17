// A child process whose terminal a test holds: lines in, output out. It is killed when the object goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// Generous, because it only runs out when a test is failing anyway: 90 seconds, and more where the build's programs run
// under an emulator (support/paths.cpp).
extern const double DEFAULT_TIMEOUT;

class process_t {
public:
    // `environment` holds NAME=value to set, and NAME alone to remove.
    explicit process_t(const std::vector<std::string>& words, const std::vector<std::string>& environment = {});
    ~process_t();
    process_t(const process_t&) = delete;
    process_t& operator=(const process_t&) = delete;

    int pid() const { return child; }
    void write(std::string_view text);
    void close_input();

    // Waits until `text` appears after what earlier waits have used up. Returns the output from there to the end of
    // the match, or nothing when the process ends or the time runs out first.
    std::optional<std::string> wait_for(std::string_view text, double seconds = DEFAULT_TIMEOUT);

    // The exit status; 128 + the signal that ended it; -1 when it is still running after that time.
    int wait_for_exit(double seconds = DEFAULT_TIMEOUT);
    void kill();

    // Standard output and standard error so far: with what the child has printed since the last wait, which no wait
    // has read yet.
    const std::string& output() const;

private:
    bool read_more(double deadline) const;

    int child = -1;
    int input_pipe = -1;
    int output_pipe = -1;
    std::optional<int> status;
    // What has been read from the child; reading adds to it, even for a caller that only looks.
    mutable std::string collected;
    size_t used = 0;
};

// Runs a shell command to its end, and returns its output. A failure fails the test.
std::string Shell(const std::string& command);

} // namespace test
