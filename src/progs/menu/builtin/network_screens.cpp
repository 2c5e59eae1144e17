// The screens of network play: the multiplayer choice, the network screen that joins or starts a game, and the
// options of a new server.
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/numeric.h"
#include "core/text/utf8.h"
#include "platform/keys.h"
#include "progs/menu/builtin/levels.h"
#include "progs/menu/builtin/screens.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int MULTIPLAYER_ROWS = 3;
constexpr int DEFAULT_PORT = 26000;

// Set by M_InitNetworkScreens, as is the state of the other two screens.
int multiplayer_cursor;

// The values are positions of multiplayer_cursor, so their order has to match the order of the
// rows in the pictures.
enum multiplayer_row_t { MP_JOIN, MP_NEW, MP_SETUP };

void DrawBrackmireMultiPlayer()
{
    M_BackgroundWide(480);
    M_DrawPicCentered(8, "gfx/menu/tb-online", 640);
    // The pictures are numbered from 1 and the rows from 0, hence row + 1. The rows stand at y
    // 120, 152 and 184.
    for (int row = 0; row < MULTIPLAYER_ROWS; row++)
        M_DrawPicCentered(static_cast<float>(120 + 32 * row),
                          row == multiplayer_cursor ? COM_FormatTemp("gfx/menu/online%iselected", row + 1)
                                                    : COM_FormatTemp("gfx/menu/online%i", row + 1),
                          640);
}

void DrawMultiPlayer()
{
    // Only the drawing differs for this game mode; MultiPlayerKey serves both layouts, which
    // therefore need the same three rows in the same order.
    if (gamemode == GAME_BRACKMIRE) {
        DrawBrackmireMultiPlayer();
        return;
    }
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/p_multi");
    M_DrawPic(72, 32, "gfx/mp_menu");
    M_DrawAnimatedCursor(multiplayer_cursor);
}

void MultiPlayerKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        multiplayer_cursor = M_WrapCursor(multiplayer_cursor, key == K_DOWNARROW ? 1 : -1, MULTIPLAYER_ROWS);
        break;
    case K_ENTER:
        m_entersound = true;
        // Joining and starting a game share the network screen. It is not told which one was
        // chosen, but reads multiplayer_cursor again through StartingGame.
        if (multiplayer_cursor == MP_SETUP)
            M_Menu_Setup_f();
        else
            M_Menu_LanConfig_f();
        break;
    }
}

// The network screen.
enum lan_row_t { LAN_PORT, LAN_SEARCH, LAN_SEARCH_ZW, LAN_JOIN };
// Indexed by lan_row_t. In the new-game layout the entry for LAN_SEARCH, 76, is the line of the OK
// button.
constexpr float lan_cursor_y[] = {56, 76, 84, 120};

// -1 until the screen is first opened, which M_Menu_LanConfig_f takes as the sign to pick a
// starting row. Afterwards it keeps its row between visits when joining.
int lan_cursor;
int lan_port;
// The text being typed; lan_port is the number read from it after each key. TypeIntoLanRow stops
// at 5 characters here and at 39 in join_address, one below the sizes given.
fixed_string_t<6> lan_port_text;
fixed_string_t<40> join_address;

// Decides the layout, the cursor's moves and what Enter does. It relies on multiplayer_cursor
// staying as it was when the network screen was opened.
bool StartingGame()
{
    return multiplayer_cursor == MP_NEW;
}

void DrawLanConfig()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    // The left edge of the centred title picture is the left margin for the text below it.
    const float x0 = static_cast<float>(M_DrawPicCentered(4, "gfx/p_multi"));
    M_Print(x0, 32, COM_FormatTemp("%s - %s", StartingGame() ? "New Game" : "Join Game", "TCP/IP"));
    M_Print(x0 + 8, 56, "Port");
    M_DrawTextBox(x0 + 72, 48, 6, 1);
    M_Print(x0 + 80, 56, lan_port_text);
    if (StartingGame()) {
        M_DrawTextBox(x0 + 8, 68, 2, 1);
        M_Print(x0 + 16, 76, "OK");
    } else {
        M_Print(x0 + 8, 76, "Search for Grimhollow games...");
        M_Print(x0 + 8, 84, "Search for ZorvaWorld games...");
        M_Print(x0 + 8, 104, "Join game at:");
        M_DrawTextBox(x0 + 16, 112, 40, 1);
        M_Print(x0 + 24, 120, join_address);
    }
    // lan_cursor can still be -1 if the screen was opened while the multiplayer cursor stood on
    // the setup row, so it is brought into the range of the table first.
    const int row = std::clamp(lan_cursor, 0, 3);
    M_DrawBlinkingCursor(x0, lan_cursor_y[row]);
    // The text cursor stands just behind the last character: with "26000" it is at x0 + 80 + 5 * 8
    // = x0 + 120. Both fields take ASCII alone, so bytes and columns agree.
    if (row == LAN_PORT)
        M_DrawTextCursor(x0 + 80 + 8.0f * lan_port_text.size(), 56);
    else if (row == LAN_JOIN)
        M_DrawTextCursor(x0 + 24 + 8.0f * join_address.size(), 120);
    if (!M_ReturnReason().empty())
        M_PrintWhite(x0 + 8, 168, M_ReturnReason());
}

// In the new-game layout only the port and OK can be chosen; rows 1 and 2 both stand for OK, so each key moves
// between the port and one of them.
int MoveLanCursor(int direction)
{
    if (!StartingGame())
        return M_WrapCursor(lan_cursor, direction, 4);
    if (direction < 0)
        return lan_cursor == LAN_SEARCH ? LAN_PORT : LAN_SEARCH;
    return lan_cursor == LAN_PORT || lan_cursor == LAN_SEARCH ? LAN_SEARCH_ZW : LAN_PORT;
}

// Enter on the port row does nothing, as the port has already been read while typing. On the other
// rows the port cvar is set before the connection, the server list or the new game's options are
// reached, since they come after the choice of port.
void ChooseLanRow()
{
    if (lan_cursor == LAN_PORT)
        return;
    m_entersound = true;
    Cbuf_AddText("stopdemo\n");
    Cvar_SetValue("port", static_cast<float>(lan_port));
    // LAN_JOIN cannot occur in the new-game layout: opening it puts the cursor on LAN_SEARCH, and
    // MoveLanCursor has no way from there to LAN_JOIN.
    if (lan_cursor == LAN_JOIN) {
        // TypeIntoLanRow accepts characters 32 to 126, so the address may hold spaces, quotes or
        // semicolons. It goes through Cmd_QuoteString so that it remains one argument of the
        // command.
        Cbuf_AddText(COM_Format("connect \"%s\"\n", Cmd_QuoteString(join_address).c_str()));
    } else if (StartingGame()) {
        M_Menu_GameOptions_f();
    } else {
        // The argument tells the two searches apart: true for the ZorvaWorld row, false for the
        // Grimhollow row.
        M_Menu_ServerList_f(lan_cursor == LAN_SEARCH_ZW);
    }
}

void TypeIntoLanRow(int key, int character)
{
    // The test against 128 comes before the cast to char, because a wide character could otherwise
    // turn into a digit: 304 is 0x130, whose low byte is 0x30, the character 0.
    if (lan_cursor == LAN_PORT) {
        if (key == K_BACKSPACE && !lan_port_text.empty())
            lan_port_text.truncate(lan_port_text.size() - 1);
        else if (character < 128 && IsDigit(static_cast<char>(character)) && lan_port_text.size() < 5)
            lan_port_text += static_cast<char>(character);
    } else if (lan_cursor == LAN_JOIN) {
        if (key == K_BACKSPACE && !join_address.empty())
            join_address.truncate(join_address.size() - 1);
        else if (character > 31 && character < 127 && join_address.size() < 39)
            join_address += static_cast<char>(character);
    }
}

// A port above 65535 gives way to the one before.
void ReadPortText()
{
    // Five digits at most reach this point, so strtol cannot overflow. An empty text reads as 0,
    // which is how deleting the last digit leaves a "0" in the field.
    const long port = std::strtol(lan_port_text.c_str(), nullptr, 10);
    if (port < 65536)
        lan_port = static_cast<int>(port);
    // The text is written anew from the number, which drops leading zeros and undoes a digit that
    // was refused. With 6553 in the field, typing 9 gives 65539; the port stays 6553 and so does
    // the text. After "0", typing 2 gives "02" and then "2".
    lan_port_text.clear();
    lan_port_text.appendf("%u", static_cast<unsigned>(lan_port));
}

void LanConfigKey(int key, int character)
{
    switch (key) {
    case K_ESCAPE: M_Menu_MultiPlayer_f(); return;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        lan_cursor = MoveLanCursor(key == K_DOWNARROW ? 1 : -1);
        break;
    case K_ENTER: ChooseLanRow(); break;
    default: TypeIntoLanRow(key, character); break;
    }
    // Enter may have opened another screen through ChooseLanRow, and then the port field is no
    // longer being edited.
    if (m_state == m_lanconfig)
        ReadPortText();
}

} // namespace

void M_Menu_MultiPlayer_f()
{
    M_EnterScreen(m_multiplayer);
}

void M_Menu_LanConfig_f()
{
    M_EnterScreen(m_lanconfig);
    // A new game starts on OK at each opening. For joining, the first search row is chosen just
    // the first time, and later visits return to the row last used.
    if (multiplayer_cursor == MP_NEW || (multiplayer_cursor == MP_JOIN && lan_cursor == -1))
        lan_cursor = LAN_SEARCH;
    // The port goes back to the default at each opening, whereas join_address is kept.
    lan_port = DEFAULT_PORT;
    lan_port_text.clear();
    lan_port_text.appendf("%u", static_cast<unsigned>(lan_port));
    M_Update_Return_Reason("");
}

namespace {

// The options of a new server.
enum game_option_row_t : int {
    BEGIN_GAME_ROW,
    MAX_PLAYERS_ROW,
    GAME_TYPE_ROW,
    TEAMPLAY_ROW,
    SKILL_ROW,
    FRAG_LIMIT_ROW,
    TIME_LIMIT_ROW,
    PUBLIC_SERVER_ROW,
    MAXRATE_ROW,
    HOSTNAME_ROW,
    EPISODE_ROW,
    LEVEL_ROW,
    GAMEOPTIONS_ROWS,
};
// Indexed by game_option_row_t and in its order: SKILL_ROW is 4 and lies at y 80. A row added to
// the enum without a height here would silently get 0. The entry of HOSTNAME_ROW, 140, is not used
// for drawing, since that row shows a text cursor instead.
constexpr float gameoptions_cursor_y[GAMEOPTIONS_ROWS] = {40, 56, 64, 72, 80, 88, 96, 104, 112, 140, 160, 168};
// In characters, not bytes. The box is 38 columns wide, which leaves one for the text cursor
// behind a full name.
constexpr size_t HOSTNAME_LIMIT = 37;
constexpr double WARNING_SECONDS = 5;

int gameoptions_cursor;
// 0 means not chosen yet; M_Menu_GameOptions_f then fills it in. From there on it stays within 2
// to 255 as far as this screen changes it.
int maxplayers;
// Both are indexes from 0, and level counts within its episode, not within the whole set.
int episode, level;
bool players_warning;
double players_warning_time;

const level_set_t& Levels()
{
    return M_LevelSet();
}

// A value typed in the console may be anything: its whole part, toward zero and within an int, NaN as 0.
int CvarInt(const char* name)
{
    return SaturateToInt(Cvar_VariableValue(name));
}

void Label(float y, const char* label)
{
    // Labels are aligned to the right in 17 columns and so end at x 136, before the cursor at 144
    // and the values at 160.
    M_Print(0, y, COM_FormatTemp("%17s", label));
}

// GAME_TAMSK plays teams of its own kinds.
constexpr const char* tamsk_team_modes[] = {"Two Banners",  "Four Banners", "Hold the Well",
                                            "Last Lantern", "Relay",        "Siege"};
constexpr int TAMSK_TEAMPLAY_MAX = static_cast<int>(std::size(tamsk_team_modes));

// The highest value of teamplay, itself included, because 0 is a mode too.
int TeamplayMax()
{
    return gamemode == GAME_TAMSK ? TAMSK_TEAMPLAY_MAX : 2;
}

const char* TeamplayName(int teamplay)
{
    if (teamplay == 0)
        return "Off";
    if (gamemode == GAME_TAMSK)
        return teamplay >= 1 && teamplay <= TAMSK_TEAMPLAY_MAX ? tamsk_team_modes[teamplay - 1] : "Unknown";
    // Values other than 0 and 2, such as 3 typed in the console, also read as "No Friendly Fire".
    return teamplay == 2 ? "Friendly Fire" : "No Friendly Fire";
}

const char* SkillName(int skill)
{
    if (gamemode == GAME_BRACKMIRE)
        return M_BrackmireSkillName(skill);
    constexpr const char* names[] = {"Easy difficulty", "Normal difficulty", "Hard difficulty"};
    // 3 is the usual value for the last name, but negative and larger values from the console get
    // it as well, so the index stays within the table.
    return skill >= 0 && skill < 3 ? names[skill] : "Nightmare difficulty";
}

// GAME_BRACKMIRE has two kinds of deathmatch.
const char* GameTypeName(int coop, int deathmatch)
{
    if (coop)
        return "Cooperative";
    if (gamemode == GAME_BRACKMIRE)
        return deathmatch == 2 ? "Capture the Flag" : "Blood Bath";
    return "Deathmatch";
}

// Between cooperative and deathmatch; GAME_BRACKMIRE has cooperative, then its two kinds of deathmatch in turn.
void ChangeGameType(int direction)
{
    const int deathmatch = CvarInt("deathmatch");
    // With two types both directions do the same: whichever of the two is not in effect is
    // switched on and the other off.
    if (gamemode != GAME_BRACKMIRE) {
        Cvar_SetValue("coop", deathmatch != 0);
        Cvar_SetValue("deathmatch", deathmatch == 0);
        return;
    }
    // The positions are 0 for cooperative and 1 or 2 for the deathmatch kinds. From 2, Right wraps
    // to 0, which sets coop to 1 and deathmatch to 0. The clamp takes a console value such as 5 as
    // 2, and -1 as 1.
    const int next = M_WrapCursor(deathmatch ? std::clamp(deathmatch, 1, 2) : 0, direction, 3);
    Cvar_SetValue("coop", next == 0);
    Cvar_SetValue("deathmatch", static_cast<float>(next));
}

void DrawPlayersWarning()
{
    if (!players_warning)
        return;
    // The warning has no timer of its own and expires when it is next drawn after five seconds.
    if (host_realtime - players_warning_time >= WARNING_SECONDS) {
        players_warning = false;
        return;
    }
    M_DrawTextBox(56, 138, 24, 4);
    M_PrintWhite(64, 146, " More than 255 players??");
    M_PrintWhite(64, 154, "  First, question your  ");
    M_PrintWhite(64, 162, "   sanity, then email   ");
    M_PrintWhite(64, 170, " the wardens of the keep");
}

void DrawGameOptionValues()
{
    const int deathmatch = CvarInt("deathmatch");
    const int coop = CvarInt("coop");
    // Drawing also repairs the state with neither type set. The two locals keep their zeros for
    // this frame, and GameTypeName shows these as a deathmatch too, so the text is right at once.
    if (!deathmatch && !coop)
        Cvar_SetValue("deathmatch", 1);
    const int fraglimit = CvarInt("fraglimit");
    const int timelimit = CvarInt("timelimit");
    M_Print(160, 56, COM_FormatTemp("%i", maxplayers));
    M_Print(160, 64, GameTypeName(coop, deathmatch));
    M_Print(160, 72, TeamplayName(CvarInt("teamplay")));
    M_Print(160, 80, SkillName(CvarInt("skill")));
    M_Print(160, 88, fraglimit ? COM_FormatTemp("%i frags", fraglimit) : zstring_t("none"));
    M_Print(160, 96, timelimit ? COM_FormatTemp("%i minutes", timelimit) : zstring_t("none"));
    M_Print(160, 104, Cvar_VariableValue("sv_public") != 0 ? "yes" : "no");
    M_Print(160, 112, COM_FormatTemp("%i", CvarInt("sv_maxrate")));
    M_DrawTextBox(0, 132, 38, 1);
    M_Print(8, 140, Cvar_VariableString("hostname"));
    // level is added to the episode's first index: in the base set, episode 2 starts at 9, so
    // level 3 is entry 12, e2m4. The sum stays in range because changing the episode resets level
    // and changing the level wraps at the episode's count.
    const level_episode_t& chosen = Levels().episodes[episode];
    const level_t& map = Levels().levels[chosen.first_level + level];
    M_Print(160, 160, chosen.title);
    M_Print(160, 168, map.title);
    M_Print(160, 176, map.name);
}

void DrawGameOptions()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/p_multi");
    M_DrawTextBox(152, 32, 10, 1);
    M_Print(160, 40, "begin game");
    Label(56, "Max players");
    Label(64, "Game Type");
    Label(72, "Teamplay");
    Label(80, "Skill");
    Label(88, "Frag Limit");
    Label(96, "Time Limit");
    Label(104, "Public server");
    Label(112, "Server maxrate");
    Label(128, "Server name");
    Label(160, "Episode");
    Label(168, "Level");
    DrawGameOptionValues();
    // The name starts at x 8, hence the + 1: behind ten characters the cursor stands at 88.
    // UTF8_Strlen counts characters, as a byte count would put it too far right in a name with
    // accents.
    if (gameoptions_cursor == HOSTNAME_ROW)
        M_DrawTextCursor(8.0f * static_cast<float>(UTF8_Strlen(Cvar_VariableString("hostname")) + 1), 140);
    else
        M_DrawBlinkingCursor(144, gameoptions_cursor_y[gameoptions_cursor]);
    // Comes last so that the box lies over the rows.
    DrawPlayersWarning();
}

// Adds `step` and starts over at the other end beyond the range.
void CycleCvar(const char* name, int step, int low, int high)
{
    // Widened before the addition, since a console value at the end of int's range would overflow.
    // For the frag limit, 100 + 10 exceeds 100 and gives 0, and 0 - 10 gives 100.
    int64_t value = int64_t{CvarInt(name)} + step;
    if (value > high)
        value = low;
    else if (value < low)
        value = high;
    Cvar_SetValue(name, static_cast<float>(value));
}

void ChangeMaxPlayers(int direction)
{
    // Unlike the cvar rows this stops at both ends. A further step up at 255 shows the warning,
    // and repeating it starts the five seconds again.
    maxplayers += direction;
    if (maxplayers > 255) {
        maxplayers = 255;
        players_warning = true;
        players_warning_time = host_realtime;
    }
    maxplayers = std::max(maxplayers, 2);
}

// Reached from Left, Right and Enter, the last counting as Right. HOSTNAME_ROW has no case and is
// left unchanged.
void ChangeGameOption(int direction)
{
    switch (gameoptions_cursor) {
    case MAX_PLAYERS_ROW: ChangeMaxPlayers(direction); break;
    case GAME_TYPE_ROW: ChangeGameType(direction); break;
    case TEAMPLAY_ROW: CycleCvar("teamplay", direction, 0, TeamplayMax()); break;
    case SKILL_ROW:
        if (gamemode == GAME_BRACKMIRE)
            CycleCvar("skill", direction, 1, 5);
        else
            CycleCvar("skill", direction, 0, 3);
        break;
    case FRAG_LIMIT_ROW: CycleCvar("fraglimit", 10 * direction, 0, 100); break;
    case TIME_LIMIT_ROW: CycleCvar("timelimit", 5 * direction, 0, 60); break;
    case PUBLIC_SERVER_ROW: Cvar_SetValue("sv_public", !CvarInt("sv_public")); break;
    case MAXRATE_ROW: {
        // The lower end is 1000, where a step down gives 500 and is put back. There is no upper
        // end here, so the sum is taken in 64 bits.
        const int64_t rate = int64_t{CvarInt("sv_maxrate")} + 500 * direction;
        Cvar_SetValue("sv_maxrate", static_cast<float>(rate <= 999 ? 1000 : rate));
        break;
    }
    case EPISODE_ROW:
        episode = M_WrapCursor(episode, direction, static_cast<int>(Levels().episodes.size()));
        // Episodes differ in length: level 7 exists in The Drowned Keep with its 8 maps, but The
        // Last Descent has one.
        level = 0;
        break;
    case LEVEL_ROW: level = M_WrapCursor(level, direction, Levels().episodes[episode].level_count); break;
    }
}

// The commands are queued in the order in which they have to run: a running server is left first,
// then the player limit is set, and the map that starts the new server comes last.
void BeginGame()
{
    M_PlayEnterSound();
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    const level_episode_t& chosen = Levels().episodes[episode];
    Cbuf_AddText(COM_FormatTemp("maxplayers %u\n", static_cast<unsigned>(maxplayers)));
    Cbuf_AddText(COM_FormatTemp("map %s\n", Levels().levels[chosen.first_level + level].name));
}

void TypeHostname(int key, int character)
{
    const std::string_view hostname = Cvar_VariableString("hostname");
    std::string edited = M_EditLine(hostname, key, character, HOSTNAME_LIMIT);
    // A name longer than the field, set from the console, is cut to it by one Backspace. Counted from its end, so that
    // bytes that begin no character cut nothing after them.
    if (key == K_BACKSPACE) {
        while (UTF8_Strlen(edited) > HOSTNAME_LIMIT)
            edited.resize(Key_PrevCharStart(edited, edited.size()));
    }
    // Keys that change nothing, which include those M_EditLine ignores, do not set the cvar.
    if (edited != hostname)
        Cvar_Set("hostname", edited);
}

void GameOptionsKey(int key, int character)
{
    switch (key) {
    case K_ESCAPE: M_Menu_MultiPlayer_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        gameoptions_cursor = M_WrapCursor(gameoptions_cursor, key == K_DOWNARROW ? 1 : -1, GAMEOPTIONS_ROWS);
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // There is nothing to change on this row, so Left and Right are silent; Enter is what
        // starts the game.
        if (gameoptions_cursor == BEGIN_GAME_ROW)
            break;
        M_PlayChangeSound();
        ChangeGameOption(key == K_RIGHTARROW ? 1 : -1);
        break;
    case K_ENTER:
        if (gameoptions_cursor == BEGIN_GAME_ROW)
            BeginGame();
        else
            ChangeGameOption(1);
        break;
    default:
        if (gameoptions_cursor == HOSTNAME_ROW)
            TypeHostname(key, character);
        break;
    }
}

} // namespace

void M_Menu_GameOptions_f()
{
    M_EnterScreen(m_gameoptions);
    // An earlier choice is kept. The first time, the server's present limit is taken, and a limit
    // below 2, as in a game for one, becomes 8.
    if (maxplayers == 0)
        maxplayers = sv_static.maxclients;
    if (maxplayers < 2)
        maxplayers = 8;
}

// Has to run before the screens are used, as the -1 in lan_cursor and the 0 in maxplayers mark
// values that the opening functions fill in. lan_port_text needs no reset, because
// M_Menu_LanConfig_f writes it.
void M_InitNetworkScreens()
{
    multiplayer_cursor = 0;
    lan_cursor = -1;
    lan_port = DEFAULT_PORT;
    join_address.clear();
    gameoptions_cursor = maxplayers = episode = level = 0;
    players_warning = false;
    players_warning_time = 0;
    M_RegisterScreen(m_multiplayer, {DrawMultiPlayer, MultiPlayerKey});
    M_RegisterScreen(m_lanconfig, {DrawLanConfig, LanConfigKey});
    M_RegisterScreen(m_gameoptions, {DrawGameOptions, GameOptionsKey});
}
