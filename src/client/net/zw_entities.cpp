/*
 * Decodes a ZW server's player updates and entity lists into the client's entities. A player
 * update is read into a fresh state and goes straight to its entity. A list is built into a
 * snapshot in a ring of 64 indexed by incoming sequence, starting from an earlier snapshot when it
 * is a delta, then put in order and applied to the entities above the player slots. The ring is
 * what later deltas build on, so a stored snapshot must stay as received, and cl.zw_valid_sequence
 * drops to 0 when a list turns out unfit to be a base. Both paths share the translation of
 * effects, which needs the state's number set beforehand.
 */
#include "client/net/zw_entities.h"

#include "client/client.h"
#include "client/parse/client_data.h"
#include "client/parse/entities.h"
#include "core/console.h"
#include "core/error.h"
#include "net/entities/frame.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/view.h"
#include "net/transport/connection.h"

#include <algorithm>

namespace {

// The word in front of each packet entity, and its extension byte.
constexpr int U_NUMBER_MASK = 0x1FF;
// These flags share the 16-bit word with the entity number, which takes the low nine bits: 0x2405
// is entity 5 with U_ORIGIN2 and U_FRAME.
constexpr int U_ORIGIN1 = 0x200, U_ORIGIN2 = 0x400, U_ORIGIN3 = 0x800, U_ANGLE2 = 0x1000, U_FRAME = 0x2000;
constexpr int U_REMOVE = 0x4000, U_ZWMORE = 0x8000;
// Flags of the extension byte, shifted up by 16 so that they sit beside those of the word in one
// int.
constexpr int U_ANGLE1 = 0x1 << 16, U_ANGLE3 = 0x2 << 16, U_MODEL = 0x4 << 16, U_COLORMAP = 0x8 << 16;
constexpr int U_SKIN = 0x10 << 16, U_EFFECTS = 0x20 << 16, U_SOLID = 0x40 << 16;
constexpr int WORD_OF_END = 512; // the number that a word of 0 stands for

// The velocity flags are three consecutive bits, 0x4, 0x8 and 0x10, reached by shifting
// ZW_PI_VELOCITY1 by the axis.
constexpr int ZW_PI_MSEC = 0x1, ZW_PI_COMMAND = 0x2, ZW_PI_VELOCITY1 = 0x4, ZW_PI_MODEL = 0x20;
constexpr int ZW_PI_SKIN = 0x40, ZW_PI_EFFECTS = 0x80, ZW_PI_WEAPONFRAME = 0x100, ZW_PI_DEAD = 0x200;
constexpr int ZW_PI_GIB = 0x400;

// The bit of the second angle stands apart from the other two, yet its value is read between
// theirs.
constexpr int ZW_CM_ANGLE1 = 0x1, ZW_CM_ANGLE3 = 0x2, ZW_CM_FORWARD = 0x4, ZW_CM_SIDE = 0x8, ZW_CM_UP = 0x10;
constexpr int ZW_CM_BUTTONS = 0x20, ZW_CM_IMPULSE = 0x40, ZW_CM_ANGLE2 = 0x80;

constexpr int ZW_EF_BRIGHTFIELD = 0x1, ZW_EF_MUZZLEFLASH = 0x2, ZW_EF_BRIGHTLIGHT = 0x4, ZW_EF_DIMLIGHT = 0x8;
constexpr int ZW_EF_FLAG1 = 0x10, ZW_EF_FLAG2 = 0x20, ZW_EF_BLUE = 0x40, ZW_EF_RED = 0x80;

constexpr int GIBBED_VIEWHEIGHT = 8, DEAD_VIEWHEIGHT = -16;
constexpr float PITCH_SCALE = -0.0333f;
// Must stay above WORD_OF_END, so that a cursor with nothing left neither matches a listed number
// nor keeps the copying at the end of a list going.
constexpr int NO_BASE_ENTITY = 9999;

bool Tracing()
{
    return developer_networkentities.integer >= 2;
}

// Its angles; the rest of the move is the server's business.
vec3_t ReadPlayerCommand(msg_reader_t& in)
{
    const int bits = MSG_ReadByte(in);
    vec3_t angles{};
    if (bits & ZW_CM_ANGLE1)
        angles.x = MSG_ReadAngle16i(in);
    if (bits & ZW_CM_ANGLE2)
        angles.y = MSG_ReadAngle16i(in);
    if (bits & ZW_CM_ANGLE3)
        angles.z = MSG_ReadAngle16i(in);
    // The values are dropped but must still be read, or whatever follows in the message would be
    // taken from the wrong position.
    for (int bit : {ZW_CM_FORWARD, ZW_CM_SIDE, ZW_CM_UP}) {
        if (bits & bit)
            MSG_ReadShort(in);
    }
    for (int bit : {ZW_CM_BUTTONS, ZW_CM_IMPULSE}) {
        if (bits & bit)
            MSG_ReadByte(in);
    }
    // One more byte closes the command whatever the bits say.
    MSG_ReadByte(in);
    return angles;
}

// Called for the player's own entity only. The history is shifted before the new velocity goes
// into entry 0, and a gibbed player gets that view height even when the dead flag is set too.
void UpdateOwnView(const vec3_t& velocity, int flags, int weapon_frame)
{
    CL_ShiftViewHistory();
    cl.received_velocity[0] = velocity;
    cl.stats[STAT_WEAPONFRAME] = weapon_frame;
    cl.stats[STAT_VIEWHEIGHT] = flags & ZW_PI_GIB    ? GIBBED_VIEWHEIGHT
                                : flags & ZW_PI_DEAD ? DEAD_VIEWHEIGHT
                                                     : DEFAULT_VIEWHEIGHT;
}

// One decoded player update: what goes into the entity state, and beside it what only the caller
// can place.
struct player_update_t {
    entity_state_t state;
    int flags = 0, msec = 0, weapon_frame = 0;
    vec3_t view_angles{}, velocity{};
};

// Reads the fields in wire order without judging the entity number. The state starts from
// defaults, not from the entity's last one, so a field that is not sent falls back to its default
// instead of keeping its old value.
player_update_t ReadPlayerFields(msg_reader_t& in, int entity)
{
    player_update_t update;
    entity_state_t& state = update.state;
    state.active = ACTIVE_NETWORK;
    // Set before the effects are read, since their translation asks whether the number is a
    // player's.
    state.number = static_cast<uint16_t>(entity);
    state.colormap = static_cast<uint8_t>(entity);
    update.flags = MSG_ReadUnsignedShort(in);
    state.origin = MSG_ReadVector(in, cl_static.protocol);
    state.frame = static_cast<uint16_t>(MSG_ReadByte(in) & 0xFF);
    if (update.flags & ZW_PI_MSEC)
        update.msec = MSG_ReadByte(in);
    if (update.flags & ZW_PI_COMMAND)
        update.view_angles = ReadPlayerCommand(in);
    for (int axis = 0; axis < 3; axis++) {
        if (update.flags & (ZW_PI_VELOCITY1 << axis))
            update.velocity[axis] = static_cast<float>(MSG_ReadShort(in));
    }
    // An absent model flag means the standard player model, not an unchanged one.
    state.modelindex = static_cast<uint16_t>(update.flags & ZW_PI_MODEL ? MSG_ReadByte(in) : cl.zw_model_player);
    if (update.flags & ZW_PI_SKIN)
        state.skin = static_cast<uint8_t>(MSG_ReadByte(in));
    if (update.flags & ZW_PI_EFFECTS)
        EntityStateZW_TranslateEffects(state, MSG_ReadByte(in));
    if (update.flags & ZW_PI_WEAPONFRAME)
        update.weapon_frame = MSG_ReadByte(in);
    return update;
}

// Reads the entity's fields over `state`.
void ReadEntityFields(msg_reader_t& in, entity_state_t& state, int bits)
{
    // The extension byte comes before any field, and its flags decide what is read next, so it is
    // merged first.
    if (bits & U_ZWMORE)
        bits |= (MSG_ReadByte(in) & 0xFF) << 16;
    const bool trace = Tracing();
    if (trace)
        Con_Printf("ReadFields e%i", state.number);
    // Each value is read whether or not it is traced; only the printing depends on the trace.
    const auto read_byte = [&](const char* name) {
        const int value = MSG_ReadByte(in) & 0xFF;
        if (trace)
            Con_Printf(" %s %i", name, value);
        return value;
    };
    if (bits & U_MODEL)
        state.modelindex = static_cast<uint16_t>(read_byte("U_MODEL"));
    if (bits & U_FRAME)
        state.frame = static_cast<uint16_t>(read_byte("U_FRAME"));
    if (bits & U_COLORMAP)
        state.colormap = static_cast<uint8_t>(read_byte("U_COLORMAP"));
    if (bits & U_SKIN)
        state.skin = static_cast<uint8_t>(read_byte("U_SKIN"));
    if (bits & U_EFFECTS)
        EntityStateZW_TranslateEffects(state, read_byte("U_EFFECTS"));

    // Origin and angle alternate on the wire, axis by axis, so one loop over pairs of flags keeps
    // the order.
    constexpr struct {
        int origin_bit, angle_bit;
        const char *origin_name, *angle_name;
    } axes[] = {{U_ORIGIN1, U_ANGLE1, "U_ORIGIN1", "U_ANGLE1"},
                {U_ORIGIN2, U_ANGLE2, "U_ORIGIN2", "U_ANGLE2"},
                {U_ORIGIN3, U_ANGLE3, "U_ORIGIN3", "U_ANGLE3"}};
    for (int axis = 0; axis < 3; axis++) {
        if (bits & axes[axis].origin_bit) {
            state.origin[axis] = MSG_ReadCoord13i(in);
            if (trace)
                Con_Printf(" %s %f", axes[axis].origin_name, state.origin[axis]);
        }
        if (bits & axes[axis].angle_bit) {
            state.angles[axis] = MSG_ReadAngle8i(in);
            if (trace)
                Con_Printf(" %s %f", axes[axis].angle_name, state.angles[axis]);
        }
    }
    // This flag brings no data with it; it is only traced.
    if (trace && (bits & U_SOLID))
        Con_Print(" U_SOLID");
    if (trace)
        Con_Print("\n");
}

// The ring is created from the level pool on first use, so callers never see a null one.
entityframezw_database_t& Database()
{
    if (!cl.zw_frames)
        cl.zw_frames = Mem_New<entityframezw_database_t>(cl_static.level_pool);
    return *cl.zw_frames;
}

// The snapshot that a delta list is coded against, or null when it is read as a whole list.
const entityframezw_snapshot_t* FindBase(msg_reader_t& in, entityframezw_snapshot_t& snapshot, uint32_t incoming)
{
    // The byte holds just the low six bits of the base's sequence. The full number comes from what
    // this client noted for the packet; a mismatch is only reported, and the noted number is used.
    const int from = MSG_ReadByte(in);
    const int base = cl.zw_delta_sequence[incoming % ZW_SNAPSHOT_COUNT];
    if ((from & (ZW_SNAPSHOT_COUNT - 1)) != (base & (ZW_SNAPSHOT_COUNT - 1)))
        Con_DevPrint("WARNING: from mismatch\n");
    if (base == -1)
        return nullptr;
    const netconn_t* connection = cl_static.server_connection;
    const uint32_t outgoing = connection ? connection->outgoing_sequence : 0;
    // A base in the slot of the new list, which a server ahead of our packets can name, is gone with that slot.
    const bool overwritten = (incoming - static_cast<uint32_t>(base)) % ZW_SNAPSHOT_COUNT == 0;
    // Unsigned subtraction also refuses a base ahead of our packets, because the difference wraps
    // to a huge number. With outgoing at 200, base 140 is 60 back and accepted, while base 137 is
    // 63 back and refused.
    if (outgoing - static_cast<uint32_t>(base) >= ZW_SNAPSHOT_COUNT - 1 || overwritten) {
        Con_DevPrint("delta update too old\n");
        // The list must still be read to its end to keep the message in step, but its result is
        // not fit to be a base, so the valid sequence is withdrawn.
        snapshot.invalid = true;
        cl.zw_valid_sequence = 0;
        return nullptr;
    }
    return &Database().snapshots[static_cast<uint32_t>(base) % ZW_SNAPSHOT_COUNT];
}

// The array holds 64 entities, so a 65th raises the host error ahead of the write. Copied and
// changed entities count alike.
void Append(entityframezw_snapshot_t& snapshot, const entity_state_t& state)
{
    if (snapshot.entity_count >= ZW_MAX_PACKET_ENTITIES)
        Host_Error("EntityFrameZW_CL_ReadFrame: newsnap->num_entities == MAX_PACKETENTITIES");
    snapshot.entities[snapshot.entity_count++] = state;
}

// The base snapshot's entities, walked in rising numbers beside the list.
struct base_cursor_t {
    // Null for a whole list; number() then gives NO_BASE_ENTITY from the start, and the list code
    // needs no separate case.
    const entityframezw_snapshot_t* base;
    int next = 0;

    int number() const { return base && next < base->entity_count ? base->entities[next].number : NO_BASE_ENTITY; }
};

// The base's entities below `number` are left by the list as they were.
void CopyUnchanged(entityframezw_snapshot_t& snapshot, base_cursor_t& old, int number)
{
    // With 20, 25 and 30 in the base and 30 next in the list, 20 and 25 are copied and the cursor
    // rests on 30, ready to be matched.
    while (number > old.number()) {
        if (Tracing())
            Con_Printf("copy %i\n", old.number());
        Append(snapshot, old.base->entities[old.next++]);
    }
}

// A removal, or fields over the base's state of the entity or else over its baseline.
void ReadEntry(msg_reader_t& in, entityframezw_snapshot_t& snapshot, const entity_state_t* in_base, int word,
               bool whole_list)
{
    const int number = word & U_NUMBER_MASK;
    if (Tracing())
        Con_Printf(word & U_REMOVE ? "remove %i\n" : in_base ? "delta %i\n" : "baseline %i\n", number);
    if (word & U_REMOVE) {
        // A whole list has nothing to remove from, so one that tries is not accepted as a base.
        // After a base that was too old such removals are expected, and the sequence is already 0,
        // so no warning is given.
        if (!in_base && whole_list && !snapshot.invalid) {
            cl.zw_valid_sequence = 0;
            Con_Printf("WARNING: U_REMOVE %i on full update\n", number);
        }
        return;
    }
    // A copy, because the base snapshot may serve further deltas and must not change. Fields
    // without a flag keep the value they have here.
    entity_state_t state = in_base ? *in_base : CL_ExpandEntities(number).baseline_state;
    state.number = static_cast<uint16_t>(number);
    state.active = ACTIVE_NETWORK;
    ReadEntityFields(in, state, word);
    Append(snapshot, state);
}

// Merges two sequences in rising order, the list and the base. Unmentioned base entities are
// copied, mentioned ones are changed or removed, and new ones start from their baseline.
void ReadList(msg_reader_t& in, entityframezw_snapshot_t& snapshot, const entityframezw_snapshot_t* base,
              bool whole_list)
{
    base_cursor_t old{base};
    for (;;) {
        const int word = MSG_ReadUnsignedShort(in);
        if (in.badread)
            return;
        // The end counts as 512, one above the largest nine-bit number, so the copying below takes
        // over all that is left of the base before the list ends.
        const int number = word == 0 ? WORD_OF_END : word & U_NUMBER_MASK;
        CopyUnchanged(snapshot, old, number);
        if (word == 0)
            return;
        const bool in_base = number == old.number();
        ReadEntry(in, snapshot, in_base ? &old.base->entities[old.next] : nullptr, word, whole_list);
        // Stepped past only after the entry has used the base state. This is also what makes a
        // removal work: the entity is skipped and so never copied.
        if (in_base)
            old.next++;
    }
}

// Servers send their lists with each entity once, in rising numbers. Another list is put so: the walk that applies it,
// and the next delta list that names it as its base, go by rising numbers and would otherwise lose its entities, or
// copy an entity's older entry over every change to it. Of an entity listed twice the later entry stands.
void PutInOrder(entityframezw_snapshot_t& snapshot)
{
    const std::span list = std::span(snapshot.entities).first(snapshot.entity_count);
    // Looks for a neighbour that is equal or smaller, so duplicates count as disorder too.
    if (std::ranges::adjacent_find(list, std::ranges::greater_equal{}, &entity_state_t::number) == list.end())
        return; // as every server sends it: nothing to sort, and no buffer taken for the sort each frame
    // Stability matters: entries of one entity keep their list order, so the last of a run is the
    // latest. Numbers 42, 40, 42 become 40, 42, 42, and the loop keeps 40 and the second 42.
    std::ranges::stable_sort(list, {}, &entity_state_t::number);
    int kept = 0;
    for (int i = 0; i < snapshot.entity_count; i++) {
        const bool listed_again =
            i + 1 < snapshot.entity_count && snapshot.entities[i + 1].number == snapshot.entities[i].number;
        if (!listed_again)
            snapshot.entities[kept++] = snapshot.entities[i];
    }
    snapshot.entity_count = kept;
}

// An entity already out of use is left untouched. For the others both marks are cleared together,
// the flag in the table and the state's own.
void Deactivate(int number)
{
    if (!cl.entities_in_use[number])
        return;
    cl.entities_in_use[number] = false;
    cl.entities[number].current_state.active = ACTIVE_NOT;
}

// The entities above the players become those of the snapshot.
void ApplySnapshot(const entityframezw_snapshot_t& snapshot)
{
    // The last entry is the highest only because the snapshot has been put in order. An empty
    // snapshot gives 0, and then all entities above the players are deactivated.
    const int highest = snapshot.entity_count ? snapshot.entities[snapshot.entity_count - 1].number : 0;
    // Room is made before the loop, which indexes the entities directly.
    CL_ExpandEntities(highest);
    cl.num_entities = std::max(cl.num_entities, highest + 1);

    // The lowest number not yet settled. With 16 clients and a list of 20 and 23, the walk
    // deactivates 17 to 19, then 21 and 22, and after the loop 24 and up.
    int number = cl.maxclients + 1;
    for (int i = 0; i < snapshot.entity_count; i++) {
        const entity_state_t& state = snapshot.entities[i];
        if (state.number <= cl.maxclients)
            continue; // a player's number belongs to the player updates
        for (; number < state.number; number++)
            Deactivate(number);
        client_entity_t& entity = cl.entities[state.number];
        entity.receive(state);
        // Stamped after the state is received and before interpolation is updated; the snapshot's
        // copy keeps its own time.
        entity.current_state.time = cl.mtime[0];
        CL_UpdateEntityLerpState(entity);
        cl.entities_in_use[state.number] = true;
        number = state.number + 1;
    }
    for (; number < cl.num_entities; number++)
        Deactivate(number);
}

} // namespace

// Replaces both effect fields outright, so a bit that is no longer sent goes out. The two flag
// bits mean a carried flag on a player, but invisibility or additive drawing on other entities,
// which is why state.number must be set first.
void EntityStateZW_TranslateEffects(entity_state_t& state, int zw_effects)
{
    state.effects = 0;
    state.internal_effects = 0;
    const bool player = state.number <= cl.maxclients;
    if (zw_effects & ZW_EF_BRIGHTFIELD)
        state.effects |= EF_BRIGHTFIELD;
    if (zw_effects & ZW_EF_MUZZLEFLASH)
        state.effects |= EF_MUZZLEFLASH;
    if (zw_effects & ZW_EF_FLAG1) {
        if (player)
            state.internal_effects |= INTEF_FLAG1ZW;
        else
            state.effects |= EF_NODRAW;
    }
    if (zw_effects & ZW_EF_FLAG2) {
        if (player)
            state.internal_effects |= INTEF_FLAG2ZW;
        else
            state.effects |= EF_ADDITIVE;
    }
    // A coloured glow suppresses both plain lights, and of those the bright one wins over the dim.
    // Bits 0x4C, which are blue, dim and bright, give EF_BLUE alone.
    const bool coloured = zw_effects & (ZW_EF_BLUE | ZW_EF_RED);
    if (zw_effects & ZW_EF_BLUE)
        state.effects |= EF_BLUE;
    if (zw_effects & ZW_EF_RED)
        state.effects |= EF_RED;
    if ((zw_effects & ZW_EF_BRIGHTLIGHT) && !coloured)
        state.effects |= EF_BRIGHTLIGHT;
    else if ((zw_effects & ZW_EF_DIMLIGHT) && !coloured && !(zw_effects & ZW_EF_BRIGHTLIGHT))
        state.effects |= EF_DIMLIGHT;
}

// Reads the whole update before checking the slot, so that a rejected one still leaves the reader
// at the next command. An accepted one is stored directly and enters no snapshot, as lists skip
// the players' numbers.
void EntityStateZW_ReadPlayerUpdate(msg_reader_t& in)
{
    const int slot = MSG_ReadByte(in);
    // Slots count from 0 and player entities from 1. A negative slot becomes entity 0, which is
    // turned away once the fields are read.
    const int entity = slot < 0 ? 0 : slot + 1;
    player_update_t update = ReadPlayerFields(in, entity);
    if (entity == 0 || in.badread)
        return;
    // The entity of no player's slot is another's: made a player, it would stay one until the next list.
    if (entity > cl.maxclients) {
        Con_DevPrintf("svc_playerinfo >= cl.maxclients\n");
        return;
    }

    const bool own = entity == cl.player_entity;
    // The player's own model follows the local view angles, not those in the message.
    const vec3_t view = own ? cl.viewangles : update.view_angles;
    entity_state_t& state = update.state;
    // The model takes a small, reversed share of the view's pitch: 30 degrees becomes about -1.
    // The roll is worked out from these angles, so they have to be set first.
    state.angles = {view.x * PITCH_SCALE, view.y, 0};
    state.angles.z = V_CalcRoll(state.angles, update.velocity) * 4;
    if (own)
        UpdateOwnView(update.velocity, update.flags, update.weapon_frame);

    client_entity_t& record = CL_ExpandEntities(entity);
    cl.num_entities = std::max(cl.num_entities, entity + 1);
    record.receive(state);
    // The state is dated back by the milliseconds the update reports: at a server time of 10.0, an
    // msec of 50 gives 9.95.
    record.current_state.time = cl.mtime[0] - update.msec * 0.001;
    cl.entities_in_use[entity] = true;
    CL_UpdateEntityLerpState(record);
}

// Order matters here. The sequence is taken as valid first, so that finding the base or reading
// the list can still withdraw it, and the snapshot is sorted before it is applied.
void EntityFrameZW_CL_ReadFrame(msg_reader_t& in, bool delta)
{
    entityframezw_database_t& database = Database();
    const netconn_t* connection = cl_static.server_connection;
    const uint32_t incoming = connection ? connection->zw.incoming_sequence : 0;
    cl.zw_valid_sequence = incoming;
    entityframezw_snapshot_t& snapshot = database.snapshots[incoming % ZW_SNAPSHOT_COUNT];
    // The slot still holds the list of 64 sequences ago and is emptied before reading; FindBase
    // therefore refuses a base that falls in this same slot.
    snapshot = {};

    const entityframezw_snapshot_t* base = delta ? FindBase(in, snapshot, incoming) : nullptr;
    // Without a base, whether none was asked for or it was too old, the list is read as a whole
    // one.
    ReadList(in, snapshot, base, !base);
    PutInOrder(snapshot);
    ApplySnapshot(snapshot);
}
