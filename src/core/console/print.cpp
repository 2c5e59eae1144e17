// The print core: gathers text into lines, and hands each to the log, the history and the terminal.
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/console/log.h"
#include "core/console/terminal.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/text/utf8.h"

#include <algorithm>

conbuffer_t con;
constinit mutex_t con_mutex;
thread_local void (*con_listener)(std::string_view text);
int con_linewidth = 80;

namespace {

cvar_t con_chatsound{CVAR_SAVE, "con_chatsound", "1", "enables chat sound to play on message"};
cvar_t timestamps{CVAR_SAVE, "timestamps", "0", "prints timestamps on console messages"};
cvar_t timeformat{CVAR_SAVE, "timeformat", "[%Y-%m-%d %H:%M:%S] ",
                  "time format to use on timestamped console messages"};

constexpr size_t HISTORY_TEXT_SIZE = 1 << 20;
constexpr size_t HISTORY_LINES = 16384;
constexpr size_t LONGEST_LINE = 8192;

using line_t = fixed_string_t<LONGEST_LINE + 1>;

// All under con_mutex.
line_t line;
int line_mask;
line_string_t history_line;
bool replace_last_line;

// What a cut at the end of the text would split: a character of UTF-8 or a colour code.
size_t UnfinishedLength(std::string_view text)
{
    return std::max(UTF8_UnfinishedCharLength(text), COM_UnfinishedColorCodeLength(text));
}

// After a carriage return, what follows replaces the line: that is how progress is shown.
void Con_PrintToHistory(std::string_view text, int mask)
{
    while (!text.empty()) {
        // Up to the next line end, or as much as fills the line.
        const auto line_end = std::find_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; });
        const size_t run = std::min<size_t>(line_end - text.begin(), history_line.room());
        if (std::exchange(replace_last_line, run == 0 && text.front() == '\r'))
            ConBuffer_DeleteLastLine(con);
        history_line += text.substr(0, run);
        text.remove_prefix(run == 0 ? 1 : run);
        if (run == 0 || history_line.room() == 0) {
            // A full line leaves a character or a colour code that it would cut in half to the next.
            const size_t carried = run == 0 ? 0 : UnfinishedLength(history_line);
            ConBuffer_AddLine(con, history_line.view().substr(0, history_line.size() - carried), mask);
            history_line = history_line.view().substr(history_line.size() - carried);
        }
    }
}

void FinishLine()
{
    // A copy of what is used, since writing the log may print.
    const line_t finished(line.view());
    const int mask = line_mask;
    line.clear();

    Log_ConPrint(finished);
    if (!host_dedicated)
        Con_PrintToHistory(finished, mask);
    if (!sys_nostdout)
        Con_PrintToTerminal(finished);
}

// Returns whether the first character was a chat code, and so is used up.
bool BeginLine(int mask, std::string_view text)
{
    const bool chat = text.front() == CON_CHAT_CODE;
    const bool highlighted = chat || text.front() == CON_HIGHLIGHT_CODE;
    line_mask = chat ? CON_MASK_CHAT : mask;
    line = highlighted ? "^7^3" : "^7";
    if (timestamps)
        line += Sys_TimeString(timeformat.string);
    return highlighted;
}

// A full line ends between whole characters and colour codes: the bytes of one that it would cut in half begin the
// next line instead.
void FinishFullLine(int mask)
{
    const line_t carried(line.view().substr(line.size() - UnfinishedLength(line)));
    line.truncate(line.size() - carried.size());
    FinishLine();
    if (!carried.empty()) {
        if (line.empty())
            BeginLine(mask, carried);
        line += carried;
    }
}

// Takes the first character, which may begin a line, end it, fill it, or fill the remote console's packet; each of
// those may print in turn.
void AddCharacter(int mask, std::string_view text, std::optional<bool>& team_chat)
{
    const char c = text.front();
    Con_Rcon_AddText(text.substr(0, 1));
    if (line.empty() && BeginLine(mask, text)) {
        if (c == CON_CHAT_CODE)
            team_chat = CharAt(text, 1) == (gamemode == GAME_VAELIX ? '\r' : '(');
        return;
    }
    line += c;
    if (c == '\n')
        FinishLine();
    else if (line.room() == 0)
        FinishFullLine(mask);
}

// Takes at once what leads up to the next of those: text inside a begun line, short of its end and of filling the
// line or the packet. Returns how much it took.
size_t AddRun(std::string_view text)
{
    if (line.empty())
        return 0;
    const std::string_view run = text.substr(0, std::min({text.find('\n'), line.room() - 1, Con_Rcon_Room() - 1}));
    Con_Rcon_AddText(run);
    line += run;
    return run.size();
}

void PrintFormatted(int mask, const char* format, va_list args)
{
    char text[MAX_INPUTLINE];
    COM_Vsnprintf(text, format, args);
    Con_MaskPrint(mask, text);
}

void Con_Clear_f()
{
    lock_guard_t lock(con_mutex);
    ConBuffer_Clear(con);
}

std::string HistoryText()
{
    lock_guard_t lock(con_mutex);
    std::string text;
    for (int i = 0; i < con.count; i++)
        text.append(con[i].text).append("\n");
    return text;
}

// A dump is text that the server can choose, in a file that it would name: config.cfg or autoexec.cfg, run at the next
// start as the player's own. A dedicated server keeps no history: its dump would be an empty file, which says nothing
// of why, and empties a file of that name.
void Con_ConDump_f()
{
    if (Cmd_RefusedForServer())
        return;
    if (Cmd_Argc() != 2)
        Con_Print("usage: condump <filename>\n");
    else if (host_dedicated)
        Con_Print("condump: a dedicated server keeps no console history, so nothing was written; log_file records "
                  "its console\n");
    else if (!core_hooks.write_file(Cmd_Argv(1), HistoryText()))
        Con_Printf("condump: unable to write file \"%s\"\n", Cmd_Argv(1).c_str());
}

} // namespace

void Con_MaskPrint(int mask, std::string_view text)
{
    if (con_listener)
        con_listener(text);

    std::optional<bool> team_chat;
    {
        lock_guard_t lock(con_mutex);
        for (text = UpToZero(text); !text.empty();) {
            text.remove_prefix(AddRun(text));
            if (!text.empty()) {
                AddCharacter(mask, text, team_chat);
                text.remove_prefix(1);
            }
        }
    }
    // Outside the lock: this may load a sound.
    if (team_chat && con_chatsound)
        core_hooks.chat_sound(*team_chat);
}

void Con_Print(std::string_view text)
{
    Con_MaskPrint(CON_MASK_PRINT, text);
}

void Con_DevPrint(std::string_view text)
{
    Con_MaskPrint(CON_MASK_DEVELOPER, text);
}

void Con_MaskPrintf(int mask, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted(mask, format, args);
    va_end(args);
}

void Con_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted(CON_MASK_PRINT, format, args);
    va_end(args);
}

void Con_DevPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted(CON_MASK_DEVELOPER, format, args);
    va_end(args);
}

repeated_fault_t::~repeated_fault_t()
{
    if (count > MAX_PRINTED)
        Con_Printf("%i more %s\n", count - MAX_PRINTED, what);
}

void COM_HexDumpToConsole(bytes_t bytes)
{
    constexpr size_t BYTES_PER_LINE = 16;
    for (size_t offset = 0; offset < bytes.size(); offset += BYTES_PER_LINE) {
        fixed_string_t<64> digits, characters;
        for (size_t i = offset; i < offset + BYTES_PER_LINE; i++) {
            const int byte = i < bytes.size() ? bytes[i] : ' ';
            digits += i < bytes.size() ? COM_FormatTemp("%02X", byte) : "  ";
            digits += i % 4 == 3 ? " " : "";
            characters += byte == '^' ? "^^" : byte >= ' ' ? COM_FormatTemp("%c", byte) : ".";
        }
        Con_Printf("%04zX:%s%s\n", offset & 0xFFFF, digits.c_str(), characters.c_str());
    }
}

void Con_ClearNotify()
{
    lock_guard_t lock(con_mutex);
    for (int i = 0; i < con.count; i++)
        con[i].mask |= CON_MASK_HIDENOTIFY;
}

void Con_Init()
{
    ConBuffer_Init(con, HISTORY_TEXT_SIZE, HISTORY_LINES, zonemempool);
    Con_Terminal_Init();
    Log_Init();
    Cvar_RegisterVariables({&con_chatsound, &timestamps, &timeformat});
    Cmd_AddCommand("clear", Con_Clear_f, "clear console history");
    Cmd_AddCommand("condump", Con_ConDump_f, "output console history to a file (see also log_file)");
    Con_DevPrint("Console initialized.\n");
}

void Con_Shutdown()
{
    lock_guard_t lock(con_mutex);
    ConBuffer_Shutdown(con);
}
