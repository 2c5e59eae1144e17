// The builtins that read the player's input, the server's stats and messages and the scoreboard.
#include "platform/input.h"
#include "client/client.h"
#include "client/cvars.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/math/angles.h"
#include "core/text/info_string.h"
#include "core/text/string.h"
#include "fs/images/formats.h"
#include "fs/images/load.h"
#include "platform/vid.h"
#include "presentation/hud/ranking.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/layout.h"
#include "render/cvars/screen.h"
#include "render/draw/picture.h"
#include "vm/builtins/builtin.h"

#include <algorithm>
#include <bit>

namespace {

constexpr size_t MAX_PLAYER_KEY_VALUE = 127;

// The mouse motion of this many frames is dropped after the cursor mode changes.
constexpr int MOUSE_MOVES_TO_IGNORE = 2;

// A string of the server's stats fills this many of them, each holding 4 characters little-endian, whatever the
// machine's order.
constexpr int STAT_STRING_STATS = 4;
constexpr int CHARACTERS_PER_STAT = 4;

msg_reader_t& Message()
{
    static msg_reader_t none;
    if (!cl_program.message) {
        none = {};
        none.badread = true;
    }
    return cl_program.message ? *cl_program.message : none;
}

// A stat that is not there reads as 0, not as whatever the last call left in the result.
std::optional<int> StatIndex(const char* builtin, int last)
{
    const int index = VM_ArgInt(0);
    if (index < 0 || index > last) {
        VM_ReturnFloat(0);
        VM_Warning("%s: index>=MAX_CL_STATS or index<0\n", builtin);
        return std::nullopt;
    }
    return index;
}

// `count` bits from `first` up. Beyond the stat's 32 bits there are none; a count of more than 32 takes all from the
// first up, and one of exactly 32 the whole stat wherever it starts.
int32_t StatBits(int32_t stat, int first, int count)
{
    if (count == 32)
        return stat;
    if (first < 0 || first >= 32 || count <= 0)
        return 0;
    const auto bits = static_cast<uint32_t>(stat) >> first;
    return static_cast<int32_t>(count >= 32 ? bits : bits & ((1u << count) - 1));
}

const scoreboard_t* PlayerOfArg(int& number)
{
    Sbar_SortFrags();
    if (number < 0) {
        number = Sbar_GetSortedPlayerIndex(-1 - number);
        if (number < 0)
            return nullptr;
    }
    return number < cl.maxclients ? &cl.scores[number] : nullptr;
}

std::string PlayerKey(const scoreboard_t& player, int number, std::string_view key)
{
    const auto is = [&](std::string_view name) { return EqualsNoCase(key, name); };
    if (is("name"))
        return std::string(player.name.view());
    if (is("frags"))
        return std::to_string(player.frags);
    if (is("ping"))
        return std::to_string(player.ping);
    if (is("pl"))
        return std::to_string(player.packetloss);
    if (is("movementloss"))
        return std::to_string(player.movementloss);
    if (is("entertime"))
        return COM_Format("%f", player.entertime);
    if (is("colors"))
        return std::to_string(player.colors);
    if (is("topcolor"))
        return std::to_string(player.colors & 0xF0);
    if (is("bottomcolor"))
        return std::to_string((player.colors & 0x0F) << 4);
    if (is("viewentity"))
        return std::to_string(number + 1);
    return {};
}

} // namespace

void VM_CL_makevectors()
{
    VM_ExpectArgs(1);
    const axes_t axes = Math_AngleVectors(VM_ArgVector(0));
    prog->globals[cl_global.v_forward] = axes.forward;
    prog->globals[cl_global.v_right] = axes.right;
    prog->globals[cl_global.v_up] = axes.up;
}

void VM_CL_getstatf()
{
    VM_ExpectArgs(1);
    if (const std::optional<int> index = StatIndex("VM_CL_getstatf", MAX_CL_STATS - 1))
        VM_ReturnFloat(cl.stat_float(*index));
}

void VM_CL_getstati()
{
    VM_ExpectArgs(1, 3);
    const std::optional<int> index = StatIndex("VM_CL_getstati", MAX_CL_STATS - 1);
    if (!index)
        return;
    const int32_t stat = cl.stats[*index];
    if (VM_ArgCount() == 1)
        return VM_ReturnFloat(stat);
    const int count = VM_ArgCount() == 3 ? VM_ArgInt(2) : 1;
    VM_ReturnFloat(StatBits(stat, VM_ArgInt(1), count));
}

void VM_CL_getstats()
{
    VM_ExpectArgs(1);
    const int index = VM_ArgInt(0);
    if (index < 0 || index > MAX_CL_STATS - STAT_STRING_STATS) {
        VM_Return(prvm_string_t{});
        return VM_Warning("VM_CL_getstats: index>MAX_CL_STATS-4 or index<0\n");
    }
    char text[CHARACTERS_PER_STAT * STAT_STRING_STATS + 1] = {};
    for (int i = 0; i < STAT_STRING_STATS; i++)
        for (int byte = 0; byte < CHARACTERS_PER_STAT; byte++)
            text[i * CHARACTERS_PER_STAT + byte] =
                static_cast<char>(static_cast<uint32_t>(cl.stats[index + i]) >> (8 * byte));
    VM_ReturnString(text);
}

void VM_CL_setcursormode()
{
    VM_ExpectArgs(1);
    cl.program_wants_pointer = VM_ArgBool(0);
    in_mouse_skip = MOUSE_MOVES_TO_IGNORE;
}

void VM_CL_getmousepos()
{
    VM_ExpectArgs(0);
    if (!Key_GameHasKeys())
        return VM_ReturnVector({});
    const float x = cl.program_wants_pointer ? in_pointer_x : in_mouse_dx;
    const float y = cl.program_wants_pointer ? in_pointer_y : in_mouse_dy;
    VM_ReturnVector(
        {x * vid_conwidth.integer / std::max(vid.width, 1), y * vid_conheight.integer / std::max(vid.height, 1), 0});
}

void VM_CL_getinputstate()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(0);
    const auto sequence = static_cast<uint32_t>(VM_ArgInt(0));
    const auto& globals = prog->globals;
    for (const move_command_t& move : cl.move_queue) {
        if (move.sequence != sequence)
            continue;
        globals[cl_global.input_angles] = move.view_angles;
        globals[cl_global.input_buttons] = static_cast<float>(move.buttons);
        globals[cl_global.input_movevalues] = {move.forward_speed, move.side_speed, move.up_speed};
        globals[cl_global.input_timelength] = static_cast<float>(move.frame_time);
        const box_t& box = move.crouch ? cl.player_crouch_box : cl.player_stand_box;
        globals[cl_global.pmove_mins] = box.mins;
        globals[cl_global.pmove_maxs] = box.maxs;
        VM_ReturnFloat(1);
    }
}

void VM_CL_setsensitivityscale()
{
    VM_ExpectArgs(1);
    cl.sensitivity_scale = VM_ArgFloat(0);
}

void VM_CL_getplayerkey()
{
    VM_ExpectArgs(2);
    VM_Return(prvm_string_t{});
    int number = VM_ArgInt(0);
    const scoreboard_t* player = PlayerOfArg(number);
    if (!player)
        return;
    const std::string value = PlayerKey(*player, number, VM_ArgString(1));
    if (!value.empty())
        VM_ReturnString(std::string_view(value).substr(0, MAX_PLAYER_KEY_VALUE));
}

namespace {

// The commands through which the player leaves a game, keeps his settings and keys, and speaks with his secrets. The
// program is the server's: it may claim the game's commands, but were it to take these, it would read his passwords
// off his lines (set, rcon, connect) or keep him in its game (quit, disconnect, the console and the menu).
constexpr std::string_view PLAYERS_OWN_COMMANDS[] = {
    "alias", "bind", "connect", "disconnect", "exec",   "in_bind",       "in_unbind",  "packet",  "pzrcon", "quit",
    "rcon",  "set",  "seta",    "srcon",      "toggle", "toggleconsole", "togglemenu", "unalias", "unbind", "unbindall",
};

bool IsPlayersOwnCommand(std::string_view name)
{
    return std::ranges::any_of(PLAYERS_OWN_COMMANDS, [&](std::string_view own) { return EqualsNoCase(own, name); });
}

// The commands that the programs make outlive them, each with a copy of its name and a place in the sorted list: a
// program that made ever more, or a server that sent one after another, would take ever more of the player's memory
// and time. A game makes a few dozen.
constexpr int MAX_PROGRAM_COMMANDS = 4096;
int program_commands_made = 0;

} // namespace

void VM_CL_registercmd()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    if (IsPlayersOwnCommand(name))
        return VM_Warning("VM_CL_registercmd: %s is not for %s to claim\n", name.c_str(), prog->name());
    // An existing command is only claimed, and a cvar's name refused with a message: neither keeps the name.
    if (Cmd_Exists(name) || Cvar_FindVar(name))
        return Cmd_AddCommand(name.c_str(), nullptr, nullptr);
    if (program_commands_made >= MAX_PROGRAM_COMMANDS)
        return VM_Warning("VM_CL_registercmd: %s not made: client programs may make no more than %i commands\n",
                          name.c_str(), MAX_PROGRAM_COMMANDS);
    program_commands_made++;
    // The command outlives the program's strings.
    const std::span<char> copy = Mem_AllocArray<char>(zonemempool, name.size() + 1);
    std::copy(name.begin(), name.end(), copy.begin());
    copy[name.size()] = 0;
    Cmd_AddCommand(copy.data(), nullptr, "console command created by ZorvaC");
}

void VM_CL_serverkey()
{
    VM_ExpectArgs(1);
    VM_ReturnString(InfoString_GetValue(cl.zw_server_info.view(), VM_ArgString(0)));
}

void VM_CL_isdemo()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(cl_static.demo_playing);
}

void VM_CL_ReadByte()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadByte(Message()));
}

void VM_CL_ReadChar()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadChar(Message()));
}

void VM_CL_ReadShort()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadShort(Message()));
}

void VM_CL_ReadLong()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadLong(Message()));
}

void VM_CL_ReadCoord()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadCoord(Message(), cl_static.protocol));
}

void VM_CL_ReadAngle()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadAngle(Message(), cl_static.protocol));
}

void VM_CL_ReadString()
{
    VM_ExpectArgs(0);
    VM_ReturnString(MSG_ReadString(Message()));
}

void VM_CL_ReadFloat()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(MSG_ReadFloat(Message()));
}

namespace {

// A picture that the server sends along with its name, as a JPEG file. Its few bytes could stand for a picture of a
// gigabyte, but a server sends none larger than it makes.
void ReplacePicture(zstring_t name, bytes_t file)
{
    if (std::optional<image_t> image = JPEG_LoadImageOfAtMost(file, MAX_SENT_PICTURE_PIXELS))
        Draw_NewPic(name, *image, false);
}

} // namespace

void VM_CL_ReadPicture()
{
    VM_ExpectArgs(0);
    msg_reader_t& message = Message();
    const std::string name(MSG_ReadString(message));
    const int size = MSG_ReadShort(message);
    cachepic_t* pic = Draw_CachePic(name, PIC_QUIET);
    if (size > 0) {
        const bool has_own = Draw_GetPicTexture(pic) && !Draw_IsPicMissing(pic);
        const bytes_t file = MSG_ReadBytes(message, size);
        // What was cut short, or does not decode, leaves the picture as it was.
        if ((!has_own || cl_readpicture_force.integer) && !message.badread)
            ReplacePicture(name, file);
    }
    VM_ReturnString(name);
}
