// The server list: the servers that the masters and the local network know of, to join one.
#include "core/cmd.h"
#include "core/host_state.h"
#include "net/browser/list.h"
#include "net/browser/query.h"
#include "platform/keys.h"
#include "progs/menu/builtin/screens.h"

#include <algorithm>

namespace {

// Counted from ServerList_QueryStartTime(). With a start at 100, an empty list reads as still
// querying at 109.9 and as a result from 110 on.
constexpr double QUERY_MESSAGE_SECONDS = 10;

// An index into serverlist.view. It is not adjusted when the view changes, so JoinSelectedServer
// tests the entry before it uses it.
int slist_cursor = 0;
bool search_zw = false; // which masters are asked

int ShownCount()
{
    return static_cast<int>(serverlist.view.size());
}

struct shown_range_t {
    int first, visible;
};

shown_range_t ShownRange()
{
    // Rows are 16 high and start at 48, and another 16 stay free below for the return reason. A
    // height of 480 gives (480 - 64) / 16 = 26 rows.
    const int visible = static_cast<int>((M_AreaHeight() - 64) / 16);
    // Keeps the cursor in the middle, except near the ends. With 26 of 100 rows visible, cursor 50
    // starts at 37; cursor 95 would start at 82 and is held at 74, so the last page is full.
    int first = slist_cursor - visible / 2;
    if (first > ShownCount() - visible)
        first = ShownCount() - visible;
    // A list shorter than the page makes first negative above, so it is raised to 0.
    return {std::max(first, 0), visible};
}

void DrawServerStatus()
{
    const player_statistics_t players = ServerList_GetPlayerStatistics();
    const zstring_t status = COM_FormatTemp("%i/%i masters %i/%i servers %i/%i players", serverlist.master_replies,
                                            serverlist.master_queries, serverlist.server_replies,
                                            serverlist.server_queries, players.players, players.slots);
    // Centred by 8 units a character: 40 characters start at (640 - 320) / 2 = 160.
    M_Print(static_cast<float>((640 - 8 * static_cast<int>(status.size())) / 2), 32, status);
    if (!M_ReturnReason().empty())
        M_PrintWhite(16, M_AreaHeight() - 8, M_ReturnReason());
}

void DrawEmptyServerList()
{
    M_Print(0, 48, M_EmptyServerListText());
}

void DrawServerList()
{
    M_BackgroundWide(M_ListScreenHeight());
    DrawServerStatus();
    M_DrawPicCentered(4, "gfx/p_multi", 640);
    if (ShownCount() == 0) {
        DrawEmptyServerList();
        return;
    }
    const shown_range_t range = ShownRange();
    float y = 48;
    for (int index = range.first; index < range.first + range.visible && index < ShownCount(); index++, y += 16) {
        const serverlist_entry_t& entry = *serverlist.shown(index);
        M_Fill(0, y, 640, 16, index == slist_cursor ? M_SelectionPulse() : vec4_t{0, 0, 0, 0.5f});
        M_PrintColorCoded(0, y, entry.line1);
        M_PrintColorCoded(0, y + 8, entry.line2);
    }
}

void JoinSelectedServer()
{
    M_PlayEnterSound();
    // The command is text for the console to parse, so the name is quoted to stay a single
    // argument.
    if (const serverlist_entry_t* entry = serverlist.shown(slist_cursor))
        Cbuf_AddText(COM_Format("connect \"%s\"\n", Cmd_QuoteString(entry->info.cname).c_str()));
}

void ServerListKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_LanConfig_f(); break;
    case K_SPACE:
        // Asks the same masters as the query that opened the screen.
        if (search_zw)
            NetConn_SlistZW_f();
        else
            NetConn_Slist_f();
        break;
    case K_UPARROW:
    case K_LEFTARROW:
    case K_DOWNARROW:
    case K_RIGHTARROW:
        M_PlayMoveSound();
        slist_cursor = M_WrapCursor(slist_cursor, key == K_DOWNARROW || key == K_RIGHTARROW ? 1 : -1, ShownCount());
        break;
    case K_ENTER: JoinSelectedServer(); break;
    }
}

} // namespace

void M_Menu_ServerList_f(bool zw_masters)
{
    // Kept for Space, which has to repeat this choice later.
    search_zw = zw_masters;
    M_EnterScreen(m_slist);
    slist_cursor = 0;
    M_Update_Return_Reason("");
    // The masks are shared with the menu program's builtins, so any left set there would go on
    // filtering this list.
    ServerList_ResetMasks();
    ServerList_QueryList(true, search_zw ? master_family_t::zw : master_family_t::engine, false);
}

// A refresh by Space is a query of its own, so it is timed from its start too.
std::string_view M_EmptyServerListText()
{
    if (host_realtime - ServerList_QueryStartTime() < QUERY_MESSAGE_SECONDS)
        return serverlist.server_queries == 0 ? "Querying master servers" : "Querying servers";
    return serverlist.master_queries == 0 ? "No master servers found (network problem?)" : "No servers found";
}

bool M_BrowserScreenOpen()
{
    return m_state == m_slist;
}

void M_ForgetScreen()
{
    m_state = m_none;
}

void M_InitServerListScreen()
{
    M_RegisterScreen(m_slist, {DrawServerList, ServerListKey});
}
