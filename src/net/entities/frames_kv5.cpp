/*
 * Sends a client the entity fields it still lacks, the most urgent first, and sends again what a
 * lost packet carried. EntityFrame5_WriteFrame merges the visible states into pending bits per
 * entity, sorts the entities that have some into chains by priority, and writes from the top chain
 * down while there is room. Each frame leaves a log of what it carried: EntityFrame5_LostFrame
 * turns logs back into pending bits, EntityFrame5_AckFrame just frees them, so losses must be
 * reported before a later frame is acknowledged. The reading side needs no database and stores
 * each update as it comes.
 */
#include "net/entities/frames_kv5.h"

#include "core/console.h"
#include "net/entities/wire.h"
#include "net/protocol/opcodes.h"

#include <algorithm>
#include <utility>

namespace {

// These values go over the wire, so both ends must agree on them. The WIDE, LONG and FLOAT bits
// say how a field is encoded, not that it changed: WithWidthBits adds them just before writing,
// and they never enter pending_bits or a log.
constexpr uint32_t E5_FULL = 0x1; // start from the defaults
constexpr uint32_t E5_ORIGIN = 0x2;
constexpr uint32_t E5_ANGLES = 0x4;
constexpr uint32_t E5_MODEL = 0x8;
constexpr uint32_t E5_FRAME = 0x10;
constexpr uint32_t E5_SKIN = 0x20;
constexpr uint32_t E5_EFFECTS = 0x40;
constexpr uint32_t E5_FLAGS = 0x100;
constexpr uint32_t E5_ALPHA = 0x200;
constexpr uint32_t E5_SCALE = 0x400;
constexpr uint32_t E5_ORIGINFLOAT = 0x800;
constexpr uint32_t E5_ANGLESWIDE = 0x1000;
constexpr uint32_t E5_MODELWIDE = 0x2000;
constexpr uint32_t E5_COLORMAP = 0x4000;
constexpr uint32_t E5_ATTACHMENT = 0x10000;
constexpr uint32_t E5_LIGHT = 0x20000;
constexpr uint32_t E5_GLOW = 0x40000;
constexpr uint32_t E5_EFFECTSWIDE = 0x80000;
constexpr uint32_t E5_EFFECTSLONG = 0x100000;
constexpr uint32_t E5_FRAMEWIDE = 0x200000;
constexpr uint32_t E5_COLORMOD = 0x400000;
constexpr uint32_t E5_GLOWMOD = 0x1000000;

// Changes whose delay is easy to see.
constexpr uint32_t CONSPICUOUS_BITS = E5_FULL | E5_MODEL | E5_COLORMAP | E5_ATTACHMENT;

constexpr int END_CODE = 0x8000;
constexpr int NUMBER_SIZE = 2; // of an entity's number, so also of a removal and of the end code
constexpr int ROOM_FOR_A_STAT = 17;
// Limits both the length of a chain and the entries of one packet's log.
constexpr size_t MAX_FRAME_ENTITIES = 1024;
constexpr int MAX_ATTACHMENT_DEPTH = 256;
constexpr float NEAR_DISTANCE = 1024;

constexpr uint8_t PRIORITY_CHANGED = 1;
constexpr uint8_t PRIORITY_CONSPICUOUS = 4;
constexpr uint8_t PRIORITY_REMOVED = 8;
constexpr uint8_t PRIORITY_TOP = 31;
constexpr int PRIORITY_MAX = 1 << 30; // where one that never fits stops rising

using progress_t = entityframe5_database_t::progress_t;
using packet_log_t = entityframe5_database_t::packet_log_t;

void TransferMotion(auto& wire, auto& state, uint32_t bits)
{
    if (bits & E5_ORIGIN) {
        for (int axis = 0; axis < 3; axis++)
            bits& E5_ORIGINFLOAT ? wire.coord32(state.origin[axis]) : wire.coord13(state.origin[axis]);
    }
    if (bits & E5_ANGLES) {
        for (int axis = 0; axis < 3; axis++)
            bits& E5_ANGLESWIDE ? wire.angle16(state.angles[axis]) : wire.angle8(state.angles[axis]);
    }
}

void TransferLighting(auto& wire, auto& state, uint32_t bits)
{
    if (bits & E5_LIGHT) {
        for (auto& value : state.light)
            wire.u16(value);
        wire.u8(state.lightstyle);
        wire.u8(state.lightpflags);
    }
    if (bits & E5_GLOW) {
        wire.u8(state.glowsize);
        wire.u8(state.glowcolor);
    }
    if (bits & E5_COLORMOD) {
        for (auto& value : state.colormod)
            wire.u8(value);
    }
    if (bits & E5_GLOWMOD) {
        for (auto& value : state.glowmod)
            wire.u8(value);
    }
}

// Writer, byte counter and reader all run through this one template, so the order and the widths
// of the fields cannot drift apart between them. `bits` alone decides what is transferred; the
// reader has to pass exactly the bits that it read.
void TransferFields(auto& wire, auto& state, uint32_t bits)
{
    if (bits & E5_FLAGS)
        wire.u8(state.flags);
    TransferMotion(wire, state, bits);
    if (bits & E5_MODEL)
        bits& E5_MODELWIDE ? wire.u16(state.modelindex) : wire.u8(state.modelindex);
    if (bits & E5_FRAME)
        bits& E5_FRAMEWIDE ? wire.u16(state.frame) : wire.u8(state.frame);
    if (bits & E5_SKIN)
        wire.u8(state.skin);
    if (bits & E5_EFFECTS) {
        if (bits & E5_EFFECTSLONG)
            wire.u32(state.effects);
        else
            bits& E5_EFFECTSWIDE ? wire.u16(state.effects) : wire.u8(state.effects);
    }
    if (bits & E5_ALPHA)
        wire.u8(state.alpha);
    if (bits & E5_SCALE)
        wire.u8(state.scale);
    if (bits & E5_COLORMAP)
        wire.u8(state.colormap);
    if (bits & E5_ATTACHMENT) {
        wire.u16(state.tagentity);
        wire.u8(state.tagindex);
    }
    TransferLighting(wire, state, bits);
}

// Element by element, inline: the library's comparison of such short arrays is a call to memcmp, which this would make
// for every entity in view of every client, every frame.
template <typename T, size_t N>
bool Differs(const std::array<T, N>& a, const std::array<T, N>& b)
{
    bool differs = false;
    for (size_t i = 0; i < N; i++)
        differs |= a[i] != b[i];
    return differs;
}

// `state` is active.
uint32_t EntityState5_ChangedBits(const entity_state_t& old, const entity_state_t& state)
{
    // For an inactive `old` the other bits still come from comparing with whatever it holds. That
    // does not matter for sending, since WriteIfRoom works the set out again from the defaults
    // when E5_FULL is pending.
    return BitIf(!old.active, E5_FULL) | BitIf(old.origin != state.origin, E5_ORIGIN) |
           BitIf(old.angles != state.angles, E5_ANGLES) | BitIf(old.modelindex != state.modelindex, E5_MODEL) |
           BitIf(old.frame != state.frame, E5_FRAME) | BitIf(old.skin != state.skin, E5_SKIN) |
           BitIf(old.effects != state.effects, E5_EFFECTS) | BitIf(old.flags != state.flags, E5_FLAGS) |
           BitIf(old.alpha != state.alpha, E5_ALPHA) | BitIf(old.scale != state.scale, E5_SCALE) |
           BitIf(old.colormap != state.colormap, E5_COLORMAP) |
           BitIf(old.tagentity != state.tagentity || old.tagindex != state.tagindex, E5_ATTACHMENT) |
           BitIf(Differs(old.light, state.light) || old.lightstyle != state.lightstyle ||
                     old.lightpflags != state.lightpflags,
                 E5_LIGHT) |
           BitIf(old.glowsize != state.glowsize || old.glowcolor != state.glowcolor, E5_GLOW) |
           BitIf(Differs(old.colormod, state.colormod), E5_COLORMOD) |
           BitIf(Differs(old.glowmod, state.glowmod), E5_GLOWMOD);
}

// Not for players or for anything that moves with the view or with another entity, where the steps would show.
bool MaySendShortOrigin(const entity_state_t& state, int maxclients)
{
    // The limits are those of a signed 16-bit count of eighths, widened by half a step for
    // rounding: -32768 / 8 - 1/16 = -4096.0625 and 32767 / 8 + 1/16 = 4095.9375. A NaN fails both
    // comparisons and so goes out as a float.
    const auto fits = [](float value) { return value > -4096.0625f && value < 4095.9375f; };
    return (state.flags & RENDER_LOWPRECISION) && state.number > maxclients && !state.exteriormodelforclient &&
           !state.viewmodelforclient && !state.tagentity && fits(state.origin.x) && fits(state.origin.y) &&
           fits(state.origin.z);
}

// Adds a width only for a field that is being sent. A model index of 300 is above 0xFF and gets
// E5_MODELWIDE, so it takes two bytes; effects of 70000 are above 0xFFFF and get E5_EFFECTSLONG,
// so they take four.
uint32_t WithWidthBits(uint32_t bits, const entity_state_t& state, int maxclients)
{
    bits |= BitIf((bits & E5_ORIGIN) && !MaySendShortOrigin(state, maxclients), E5_ORIGINFLOAT);
    bits |= BitIf((bits & E5_ANGLES) && !(state.flags & RENDER_LOWPRECISION), E5_ANGLESWIDE);
    bits |= BitIf((bits & E5_MODEL) && state.modelindex > 0xFF, E5_MODELWIDE);
    bits |= BitIf((bits & E5_FRAME) && state.frame > 0xFF, E5_FRAMEWIDE);
    if (bits & E5_EFFECTS)
        bits |= state.effects > 0xFFFF ? E5_EFFECTSLONG : BitIf(state.effects > 0xFF, E5_EFFECTSWIDE);
    return EntityState_WithExtensionBits(bits);
}

// `wire` writes or counts.
void EntityState5_WriteEntity(auto& wire, const entity_state_t& state, uint32_t bits)
{
    // A removal is the number alone, two bytes, whatever `bits` says. The reader expects no bit
    // bytes after it.
    if (!state.active) {
        wire.u16(state.number | ENTITY_REMOVED_BIT);
        return;
    }
    wire.u16(state.number);
    EntityState_WriteBitBytes(wire, bits);
    TransferFields(wire, state, bits);
}

// Bits pile up and the priority is never lowered here, so a small change to an entity that has
// long been waiting does not cost it its place.
void Schedule(progress_t& progress, uint32_t bits, int priority)
{
    progress.pending_bits |= bits;
    progress.priority = std::max(progress.priority, priority);
}

// Both arrays keep the same length and never shrink. Growing may move their elements, so no
// reference into them may be held across a call.
void EntityFrame5_GrowEntities(entityframe5_database_t& database, size_t count)
{
    if (count > database.progress.size()) {
        database.progress.resize(count);
        database.held_states.resize(count);
    }
}

// Walks the database and `states` side by side, which works only if the states come by strictly
// rising number from 1 up: a duplicate or a number out of order would stop `next` from advancing,
// and the entities after it would count as gone.
void MergeViewSet(entityframe5_database_t& database, std::span<const entity_state_t* const> states, int frame_number)
{
    if (!states.empty())
        EntityFrame5_GrowEntities(database, states.back()->number + 1);

    auto next = states.begin();
    for (size_t number = 1; number < database.progress.size(); number++) {
        progress_t& progress = database.progress[number];
        entity_state_t& held = database.held_states[number];
        if (next != states.end() && (*next)->number == number) {
            const entity_state_t& state = **next++;
            Schedule(progress, EntityState5_ChangedBits(held, state),
                     progress.in_view ? PRIORITY_CHANGED : PRIORITY_CONSPICUOUS);
            if (!progress.in_view)
                progress.last_sent_frame = frame_number;
            progress.in_view = true;
            // Replaced even though nothing has been sent yet. The pending bits remember which
            // fields the client lacks, and the values are taken from here at the time of writing,
            // so a late update carries the newest ones.
            held = state;
        } else if (progress.in_view) {
            progress.in_view = false;
            // Updates still waiting are pointless for an entity that is gone. E5_FULL merely keeps
            // something pending; the inactive held state is what makes it a removal, and also what
            // makes a return to view start from a full update.
            progress.pending_bits = 0;
            Schedule(progress, E5_FULL, PRIORITY_REMOVED);
            held = EntityState_Inactive(static_cast<int>(number));
        }
    }
}

const entity_state_t& HeldState(const entityframe5_database_t& database, int number)
{
    return IsValidIndex(number, database.held_states) ? database.held_states[number] : entitystate_defaults;
}

// Per entity number, the last of its attachments, whose centre stands for it; -1 where not yet known. Each frame
// works them out once, as a chain of thousands would otherwise be followed again from each of its entities.
using attachment_roots_t = std::vector<int>;

// Follows the links until one has a known root, is attached to nothing, or lies too deep, and then
// stores the result for every link on the way. If 5 and 6 are attached to each other, the walk
// from 5 is at 5 again at depth 256; both get 5 as their root, and the loop is not walked again
// this frame.
int AttachmentRoot(attachment_roots_t& roots, const entityframe5_database_t& database, int number, int view_entity)
{
    thread_local std::vector<int> followed;
    followed.clear();
    for (int depth = 0;; depth++) {
        if (IsValidIndex(number, roots) && roots[number] >= 0) {
            number = roots[number];
            break;
        }
        if (depth == MAX_ATTACHMENT_DEPTH) {
            Con_DevPrintf("Protocol: Runaway loop recursing tagentity links on entity %i\n", number);
            break;
        }
        followed.push_back(number);
        const entity_state_t& state = HeldState(database, number);
        if (state.flags & RENDER_VIEWMODEL)
            number = view_entity;
        else if (state.tagentity)
            number = state.tagentity;
        else
            break;
    }
    for (const int link : followed) {
        if (IsValidIndex(link, roots))
            roots[link] = number;
    }
    return number;
}

// It rises with every frame that the entity waits, faster for a player, for what is near and for a change that shows,
// and goes on rising past the top, so that in the top chain too the most urgent go first and none starves.
int RaisedPriority(attachment_roots_t& roots, const entityframe5_database_t& database, int number,
                   const entity_frame_t& frame)
{
    // A distant change that does not show starts at 1 and becomes 2 in its first frame, then gains
    // 1 a frame and reaches the top, 31, in the 30th. A player who comes into view nearby starts
    // at 4 and gains 4 a frame: 8, 12 and so on to 32 in the seventh.
    const progress_t& progress = database.progress[number];
    if (number == frame.view_entity)
        return PRIORITY_TOP;

    int priority = progress.priority + 1 + (number <= frame.maxclients);
    if (!progress.in_view) {
        // The entity has left the view, so its held state is inactive and has no useful position
        // to measure from.
        priority++;
    } else {
        const vec3_t eye = HeldState(database, frame.view_entity).netcenter;
        const vec3_t center = HeldState(database, AttachmentRoot(roots, database, number, frame.view_entity)).netcenter;
        priority += (progress.pending_bits & (CONSPICUOUS_BITS | E5_FLAGS)) != 0;
        priority += DistanceSquared(eye, center) < NEAR_DISTANCE * NEAR_DISTANCE;
    }
    return std::min(priority, PRIORITY_MAX);
}

// The numbers of the entities with something to send, by priority.
struct priority_chains_t {
    std::array<size_t, PRIORITY_TOP + 1> counts{};
    // Not initialised, as that would clear 64 KB for every frame. Only the first `counts` numbers
    // of a chain may be read.
    uint16_t numbers[PRIORITY_TOP + 1][MAX_FRAME_ENTITIES];
    bool any = false;
};

// The priorities of the top chain usually lie close together, and are then sorted by counting.
constexpr int MAX_PRIORITY_SPREAD = 4096;

// Puts the entities of `top` other than the view into `chain` from `first` on, highest priority first and by rising
// number among equals, as far as there is room, and returns where they end.
size_t OrderBySpread(std::span<uint16_t> chain, size_t first, const entityframe5_database_t& database,
                     std::span<const uint16_t> top, int view_entity, int lowest, int highest)
{
    // Rank 0 is the highest priority. The counts go one slot late, so that after the summing each
    // slot holds where its rank starts. With `first` 1 and entities 4, 7 and 9 at priorities 33,
    // 31 and 33, the ranks are 0, 2 and 0 and the starts 1, 3, 3 and 4: 4 goes to place 1, 9 to
    // place 2 and 7 to place 3.
    const auto rank = [&](uint16_t number) { return highest - database.progress[number].priority; };
    thread_local std::vector<size_t> starts; // of each rank, in `chain`
    starts.assign(highest - lowest + 2, 0);
    starts[0] = first;
    size_t others = 0;
    for (const uint16_t number : top) {
        if (number != view_entity) {
            starts[rank(number) + 1]++;
            others++;
        }
    }
    for (size_t i = 1; i < starts.size(); i++)
        starts[i] += starts[i - 1];
    for (const uint16_t number : top) {
        if (number == view_entity)
            continue;
        // The place is counted on even when it lies past the end of the chain; those entities are
        // left out of this frame and keep waiting.
        if (const size_t place = starts[rank(number)]++; place < chain.size())
            chain[place] = number;
    }
    return std::min(chain.size(), first + others);
}

// The same order for any spread: one integer key per entity (the priority falling, then the number), sorted by value
// rather than through the progress records, which would be read again at every comparison.
size_t OrderByKeys(std::span<uint16_t> chain, size_t count, const entityframe5_database_t& database,
                   std::span<const uint16_t> top, int view_entity)
{
    static_assert(PRIORITY_MAX <= 1 << 30, "a priority takes 30 bits of the key");
    thread_local std::vector<uint64_t> keys;
    keys.clear();
    for (const uint16_t number : top) {
        // The less urgent, the larger the key, so an ascending sort puts the highest priority
        // first. A difference of 10 for entity 5 gives 10 << 16 | 5 = 655365, and the cast to 16
        // bits below gets the 5 back.
        const auto waited = static_cast<uint64_t>(PRIORITY_MAX - database.progress[number].priority);
        if (number != view_entity)
            keys.push_back(waited << 16 | number);
    }
    const size_t room = chain.size() - count;
    // Picks out the smallest keys that fit before sorting, so that the rest need not be put in
    // order.
    if (keys.size() > room) {
        std::ranges::nth_element(keys, keys.begin() + static_cast<ptrdiff_t>(room));
        keys.resize(room);
    }
    std::ranges::sort(keys);
    for (const uint64_t key : keys)
        chain[count++] = static_cast<uint16_t>(key);
    return count;
}

// The top chain goes by the priorities above the top: the view first and then the others, the highest first. When more
// wait than a frame can carry they take turns rather than the lowest numbers going every time and the rest never, and
// the players and what is near, whose priorities rise faster, have their turns more often than the rest.
// `top` comes by rising number, which is also the order among equal priorities.
void FillTopChain(priority_chains_t& chains, const entityframe5_database_t& database, std::span<const uint16_t> top,
                  int view_entity)
{
    const std::span<uint16_t> chain(chains.numbers[PRIORITY_TOP]);
    size_t count = 0;
    // minmax must not be given an empty range.
    if (!top.empty()) {
        // Searched for first, as the view has something to send only in some frames. Both sorting
        // functions leave it out, so it cannot appear twice.
        if (std::ranges::binary_search(top, static_cast<uint16_t>(view_entity)))
            chain[count++] = static_cast<uint16_t>(view_entity);
        const auto priority_of = [&](uint16_t number) { return database.progress[number].priority; };
        const auto [lowest, highest] = std::ranges::minmax(top, {}, priority_of);
        const int low = priority_of(lowest), high = priority_of(highest);
        count = high - low < MAX_PRIORITY_SPREAD ? OrderBySpread(chain, count, database, top, view_entity, low, high)
                                                 : OrderByKeys(chain, count, database, top, view_entity);
    }
    chains.counts[PRIORITY_TOP] = count;
}

void BuildChains(priority_chains_t& chains, entityframe5_database_t& database, const entity_frame_t& frame)
{
    thread_local std::vector<uint16_t> top;
    thread_local attachment_roots_t roots;
    top.clear();
    // Reset each frame, since attachments may have changed with the states just merged.
    roots.assign(database.held_states.size(), -1);
    for (size_t number = 1; number < database.progress.size(); number++) {
        progress_t& progress = database.progress[number];
        // MergeViewSet gives every visible entity at least PRIORITY_CHANGED, even with no bit
        // changed. Without this reset an idle entity would carry that over as if it had been
        // waiting.
        if (progress.pending_bits == 0) {
            progress.priority = 0;
            continue;
        }
        progress.priority = RaisedPriority(roots, database, static_cast<int>(number), frame);
        chains.any = true;
        if (progress.priority >= PRIORITY_TOP)
            top.push_back(static_cast<uint16_t>(number));
        else if (size_t& count = chains.counts[progress.priority]; count < MAX_FRAME_ENTITIES)
            chains.numbers[progress.priority][count++] = static_cast<uint16_t>(number);
    }
    FillTopChain(chains, database, top, frame.view_entity);
}

// A frame number of 0 marks a free log. When none is free, every frame still under way is given up
// as lost: its contents become pending again and all the logs are freed, so the first can be
// handed out. The message appears once per database.
packet_log_t& FreePacketLog(entityframe5_database_t& database, client_stats_t& stats)
{
    for (packet_log_t& log : database.packet_logs) {
        if (log.frame_number == 0)
            return log;
    }
    if (!std::exchange(database.overflow_noted, true))
        Con_DevPrint("EntityFrame5_WriteFrame: packetlog overflow for a client, resetting\n");
    EntityFrame5_LostFrame(database, database.last_frame, stats);
    return database.packet_logs.front();
}

stat_bits_t WriteStats(sz_buffer_t& out, protocolversion_t protocol, int maxsize, client_stats_t& stats)
{
    stat_bits_t sent;
    if (protocol == PROTOCOL_KV5 || stats.unsent.none())
        return sent;
    // Stops when a further stat might not fit. Those not reached stay in `unsent` for a later
    // frame.
    for (int stat = 0; stat < MAX_CL_STATS && out.cursize + ROOM_FOR_A_STAT <= maxsize; stat++) {
        if (stats.unsent[stat]) {
            Protocol_WriteStat(out, stat, stats.values[stat], protocol);
            sent.set(stat);
        }
    }
    stats.unsent &= ~sent;
    return sent;
}

// An update that does not fit stays pending, and smaller ones may still follow.
void WriteIfRoom(sz_buffer_t& out, const entity_frame_t& frame, entityframe5_database_t& database, int number,
                 packet_log_t& log)
{
    progress_t& progress = database.progress[number];
    const entity_state_t& state = database.held_states[number];
    // E5_FULL makes the client start from the defaults, so the fields to send are those that
    // differ from the defaults, whatever was pending before. A skin equal to the default is
    // dropped, and an origin that was sent earlier comes back in. E5_FULL survives this only
    // because the defaults are inactive.
    if ((progress.pending_bits & E5_FULL) && state.active)
        progress.pending_bits = EntityState5_ChangedBits(entitystate_defaults, state);

    const uint32_t bits = WithWidthBits(progress.pending_bits, state, frame.maxclients);
    // Counted by the same code that writes, so the size is exact. With a maxsize of 1400 and 1380
    // bytes used, an update of 18 still goes, since 1380 + 18 + 2 = 1400 leaves just the end
    // code's place; one of 19 has to wait.
    field_counter_t counter;
    EntityState5_WriteEntity(counter, state, bits);
    if (out.cursize + counter.size + NUMBER_SIZE > frame.maxsize)
        return;

    field_writer_t wire{out};
    EntityState5_WriteEntity(wire, state, bits);
    // Logged without the width bits. If the frame is lost, the widths are chosen again for the
    // values of that later time.
    log.entries.push_back({static_cast<uint32_t>(number), progress.pending_bits});
    progress.pending_bits = 0;
    progress.priority = 0;
    progress.last_sent_frame = log.frame_number;
    if (EntityFrame_Tracing(1))
        EntityFrame_PrintSent(counter.size, frame.classname(number));
}

void WriteEntities(sz_buffer_t& out, const entity_frame_t& frame, entityframe5_database_t& database,
                   const priority_chains_t& chains, packet_log_t& log)
{
    for (int priority = PRIORITY_TOP; priority > 0; priority--) {
        for (const uint16_t number : std::span(chains.numbers[priority], chains.counts[priority])) {
            // The smallest entry is a removal of two bytes, and the end code needs two more. Below
            // that nothing further can fit, so the search ends.
            if (log.entries.size() == MAX_FRAME_ENTITIES || out.cursize + 2 * NUMBER_SIZE > frame.maxsize)
                return;
            WriteIfRoom(out, frame, database, number, log);
        }
    }
}

std::string FlagNames(uint32_t flags)
{
    // A name's place in this array is the number of its bit; higher bits go unnamed.
    constexpr const char* names[] = {" STEP",          " GLOWTRAIL",    " VIEWMODEL",
                                     " EXTERIORMODEL", " LOWPRECISION", " COLORMAPPED"};
    std::string text;
    for (size_t bit = 0; bit < std::size(names); bit++)
        text += flags >> bit & 1 ? names[bit] : "";
    return text;
}

// Prints some fields in readable units rather than as sent: a scale of 24 shows as 1.5, a glowsize
// of 10 as 40 and a colormod of 32 as 1.
void TraceFields(const entity_state_t& s, uint32_t bits)
{
    field_trace_t trace(s.number, bits);
    trace.add(E5_ORIGIN, " E5_ORIGIN %f %f %f", s.origin.x, s.origin.y, s.origin.z);
    trace.add(E5_ANGLES, " E5_ANGLES %f %f %f", s.angles.x, s.angles.y, s.angles.z);
    trace.add(E5_MODEL, " E5_MODEL %i", s.modelindex);
    trace.add(E5_FRAME, " E5_FRAME %i", s.frame);
    trace.add(E5_SKIN, " E5_SKIN %i", s.skin);
    trace.add(E5_EFFECTS, " E5_EFFECTS %i", s.effects);
    trace.add(E5_FLAGS, " E5_FLAGS %i (%s)", s.flags, FlagNames(s.flags).c_str());
    trace.add(E5_ALPHA, " E5_ALPHA %f", s.alpha / 255.0);
    trace.add(E5_SCALE, " E5_SCALE %f", s.scale / 16.0);
    trace.add(E5_COLORMAP, " E5_COLORMAP %i", s.colormap);
    trace.add(E5_ATTACHMENT, " E5_ATTACHMENT e%i:%i", s.tagentity, s.tagindex);
    trace.add(E5_LIGHT, " E5_LIGHT %i:%i:%i:%i %i:%i", s.light[0], s.light[1], s.light[2], s.light[3], s.lightstyle,
              s.lightpflags);
    trace.add(E5_GLOW, " E5_GLOW %i:%i", s.glowsize * 4, s.glowcolor);
    trace.add(E5_COLORMOD, " E5_COLORMOD %f:%f:%f", s.colormod[0] / 32.0, s.colormod[1] / 32.0, s.colormod[2] / 32.0);
    trace.add(E5_GLOWMOD, " E5_GLOWMOD %f:%f:%f", s.glowmod[0] / 32.0, s.glowmod[1] / 32.0, s.glowmod[2] / 32.0);
}

// A partial update changes just the fields named in its bits, so the rest must come from the
// entity's current state. A number beyond the known entities still has its fields read, or the
// next update would be read from the wrong place.
entity_state_t ReadUpdate(const entity_input_t& input, int number)
{
    const uint32_t bits = EntityState_ReadBitBytes(input.in);
    entity_state_t state;
    if (bits & E5_FULL)
        state.active = ACTIVE_NETWORK;
    else if (number > 0 && number < input.entities.entity_count())
        state = input.entities.current(number);
    state.number = static_cast<uint16_t>(number);

    field_reader_t wire{input.in};
    TransferFields(wire, state, bits);
    if (EntityFrame_Tracing(1))
        TraceFields(state, bits);
    return state;
}

} // namespace

bool EntityFrame5_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                             entityframe5_database_t& database, client_stats_t& stats)
{
    // Comes before the merge and the chains, because running out of logs makes lost bits pending
    // again, and these should compete for room in this same frame.
    packet_log_t& log = FreePacketLog(database, stats);
    MergeViewSet(database, frame.states, database.last_frame + 1);
    priority_chains_t chains;
    BuildChains(chains, database, frame);
    log.stat_bits = WriteStats(out, protocol, frame.maxsize, stats);
    // Nothing is in `out` yet if this returns, as it needs stat_bits to be empty. The log keeps
    // frame number 0 and so stays free, and no number is used up.
    if (!chains.any && log.stat_bits.none() && !frame.send_if_empty)
        return false;

    log.frame_number = ++database.last_frame;
    // The log may still hold the entries of an earlier frame, as freeing one only clears its
    // number.
    log.entries.clear();
    if (EntityFrame_Tracing(9))
        Con_Printf("send: svc_entities %i\n", log.frame_number);

    MSG_WriteByte(out, svc_entities);
    MSG_WriteLong(out, log.frame_number);
    if (protocol == PROTOCOL_KV7)
        MSG_WriteLong(out, frame.move_sequence);
    WriteEntities(out, frame, database, chains, log);
    MSG_WriteShort(out, END_CODE);
    return true;
}

// If frame 5 carried the origin and skin of an entity and frame 6 its origin again, losing 5
// brings back the skin alone. If 5 also carried E5_FULL, that bit comes back too, and WriteIfRoom
// then sends the origin once more with the other fields that differ from the defaults.
void EntityFrame5_LostFrame(entityframe5_database_t& database, int frame_number, client_stats_t& stats)
{
    const auto is_lost = [&](const packet_log_t& log) { return log.frame_number && log.frame_number <= frame_number; };

    // All that the lost frames carried, less what later frames carry again.
    stat_bits_t lost_stats;
    for (const packet_log_t& log : database.packet_logs) {
        if (is_lost(log)) {
            lost_stats |= log.stat_bits;
            for (const auto& entry : log.entries)
                database.progress[entry.number].lost_bits |= entry.bits;
        }
    }
    for (const packet_log_t& log : database.packet_logs) {
        if (log.frame_number > frame_number) {
            lost_stats &= ~log.stat_bits;
            for (const auto& entry : log.entries)
                database.progress[entry.number].lost_bits &= ~entry.bits;
        }
    }

    stats.unsent |= lost_stats;
    for (packet_log_t& log : database.packet_logs) {
        if (!is_lost(log))
            continue;
        for (const auto& entry : log.entries) {
            progress_t& progress = database.progress[entry.number];
            // The exchange leaves lost_bits at zero for the next call, and an entity that is in
            // several lost logs is scheduled once, with all its bits together. Bits already
            // pending are left out, so they do not raise the priority again.
            if (const uint32_t lost = std::exchange(progress.lost_bits, 0) & ~progress.pending_bits)
                Schedule(progress, lost, lost & CONSPICUOUS_BITS ? PRIORITY_CONSPICUOUS : PRIORITY_CHANGED);
        }
        log.frame_number = 0;
    }
}

void EntityFrame5_AckFrame(entityframe5_database_t& database, int frame_number)
{
    for (packet_log_t& log : database.packet_logs) {
        // Frees earlier logs as well, without scheduling anything. A log is the sole record of
        // what its frame carried, so a gap has to go through EntityFrame5_LostFrame first.
        if (log.frame_number <= frame_number)
            log.frame_number = 0;
    }
}

void EntityFrame5_CL_ReadFrame(const entity_input_t& input)
{
    input.entities.frame_received(MSG_ReadLong(input.in));
    if (input.protocol == PROTOCOL_KV7)
        input.entities.moves_processed(MSG_ReadLong(input.in));

    for (;;) {
        const int code = MSG_ReadUnsignedShort(input.in);
        // A failed read ends the loop as well, since the end code may then never come. Updates
        // stored before that point stay.
        if (code == END_CODE || input.in.badread)
            return;
        const int number = code & ~ENTITY_REMOVED_BIT;
        const entity_state_t state =
            code & ENTITY_REMOVED_BIT ? EntityState_Inactive(number) : ReadUpdate(input, number);
        // An update cut short by the end of the message is dropped rather than stored half read.
        // Number 0 is never stored; the writer's entities start at 1.
        if (number != 0 && !input.in.badread)
            EntityFrame_Store(input, state);
    }
}
