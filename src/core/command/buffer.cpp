// The buffer of command text that waits to be executed, and the commands that feed it.
#include "core/command/registry.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"

#include <algorithm>
#include <optional>

bool host_stuffcmdsrun;

namespace {

constexpr size_t BUFFER_SIZE = 655360;

// Some editors begin every text file with it; it belongs to no command of the script.
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xef\xbb\xbf";

// More lines than a full buffer holds: only an alias or a script that runs itself without "wait" gets this far.
constexpr int MAX_LINES_PER_PASS = 1000000;
// What a server stuffs in one frame needs far fewer aliases. A server's alias that runs itself without "wait" ends
// here, long before the bound above, which would hold the frame for most of a second each time the server sent it.
constexpr int MAX_SERVER_ALIAS_RUNS_PER_PASS = 10000;
// Nor does it exec a thousand scripts. One that runs itself reads its file and prints a line each time, and went on
// until its growing text filled the buffer: seconds each time the server sent it.
constexpr int MAX_SERVER_SCRIPT_RUNS_PER_PASS = 1000;
// Nor does it read megabytes of them: a thousand lines that exec a file of the game of half a megabyte took seconds.
constexpr uint64_t MAX_SERVER_SCRIPT_BYTES_PER_PASS = 4 * BUFFER_SIZE;
// Commands that servers' lines may have waiting. Each frame looks at every one, and a server's text of short lines
// due in a year would otherwise grow the list, and that time, for as long as it sends. A game's own needs are a few.
constexpr size_t MAX_SERVER_DEFERRED = 4096;
// What servers' text leaves free of the buffer, for the player's own lines: a server that kept it full, a "wait" a
// frame behind, refused every line he typed and every key he pressed, disconnect and quit among them.
constexpr size_t KEPT_FOR_PLAYER = 4 * MAX_INPUTLINE;

// Where the text's last line begins: after its last line end.
size_t LastLineStart(std::string_view text)
{
    size_t from = text.size();
    while (from > 0 && text[from - 1] != '\n' && text[from - 1] != '\r')
        from--;
    return from;
}

// The pending text floats in its storage, so that taking a line off the front, and putting one back, move nothing. It
// knows how long its unended last line is, which text added after it goes on with: finding its start anew read the
// whole pending text, and a program that added a byte at a time took minutes to fill the buffer.
class pending_text_t {
public:
    std::string_view view() const { return {storage + start, length}; }
    // Empty when the text is, or ends at a line end.
    std::string_view unended_line() const { return view().substr(length - unended); }
    bool fits(std::string_view text, size_t kept_free) const { return length + text.size() + kept_free < BUFFER_SIZE; }

    void append(std::string_view text)
    {
        if (start + length + text.size() > BUFFER_SIZE)
            make_room(0, text.size());
        length += text.copy(storage + start + length, text.size());
        const size_t from = LastLineStart(text);
        unended = from == 0 ? unended + text.size() : text.size() - from;
    }

    void prepend(std::string_view text)
    {
        if (start < text.size())
            make_room(text.size(), 0);
        if (unended == length)
            unended += text.size() - LastLineStart(text);
        start -= text.size();
        length += text.copy(storage + start, text.size());
    }

    void drop(size_t count)
    {
        count = std::min(count, length);
        length -= count;
        unended = std::min(unended, length);
        start = length > 0 ? start + count : 0;
    }

private:
    // Half of what is left free goes to each end, so that a run of prepends, as of a script that execs itself, or of
    // appends moves the pending text once in a while, not each time.
    void make_room(size_t front, size_t back)
    {
        const size_t spare = BUFFER_SIZE - std::min(BUFFER_SIZE, length + front + back);
        move_to(front + spare / 2);
    }

    void move_to(size_t new_start)
    {
        std::memmove(storage + new_start, storage + start, length);
        start = new_start;
    }

    size_t start = 0;
    size_t length = 0;
    size_t unended = 0; // the bytes after the last line end
    char storage[BUFFER_SIZE] = {};
};

struct cmd_deferred_t {
    std::string text;
    double due;
    cmd_owner_t owner;
};

// One of them stands at the start of each pending line that is a server's. A line the server sent with one of these
// bytes in front of it only restricts itself further.
constexpr char OWN_SERVER_MARK = '\x1e';
constexpr char REMOTE_SERVER_MARK = '\x1f';
constexpr std::string_view SERVER_MARKS = "\x1e\x1f";

// Whose the line being executed by this thread is.
thread_local cmd_owner_t running_owner = cmd_owner_t::player;

constinit mutex_t cmd_text_mutex;
constinit pending_text_t cmd_text;
pool_vector_t<cmd_deferred_t> deferred;

bool waiting;          // under server_mutex
uint64_t script_runs;  // scripts that exec has put in the buffer; under server_mutex
uint64_t script_bytes; // the bytes that exec has read of them; under server_mutex
bool server_waited;    // the last pass ended at the server's "wait"; under server_mutex
uint64_t runaways;     // passes that DropRunawayText ended; under server_mutex

bool IsServers(cmd_owner_t owner)
{
    return owner != cmd_owner_t::player;
}

char MarkOf(cmd_owner_t owner)
{
    return owner == cmd_owner_t::remote_server ? REMOTE_SERVER_MARK : OWN_SERVER_MARK;
}

cmd_owner_t OwnerOf(std::string_view line)
{
    if (line.starts_with(REMOTE_SERVER_MARK))
        return cmd_owner_t::remote_server;
    return line.starts_with(OWN_SERVER_MARK) ? cmd_owner_t::own_server : cmd_owner_t::player;
}

bool HoldsServersLines(std::string_view text)
{
    return text.find_first_of(SERVER_MARKS) != std::string_view::npos;
}

// The owner of the server the client plays on; lines queued with no connection, as a demo's, are a remote one's.
cmd_owner_t ServersOwner()
{
    return core_hooks.in_own_servers_game() ? cmd_owner_t::own_server : cmd_owner_t::remote_server;
}

// Each line `owner`'s, a server's.
std::string MarkLines(std::string_view text, cmd_owner_t owner)
{
    const char mark = MarkOf(owner);
    std::string marked;
    marked.reserve(text.size() + 1);
    bool line_start = true;
    for (const char c : text) {
        if (line_start)
            marked += mark;
        marked += c;
        line_start = c == '\n' || c == '\r';
    }
    return marked;
}

std::string MarkedAs(std::string_view text, cmd_owner_t owner)
{
    return IsServers(owner) ? MarkLines(text, owner) : std::string(text);
}

// Whose the line is that `text` leaves unended at its end, and that text put after it would go on with; none when the
// text ends at the end of a line.
std::optional<cmd_owner_t> OwnerOfUnendedLine(std::string_view text)
{
    if (text.empty() || text.back() == '\n' || text.back() == '\r')
        return std::nullopt;
    const size_t end = text.find_last_of("\r\n");
    return OwnerOf(text.substr(end == std::string_view::npos ? 0 : end + 1));
}

// The same of the pending text. Under cmd_text_mutex.
std::optional<cmd_owner_t> OwnerOfPendingUnendedLine()
{
    const std::string_view last = cmd_text.unended_line();
    if (last.empty())
        return std::nullopt;
    return OwnerOf(last);
}

// Says so, with the command's name, when the command is refused.
bool Refused(bool refused)
{
    if (refused)
        Con_Printf("%s: refused, since the server asked for it\n", Cmd_Argv(0).c_str());
    return refused;
}

bool CheckRoom(std::string_view text, cmd_owner_t owner)
{
    const bool fits = cmd_text.fits(text, IsServers(owner) ? KEPT_FOR_PLAYER : 0);
    if (!fits)
        Con_Print("Cbuf_AddText: overflow\n");
    return fits;
}

// `owner` tells whose the line is. A line of a server's that ends at a semicolon hands its mark on to the next, which
// keeps a mark of its own only where that is more another's.
bool TakeLine(line_string_t& line, cmd_owner_t& owner)
{
    lock_guard_t lock(cmd_text_mutex);
    const std::string_view text = cmd_text.view();
    owner = OwnerOf(text);
    const bool marked = IsServers(owner);
    const std::string_view rest = text.substr(marked);
    const size_t length = Cmd_LineLength(rest);
    line.clear();
    if (!line.append(rest.substr(0, length))) {
        Con_Print("Warning: console input buffer had an overlong line. Ignored.\n");
        line.clear();
    }
    const bool goes_on = marked && CharAt(rest, length) == ';';
    cmd_text.drop(marked + length + 1);
    if (goes_on && !cmd_text.view().empty()) {
        const cmd_owner_t next = OwnerOf(cmd_text.view());
        cmd_text.drop(IsServers(next));
        const char mark = MarkOf(std::max(owner, next));
        cmd_text.prepend({&mark, 1});
    }
    return !text.empty();
}

// The $ references in an alias body or a binding are for the time when it runs.
bool DefersExpansion(std::string_view line)
{
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    const size_t end = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, end);
    return end != std::string_view::npos && (word == "alias" || word == "bind" || word == "in_bind");
}

// The pending text as two texts, the player's lines and the server's, each in its order. Every line ends, so that
// either may go first.
struct owned_text_t {
    std::string players, servers;
};

owned_text_t SplitByOwner(std::string_view text)
{
    owned_text_t split;
    while (!text.empty()) {
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        std::string& owner = IsServers(OwnerOf(text)) ? split.servers : split.players;
        owner += text.substr(0, end);
        owner += end < text.size() ? text[end] : '\n';
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return split;
}

// Under cmd_text_mutex.
void ReplacePendingText(std::string_view first, std::string_view second)
{
    cmd_text.drop(BUFFER_SIZE);
    cmd_text.append(first);
    cmd_text.append(second);
}

// Once the server's text has waited, what the player queued goes first: a server's alias that waits and runs itself
// again would otherwise hold back the player's console, keys and menu for good.
void PutPlayersLinesFirst()
{
    lock_guard_t lock(cmd_text_mutex);
    if (!HoldsServersLines(cmd_text.view()))
        return;
    const owned_text_t split = SplitByOwner(cmd_text.view());
    ReplacePendingText(split.players, split.servers);
}

void DropRunawayServerText(int count, const char* what)
{
    Con_Printf("Cbuf_Execute: the server's text ran %i %s without a wait, dropping its pending commands\n", count,
               what);
    lock_guard_t lock(cmd_text_mutex);
    ReplacePendingText(SplitByOwner(cmd_text.view()).players, {});
}

void DropRunawayText()
{
    Con_Printf("Cbuf_Execute: runaway loop of %i lines without a wait, dropping the pending commands\n",
               MAX_LINES_PER_PASS);
    runaways++;
    lock_guard_t lock(cmd_text_mutex);
    cmd_text.drop(BUFFER_SIZE);
}

void Cbuf_ExecuteDeferred()
{
    lock_guard_t lock(cmd_text_mutex);
    const double now = Sys_DoubleTime();
    std::erase_if(deferred, [&](const cmd_deferred_t& command) {
        if (command.due <= now)
            Cbuf_AddTextAs(command.text + ";\n", command.owner);
        return command.due <= now;
    });
}

void Cmd_Defer_f()
{
    lock_guard_t lock(cmd_text_mutex);
    if (Cmd_Argc() == 1) {
        const double now = Sys_DoubleTime();
        for (const cmd_deferred_t& command : deferred)
            Con_Printf("-> In %9.2f: %s\n", command.due - now, command.text.c_str());
        if (deferred.empty())
            Con_Print("No commands are pending.\n");
    } else if (Cmd_Argc() == 2 && EqualsNoCase(Cmd_Argv(1), "clear")) {
        // A server clears its own; the player's are his to clear.
        std::erase_if(deferred, [](const cmd_deferred_t& command) { return command.owner >= running_owner; });
    } else if (Cmd_Argc() == 3 && IsServers(running_owner) &&
               static_cast<size_t>(std::ranges::count_if(deferred, [](const cmd_deferred_t& command) {
                   return IsServers(command.owner);
               })) >= MAX_SERVER_DEFERRED) {
        Con_Printf("Command %s not deferred: servers' lines may defer no more than %zu commands\n", Cmd_Argv(2).c_str(),
                   MAX_SERVER_DEFERRED);
    } else if (Cmd_Argc() == 3) {
        deferred.push_back({std::string(Cmd_Argv(2)), Sys_DoubleTime() + COM_ToDouble(Cmd_Argv(1)), running_owner});
    } else {
        Con_Print("usage: defer <seconds> <command>\n       defer clear\n");
    }
}

void Cmd_Wait_f()
{
    waiting = true;
}

void Cmd_Exec_f()
{
    if (Cmd_Argc() != 2) {
        Con_Print("exec <filename> : execute a script file\n");
        return;
    }
    const zstring_t name = Cmd_Argv(1);
    // The input history would run every line the player typed again, his chat sent to the server among them.
    if (core_hooks.is_players_record(name) && Cmd_RefusedForServer())
        return;
    // No more than the buffer could take, with a byte-order mark: a server's lines that exec a map, or a pack that it
    // had the player download, read all of it each time, a thousand times a frame.
    const auto script = core_hooks.read_file(name, BUFFER_SIZE + UTF8_BYTE_ORDER_MARK.size());
    if (!script) {
        Con_Printf("couldn't exec %s\n", name.c_str());
        return;
    }
    Con_Printf("execing %s\n", name.c_str());
    script_runs++;
    script_bytes += script->size();
    std::string_view text = UpToZero(*script);
    if (text.starts_with(UTF8_BYTE_ORDER_MARK))
        text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    Cbuf_InsertText(std::string(text) + (name.ends_with("default.cfg") ? "\ncvar_lockdefaults\n" : "\n"));
}

// -5 and +1 are numbers, not options.
bool IsOption(std::string_view word, std::string_view signs)
{
    return word.find_first_of(signs) == 0 && !IsDigit(CharAt(word, 1));
}

// A word that is empty or holds a blank goes in quotes, to stay one argument. A quote of its own would end them, and a
// backslash at its end would take the closing one for its own: those are escaped. What the word escaped itself, as
// quotes on the console read it, stays as it was.
std::string CommandLineArgument(std::string_view word)
{
    if (!word.empty() && word.find_first_of(" \t") == std::string_view::npos)
        return std::string(word);
    std::string quoted = "\"";
    for (size_t i = 0; i < word.size(); i++) {
        const char next = CharAt(word, i + 1);
        if (word[i] == '\\' && (next == '"' || next == '\\'))
            quoted.append(word.substr(i++, 2));
        else if (word[i] == '"' || (word[i] == '\\' && i + 1 == word.size()))
            quoted.append("\\").append(1, word[i]);
        else
            quoted += word[i];
    }
    return quoted + '"';
}

// The commands together take at most one line's worth of text: a command or an argument that would not fit is left out,
// so that no line comes out too long to run.
std::string CommandLineText()
{
    constexpr size_t LONGEST = MAX_INPUTLINE - 1;
    std::string text;
    for (int i = 0; i < com_argc; i++) {
        if (!IsOption(com_argv[i], "+") || text.size() + std::strlen(com_argv[i]) - 1 > LONGEST)
            continue;
        text += com_argv[i] + 1;
        for (; i + 1 < com_argc && !IsOption(com_argv[i + 1], "+-"); i++) {
            const std::string argument = CommandLineArgument(com_argv[i + 1]);
            // The room for the space and the line end.
            if (text.size() + argument.size() + 2 > LONGEST)
                break;
            text.append(" ").append(argument);
        }
        text += '\n';
    }
    return text;
}

void Cmd_StuffCommandLine()
{
    host_stuffcmdsrun = true;
    Cbuf_InsertText(CommandLineText());
}

void Cmd_Stuffcmds_f()
{
    if (Cmd_Argc() != 1)
        Con_Print("stuffcmds : execute command line parameters\n");
    else if (!host_stuffcmdsrun)
        Cmd_StuffCommandLine();
}

} // namespace

std::string Cmd_CommandLineSettings()
{
    const std::string command_line = CommandLineText();
    std::string settings;
    for (std::string_view text = command_line; !text.empty();) {
        const std::string_view line = text.substr(0, text.find('\n') + 1);
        text.remove_prefix(line.size());
        const std::string_view command = line.substr(0, line.find_first_of(" \n"));
        if (EqualsNoCase(command, "set") || EqualsNoCase(command, "seta") || Cvar_FindVar(command))
            settings += line;
    }
    return settings;
}

size_t Cmd_LineLength(std::string_view text)
{
    bool in_quotes = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i], next = CharAt(text, i + 1);
        if (c == '\n' || c == '\r' || (c == ';' && !in_quotes))
            return i;
        if (c == '"')
            in_quotes = !in_quotes;
        else if (in_quotes && c == '\\' && (next == '"' || next == '\\'))
            i++;
        else if (!in_quotes && c == '/' && next == '/' && (i == 0 || IsWhitespace(text[i - 1]) || text[i - 1] == 0))
            return std::min(text.find_first_of("\r\n", i), text.size());
    }
    return text.size();
}

bool Cbuf_AddText(std::string_view text)
{
    return Cbuf_AddTextAs(text, cmd_owner_t::player);
}

bool Cbuf_AddTextAs(std::string_view text, cmd_owner_t owner)
{
    owner = std::max(owner, running_owner);
    lock_guard_t lock(cmd_text_mutex);
    const std::optional<cmd_owner_t> unended = OwnerOfPendingUnendedLine();
    std::string joined = unended && *unended != owner ? "\n" : "";
    joined += MarkedAs(text, owner);
    // The owner's own unended line goes on with the text, which then needs no mark of its own.
    if (unended == owner && IsServers(owner))
        joined.erase(0, 1);
    if (!CheckRoom(joined, owner))
        return false;
    cmd_text.append(joined);
    return true;
}

void Cbuf_InsertText(std::string_view text)
{
    Cbuf_InsertTextFrom(text, running_owner);
}

void Cbuf_InsertTextFrom(std::string_view text, cmd_owner_t owner)
{
    lock_guard_t lock(cmd_text_mutex);
    // Marking a text too long for the buffer would take as long again as reading it.
    if (!CheckRoom(text, owner))
        return;
    std::string joined = MarkedAs(text, owner);
    const std::string_view pending = cmd_text.view();
    // An unended last line of the text goes on with the first pending one only when that is the same owner's.
    if (OwnerOfUnendedLine(joined) && !pending.empty() && OwnerOf(pending) != owner)
        joined += '\n';
    if (CheckRoom(joined, owner))
        cmd_text.prepend(joined);
}

bool Cbuf_AddServerText(std::string_view text)
{
    return Cbuf_AddTextAs(text, ServersOwner());
}

cmd_owner_t Cmd_LineOwner()
{
    return running_owner;
}

bool Cmd_FromServer()
{
    return IsServers(running_owner);
}

bool Cmd_RefusedForServer()
{
    return Refused(IsServers(running_owner));
}

bool Cmd_RefusedForRemoteServer()
{
    return Refused(running_owner == cmd_owner_t::remote_server);
}

scoped_value_t<cmd_owner_t> Cmd_RunAsServer()
{
    return {running_owner, std::max(running_owner, ServersOwner())};
}

void Cbuf_Execute()
{
    lock_guard_t lock(server_mutex);
    if (std::exchange(server_waited, false))
        PutPlayersLinesFirst();
    line_string_t line, expanded;
    cmd_owner_t owner = cmd_owner_t::player;
    int server_alias_runs = 0, server_script_runs = 0;
    uint64_t server_script_bytes = 0;
    for (int count = 0; TakeLine(line, owner); count++) {
        if (count == MAX_LINES_PER_PASS)
            return DropRunawayText();
        const scoped_value_t whose(running_owner, owner);
        const bool from_server = IsServers(owner);
        const uint64_t alias_runs_before = cmd_alias_runs, script_runs_before = script_runs,
                       script_bytes_before = script_bytes;

        if (DefersExpansion(line)) {
            Cmd_ExecuteString(line, src_command);
        } else {
            expanded.clear();
            // A value that a server's line gave may name the command, or give it what the server chose.
            const scoped_value_t as_values(running_owner, std::max(owner, Cmd_ExpandText(expanded, line, nullptr)));
            Cmd_ExecuteString(expanded, src_command);
        }
        if (from_server) {
            server_alias_runs += static_cast<int>(cmd_alias_runs - alias_runs_before);
            server_script_runs += static_cast<int>(script_runs - script_runs_before);
            server_script_bytes += script_bytes - script_bytes_before;
        }
        if (server_alias_runs >= MAX_SERVER_ALIAS_RUNS_PER_PASS) {
            DropRunawayServerText(MAX_SERVER_ALIAS_RUNS_PER_PASS, "aliases");
            server_alias_runs = 0;
        }
        if (server_script_runs >= MAX_SERVER_SCRIPT_RUNS_PER_PASS) {
            DropRunawayServerText(MAX_SERVER_SCRIPT_RUNS_PER_PASS, "scripts");
            server_script_runs = 0;
        }
        if (server_script_bytes >= MAX_SERVER_SCRIPT_BYTES_PER_PASS) {
            DropRunawayServerText(static_cast<int>(server_script_bytes), "bytes of scripts");
            server_script_bytes = 0;
        }
        if (std::exchange(waiting, false)) {
            server_waited = from_server;
            return;
        }
    }
}

void Cbuf_DropServerText()
{
    lock_guard_t lock(cmd_text_mutex);
    std::erase_if(deferred, [](const cmd_deferred_t& command) { return IsServers(command.owner); });
    if (!HoldsServersLines(cmd_text.view()))
        return;
    const owned_text_t split = SplitByOwner(cmd_text.view());
    ReplacePendingText(split.players, {});
}

void Cbuf_Clear()
{
    const lock_guard_t server_lock(server_mutex);
    lock_guard_t lock(cmd_text_mutex);
    deferred.clear();
    cmd_text.drop(BUFFER_SIZE);
    // Nothing waits now: the lines queued next run in their order.
    waiting = server_waited = false;
}

bool Cbuf_HasText()
{
    lock_guard_t lock(cmd_text_mutex);
    return !cmd_text.view().empty();
}

uint64_t Cbuf_RunawaysDropped()
{
    lock_guard_t lock(server_mutex);
    return runaways;
}

void Cbuf_Frame()
{
    // Most frames have nothing to run, and should not wait for the server thread's tick to find that out.
    Cbuf_ExecuteDeferred();
    if (Cbuf_HasText())
        Cbuf_Execute();
}

void Cbuf_InitCommands()
{
    Cmd_AddCommand("stuffcmds", Cmd_Stuffcmds_f, "execute commandline parameters (must be present in zorva.rc script)");
    Cmd_AddCommand("exec", Cmd_Exec_f, "execute a script file");
    Cmd_AddCommand("wait", Cmd_Wait_f, "make script execution wait for next rendered frame");
    Cmd_AddCommand("defer", Cmd_Defer_f, "execute a command in the future");
}
