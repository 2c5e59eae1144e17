/*
 * Runs console lines or other actions for a test and hands back what they print or the error they
 * raise. Console() queues its lines and executes them inside Printed(), which starts the core
 * first and gathers the output through a listener.
 */
#include "support/console.h"

#include "core/cmd.h"
#include "core/console/history.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"

#include <cstdlib>

namespace test {

void StartCore()
{
    sys_nostdout = !std::getenv("GRIMHOLLOW_TEST_VERBOSE");
    Core_Init();
}

namespace {
std::string* capture;
}

size_t CountOf(std::string_view text, std::string_view wanted)
{
    size_t count = 0;
    // The search resumes one character on, not past the match, so "aa" is found twice in "aaa".
    for (size_t at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1))
        count++;
    return count;
}

std::string Printed(function_ref_t<void()> action)
{
    StartCore();
    std::string text;
    scoped_value_t into(capture, &text);
    // The lambda captures nothing, so it reaches the local string through the file-level pointer.
    scoped_value_t listening(con_listener, [](std::string_view printed) { *capture += printed; });
    action();
    return text;
}

std::string Console(std::string_view lines)
{
    return Printed([&] {
        Cbuf_AddText(lines);
        Cbuf_AddText("\n");
        Cbuf_Execute();
    });
}

std::string HostErrorOf(function_ref_t<void()> action)
{
    try {
        action();
    } catch (const frame_abort_t& abort) {
        // An empty message is replaced, since an empty result means that nothing was raised.
        return *abort.message ? abort.message : "frame aborted";
    }
    return {};
}

std::optional<cmd_owner_t>& WhoseLine()
{
    static std::optional<cmd_owner_t> owner;
    if (!Cmd_Exists("whose_line"))
        Cmd_AddCommand(
            "whose_line", [] { owner = Cmd_LineOwner(); }, "notes whose line ran it");
    return owner;
}

} // namespace test
