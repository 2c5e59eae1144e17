/*
 * Carries out the menu program's calls into the engine: key and mouse routing, facts about the
 * display and the game, the server browser, and messages of the local server. Builtins read their
 * arguments through the VM_Arg functions and answer through the VM_Return ones; several set an
 * empty or zero result first, so that an early return leaves a defined value. The browser builtins
 * share the global serverlist, where masks and sorting are only stored until the view is rebuilt.
 * The Write builtins all go through menu_write_t, which locks the server and picks the buffer.
 */
#include "progs/menu/builtins.h"

#include "client/client.h"
#include "client/keys/keys.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/thread.h"
#include "fs/gamedir.h"
#include "net/browser/list.h"
#include "net/browser/query.h"
#include "platform/input.h"
#include "progs/client/polygons.h"
#include "progs/menu/resolutions.h"
#include "progs/menu/router.h"
#include "render/cvars/screen.h"
#include "render/scene.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

#include <algorithm>
#include <optional>

namespace {

// The program's numbers.
constexpr int MKD_GAME = 0, MKD_MENU = 2, MKD_MENU_GRABBED = 3;
constexpr int MOUSE_MOTION = 1, MOUSE_POINTER = 2;

constexpr int MENU_SCENE_TEMP_ENTITIES = 128;
constexpr int MENU_SCENE_ENTITIES = 33536;
// The number of the first OR mask; MaskArgument subtracts it to get the index.
constexpr int SERVERLIST_OR_MASKS = 512;

} // namespace

void VM_M_setkeydest()
{
    VM_ExpectArgs(1);
    switch (VM_ArgInt(0)) {
    case MKD_GAME: key_dest = key_game; break;
    case MKD_MENU: key_dest = key_menu; break;
    case MKD_MENU_GRABBED: key_dest = key_menu_grabbed; break;
    default: PRVM_Error("VM_M_setkeydest: wrong destination %f !", VM_ArgFloat(0));
    }
}

// Answers -1 for a destination that has no number in the program, such as the open console or
// key_message. That value cannot be handed back to VM_M_setkeydest, which raises an error for it.
void VM_M_getkeydest()
{
    VM_ExpectArgs(0);
    // The open console takes the keys from every destination.
    switch (con_open_flags ? key_console : key_dest) {
    case key_game: VM_ReturnFloat(MKD_GAME); break;
    case key_menu: VM_ReturnFloat(MKD_MENU); break;
    case key_menu_grabbed: VM_ReturnFloat(MKD_MENU_GRABBED); break;
    default: VM_ReturnFloat(-1);
    }
}

void VM_M_setmousetarget()
{
    VM_ExpectArgs(1);
    switch (VM_ArgInt(0)) {
    case MOUSE_MOTION: menu_wants_pointer = false; break;
    case MOUSE_POINTER: menu_wants_pointer = true; break;
    default: PRVM_Error("VM_M_setmousetarget: wrong destination %f !", VM_ArgFloat(0));
    }
}

void VM_M_getmousetarget()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(menu_wants_pointer ? MOUSE_POINTER : MOUSE_MOTION);
}

void VM_M_getmousepos()
{
    VM_ExpectArgs(0);
    // The program gets a zero vector while the keys belong to the console, the game or a message.
    // The size tests also guard the divisions below.
    if (con_open_flags || key_dest == key_game || key_dest == key_message || vid.width <= 0 || vid.height <= 0) {
        VM_ReturnVector({});
        return;
    }
    // The same builtin gives a position in pointer mode and a movement in motion mode, as
    // VM_M_setmousetarget chose.
    const float x = menu_wants_pointer ? in_pointer_x : in_mouse_dx;
    const float y = menu_wants_pointer ? in_pointer_y : in_mouse_dy;
    // Scales from window pixels to console units: x = 960 in a window 1920 wide with vid_conwidth
    // 640 gives 960 * 640 / 1920 = 320.
    VM_ReturnVector({x * vid_conwidth.integer / vid.width, y * vid_conheight.integer / vid.height, 0});
}

void VM_M_isdemo()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(cl_static.demo_playing);
}

void VM_getresolution()
{
    VM_ExpectArgs(1, 2);
    // Leaving out the second argument means the detected modes. That list is itself the built-in
    // table when no modes were detected.
    const bool detected = VM_ArgCount() < 2 || VM_ArgBool(1);
    const std::span<const video_resolution_t> list =
        detected ? M_Video_DetectedList() : std::span<const video_resolution_t>(video_resolutions_builtin);
    const int row = VM_ArgInt(0);
    // A row outside the list gives a zero vector and no error, so a program can count up from 0
    // until it gets one.
    if (!IsValidIndex(row, list)) {
        VM_ReturnVector({});
        return;
    }
    VM_ReturnVector({static_cast<float>(list[row].width), static_cast<float>(list[row].height),
                     static_cast<float>(list[row].pixelheight)});
}

void VM_getgamedirinfo()
{
    VM_ExpectArgs(2);
    const int index = VM_ArgInt(0);
    const int field = VM_ArgInt(1);
    // Stays the answer for an index outside the list and for a field other than 0 or 1.
    VM_Return(prvm_string_t{});
    if (!IsValidIndex(index, fs_gamedir_list))
        return;
    if (field == 0)
        VM_ReturnString(fs_gamedir_list[index].name);
    else if (field == 1)
        VM_ReturnString(fs_gamedir_list[index].description);
}

void VM_M_copyentity()
{
    VM_ExpectArgs(2);
    // The source comes first and the target second. Only the field words are copied, as many as
    // the program's entities have.
    const prvm_edict_t& from = VM_ArgEdict(0);
    const prvm_edict_t& to = VM_ArgEdict(1);
    std::copy_n(from.words, prog->entityfields, to.words);
}

namespace {

// The program's numbers of the server list's statistics.
enum class serverlist_stat_t {
    // The values count up from 0 to 7 and are the numbers that programs pass, so the order must
    // not change and a new entry belongs at the end.
    view_entries,
    cache_entries,
    master_queries,
    master_replies,
    server_queries,
    server_replies,
    sort_field,
    sort_flags,
};

// Gives no value for an unknown type, which lets the caller tell it from a statistic that is 0.
std::optional<double> ServerListStat(int type)
{
    // There is no default case: a number that names no enumerator falls out of the switch to the
    // nullopt below.
    switch (static_cast<serverlist_stat_t>(type)) {
    case serverlist_stat_t::view_entries: return static_cast<double>(serverlist.view.size());
    case serverlist_stat_t::cache_entries: return static_cast<double>(serverlist.cache.size());
    case serverlist_stat_t::master_queries: return serverlist.master_queries;
    case serverlist_stat_t::master_replies: return serverlist.master_replies;
    case serverlist_stat_t::server_queries: return serverlist.server_queries;
    case serverlist_stat_t::server_replies: return serverlist.server_replies;
    // The sort field alone is read as unsigned.
    case serverlist_stat_t::sort_field: return static_cast<unsigned>(serverlist.sortbyfield);
    case serverlist_stat_t::sort_flags: return serverlist.sortflags;
    }
    return std::nullopt;
}

} // namespace

void VM_M_getserverliststat()
{
    VM_ExpectArgs(1);
    const int type = VM_ArgInt(0);
    // The answer for a bad type, which also gets a warning.
    VM_ReturnFloat(0);
    if (const std::optional<double> stat = ServerListStat(type))
        VM_ReturnFloat(*stat);
    else
        VM_Warning("VM_M_getserverliststat: bad type %i!\n", type);
}

void VM_M_setserverlistsort()
{
    VM_ExpectArgs(2);
    // Only stored here. The program calls VM_M_resortserverlist to have the view rebuilt by it.
    serverlist.sortbyfield = VM_ArgInt(0);
    serverlist.sortflags = VM_ArgInt(1);
}

void VM_M_resortserverlist()
{
    VM_ExpectArgs(0);
    ServerList_RebuildViewList();
}

void VM_M_resetserverlistmasks()
{
    VM_ExpectArgs(0);
    ServerList_ResetMasks();
}

namespace {

// The AND mask 0..15 or the OR mask 512..527; null, after the warning, for another number.
serverlist_mask_t* MaskArgument(int number, const char* builtin)
{
    if (number >= 0 && number < static_cast<int>(SERVERLIST_MASKCOUNT))
        return &serverlist.and_masks[number];
    // Tested before the subtraction, which a number near the bottom of the int range would overflow.
    if (number >= SERVERLIST_OR_MASKS && number - SERVERLIST_OR_MASKS < static_cast<int>(SERVERLIST_MASKCOUNT))
        return &serverlist.or_masks[number - SERVERLIST_OR_MASKS];
    VM_Warning("%s: invalid mask number %i\n", builtin, number);
    return nullptr;
}

// Entries count in the view. Null, after the message, outside it.
const serverlist_entry_t* EntryArgument(int index, const char* builtin)
{
    const serverlist_entry_t* entry = serverlist.shown(index);
    if (!entry)
        Con_Printf("%s: bad hostnr passed!\n", builtin);
    return entry;
}

void SetMaskOperator(serverlist_mask_t& mask, int field, int comparison)
{
    // One flag switches on the whole mask, while the comparison is kept for each field. Call this
    // only after the value was stored: field indexes the operators without a check of its own, and
    // the callers rely on set_number or set_text having refused a bad one.
    mask.active = true;
    mask.operators[field] = comparison;
}

} // namespace

void VM_M_setserverlistmasknumber()
{
    VM_ExpectArgs(4);
    serverlist_mask_t* mask = MaskArgument(VM_ArgInt(0), "VM_M_setserverlistmasknumber");
    if (!mask)
        return;
    const int field = VM_ArgInt(1);
    // The favourite field is a yes or no, so its argument is read as a bool and stored as 0 or 1.
    const int value = field == SLIF_ISFAVORITE ? VM_ArgBool(2) : VM_ArgInt(2);
    // A refused field returns before SetMaskOperator, so the mask is not made active by a failed
    // call.
    if (!mask->info.set_number(field, value)) {
        VM_Warning("VM_M_setserverlistmasknumber: Bad field number %i passed!\n", field);
        return;
    }
    SetMaskOperator(*mask, field, VM_ArgInt(3));
}

void VM_M_setserverlistmaskstring()
{
    VM_ExpectArgs(4);
    serverlist_mask_t* mask = MaskArgument(VM_ArgInt(0), "VM_M_setserverlistmaskstring");
    if (!mask)
        return;
    const int field = VM_ArgInt(1);
    if (!mask->info.set_text(field, VM_ArgString(2))) {
        VM_Warning("VM_M_setserverlistmaskstring: Bad field number %i passed!\n", field);
        return;
    }
    SetMaskOperator(*mask, field, VM_ArgInt(3));
}

namespace {

// The two ready-made display lines of an entry. They are not fields of its info, so
// VM_M_getserverliststring tests for them before it asks info.text.
constexpr int SLIF_LINE1 = 1024;
constexpr int SLIF_LINE2 = 1025;

} // namespace

void VM_M_getserverliststring()
{
    VM_ExpectArgs(2);
    // Stays the answer when the entry or the field is bad.
    VM_Return(prvm_string_t{});
    const serverlist_entry_t* entry = EntryArgument(VM_ArgInt(1), "VM_M_getserverliststring");
    if (!entry)
        return;
    const int field = VM_ArgInt(0);
    if (field == SLIF_LINE1)
        VM_ReturnString(entry->line1);
    else if (field == SLIF_LINE2)
        VM_ReturnString(entry->line2);
    else if (const std::optional<zstring_t> text = entry->info.text(field))
        VM_ReturnString(*text);
    else
        Con_Print("VM_M_getserverliststring: bad field number passed!\n");
}

void VM_M_getserverlistnumber()
{
    VM_ExpectArgs(2);
    VM_ReturnFloat(0);
    const serverlist_entry_t* entry = EntryArgument(VM_ArgInt(1), "VM_M_getserverlistnumber");
    if (!entry)
        return;
    // The optional tells a field whose value is 0 from a number that names no field; only the
    // second prints the message, though the program reads 0 for both.
    if (const std::optional<int> number = entry->info.number(VM_ArgInt(0)))
        VM_ReturnFloat(*number);
    else
        Con_Print("VM_M_getserverlistnumber: bad field number passed!\n");
}

void VM_M_getserverlistindexforkey()
{
    VM_ExpectArgs(1);
    const zstring_t key = VM_ArgString(0);
    VM_CheckEmptyString(key);
    VM_ReturnFloat(ServerList_FieldForKey(key));
}

void VM_M_addwantedserverlistkey()
{
    VM_ExpectArgs(1);
}

void VM_M_refreshserverlist()
{
    VM_ExpectArgs(0);
    // Leaves the masks as the program set them, where M_Menu_ServerList_f resets them before its
    // query.
    ServerList_QueryList(false, master_family_t::engine, false);
}

namespace {

// The values 0 to 3 are the numbers that the program passes as the second argument, so their order
// is fixed.
enum destination_t { MSG_BROADCAST, MSG_ONE, MSG_ALL, MSG_SIGNON };

// The buffer that the second and third arguments name, with the server locked while it is written. It is an error
// unless this process runs the server.
class [[nodiscard]] menu_write_t {
public:
    // The lock is taken before the body runs, so the test of sv.active and the choice of buffer
    // already happen under it. As a default argument, __builtin_FUNCTION() yields the name of the
    // calling function, so each Write builtin is reported under its own name.
    explicit menu_write_t(const char* builtin = __builtin_FUNCTION()) : lock(server_mutex)
    {
        VM_ExpectArgs(1, 3, builtin);
        if (!sv.active)
            PRVM_Error("VM_M_WriteDest: game is not server (%s)", prog->name());
        out = &Destination();
    }

    sz_buffer_t& buffer() const { return *out; }

private:
    static sz_buffer_t& Destination()
    {
        const int destination = VM_ArgCount() >= 2 ? VM_ArgInt(1) : MSG_ALL;
        switch (destination) {
        case MSG_BROADCAST: return sv.broadcast;
        // A missing client number becomes -1, which ClientMessage turns into an error.
        case MSG_ONE: return ClientMessage(VM_ArgCount() >= 3 ? VM_ArgInt(2) : -1);
        case MSG_ALL: return sv.reliablebroadcast;
        case MSG_SIGNON: return sv.signon;
        default: PRVM_Error("WriteDest: bad destination");
        }
    }

    static sz_buffer_t& ClientMessage(int number)
    {
        // The order matters: the index is checked before the slot is read, and the connection
        // before its message buffer is used.
        if (!IsValidIndex(number, sv_static.clients) || !sv_static.clients[number].active ||
            !sv_static.clients[number].connection)
            PRVM_Error("VM_M_WriteDest: tried to write to invalid client %i", number);
        return sv_static.clients[number].connection->message;
    }

    // Held as long as the object lives. A Write builtin keeps the object in a local variable, so
    // the lock covers the write as well.
    lock_guard_t lock;
    sz_buffer_t* out = nullptr;
};

} // namespace

void VM_M_WriteByte()
{
    const menu_write_t write;
    MSG_WriteByte(write.buffer(), VM_ArgInt(0));
}

void VM_M_WriteChar()
{
    const menu_write_t write;
    MSG_WriteChar(write.buffer(), VM_ArgInt(0));
}

void VM_M_WriteShort()
{
    const menu_write_t write;
    MSG_WriteShort(write.buffer(), VM_ArgInt(0));
}

void VM_M_WriteLong()
{
    const menu_write_t write;
    MSG_WriteLong(write.buffer(), VM_ArgInt(0));
}

void VM_M_WriteAngle()
{
    const menu_write_t write;
    // The encoding of an angle depends on the protocol, which is read here while the server is
    // still locked.
    MSG_WriteAngle(write.buffer(), VM_ArgFloat(0), sv.protocol);
}

void VM_M_WriteCoord()
{
    const menu_write_t write;
    MSG_WriteCoord(write.buffer(), VM_ArgFloat(0), sv.protocol);
}

void VM_M_WriteString()
{
    const menu_write_t write;
    MSG_WriteString(write.buffer(), VM_ArgString(0));
}

void VM_M_WriteEntity()
{
    const menu_write_t write;
    // An entity travels as its number, in a short.
    MSG_WriteShort(write.buffer(), VM_ArgEdict(0).number);
}

void VM_M_Cmd_Init()
{
    VM_Polygons_Reset();
    // Assigned a fresh scene before allocating, so nothing is left from an earlier program. The
    // arrays come from the program's own pool, which ties them to its life.
    render_scene_t& scene = R_GetScene(RST_MENU);
    scene = render_scene_t{};
    scene.allocate(prog->pool, MENU_SCENE_ENTITIES, MENU_SCENE_TEMP_ENTITIES);
    scene.ambient = 32;
}

void VM_M_Cmd_Reset()
{
    VM_Polygons_Reset();
    // Drops the scene's hold on arrays that came from the program's pool, so that it does not keep
    // pointing at them once the program is gone.
    R_GetScene(RST_MENU) = render_scene_t{};
}
