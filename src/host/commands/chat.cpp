// Chat between the players, and from the console of a dedicated server.
#include "core/console.h"
#include "core/text/utf8.h"
#include "host/commands/commands.h"
#include "net/browser/masters.h"
#include "server/server.h"

#include <algorithm>

namespace {

cvar_t sv_adminnick{CVAR_SAVE, "sv_adminnick", "", "nick name to use for admin messages instead of host name"};

// In bytes, and only for recipients given by name; the "# number" form is not measured.
constexpr size_t MAX_RECIPIENT_LENGTH = 127;

const char* AdminName()
{
    return (sv_adminnick.string.empty() ? hostname : sv_adminnick).string.c_str();
}

// At a client's console the line is for its server.
bool SpeaksHere()
{
    if (cmd_source == src_command && !host_dedicated) {
        Cmd_ForwardToServer_f();
        return false;
    }
    // False also when nothing follows the command, so callers can simply return.
    return Cmd_Argc() > 1;
}

std::string_view WithoutLineEnds(std::string_view text)
{
    // When the text holds nothing but line ends the search gives npos, and npos + 1 wraps to 0,
    // which leaves an empty text.
    return text.substr(0, text.find_last_not_of("\r\n") + 1);
}

void SkipSpaces(std::string_view& text)
{
    // For a text of spaces alone the search gives npos, and the minimum then removes the whole
    // text.
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
}

// Takes the quotes off a message that has them. False when the closing one is missing.
bool Unquote(std::string_view& message)
{
    message = WithoutLineEnds(message);
    if (!message.starts_with('"'))
        return true;
    message.remove_prefix(1);
    const bool closed = message.ends_with('"');
    // `closed` counts as 0 or 1 here. From "hi" in quotes, the opening one is gone already, three
    // characters remain, and 3 - 1 keeps hi. Without a closing quote nothing more is cut.
    message = WithoutLineEnds(message.substr(0, message.size() - closed));
    return closed;
}

// A long line loses its end, but never half a character: that would reach every player as a broken one.
template <size_t Size>
fixed_string_t<Size> ChatLine(std::string_view speaker, std::string_view message)
{
    std::string text(1, CON_CHAT_CODE);
    text.append(speaker).append(message);
    // The cut comes before the line end is added, so a long message cannot push it out: with a
    // Size of 1024, at most 1022 bytes remain, the chat code and the speaker's name included.
    fixed_string_t<Size> line(std::string_view(text).substr(0, UTF8_WholeCharsLength(text, Size - 2)));
    return line += '\n';
}

void Host_Say(bool team_only)
{
    if (!SpeaksHere())
        return;
    // Null stands for the server's own console, which has no name, team or entity to ask for.
    sv_client_t* speaker = cmd_source == src_client ? host_client : nullptr;
    // Without team play, or from the console, a team message goes to everyone.
    team_only = team_only && speaker && teamplay;

    std::string_view message = Cmd_Args();
    // A missing closing quote is let pass here, whereas Host_Tell mentions it.
    Unquote(message);
    const auto line = ChatLine<1024>(
        speaker ? COM_FormatTemp(team_only ? "(%s): " : "%s: ", SV_NameOnOneLine(speaker->name.view()).c_str())
                : COM_FormatTemp("<%s> ", AdminName()),
        message);
    for (sv_client_t& client : sv_static.clients) {
        if (!speaker)
            SV_ClientPrint(client, line);
        else if (!team_only || client.edict().teamnumber() == speaker->edict().teamnumber())
            SV_ClientPrintChat(client, line);
    }
    if (host_dedicated && (!speaker || SV_MayPrintFromClient(*speaker)))
        Con_Print(line.view().substr(1));
}

// Takes "# number", a name or a "quoted name" off the text. Says why when that is nobody.
sv_client_t* TakeRecipient(std::string_view& text)
{
    // Cuts up to `length` characters off the front and returns them. The length may be npos from a
    // failed search, which takes all that is left; that is why the prefix is removed by the size
    // of the piece.
    const auto take = [&text](size_t length) {
        const std::string_view taken = text.substr(0, length);
        text.remove_prefix(taken.size());
        return taken;
    };
    sv_client_t* recipient;
    if (text.starts_with('#')) {
        take(1);
        SkipSpaces(text);
        // For "# 3 hello" this takes the 3, looks up the client of entity 3 and leaves the message
        // with its leading space, which is skipped below.
        recipient = SV_ClientOfEntity(COM_ToInt(take(text.find_first_not_of("0123456789"))));
    } else {
        const bool quoted = text.starts_with('"');
        // `quoted` serves as a length of 0 or 1, so the same two calls drop the quotes around a
        // name or do nothing. A quoted name may contain spaces; a bare one ends at the first.
        take(quoted);
        const std::string_view name = take(text.find(quoted ? '"' : ' '));
        take(quoted);
        if (name.size() > MAX_RECIPIENT_LENGTH) {
            Host_Answer("Host_Tell: too long player name/ID\n");
            return nullptr;
        }
        recipient = SV_ClientNamed(name);
    }
    if (!recipient)
        Host_Answer("Host_Tell: invalid player name/ID\n");
    SkipSpaces(text);
    return recipient;
}

void Host_Tell()
{
    if (!SpeaksHere())
        return;
    std::string_view message = Cmd_Args();
    sv_client_t* recipient = TakeRecipient(message);
    if (!recipient)
        return;
    // The sender is told about the quote, but the message still goes out.
    if (!Unquote(message))
        Host_Answer("Host_Tell: missing end quote\n");
    // Checked after the quotes are off, so that a pair of quotes with nothing between them sends
    // nothing.
    if (message.empty())
        return;
    const zstring_t speaker = cmd_source == src_client
                                  ? COM_FormatTemp("%s tells you: ", SV_NameOnOneLine(host_client->name.view()).c_str())
                                  : COM_FormatTemp("<%s tells you> ", AdminName());
    const auto line = ChatLine<MAX_INPUTLINE>(speaker, message);
    (cmd_source == src_client ? SV_ClientPrintChat : SV_ClientPrint)(*recipient, line);
}

void Host_Say_f()
{
    Host_Say(false);
}

void Host_Say_Team_f()
{
    Host_Say(true);
}

} // namespace

void Host_InitChatCommands()
{
    Cvar_RegisterVariable(sv_adminnick);
    // Both handler places get the same function, which tells a client from the console by
    // cmd_source.
    Host_AddCommands({
        {"say", Host_Say_f, Host_Say_f, "send a chat message to everyone on the server"},
        {"say_team", Host_Say_Team_f, Host_Say_Team_f, "send a chat message to your team on the server"},
        {"tell", Host_Tell, Host_Tell, "send a chat message to only one person on the server"},
    });
}
