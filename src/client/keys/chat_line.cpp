#include "client/keys/chat_line.h"

#include "client/forward.h"
#include "client/keys/keys.h"
#include "client/keys/nick_completion.h"
#include "core/cmd.h"

#include <utility>

chat_kind_t chat_kind = chat_kind_t::everyone;
line_string_t chat_text;

namespace {

// Whose words the command line holds: a server that fills it with commandmode does not speak for the player when he
// presses Enter, whatever he added to them.
cmd_owner_t chat_owner = cmd_owner_t::player;

void OpenChatLine(chat_kind_t kind)
{
    key_dest = key_message;
    chat_kind = kind;
    if (kind != chat_kind_t::command)
        chat_owner = cmd_owner_t::player;
}

void Con_MessageMode_f()
{
    OpenChatLine(chat_kind_t::everyone);
    chat_text.clear();
}

void Con_MessageMode2_f()
{
    OpenChatLine(chat_kind_t::team);
    chat_text.clear();
}

// Without arguments the line keeps what it held.
void Con_CommandMode_f()
{
    OpenChatLine(chat_kind_t::command);
    if (Cmd_Argc() > 1) {
        (chat_text = Cmd_Args()) += ' ';
        chat_owner = Cmd_LineOwner();
    }
}

std::string CloseChatLine()
{
    key_dest = key_game;
    std::string text(chat_text.view());
    chat_text.clear();
    chat_owner = cmd_owner_t::player;
    return text;
}

// The line is closed first, so that a command on it can open the menu or another line.
void SendChatLine()
{
    const cmd_owner_t owner = chat_owner;
    const std::string text = CloseChatLine();
    if (chat_kind == chat_kind_t::command && owner != cmd_owner_t::player)
        Cbuf_AddTextAs(text + "\n", owner);
    else if (chat_kind == chat_kind_t::command)
        Cmd_ExecuteString(text, src_command);
    else
        Cmd_ForwardToServer(COM_Format("%s %s", chat_kind == chat_kind_t::team ? "say_team" : "say", text.c_str()));
}

} // namespace

void Key_ChatInput(int key, int character)
{
    // The keypad's Enter comes without a character, as it does on the console line.
    if (key == K_ENTER || key == K_KP_ENTER || character == '\n' || character == '\r')
        SendChatLine();
    else if (key == K_ESCAPE)
        CloseChatLine();
    else if (key == K_BACKSPACE)
        chat_text.truncate(Key_PrevCharStart(chat_text, chat_text.size()));
    else if (key == K_TAB)
        chat_text = Con_CompleteNickName(chat_text, chat_kind == chat_kind_t::command ? nick_place_t::command
                                                                                      : nick_place_t::chat);
    else if (const auto bytes = Key_TypedText(character); bytes.size() <= chat_text.room())
        chat_text += bytes;
}

void Key_InitChatLine()
{
    Cmd_AddCommand("messagemode", Con_MessageMode_f, "input a chat message to say to everyone");
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f, "input a chat message to say to only your team");
    Cmd_AddCommand("commandmode", Con_CommandMode_f, "input a console command");
}
