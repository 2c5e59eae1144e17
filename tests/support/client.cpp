#include "support/client.h"

#include "core/bytes.h"
#include "core/text/string.h"
#include "fs/images/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace test {
namespace {

// Each script, once found, points harness_step at the next.
constexpr std::string_view POLLING_SCRIPT = R"(
alias harness_step "exec harness/1.cfg"
alias harness_poll "harness_step; defer 0.02 harness_poll"
defer 0 harness_poll
)";

engine_options_t Windowed(const client_options_t& options, const std::string& display)
{
    engine_options_t engine = options;
    // The frame rate is capped to leave time for other tests, and slow frames must not thin out the picture. The
    // software driver's cache of compiled shaders is one directory for all the user's programs: on a busy machine its
    // upkeep, which the driver finishes as the program ends, held up a quit for longer than the harness waits.
    engine.arguments.insert(engine.arguments.begin(), {"+con_notify", "0", "+cl_maxfps", "60", "+cl_maxidlefps", "60",
                                                       "+cl_minfps_qualitymin", "1"});
    engine.arguments.insert(engine.arguments.end(), {"-window", "-width", std::to_string(options.width), "-height",
                                                     std::to_string(options.height)});
    engine.environment.insert(engine.environment.begin(),
                              {"SDL_AUDIODRIVER=dummy",
                               display.empty() ? "SDL_VIDEODRIVER=offscreen" : "SDL_VIDEODRIVER=x11",
                               display.empty() ? "DISPLAY" : "DISPLAY=" + display, "MESA_SHADER_CACHE_DISABLE=true"});
    return engine;
}

// Which directory the engine writes to depends on the game.
std::string FindFile(const temp_dir_t& userdir, std::string_view name)
{
    for (const auto& game : std::filesystem::directory_iterator(userdir.path())) {
        if (game.is_directory() && exists(game.path() / name))
            return game.path() / name;
    }
    return {};
}

} // namespace

x_server_t::x_server_t(bool wanted)
{
    if (!wanted)
        return;
    // It prints the number of the display that it has found free, once that is ready. Without -noreset it starts
    // afresh whenever its last client goes, as the engine's own connection does when a window fails to open, and the
    // engine's reconnecting fails while that lasts.
    xvfb.emplace(std::vector<std::string>{
        "sh", "-c", "exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x720x24 2>/dev/null"});
    const auto number = xvfb->wait_for("\n");
    EXPECT_TRUE(number) << "Xvfb did not start";
    display = ":" + std::to_string(COM_ToInt(number.value_or("")));
}

client_t::client_t(const client_options_t& options)
    : x_server_t(options.x_server), engine_t(Windowed(options, display), POLLING_SCRIPT)
{
    run("");
}

void client_t::send(const std::string& lines)
{
    const int number = ++scripts_sent;
    userdir.write("unfinished.cfg", COM_Format("alias harness_step \"exec harness/%i.cfg\"\n", number + 1) + lines);
    std::filesystem::rename(userdir / "unfinished.cfg", userdir / COM_Format("ky1/harness/%i.cfg", number));
}

std::string client_t::tidy(std::string printed) const
{
    for (size_t at; (at = printed.find(" harness/")) != std::string::npos;) {
        const size_t start = printed.rfind('\n', at) + 1, end = printed.find('\n', at);
        printed.erase(start, end == std::string::npos ? end : end + 1 - start);
    }
    return printed;
}

bool client_t::play(std::string_view command)
{
    constexpr std::string_view SIGNED_ON = "CL_SignonReply: 4\n";
    if (!Contains(run(command), SIGNED_ON) && !wait_for(SIGNED_ON)) {
        ADD_FAILURE() << "no level after: " << command << "\n" << tidy(output());
        return false;
    }
    wait_frames(2);
    return true;
}

std::string client_t::wait_frames(int count)
{
    std::string lines;
    for (int frame = 0; frame < count; frame++)
        lines += "wait\n";
    return run(lines);
}

image_t client_t::screenshot(std::string_view lines, const std::string& name)
{
    const std::string printed = run(std::string(lines) + "\nscreenshot harness_picture.png");
    const std::string path = FindFile(userdir, "harness_picture.png");
    const std::optional<image_t> picture = PNG_LoadImage(AsBytes(ReadWholeFile(path)));
    if (!picture)
        throw std::runtime_error("no screenshot: " + printed);

    if (const char* directory = std::getenv("GRIMHOLLOW_TEST_PICTURES"); directory && !name.empty())
        std::filesystem::copy_file(path, std::string(directory) + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path);
    return *picture;
}

void client_t::xdotool(const std::string& arguments) const
{
    Shell("DISPLAY=" + display + " xdotool " + arguments);
}

} // namespace test
