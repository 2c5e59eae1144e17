#include "client/keys/console_line.h"

#include "client/client.h"
#include "client/keys/completion.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/system.h"
#include "core/text/utf8.h"
#include "presentation/console/console.h"
#include "presentation/screen/screen.h"
#include "render/cvars/screen.h"

#include <algorithm>
#include <vector>

std::string con_line = "]";
size_t con_cursor = 1;
bool con_insert_mode = true;
int con_scroll_up;

namespace {

constexpr const char* HISTORY_FILE = "grimhollow_history.txt";
constexpr size_t LINE_START = 1; // behind the prompt
constexpr int SCROLL_TOP = 1 << 20;
constexpr int NEW_LINE = -1;

conbuffer_t con_history;
int con_history_index = NEW_LINE;
std::string con_history_draft; // the new line, while older ones are shown

std::string_view Typed()
{
    return std::string_view(con_line).substr(LINE_START);
}

void ShowLine(std::string_view text)
{
    Key_ResetConsoleLine();
    Key_ReplaceBeforeCursor(LINE_START, text.substr(0, line_string_t::capacity() - LINE_START));
}

// Bytes that begin no character show nothing: they go with the character after them, and those that end the line all
// at once, or a key would take them one by one with nothing seen to move.
size_t NextChar(size_t position)
{
    const size_t length = UTF8_ByteLengthOfDrawnChars(std::string_view(con_line).substr(position), 1);
    return length > 0 ? position + length : con_line.size();
}

size_t PreviousChar(size_t position)
{
    return Key_PrevCharStart(con_line, position, LINE_START);
}

size_t WordStart(size_t position)
{
    return std::max(con_line.find_last_of(WORD_SEPARATORS, position - 1) + 1, LINE_START);
}

size_t WordEnd(size_t position)
{
    return std::min(con_line.find_first_of(WORD_SEPARATORS, position), con_line.size());
}

// A separator right at the cursor ends the word that the cursor is in.
size_t NextWord(size_t position)
{
    return std::min(con_line.find_first_not_of(WORD_SEPARATORS, WordEnd(position)), con_line.size());
}

size_t PreviousWord(size_t position)
{
    return WordStart(con_line.find_last_not_of(WORD_SEPARATORS, position - 1) + 1);
}

size_t PastColorCodes(size_t position)
{
    for (;;) {
        const color_code_t code = COM_ParseColorCode(std::string_view(con_line).substr(position));
        if (code.kind != color_code_t::kind_t::indexed && code.kind != color_code_t::kind_t::rgb)
            return position;
        position += code.length;
    }
}

size_t NextVisibleChar(size_t position)
{
    position = PastColorCodes(position);
    return PastColorCodes(con_line.compare(position, 2, "^^") == 0 ? position + 2 : NextChar(position));
}

// Colour codes can only be told from the front.
size_t PreviousVisibleChar(size_t position)
{
    size_t previous = LINE_START;
    while (NextVisibleChar(previous) < position)
        previous = NextVisibleChar(previous);
    return previous;
}

void Paste()
{
    std::string text = Sys_GetClipboardData().value_or("");
    for (size_t at = 0; (at = text.find_first_of("\r\n\b", at)) != std::string::npos;)
        text.compare(at, 2, "\r\n") == 0 ? text.replace(at, 2, "; ") : text.replace(at, 1, ";");
    Key_ReplaceBeforeCursor(con_cursor, text.substr(0, line_string_t::capacity() - con_line.size()));
}

void TypeCharacter(int character)
{
    const auto bytes = Key_TypedText(character);
    if (bytes.empty())
        return;
    const size_t overwritten = con_insert_mode ? 0 : NextChar(con_cursor) - con_cursor;
    if (con_line.size() - overwritten + bytes.size() > line_string_t::capacity())
        return;
    con_line.replace(con_cursor, overwritten, bytes.view());
    con_cursor += bytes.size();
}

// Where the commands of a line end; those from `moved_from` on are moved by `shift`. A semicolon inside quotes ends
// none.
std::vector<ptrdiff_t> CommandEnds(std::string_view line, size_t moved_from = SIZE_MAX, ptrdiff_t shift = 0)
{
    std::vector<ptrdiff_t> ends;
    for (size_t at = 0; at < line.size(); at++) {
        at += Cmd_LineLength(line.substr(at));
        ends.push_back(static_cast<ptrdiff_t>(at) + (at >= moved_from ? shift : 0));
    }
    return ends;
}

void AppendCvarValue()
{
    const size_t start = WordStart(con_cursor);
    con_cursor = WordEnd(start);
    const cvar_t* var = Cvar_FindVar(con_line.substr(start, con_cursor - start));
    if (!var || var->string.empty() || (var->flags & CVAR_PRIVATE))
        return;
    const std::string value = " " + std::string(var->string);
    if (Key_KeepsCommandEnds(con_cursor, value) && !Key_ReplaceBeforeCursor(con_cursor, value))
        Con_Print("Couldn't append cvar value, edit line too long.\n");
}

void ShowOlderLine()
{
    if (con_history.count == 0)
        return;
    if (con_history_index == NEW_LINE) {
        con_history_draft = Typed();
        con_history_index = con_history.count;
    }
    con_history_index = std::max(con_history_index - 1, 0);
    ShowLine(con_history[con_history_index].text);
}

void ShowNewerLine()
{
    if (con_history_index == NEW_LINE)
        return;
    if (++con_history_index >= con_history.count)
        con_history_index = NEW_LINE;
    ShowLine(con_history_index == NEW_LINE ? con_history_draft : con_history[con_history_index].text);
}

// A line that holds a secret is echoed masked, and is not remembered at all.
void PutLineAway()
{
    const std::string shown = Cvar_MaskPrivateValues(Typed());
    if (!shown.empty() && shown == Typed() && shown != "quit" && !shown.starts_with("quit "))
        ConBuffer_AddLine(con_history, shown, 0);
    // Not through a format, whose buffer has no room for the line feed after a full line.
    Con_Print("]" + shown + "\n");
    con_history_index = NEW_LINE;
    Key_ResetConsoleLine();

    // The command may take a while, with no frames drawn.
    if (cl_static.state == ca_disconnected)
        SCR_UpdateScreen();
}

void Scroll(int lines)
{
    con_scroll_up = static_cast<int>(Clamp(int64_t{con_scroll_up} + lines, 0, SCROLL_TOP));
}

// At least a row, however few the screen holds: a large text size would otherwise turn a page key round.
int ScrollDistance(bool by_wheel, bool ctrl, bool shift)
{
    const int rows = vid_conheight.integer / std::max(con_textsize.integer, 1);
    if (by_wheel)
        return ctrl ? 1 : shift ? std::max(rows / 4 - 1, 1) : 5;
    return std::max(ctrl ? rows / 4 - 1 : rows / 2 - 3, 1);
}

void ChangeTextSize(int change)
{
    const int size = SaturateToInt(static_cast<double>(con_textsize.integer) + change);
    if (size >= 1 && size <= 128)
        Cvar_SetValueQuick(con_textsize, static_cast<float>(size));
}

// The keypad's digits and signs count as those; their characters arrive by themselves.
int TranslateKeypad(int key)
{
    constexpr std::string_view characters = "0123456789./*-+";
    return key >= K_KP_INS && key <= K_KP_PLUS ? characters[key - K_KP_INS] : key;
}

// False for a key that means nothing special with Ctrl.
bool HandleControlKey(int key)
{
    switch (key) {
    case 'v': Paste(); break;
    case 'p': ShowOlderLine(); break;
    case 'n': ShowNewerLine(); break;
    case 'q': PutLineAway(); break;
    case 'l': Cbuf_AddText("clear\n"); break;
    case 'u': Key_ResetConsoleLine(); break;
    case 'h': Key_ReplaceBeforeCursor(PreviousChar(con_cursor), ""); break;
    case '+': ChangeTextSize(1); break;
    case '-': ChangeTextSize(-1); break;
    case '0': Cvar_SetQuick(con_textsize, con_textsize.default_string); break;
    case K_TAB: AppendCvarValue(); break;
    case K_HOME: con_scroll_up = SCROLL_TOP; break;
    case K_END: con_scroll_up = 0; break;
    case K_LEFTARROW: con_cursor = PreviousWord(con_cursor); break;
    case K_RIGHTARROW: con_cursor = NextWord(con_cursor); break;
    default: return false;
    }
    return true;
}

} // namespace

void Key_ConsoleInput(int key, int character)
{
    const bool ctrl = Key_IsDown(K_CTRL), shift = Key_IsDown(K_SHIFT);
    key = TranslateKeypad(key);
    if (ctrl && HandleControlKey(key))
        return;
    // A keypad key comes before what it types, which follows with no key of its own: with Ctrl the key has sized the
    // text, and its character is not typed as well.
    if (ctrl && key == 0 && (character == '+' || character == '-' || character == '0'))
        return;

    switch (key) {
    case K_ENTER:
    case K_KP_ENTER:
        Cbuf_AddText(std::string(Typed()) + '\n');
        PutLineAway();
        break;
    case K_INS:
        if (shift)
            Paste();
        else
            con_insert_mode = !con_insert_mode;
        break;
    case K_TAB: Con_CompleteCommandLine(); break;
    case K_BACKSPACE: Key_ReplaceBeforeCursor(PreviousChar(con_cursor), ""); break;
    case K_DEL: con_line.erase(con_cursor, NextChar(con_cursor) - con_cursor); break;
    case K_LEFTARROW: con_cursor = shift ? PreviousVisibleChar(con_cursor) : PreviousChar(con_cursor); break;
    case K_RIGHTARROW: con_cursor = shift ? NextVisibleChar(con_cursor) : NextChar(con_cursor); break;
    case K_HOME: con_cursor = LINE_START; break;
    case K_END: con_cursor = con_line.size(); break;
    case K_UPARROW: ShowOlderLine(); break;
    case K_DOWNARROW: ShowNewerLine(); break;
    case K_PGUP:
    case K_MWHEELUP: Scroll(ScrollDistance(key == K_MWHEELUP, ctrl, shift)); break;
    case K_PGDN:
    case K_MWHEELDOWN: Scroll(-ScrollDistance(key == K_MWHEELDOWN, ctrl, shift)); break;
    default: TypeCharacter(character);
    }
}

void Key_ResetConsoleLine()
{
    con_line = "]";
    con_cursor = LINE_START;
}

bool Key_KeepsCommandEnds(size_t start, std::string_view text)
{
    std::string line = con_line;
    line.replace(start, con_cursor - start, text);
    const ptrdiff_t shift = static_cast<ptrdiff_t>(line.size()) - static_cast<ptrdiff_t>(con_line.size());
    return CommandEnds(line) == CommandEnds(con_line, con_cursor, shift);
}

bool Key_ReplaceBeforeCursor(size_t start, std::string_view text)
{
    if (con_line.size() - (con_cursor - start) + text.size() > line_string_t::capacity())
        return false;
    con_line.replace(start, con_cursor - start, text);
    con_cursor = start + text.size();
    return true;
}

void Key_ReadHistory()
{
    ConBuffer_Init(con_history, 262144, 4096, zonemempool);
    con_history_index = NEW_LINE;
    fs_file_t file = FS_OpenRealFile(HISTORY_FILE, "rb", true);
    if (!file)
        return;

    line_string_t line;
    for (int c = 0; c != EOF;) {
        c = FS_Getc(file);
        if (c != EOF && c != '\r' && c != '\n' && c != 0) {
            line += static_cast<char>(c);
        } else if (!line.empty()) {
            ConBuffer_AddLine(con_history, line, 0);
            line.clear();
        }
    }
}

void Key_SaveHistory()
{
    std::string text;
    for (int i = 0; i < con_history.count; i++)
        text.append(con_history[i].text).append("\n");
    // Quietly, as the program ends. A file that is not closed is dropped, and the old one stays.
    if (!text.empty()) {
        fs_file_t file = FS_OpenReplacement(HISTORY_FILE);
        if (file && FS_Write(file, AsBytes(text)))
            FS_Close(file);
    }
    ConBuffer_Shutdown(con_history);
}
