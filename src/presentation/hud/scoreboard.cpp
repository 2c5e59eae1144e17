/*
 * Lays out the score tables and the level summary as rows of fixed-width text. The ranking is
 * shared: Sbar_SortFrags has to run first, then Sbar_SortedPlayers gives indexes into cl.scores
 * and Sbar_SortedTeams gives the totals. The row helpers read those lists without sorting, so the
 * functions that call them sort beforehand. A position is passed by reference from the team rows
 * to the player rows, which is how one block follows the other. The full list also drives the ping
 * requests, so they are sent while it is being drawn.
 */
#include "presentation/hud/scoreboard.h"

#include "client/client.h"
#include "client/connection.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/text/utf8.h"
#include "models/model.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/ranking.h"
#include "presentation/hud/sbar.h"

#include <algorithm>
#include <cmath>

namespace {

cvar_t sbar_miniscoreboard_size{CVAR_SAVE, "sbar_miniscoreboard_size", "-1",
                                "sets the size of the mini deathmatch overlay in items, or disables it when set to 0, "
                                "or sets it to a sane default when set to -1"};

constexpr float ROW_HEIGHT = 8;
constexpr char GLYPH_ARROW = 13, GLYPH_LEFT_BRACKET = 16, GLYPH_RIGHT_BRACKET = 17;

// Held at the completion time during an intermission, so neither the summary's clock nor the
// players' minutes run on.
double LevelTime()
{
    return cl.intermission ? cl.completed_time : cl.time;
}

// Columns are counted in this unit, so the colour patches and the centring of the list follow the
// width of the font.
float CharacterWidth()
{
    return 8 * draw_fonts[FONT_SBAR].maxcharwidth;
}

const scoreboard_t* OwnScore()
{
    return cl.score_of_entity(cl.player_entity);
}

// The older protocols have only the printed report, which must not be asked for twice at once.
bool HasPrintedPingReportOnly(protocolversion_t protocol)
{
    return (protocol >= PROTOCOL_KV6 && protocol <= PROTOCOL_ZORVA) ||
           (protocol >= PROTOCOL_MORVENABJP && protocol <= PROTOCOL_MORVENABJP3);
}

void RequestPings()
{
    constexpr double INTERVAL = 2;
    constexpr int PATIENCE = 4;
    static int requests_skipped;

    if (!cl_static.server_connection || cl.last_ping_request >= host_realtime - INTERVAL)
        return;
    // Noted even when the request is then held back, so a skipped attempt also waits out the
    // interval and `requests_skipped` counts intervals, not frames.
    cl.last_ping_request = host_realtime;
    if (!HasPrintedPingReportOnly(cl_static.protocol))
        return CL_SendCommand("pings");

    // An unanswered report holds back four attempts and the fifth sends again, about ten seconds
    // after the first request. Without that limit a lost reply would stop the pings for good.
    if (cl.ping_report_state == ping_report_t::requested) {
        Con_DevPrint("want to send ping, but still waiting for other reply\n");
        if (++requests_skipped <= PATIENCE)
            return;
    }
    requests_skipped = 0;
    cl.ping_report_state = ping_report_t::requested;
    CL_SendCommand("ping");
}

// Every branch must fill the same number of columns or the names go out of line. Ping and loss
// take 9 characters, or 9 blanks when both are zero; the minutes add 5. A spectator's word takes
// the 6 of the frags, or 11 with the team column. The clamps keep large values within their
// columns.
void Sbar_DrawScoreRow(vec2_t at, const scoreboard_t& entry, bool highlight)
{
    const bool zw = cl_static.protocol == PROTOCOL_ZW;
    const int ping = Clamp(entry.ping, 0, 9999), loss = Clamp(entry.packetloss, 0, 99);

    fixed_string_t<256> text;
    if (ping || loss)
        text.appendf("%4i %3i ", ping, loss);
    else
        text += "         ";
    if (zw)
        text.appendf("%4i ", SaturateToInt((LevelTime() - entry.entertime) / 60));

    const hud_panel_t row{at};
    if (entry.spectator) {
        text += zw ? "spectator  " : "spect ";
    } else {
        // The patch starts where the frags column does, after 9 or 14 characters, and is drawn
        // before the text so that the number lies on top.
        row.player_colors({(zw ? 14 : 9) * CharacterWidth(), 1}, entry.colors, 5 * CharacterWidth(), 3, 3);
        text.appendf("%5i ", entry.frags);
        if (zw)
            text.appendf("%-4s ", cl.zw_team_play ? entry.team.c_str() : "");
    }
    text += highlight ? GLYPH_ARROW : ' ';
    text += entry.name.view();
    row.text({}, text.view());
}

// These two draw while the rows are on the screen, and move `at` along.
void DrawTeamRows(vec2_t& at)
{
    for (const team_total_t& team : Sbar_SortedTeams()) {
        if (at.y >= ScreenHeight())
            return;
        // A team borrows the player row. Multiplying by 17 puts the colour in both four-bit
        // halves, as 4 gives 68, or 0x44; ping and loss stay zero and leave their columns blank.
        scoreboard_t entry{.frags = team.frags, .colors = team.color * 17};
        entry.name = team.name;
        Sbar_DrawScoreRow(at, entry, OwnScore() && PantsOf(OwnScore()->colors) == team.color);
        at.y += ROW_HEIGHT;
    }
}

// `at` is left at the place after the last row drawn. The pitch can also point sideways, which is
// why both edges of the screen are tested.
void DrawPlayerRows(vec2_t& at, std::span<const int> slots, vec2_t pitch = {0, ROW_HEIGHT})
{
    for (int slot : slots) {
        if (at.x >= ScreenWidth() || at.y >= ScreenHeight())
            return;
        Sbar_DrawScoreRow(at, cl.scores[slot], &cl.scores[slot] == OwnScore());
        at = at + pitch;
    }
}

// The size of the list when we are not in it.
int OwnPlace(std::span<const int> slots)
{
    return static_cast<int>(std::find(slots.begin(), slots.end(), cl.player_entity - 1) - slots.begin());
}

// As many as that, with ourselves in the middle where possible.
std::span<const int> AroundOwnPlace(std::span<const int> slots, int count)
{
    const int size = static_cast<int>(slots.size());
    // A negative count becomes an empty span here. For five rows out of ten, place 7 starts at 5
    // and place 1 at 0; when we are not listed, place 10 also gives 5, the end of the list.
    count = Clamp(count, 0, size);
    return slots.subspan(Clamp(OwnPlace(slots) - count / 2, 0, size - count), count);
}

// The neighbours in the list who wear our pants.
std::span<const int> OwnTeam(std::span<const int> slots)
{
    size_t first = OwnPlace(slots), end = first;
    if (first == slots.size())
        return slots;
    const auto is_teammate = [&](size_t place) {
        return PantsOf(cl.scores[slots[place]].colors) == PantsOf(OwnScore()->colors);
    };
    // The search goes outwards from our own place and stops at the first other colour, so it
    // relies on teammates being adjacent in the sorted list. With pants 4, 4, 13, 13, 13 and us at
    // index 3, the result is indexes 2 to 4.
    while (first > 0 && is_teammate(first - 1))
        first--;
    while (end < slots.size() && is_teammate(end))
        end++;
    return slots.subspan(first, end - first);
}

void DrawTally(vec2_t at, const char* what, int count, int total)
{
    // Without a total the count stands alone, and when both are zero nothing is drawn.
    if (total != 0)
        sbar_panel.text(at, COM_FormatTemp("%s:%3i /%3i", what, count, total));
    else if (count != 0)
        sbar_panel.text(at, COM_FormatTemp("%s:%3i", what, count));
}

void Sbar_DrawLevelSummary()
{
    constexpr size_t COLUMNS = 38;
    DrawTally({8, 4}, "Monsters", cl.stats[STAT_MONSTERS], cl.stats[STAT_TOTALMONSTERS]);
    DrawTally({184, 4}, "Secrets", cl.stats[STAT_SECRETS], cl.stats[STAT_TOTALSECRETS]);

    // A name without a dot is kept whole, since a failed rfind gives a length that substr cuts to
    // the end.
    const std::string_view map = cl.world_model ? FS_FileWithoutPath(cl.world_model->name.view()) : "";
    fixed_string_t<80> level(map.substr(0, map.rfind('.')));
    const std::string_view title = cl.levelname.view();
    level += ":";
    level += title.substr(0, UTF8_WholeCharsLength(title, level.room()));

    const game_clock_t clock = Sbar_Clock(LevelTime());
    const zstring_t time = COM_FormatTemp(" %i:%02i", clock.minutes, clock.seconds);
    level.truncate(level.view().find_first_of("\r\n"));
    // The time is measured first and the name gets what remains of the 38 columns. " 12:05" takes
    // 6, so the name may fill 32 and the time starts at x = 264, right behind them.
    level.truncate(UTF8_ByteLengthOfDrawnChars(level.view(), COLUMNS - time.size()));
    sbar_panel.text({8, 12}, level.view());
    sbar_panel.text({8.0f * (1 + COLUMNS - time.size()), 12}, time);
}

} // namespace

void Sbar_Scoreboard_Init()
{
    Cvar_RegisterVariable(sbar_miniscoreboard_size);
}

game_clock_t Sbar_Clock(double time)
{
    // A negative time reads as 0:00, and 125 seconds as 2:05.
    const int seconds = std::max(SaturateToInt(time), 0);
    return {seconds / 60, seconds % 60};
}

void Sbar_DrawDeathmatchOverlay()
{
    RequestPings();
    Sbar_SortFrags();

    vec2_t at{CenteredX(41 * CharacterWidth()), 48};
    const float team_gap = Sbar_IsTeamGame() ? 5 : 0;
    if (gamemode == GAME_VAELIX) {
        // Drawn before the list so that it lies behind. Twelve players and two teams make 15 rows
        // with the spare one, so in a team game the backdrop is 48 + 5 + 120 = 173 high.
        const auto rows = static_cast<float>(Sbar_SortedPlayers().size() + Sbar_SortedTeams().size() + 1);
        Draw_Fill({at.x - 8, 0}, {ScreenWidth() - 2 * at.x + 17, at.y + team_gap + rows * ROW_HEIGHT},
                  Black(sbar_alpha_bg.value));
    }

    constexpr hud_panel_t screen;
    screen.pic({CenteredX(PicSize(hud_pics.ranking).x), 8}, hud_pics.ranking);
    screen.text({at.x, 40},
                cl_static.protocol == PROTOCOL_ZW ? "ping pl% time frags team  name" : "ping pl% frags  name");
    DrawTeamRows(at);
    at.y += team_gap;
    DrawPlayerRows(at, Sbar_SortedPlayers());
}

void Sbar_DrawMiniScoreboard(vec2_t corner)
{
    if (sbar_miniscoreboard_size.value == 0)
        return;
    // A positive size replaces the caller's height: 4 on a screen 480 high starts at 448. A
    // negative one keeps the given corner.
    if (sbar_miniscoreboard_size.value > 0)
        corner.y = std::trunc(ScreenHeight() - sbar_miniscoreboard_size.value * ROW_HEIGHT);
    if (corner.x >= ScreenWidth() || corner.y >= ScreenHeight())
        return;

    Sbar_SortFrags();
    const std::span<const int> players = Sbar_SortedPlayers();
    if (gamemode == GAME_BRACKMIRE) {
        const int columns = SaturateToInt(std::ceil((ScreenWidth() - corner.x) / 128));
        return DrawPlayerRows(corner, AroundOwnPlace(players, columns), {136, 0});
    }

    const int teams = static_cast<int>(Sbar_SortedTeams().size());
    // Rounding up counts a last row that is partly cut off: 47 pixels give 6 rows, and two teams
    // leave 4 for players. More teams than rows make this negative, which AroundOwnPlace turns
    // into an empty list.
    const int room = SaturateToInt(std::ceil((ScreenHeight() - corner.y) / ROW_HEIGHT)) - teams;
    // Two rows are too few to show a team by: a gap and our own row take them.
    const int gap = Sbar_IsTeamGame() && room == 2 ? 1 : 0;
    const std::span<const int> shown = AroundOwnPlace(Sbar_IsTeamGame() ? OwnTeam(players) : players, room - gap);

    // Unused rows go above the list so that it ends at the bottom: with room for 4 and 3 shown,
    // everything moves down by one.
    corner.y += ROW_HEIGHT * static_cast<float>(std::max(room - gap - static_cast<int>(shown.size()), 0));
    DrawTeamRows(corner);
    corner.y += ROW_HEIGHT * static_cast<float>(gap);
    DrawPlayerRows(corner, shown);
}

void Sbar_DrawFragsStrip()
{
    Sbar_SortFrags();
    hud_panel_t box{sbar_panel.origin + vec2_t{184, -24}};
    const std::span<const int> players = Sbar_SortedPlayers();
    for (int slot : players.first(std::min<size_t>(players.size(), 4))) {
        const scoreboard_t& player = cl.scores[slot];
        box.player_colors({10, 1}, player.colors, 28, 4, 3);
        // The brackets follow the entity being viewed, which need not be our own player.
        if (slot == cl.view_entity - 1) {
            box.glyph({6, 0}, GLYPH_LEFT_BRACKET);
            box.glyph({32, 0}, GLYPH_RIGHT_BRACKET);
        }
        const zstring_t frags = COM_FormatTemp("%3i", player.frags);
        // The format pads to at least three characters, so these reads stay inside the string; 7
        // becomes two blanks and a digit.
        for (int i = 0; i < 3; i++)
            box.glyph({12 + 8.0f * i, 0}, frags[i]);
        box.origin.x += 32;
    }
}

bool Sbar_SinglePlayerGame()
{
    // A demo plays with no server here, so only its recorded slot count tells.
    return cl.is_local_game || (cl_static.demo_playing && cl.maxclients == 1);
}

void Sbar_DrawScores()
{
    Sbar_DrawLevelSummary();
    if (!Sbar_SinglePlayerGame())
        Sbar_DrawDeathmatchOverlay();
}
