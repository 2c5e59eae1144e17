// The key screen: which keys run each of the game's commands, and binding new ones.
#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "presentation/screen/layout.h"
#include "progs/menu/builtin/screens.h"

#include <algorithm>
#include <string>

namespace {

struct key_row_t {
    // Serves both to look up the bound keys and as the text that a new key is bound to.
    const char* command; // empty for the title of a section
    const char* description;
};

constexpr key_row_t base_key_rows[] = {
    {"+attack", "attack"},       {"impulse 10", "next weapon"}, {"impulse 12", "previous weapon"},
    {"+jump", "jump / swim up"}, {"+forward", "walk forward"},  {"+back", "backpedal"},
    {"+left", "turn left"},      {"+right", "turn right"},      {"+speed", "run"},
    {"+moveleft", "step left"},  {"+moveright", "step right"},  {"+strafe", "sidestep"},
    {"+lookup", "look up"},      {"+lookdown", "look down"},    {"centerview", "center view"},
    {"+mlook", "mouse look"},    {"+klook", "keyboard look"},   {"+moveup", "swim up"},
    {"+movedown", "swim down"},
};

// Rows with an empty command are the titles of sections.
constexpr key_row_t brackmire_key_rows[] = {
    {"", "Movement"},
    {"+forward", "walk forward"},
    {"+back", "walk back"},
    {"+moveleft", "step left"},
    {"+moveright", "step right"},
    {"+left", "turn left"},
    {"+right", "turn right"},
    {"+jump", "jump / swim up"},
    {"+movedown", "crouch / dive"},
    {"+speed", "run"},
    {"+strafe", "sidestep"},
    {"+lookup", "look up"},
    {"+lookdown", "look down"},
    {"centerview", "center view"},
    {"+mlook", "mouse look"},
    {"", "Combat"},
    {"+attack", "attack"},
    {"+button3", "second attack"},
    {"impulse 10", "next weapon"},
    {"impulse 12", "previous weapon"},
    {"impulse 1", "claws"},
    {"impulse 2", "crossbow"},
    {"impulse 3", "scythe"},
    {"impulse 4", "flare gun"},
    {"impulse 5", "pitch pot"},
    {"impulse 6", "bone flail"},
    {"impulse 7", "ember staff"},
    {"+button4", "block"},
    {"", "Inventory"},
    {"impulse 20", "use item"},
    {"impulse 21", "next item"},
    {"impulse 22", "previous item"},
    {"impulse 23", "drop item"},
    {"impulse 24", "drink a tonic"},
    {"impulse 25", "light a lantern"},
    {"impulse 26", "read the map"},
    {"impulse 27", "show satchel"},
    {"", "Misc"},
    {"+showscores", "show scores"},
    {"messagemode", "talk"},
    {"messagemode2", "talk to team"},
    {"screenshot", "screenshot"},
    {"save quick", "quick save"},
    {"load quick", "quick load"},
    {"toggleconsole", "console"},
    {"kill", "yield the ghost"},
    {"", "Taunts"},
    {"impulse 40", "howl"},
    {"impulse 41", "laugh"},
    {"impulse 42", "beckon"},
    {"impulse 43", "bow"},
    {"impulse 44", "point"},
    {"impulse 45", "rattle chains"},
    {"impulse 46", "spit"},
};

// Each description, 8 units a character from DESCRIPTION_X, ends before the cursor's column.
constexpr float DESCRIPTION_X = 16, CURSOR_X = 140, KEYS_X = 150;

// Checked at compile time. From x 16, with 8 units a character and the cursor at 140, a
// description may have at most 15 characters: "previous weapon" has exactly 15 and ends at 136.
constexpr bool DescriptionsFit(std::span<const key_row_t> rows)
{
    return std::all_of(rows.begin(), rows.end(), [](const key_row_t& row) {
        return DESCRIPTION_X + 8 * std::char_traits<char>::length(row.description) <= CURSOR_X;
    });
}
static_assert(DescriptionsFit(base_key_rows) && DescriptionsFit(brackmire_key_rows));

// Views one of the two constant tables. M_InitKeyScreen picks it and sets key_cursor to match,
// since an index into one table means nothing in the other.
std::span<const key_row_t> key_rows = base_key_rows;
// Set by M_InitKeyScreen.
int key_cursor;
// While set, the next key press goes to BindKey instead of moving the cursor.
bool waiting_for_key;

bool IsSection(const key_row_t& row)
{
    return row.command[0] == 0;
}

int RowCount()
{
    return static_cast<int>(key_rows.size());
}

// The next row that is not a section title.
int StepCursor(int cursor, int direction)
{
    // Moves at least once, then on past titles: down from "mouse look" skips "Combat" and lands on
    // "attack". The loop ends because M_InitKeyScreen insists on at least one row that is not a
    // title.
    do
        cursor = M_WrapCursor(cursor, direction, RowCount());
    while (IsSection(key_rows[cursor]));
    return cursor;
}

fixed_string_t<128> KeyNames(const char* command)
{
    fixed_string_t<128> names;
    for (const int key : M_FindKeysForCommand(command)) {
        // A negative entry ends the list of keys.
        if (key < 0)
            break;
        if (!names.empty())
            names += " or ";
        names += Key_KeynumToString(key).view();
    }
    // Shown for a command without keys.
    if (names.empty())
        names = "???";
    return names;
}

void DrawKeys()
{
    // Six lines of 8 for the heading plus one for each row: the 19 base rows need 200. The list is
    // not scrolled; the height stops at that of the screen.
    M_Background(320, std::min(ScreenHeight(), 8.0f * (RowCount() + 6)));
    M_DrawPicCentered(4, "gfx/ttl_cstm");
    if (waiting_for_key)
        M_PrintWhite(12, 32, "Press a key or button for this action");
    else
        M_PrintWhite(18, 32, "Enter to change, backspace to clear");
    float y = 48;
    for (const key_row_t& row : key_rows) {
        if (IsSection(row)) {
            M_DrawCharacter(4, y, 13, M_RED);
            M_Print(DESCRIPTION_X, y, row.description);
        } else {
            M_PrintWhite(DESCRIPTION_X, y, row.description);
            M_PrintWhite(KEYS_X, y, KeyNames(row.command));
        }
        y += 8;
    }
    // Matches the rows above, which start at 48: row 0 gives 8 * 6 = 48.
    const float cursor_y = static_cast<float>(8 * (key_cursor + 6));
    if (waiting_for_key)
        M_PrintWhite(CURSOR_X, cursor_y, "=");
    else
        M_DrawBlinkingCursor(CURSOR_X, cursor_y);
}

// Every key of the first bind map that runs the command, not only the five that the screen shows.
void UnbindCommand(const char* command)
{
    // Goes through the key numbers rather than M_FindKeysForCommand, whose result has limited
    // room. An empty binding clears the key.
    for (int key = 0; key < MAX_KEYS; key++)
        if (Key_GetBindingInMap(key, 0) == command)
            Key_SetBinding(key, 0, "");
}

void BindKey(int key)
{
    M_PlayMoveSound();
    // Cleared before the Escape test, so Escape ends the wait without binding anything and cannot
    // itself be bound here.
    waiting_for_key = false;
    if (key == K_ESCAPE)
        return;
    // The quotes keep a command with a space whole, as in bind "w" "impulse 10".
    const std::string line =
        COM_Format("bind \"%s\" \"%s\"\n", Key_KeynumToString(key).c_str(), key_rows[key_cursor].command);
    // Inserted at the front of the command buffer, so the binding is made before commands already
    // waiting there.
    Cbuf_InsertText(line.substr(0, 79));
}

void KeysKey(int key, int)
{
    // Comes before the switch, so that arrows, Enter and backspace can be bound like other keys.
    if (waiting_for_key) {
        BindKey(key);
        return;
    }
    // Never empty, because the cursor starts on a command and StepCursor passes over titles.
    // UnbindCommand depends on that: an empty command would stand for keys with no binding.
    const char* command = key_rows[key_cursor].command;
    switch (key) {
    case K_ESCAPE: M_Menu_Options_f(); break;
    case K_UPARROW:
    case K_LEFTARROW:
    case K_DOWNARROW:
    case K_RIGHTARROW:
        M_PlayMoveSound();
        key_cursor = StepCursor(key_cursor, key == K_DOWNARROW || key == K_RIGHTARROW ? 1 : -1);
        break;
    case K_ENTER:
        M_PlayEnterSound();
        // A last entry that is not negative means that the list is full, so the old keys are
        // cleared to make room for the new one. With fewer keys the new one is added to them.
        // Clearing happens before the wait, so Escape does not bring the old keys back.
        if (M_FindKeysForCommand(command).back() >= 0)
            UnbindCommand(command);
        waiting_for_key = true;
        break;
    case K_BACKSPACE:
    case K_DEL:
        M_PlayEnterSound();
        UnbindCommand(command);
        break;
    }
}

} // namespace

void M_Menu_Keys_f()
{
    M_EnterScreen(m_keys);
    // Must follow M_EnterScreen, which sets key_dest to key_menu.
    key_dest = key_menu_grabbed;
    // The screen may have been left while it waited, by a command or a connection, with no key pressed.
    waiting_for_key = false;
}

void M_InitKeyScreen()
{
    // The two tables differ in length and so in type; the explicit span gives both branches a
    // common one.
    key_rows = gamemode == GAME_BRACKMIRE ? std::span<const key_row_t>(brackmire_key_rows) : base_key_rows;
    const auto first =
        std::find_if(key_rows.begin(), key_rows.end(), [](const key_row_t& row) { return !IsSection(row); });
    // A list of titles alone would leave the cursor no valid row and StepCursor no way to stop.
    if (first == key_rows.end())
        Sys_Error("M_Init: The key binding list only contains sections");
    // Row 0 for the base table, and row 1 for GAME_BRACKMIRE, whose row 0 is the title "Movement".
    key_cursor = static_cast<int>(first - key_rows.begin());
    waiting_for_key = false;
    M_RegisterScreen(m_keys, {DrawKeys, KeysKey});
}
