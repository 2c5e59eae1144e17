/*
 * Drives the entity writer and reader against each other in memory: server_t turns a map of states
 * into one datagram, client_t parses it and stores what the reader hands back, and the client's
 * newest frame number returns as the acknowledgement that later frames are coded against. Some
 * tests fix the exact bytes of a frame, others play many random rounds and compare the two worlds
 * at the end or after each round. The namespace round_trip computes what a client should hold from
 * the rules of the forms alone, so that it does not lean on the code it checks. Server and client
 * share one global baseline, which each new server_t resets. The random generators have fixed
 * seeds, so a failing run repeats.
 */
#include "core/host_state.h"
#include "core/scope.h"
#include "fixture.h"
#include "net/entities/stream.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "support/console.h"

#include <deque>
#include <map>
#include <random>
#include <set>

namespace {

using test::FromHex;
using test::ToHex;
using Entities = test::net_test_t;

// The loss test and the damage test loop over this list. PROTOCOL_MORVENABJP and
// PROTOCOL_MORVENABJP2 are not in it, but the table of ClientReadsBackWhatEachFormCarries names
// them.
constexpr protocolversion_t all_protocols[] = {
    PROTOCOL_KV7, PROTOCOL_KV6,     PROTOCOL_KV5,   PROTOCOL_KV4,          PROTOCOL_KV3,         PROTOCOL_KV2,
    PROTOCOL_KV1, PROTOCOL_ZORVAKV, PROTOCOL_ZORVA, PROTOCOL_MORVENAMOVIE, PROTOCOL_MORVENABJP3,
};

// Both ends read this one object, as they must agree on the state that an entity starts from. The
// constructor of server_t clears it, so a test that wants another baseline sets it after making
// its server and before the first write.
entity_state_t baseline_of_all;

// The receiving end. parse() passes the object itself to the reader as its sink, and the reader
// calls the overrides below to look up, grow and store states, so a test can inspect the public
// fields afterwards.
struct client_t final : entity_sink_t {
    protocolversion_t protocol;
    entity_reader_t reader;
    // One element from the start: slot 0 exists but stands for no entity, and entity_count() is 1
    // before anything arrives.
    std::vector<entity_state_t> states{1};
    stat_values_t stats{};
    int newest_frame = 0;
    uint32_t move_sequence = 0;
    // Goes up by one for each message parsed, so the reader sees a clock that advances evenly and
    // does not depend on real time.
    double time = 0;

    explicit client_t(protocolversion_t protocol) : protocol(protocol) {}

    // The check records a failure but does not stop the call. A number below 1 therefore fails the
    // test and still reaches the vector, where at() throws for anything out of range.
    size_t checked(int number) const
    {
        EXPECT_GE(number, 1);
        return number;
    }
    int entity_count() const override { return static_cast<int>(states.size()); }
    void grow_to_hold(int number) override
    {
        // ASSERT_LT returns from this function at once, so a number of MAX_EDICTS or more fails
        // the test without allocating room for it.
        ASSERT_LT(number, MAX_EDICTS);
        // The maximum keeps the vector from shrinking: number 7 makes it 8 long, and number 3
        // after that leaves it at 8. Growing may move the elements, so a reference from current()
        // must not be kept across this call.
        states.resize(std::max(states.size(), checked(number) + 1));
    }
    const entity_state_t& baseline(int) const override { return baseline_of_all; }
    const entity_state_t& current(int number) const override { return states.at(checked(number)); }
    bool in_use(int number) const override { return current(number).active; }
    void store(const entity_state_t& state) override { states.at(checked(state.number)) = state; }
    void frame_received(int frame_number) override { newest_frame = frame_number; }
    void moves_processed(uint32_t sequence) override { move_sequence = sequence; }

    // False when the message was cut short.
    bool parse(std::string_view message)
    {
        msg_reader_t in = MSG_BeginReading(AsBytes(message));
        const entity_input_t input{in, protocol, ++time, *this};
        // Messages stand back to back in one datagram, so the loop goes on until the end or the
        // first failed read. A byte that begins none of the known messages is dropped and the next
        // one is tried.
        while (!in.at_end() && !in.badread) {
            const int opcode = MSG_ReadByte(in);
            // The first byte of a fast update is opcode and field bits in one. The marker bit is
            // taken off before the rest goes to the reader: 81 is passed on as 01, and 80 as 0, an
            // update with no fields.
            if (opcode & U_FASTBIT) {
                reader.read_fast_update(input, opcode & ~U_FASTBIT);
            } else if (opcode == svc_entities) {
                reader.read_frame(input);
            } else if (opcode == svc_updatestat || opcode == svc_updatestatubyte) {
                // The mask keeps the index within 0 to 255 whatever the read returns, including a
                // read past the end of a cut message.
                int& stat = stats[MSG_ReadByte(in) & 0xFF];
                stat = opcode == svc_updatestat ? MSG_ReadLong(in) : MSG_ReadByte(in);
            }
        }
        // Runs once for each message that is read through, also for one that was cut short, and
        // after the last entity has been stored.
        reader.end_message(*this, time);
        return !in.badread;
    }
};

// The sending end. The map is the truth that the client is compared with; tests edit it directly
// between writes. Its nodes stay where they are when others come and go, so a reference from add()
// is good until that entity is erased or the server ends.
struct server_t {
    entity_writer_t writer;
    client_stats_t stats;
    std::map<int, entity_state_t> world;
    entity_frame_t frame{.maxsize = 1400, .entity_slots = 512, .maxclients = 1, .view_entity = 1};
    // The numbers of the frames that the writer reported as missed, in the order of the reports.
    std::vector<int> lost;

    explicit server_t(protocolversion_t protocol) : writer(protocol)
    {
        baseline_of_all = {};
        // The written return type matters: without it the lambda would return a copy, and the
        // caller's reference would not be to the shared baseline.
        frame.baseline = [](int) -> const entity_state_t& { return baseline_of_all; };
    }

    // Replaces an entity that already has this number. The number and the active mark of the state
    // passed in are overwritten, so callers give just the fields that they care about.
    entity_state_t& add(int number, entity_state_t state = {})
    {
        state.number = static_cast<uint16_t>(number);
        state.active = ACTIVE_NETWORK;
        return world[number] = state;
    }

    // Makes one frame from the world as it is now. This moves the writer on: two calls in a row
    // give two successive frames, not the same one twice, and write_hex() does the same.
    std::string write()
    {
        std::vector<const entity_state_t*> states;
        // The map is ordered, so the states go to the writer by rising number. They are pointers
        // into the map and not copies.
        for (const auto& entry : world)
            states.push_back(&entry.second);
        frame.states = states;
        // Nothing that the writer puts in the reliable buffer reaches the client here; the
        // datagram alone is returned and measured.
        fixed_buffer_t<NET_MAXMESSAGE> datagram, reliable;
        writer.write(datagram, reliable, frame, stats);
        // Holds for every frame of every test that writes one, so no test has to check the size
        // limit for itself.
        EXPECT_LE(datagram.cursize, frame.maxsize);
        return std::string(AsText(datagram.bytes()));
    }

    std::string write_hex() { return ToHex(AsBytes(write())); }
    void acknowledge(int number)
    {
        // The statistics go along because the writer may mark those of a missed frame as unsent
        // again, which KV6ResendsOnlyTheStatisticsNoLaterFrameCarried checks.
        writer.acknowledge(number, stats, [&](int missed) { lost.push_back(missed); });
    }
};

// All that the protocol carries of a state.
std::string Describe(const entity_state_t& s, protocolversion_t protocol)
{
    // An inactive state reads the same whatever is left in its other fields, so a removed entity
    // equals one that was never there.
    if (!s.active)
        return "absent";
    std::string text = COM_Format("%g %g %g, %g %g %g, map %d skin %d", s.origin.x, s.origin.y, s.origin.z, s.angles.x,
                                  s.angles.y, s.angles.z, s.colormap, s.skin);
    // The two narrow protocols carry one byte of model, frame and effects, so both sides are cut
    // to that before they are compared: frame 300 becomes 44, the byte 2c that FastUpdateForms
    // expects.
    const unsigned mask = protocol == PROTOCOL_ZORVA || protocol == PROTOCOL_MORVENAMOVIE ? 0xFF : 0xFFFF;
    text += COM_Format(" model %d frame %d effects %x", s.modelindex & mask, s.frame & mask, s.effects & mask);
    if (mask != 0xFF)
        text += COM_Format(" %d %d %d %d flags %x", s.alpha, s.scale, s.glowsize, s.glowcolor, s.flags & 0xF);
    // Flags are printed in full for the KV protocols, while the line above keeps the low four bits
    // for the others. In the same way KV5 to KV7 print effects at full width below, where the rest
    // compare 16 bits or 8.
    if (Protocol_IsKV(protocol))
        text += COM_Format(" %x tag %d %d light %d %d %d %d", s.flags, s.tagentity, s.tagindex, s.light[0], s.light[3],
                           s.lightstyle, s.lightpflags);
    if (Protocol_IsKV(protocol, 5, 7))
        text += COM_Format(" %x %d %d", s.effects, s.colormod[1], s.glowmod[2]);
    return text;
}

void ExpectSameWorld(const server_t& server, const client_t& client)
{
    // Goes over every slot and not just over the map, so an entity that the server removed and the
    // client still shows is found too. A number beyond the client's vector counts as the defaults.
    // The first difference ends the comparison.
    for (int number = 1; number < server.frame.entity_slots; number++) {
        const auto found = server.world.find(number);
        ASSERT_EQ(
            Describe(number < client.entity_count() ? client.states[number] : entitystate_defaults, client.protocol),
            Describe(found != server.world.end() ? found->second : entitystate_defaults, client.protocol))
            << "entity " << number;
    }
}

// Only to values that every protocol can carry exactly.
void ChangeAtRandom(server_t& server, std::minstd_rand& random)
{
    // Gives 1, 6, 11 and so on up to 1 + 99 * 5 = 496, which stays below the 512 slots that
    // ExpectSameWorld goes over.
    const int number = 1 + random() % 100 * 5;
    // One call in eight removes the entity; if there is none with that number, nothing happens.
    if (random() % 8 == 0) {
        server.world.erase(number);
        return;
    }
    entity_state_t& s = server.world.contains(number) ? server.world[number] : server.add(number, {.modelindex = 1});
    // The generator gives 31 bits; the shift by 0, 11 or 22 leaves 31, 20 or 9 of them. Fields
    // thus get values of different widths, and the assignments below cut them to the size of the
    // field.
    const uint32_t value = random() >> (random() % 3 * 11);
    // Cases 0 to 10 take one chance in sixteen each and the origin takes the other five. Angles
    // are multiples of 45 degrees, which is 32 of the 256 steps in a byte. Origins are whole units
    // from -4000 to 3999, and 4000 * 8 = 32000 still fits a signed 16-bit count of eighths. Tags
    // point at entity 1, which itself gets none, so no loop of attachments arises.
    switch (random() % 16) {
    case 0: s.angles[value % 3] = static_cast<float>(static_cast<int>(value % 7) - 3) * 45; break;
    case 1: s.modelindex = 1 + value % 1000; break;
    case 2: s.frame = value; break;
    case 3: s.effects = value; break;
    case 4: s.skin = value, s.colormap = value >> 1; break;
    case 5: s.alpha = value, s.scale = value >> 1; break;
    case 6: s.glowsize = value, s.glowcolor = value >> 1; break;
    case 7: s.flags = value & ~RENDER_VIEWMODEL & 0x3F; break;
    case 8: s.tagentity = number > 1, s.tagindex = value; break;
    case 9: s.light[value % 4] = value, s.lightstyle = value >> 1, s.lightpflags = value >> 2; break;
    case 10: s.colormod[1] = value, s.glowmod[2] = value >> 1; break;
    default: s.origin[value % 3] = static_cast<float>(static_cast<int>(value % 8000) - 4000); break;
    }
}

// Loses a quarter, and delays the rest by three ticks. The connection has dealt with copies and reordering.
template <typename T>
struct lossy_line_t {
    std::deque<std::optional<T>> in_flight{3};

    std::optional<T> pass(T sent, bool lose)
    {
        // A lost item keeps its place in the queue as an empty optional, so the items behind it
        // arrive no sooner. One goes in and one comes out on each call, so the length stays
        // constant.
        in_flight.push_back(lose ? std::nullopt : std::optional(sent));
        std::optional<T> arrived = in_flight.front();
        in_flight.pop_front();
        return arrived;
    }
};

// Plays a changing world over two lossy lines, then lets it rest and demands that the client ends
// with the server's world. The same seed gives the same changes and losses.
void PlayUnderLoss(protocolversion_t protocol, int maxsize, unsigned seed)
{
    SCOPED_TRACE(COM_Format("%s, %d bytes", Protocol_NameForEnum(protocol), maxsize));
    std::minstd_rand random(seed);
    server_t server(protocol);
    client_t client(protocol);
    server.frame.maxsize = maxsize;
    // Without this a KV5 frame with nothing to say is empty, as
    // KV5ResendsOnlyWhatNoLaterFrameCarried shows, and the quiet ticks at the end would give the
    // client little new to acknowledge.
    server.frame.send_if_empty = true;
    lossy_line_t<std::string> down;
    lossy_line_t<int> up;
    stat_values_t stats{};

    const std::string printed = test::Printed([&] {
        for (int tick = 0; tick < 900; tick++) {
            // The world changes for 500 ticks and then stands still for 400. Losses go on in the
            // quiet part, so whatever was missed must be sent again by the writer before the final
            // comparison.
            if (tick < 500) {
                for (int change = 0; change < 10; change++)
                    ChangeAtRandom(server, random);
                // Values from -100 to 499 include ones that do not fit an unsigned byte, so both
                // messages for a statistic come into play.
                stats[random() % MAX_CL_STATS] = static_cast<int>(random() % 600) - 100;
                Protocol_UpdateClientStats(server.stats, stats);
            }
            // Each direction also fails once for longer than the frames are remembered.
            const bool no_frames = tick >= 100 && tick < 190, no_acks = tick >= 300 && tick < 390;
            // The frame is written on every tick, also when it is then lost, so the writer takes
            // it as sent and learns of the loss only from the acknowledgements.
            if (const auto message = down.pass(server.write(), no_frames || random() % 4 == 0)) {
                // This returns from the lambda only. After a failure here the comparison of the
                // worlds still runs.
                ASSERT_TRUE(client.parse(*message));
            }
            // The client repeats its newest frame number when nothing new has come, so the server
            // sees the same acknowledgement several times, as well as gaps.
            if (const auto frame = up.pass(client.newest_frame, no_acks || random() % 4 == 0))
                server.acknowledge(*frame);
        }
    });

    ExpectSameWorld(server, client);
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("EntityFrame4")));
    // KV6 and KV7 carry the statistics in the datagram, so only their clients can be expected to
    // hold them.
    if (Protocol_IsKV(protocol, 6, 7)) {
        EXPECT_EQ(client.stats, stats);
    }
}

TEST_F(Entities, ClientEndsEqualToServerUnderLoss)
{
    // The small limit of 300 bytes is for the KV protocols, which spread what does not fit over
    // later frames. A fast-update frame leaves the farthest entities out, so under that limit its
    // client need not end up equal.
    for (const protocolversion_t protocol : all_protocols) {
        PlayUnderLoss(protocol, 8000, 1);
        if (Protocol_IsKV(protocol))
            PlayUnderLoss(protocol, 300, 2);
    }
}

// What a client reads back of what the server sent: each field in the form its protocol gives it, worked out here from
// the forms' definitions rather than by the readers and writers under test.
namespace round_trip {

// Scales, rounds halves away from zero, wraps to a signed integer of the given width and scales
// back. In eighths 4100.3 is 32802.4, rounded to 32802, which wraps to -32734 and reads back as
// -4091.75.
float Quantized(float value, double steps_per_unit, int bits)
{
    const double scaled = value * steps_per_unit;
    // The step through 64 bits is needed: converting a floating value straight to a type that
    // cannot hold it is undefined, while the narrowing of an integer in the next line wraps.
    const auto whole = static_cast<int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
    const int64_t wrapped = bits == 8 ? static_cast<int8_t>(whole) : static_cast<int16_t>(whole);
    // The factor is rounded to float before it is multiplied. Results are compared for exact
    // equality, so another order of rounding could differ in the last bit.
    return static_cast<float>(wrapped) * static_cast<float>(1 / steps_per_unit);
}
float Eighths(float value)
{
    return Quantized(value, 8, 16);
}
float WholeUnits(float value)
{
    return Quantized(value, 1, 16);
}
// Half a turn lands on the edge of the signed byte: 180 degrees is step 128, which wraps to -128
// and reads back as -180.
float Angle8(float degrees)
{
    return Quantized(degrees, 256.0 / 360, 8);
}
// Whole turns drop out in the wrap: 720.5 degrees is step 131163, which is 91 after two turns of
// 65536, or about 0.49988 degrees.
float Angle16(float degrees)
{
    return Quantized(degrees, 65536.0 / 360, 16);
}

// PROTOCOL_ZORVAKV belongs here: its updates in the tests below begin with a byte such as 81 and
// not with 39.
bool IsFastUpdate(protocolversion_t protocol)
{
    return !Protocol_IsKV(protocol);
}
bool IsNarrowFastUpdate(protocolversion_t protocol)
{
    return protocol == PROTOCOL_ZORVA || protocol == PROTOCOL_MORVENAMOVIE;
}

// Three bits of red and green and two of blue.
std::array<uint8_t, 3> Tint(const std::array<uint8_t, 3>& colour)
{
    std::array<uint8_t, 3> tint;
    for (int i = 0; i < 3; i++) {
        const int most = i < 2 ? 7 : 3;
        // Integer division twice, first down to the few bits and then back to a scale where 32 is
        // full. Red 32 gives 7 and returns as 32; blue 16 gives 16 * 3 / 32 = 1 and returns as 32
        // / 3 = 10. The minimum keeps 255 at full instead of running past the bits.
        tint[i] = static_cast<uint8_t>(std::min(colour[i] * most / 32, most) * 32 / most);
    }
    return tint;
}

// One entry for each entity in the world after a round. The next round passes it to Received() as
// the earlier state, since a field that is not sent again keeps the value that the client already
// had.
struct sent_t {
    entity_state_t state;    // on the server
    entity_state_t received; // what the client is to hold
    vec3_t origin_sent{};    // KV1 to KV4: the origin as last sent, which the server takes the client to hold
};

// KV1 to KV4 leave out an origin component that moved by no more than 1/256 and an angle that stays in its step of
// the byte form, truncated; the client then keeps what it had.
int AngleStep(float degrees)
{
    // Truncation goes towards zero, so -0.001 and 0.7 degrees are both in step 0 and a turn from
    // one to the other is not sent, while 1.5 degrees is 1.07 steps and falls in step 1.
    return static_cast<int>(degrees * (256.0 / 360)) & 0xFF;
}

// Works out what the client must hold for one entity after a round. The earlier entry is null for
// an entity that was not in the world after the last round; its unsent fields then count from
// zero.
sent_t Received(protocolversion_t protocol, const entity_state_t& s, const sent_t* before, int maxclients)
{
    sent_t result{s, {}, s.origin};
    entity_state_t& r = result.received;
    // Starting from the defaults means that a field which a protocol does not carry is expected at
    // its default, with no need to name it in the branches below.
    r = entitystate_defaults;
    r.active = ACTIVE_NETWORK;
    r.number = s.number;
    r.colormap = s.colormap;
    r.skin = s.skin;
    // The earlier entry plays no part in this branch: what the client holds after a fast update
    // follows from the present state alone.
    if (IsFastUpdate(protocol)) {
        const bool narrow = IsNarrowFastUpdate(protocol);
        for (int axis = 0; axis < 3; axis++) {
            r.origin[axis] = Eighths(s.origin[axis]);
            r.angles[axis] = Angle8(s.angles[axis]);
        }
        const uint32_t carried_flags =
            narrow ? RENDER_STEP : RENDER_STEP | RENDER_GLOWTRAIL | RENDER_VIEWMODEL | RENDER_EXTERIORMODEL;
        r.flags = s.flags & carried_flags;
        r.modelindex = narrow ? s.modelindex & 0xFF : s.modelindex;
        r.frame = narrow ? s.frame & 0xFF : s.frame;
        r.effects = narrow ? s.effects & 0xFF : s.effects & 0xFFFF;
        // This form sends transparency as a fraction and has an extra mark for full brightness, so
        // that one effect bit survives beside the low byte.
        if (protocol == PROTOCOL_MORVENAMOVIE) {
            r.effects |= s.effects & EF_FULLBRIGHT;
            r.alpha = s.alpha ? s.alpha : 255;
        }
        if (!narrow) {
            r.alpha = s.alpha;
            r.scale = s.scale;
            r.glowsize = s.glowsize;
            r.glowcolor = s.glowcolor;
            r.colormod = Tint(s.colormod);
        }
        return result;
    }

    r.modelindex = s.modelindex;
    r.frame = s.frame;
    r.alpha = s.alpha;
    r.scale = s.scale;
    r.glowsize = s.glowsize;
    r.glowcolor = s.glowcolor;
    r.flags = s.flags;
    r.tagentity = s.tagentity;
    r.tagindex = s.tagindex;
    r.light = s.light;
    r.lightstyle = s.lightstyle;
    r.lightpflags = s.lightpflags;
    if (Protocol_IsKV(protocol, 5, 7)) {
        // KV5 to KV7 send the origin whole or not at all. If it stayed the same, the client keeps
        // the numbers it has, even when a change of flags would now choose the other precision;
        // working it out afresh would expect eighths where the client still holds the exact
        // floats.
        const bool unchanged = before && before->state.origin == s.origin;
        // The limits are where rounding to eighths leaves 16 bits: 4095.9375 * 8 is 32767.5, which
        // rounds to 32768, and -4096.0625 * 8 is -32768.5, which rounds to -32769. Both are one
        // too far, so the comparisons are strict.
        const auto fits = [](float v) { return v > -4096.0625f && v < 4095.9375f; };
        const bool low = (s.flags & RENDER_LOWPRECISION) && s.number > maxclients && !s.exteriormodelforclient &&
                         !s.viewmodelforclient && !s.tagentity && fits(s.origin.x) && fits(s.origin.y) &&
                         fits(s.origin.z);
        for (int axis = 0; axis < 3; axis++)
            r.origin[axis] = unchanged ? before->received.origin[axis] : low ? Eighths(s.origin[axis]) : s.origin[axis];
        // The angles follow the flag alone. The conditions that keep an origin at full precision,
        // such as a tag or a player's number, do not apply to them.
        const bool angles_unchanged = before && before->state.angles == s.angles;
        for (int axis = 0; axis < 3; axis++) {
            r.angles[axis] = angles_unchanged                ? before->received.angles[axis]
                             : s.flags & RENDER_LOWPRECISION ? Angle8(s.angles[axis])
                                                             : Angle16(s.angles[axis]);
        }
        r.effects = s.effects;
        r.colormod = s.colormod;
        r.glowmod = s.glowmod;
        return result;
    }

    const bool whole_units = protocol == PROTOCOL_KV2 || (s.flags & RENDER_LOWPRECISION);
    for (int axis = 0; axis < 3; axis++) {
        // The comparison is with what was last sent and not with the last state. Small moves
        // therefore add up: from 0, a move to 0.003 is left out, and the next one to 0.006 exceeds
        // 1/256, about 0.0039, and is sent.
        const float held = before ? before->origin_sent[axis] : 0;
        if (std::abs(held - s.origin[axis]) <= 1.0f / 256) {
            r.origin[axis] = before ? before->received.origin[axis] : 0;
            // Keeps the older value for the next round. Storing the present origin instead would
            // lose the distance that was not sent, and a slow entity would never be expected to
            // move.
            result.origin_sent[axis] = held;
        } else {
            // The value remembered as sent stays the exact origin, even when the client gets it in
            // whole units. The rounding error of up to half a unit thus remains until the entity
            // moves on.
            r.origin[axis] = whole_units ? WholeUnits(s.origin[axis]) : s.origin[axis];
        }
        // Whether an angle is sent depends on the truncated step, but what is sent is rounded. An
        // angle of 1.3 degrees is 0.92 steps: coming from 0 it is not sent and the client keeps 0,
        // although rounding alone would give step 1.
        const bool same_step = AngleStep(before ? before->state.angles[axis] : 0) == AngleStep(s.angles[axis]);
        r.angles[axis] = same_step ? (before ? before->received.angles[axis] : 0) : Angle8(s.angles[axis]);
    }
    r.effects = s.effects & 0xFFFF;
    return result;
}

// Ties references for an exact comparison of the fields that can reach a client; the number, the
// centre and the two marks for view models are left out. The states must outlive the result.
auto Key(const entity_state_t& s)
{
    return std::tie(s.active, s.origin.x, s.origin.y, s.origin.z, s.angles.x, s.angles.y, s.angles.z, s.modelindex,
                    s.frame, s.effects, s.colormap, s.skin, s.alpha, s.scale, s.glowsize, s.glowcolor, s.flags,
                    s.tagentity, s.tagindex, s.light, s.lightstyle, s.lightpflags, s.colormod, s.glowmod);
}

// Nine significant digits tell any two different floats apart, so a difference in the last bit
// shows in the message. The text also tells 0 from -0, which Key() takes as equal, so the loop in
// the test asks Key() first.
std::string Fields(const entity_state_t& s)
{
    if (!s.active)
        return "absent";
    return COM_Format("origin %.9g %.9g %.9g angles %.9g %.9g %.9g model %d frame %d effects %x map %d skin %d "
                      "alpha %d scale %d glow %d %d flags %x tag %d %d light %d %d %d %d %d %d tint %d %d %d "
                      "glow tint %d %d %d",
                      s.origin.x, s.origin.y, s.origin.z, s.angles.x, s.angles.y, s.angles.z, s.modelindex, s.frame,
                      s.effects, s.colormap, s.skin, s.alpha, s.scale, s.glowsize, s.glowcolor, s.flags, s.tagentity,
                      s.tagindex, s.light[0], s.light[1], s.light[2], s.light[3], s.lightstyle, s.lightpflags,
                      s.colormod[0], s.colormod[1], s.colormod[2], s.glowmod[0], s.glowmod[1], s.glowmod[2]);
}

float RandomCoordinate(std::minstd_rand& random)
{
    // These lie on and around the ends of the 16-bit forms. In whole units 32767.4 still rounds to
    // 32767, while -32768.6 rounds to -32769 and wraps to 32767.
    constexpr float edges[] = {4096,       -4096,   4095.875f, 4095.9375f, -4096.0625f, 4095.93f, -4096.06f,
                               -4096.125f, 4100.3f, 32767.4f,  -32768.6f,  1e6f,        0.0625f,  -0.0625f};
    if (random() % 3 == 0)
        return edges[random() % std::size(edges)];
    return static_cast<float>(static_cast<int>(random() % 20000) - 10000) / static_cast<float>(1 + random() % 64);
}

float RandomAngle(std::minstd_rand& random)
{
    constexpr float edges[] = {359.9f, 360, 359.3f, -0.001f, 0.7f, 180, -180, 179.99f, 720.5f, -359.99f};
    if (random() % 8 == 0)
        return edges[random() % std::size(edges)];
    return static_cast<float>(static_cast<int>(random() % 1440000) - 720000) / 1000;
}

// Of one width or another.
uint32_t RandomValue(std::minstd_rand& random, int most_bits)
{
    // Picks 8, 16 or 32 bits and caps the choice, so with a limit of 16 two thirds of the values
    // are 16 bits wide and one third are a single byte.
    const int bits = std::min<int>(most_bits, 8 << random() % 3);
    // One draw has only 31 bits, so a second one, shifted up, is needed to reach the top bit.
    const uint32_t value = static_cast<uint32_t>(random()) ^ static_cast<uint32_t>(random()) << 16;
    // The case of 32 bits stands apart because shifting a 32-bit one by 32 places is undefined.
    return bits == 32 ? value : value & ((1u << bits) - 1);
}

// Changes none, some or all of the fields.
void Change(entity_state_t& s, std::minstd_rand& random)
{
    // Drawn once for each call: with odds of 1 every field is given a new value, with 4 most
    // fields stay, and now and then nothing changes at all.
    const int odds = 1 + random() % 4; // of a field changing, one in that many
    const auto changes = [&] { return random() % odds == 0; };
    // One change in eight is a tiny step instead of a new value. A step of 1/512 is half of what
    // KV1 to KV4 need before they send a component, and half a degree is less than the 1.40625
    // degrees of a byte step.
    for (int axis = 0; axis < 3; axis++) {
        if (changes())
            s.origin[axis] = random() % 8 ? RandomCoordinate(random) : s.origin[axis] + 1.0f / 512;
        if (changes())
            s.angles[axis] = random() % 8 ? RandomAngle(random) : s.angles[axis] + 0.5f;
    }
    const auto byte = [&](uint8_t& field) {
        if (changes())
            field = static_cast<uint8_t>(random());
    };
    const auto word = [&](uint16_t& field) {
        if (changes())
            field = static_cast<uint16_t>(RandomValue(random, 16));
    };
    word(s.modelindex);
    word(s.frame);
    // Three draws in four clear the tag. A tagged entity has its origin sent in full, so with tags
    // nearly everywhere the form in eighths would seldom be tried. The same goes for the two marks
    // at the end of the function.
    if (changes())
        s.tagentity = random() % 4 ? 0 : static_cast<uint16_t>(RandomValue(random, 16));
    for (uint16_t& value : s.light)
        word(value);
    if (changes())
        s.effects = RandomValue(random, 32);
    for (uint8_t* field : {&s.colormap, &s.skin, &s.alpha, &s.scale, &s.glowsize, &s.glowcolor, &s.flags, &s.tagindex,
                           &s.lightstyle, &s.lightpflags})
        byte(*field);
    for (auto* colours : {&s.colormod, &s.glowmod}) {
        for (uint8_t& value : *colours)
            byte(value);
    }
    if (changes())
        s.exteriormodelforclient = random() % 4 == 0;
    if (changes())
        s.viewmodelforclient = random() % 4 == 0;
}

} // namespace round_trip

// Many random states, each field in its full range, through the server's writer and the client's reader: the client
// ends each frame with what the forms carry. The numbers include each end, the coordinates go past ±4096, the angles
// round a whole turn, and some frames change every field, some none. In the last rows the frames do not fit one
// packet, and the writer is given a few frames to catch up.
TEST_F(Entities, ClientReadsBackWhatEachFormCarries)
{
    using namespace round_trip;
    const struct {
        protocolversion_t protocol;
        int maxsize;
        int frames_to_catch_up;
    } rows[] = {
        {PROTOCOL_ZORVA, NET_MAXMESSAGE, 1},
        {PROTOCOL_MORVENAMOVIE, NET_MAXMESSAGE, 1},
        {PROTOCOL_ZORVAKV, NET_MAXMESSAGE, 1},
        {PROTOCOL_MORVENABJP, NET_MAXMESSAGE, 1},
        {PROTOCOL_MORVENABJP2, NET_MAXMESSAGE, 1},
        {PROTOCOL_MORVENABJP3, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV1, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV2, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV3, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV4, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV5, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV6, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV7, NET_MAXMESSAGE, 1},
        {PROTOCOL_KV4, 400, 12},
        {PROTOCOL_KV7, 400, 12},
    };
    constexpr int ROUNDS = 35, MAXCLIENTS = 4;
    constexpr int fixed_numbers[] = {1,   2,   MAXCLIENTS, MAXCLIENTS + 1, 255,
                                     256, 257, 1000,       MAX_EDICTS - 2, MAX_EDICTS - 1};
    // The highest number of the pool is 1 + 299 * 109 = 32592, still below MAX_EDICTS.
    constexpr int POOL = 300, SPREAD = 109;
    // Every number that can be in the world at some time. All of them are checked after each
    // round, so an entity that was removed and lingers on the client is found as well.
    std::set<int> candidates(std::begin(fixed_numbers), std::end(fixed_numbers));
    for (int i = 0; i < POOL; i++)
        candidates.insert(1 + i * SPREAD);
    for (const auto& row : rows) {
        SCOPED_TRACE(COM_Format("%s, %d bytes", Protocol_NameForEnum(row.protocol), row.maxsize));
        // Each protocol starts from the same seed and so goes through the same changes, which
        // makes the rows comparable.
        std::minstd_rand random(7);
        server_t server(row.protocol);
        client_t client(row.protocol);
        server.frame.maxsize = row.maxsize;
        // With four clients the fixed numbers 4 and 5 lie on either side of the limit for players,
        // where the choice of precision changes.
        server.frame.maxclients = MAXCLIENTS;
        server.frame.entity_slots = MAX_EDICTS;
        std::map<int, sent_t> sent;
        stat_values_t stats{};

        for (int round = 0; round < ROUNDS; round++) {
            std::vector<int> numbers(std::begin(fixed_numbers), std::end(fixed_numbers));
            // Spread over the whole range, and drawn often enough that many come and go.
            for (int i = 0; i < 20; i++)
                numbers.push_back(1 + static_cast<int>(random() % POOL) * SPREAD);
            for (const int number : numbers) {
                // One draw in six removes the entity, some leave it alone and the rest change it.
                // A number can come up twice in a round; only the state at the time of the write
                // counts.
                if (random() % 6 == 0) {
                    server.world.erase(number);
                } else if (random() % 6) {
                    entity_state_t& s = server.world.contains(number) ? server.world[number] : server.add(number);
                    Change(s, random);
                }
            }
            for (int stat = 0; stat < MAX_CL_STATS; stat++) {
                if (random() % 16 == 0)
                    stats[stat] = static_cast<int>(RandomValue(random, 32)) >> random() % 24;
            }
            Protocol_UpdateClientStats(server.stats, stats);

            // The world stands still during these frames and each one is acknowledged at once.
            // Rows with a large packet need one frame; those with 400 bytes get twelve to send
            // everything.
            for (int frame = 0; frame < row.frames_to_catch_up; frame++) {
                ASSERT_TRUE(client.parse(server.write()));
                server.acknowledge(client.newest_frame);
            }

            std::map<int, sent_t> now;
            // In KV1 to KV3 a removal is the number with its top bit set: 3 goes as 03 80. For
            // MAX_EDICTS - 1, which is 32767, that gives ff ff, the same two bytes that end the
            // frame.
            for (const auto& [number, state] : server.world) {
                // The removal of the last number would read as the end of a KV1 to KV3 frame.
                if (Protocol_IsKV(row.protocol, 1, 3) && number == MAX_EDICTS - 1)
                    continue;
                const auto before = sent.find(number);
                now[number] =
                    Received(row.protocol, state, before != sent.end() ? &before->second : nullptr, MAXCLIENTS);
            }
            // An entity that is gone from the world drops out here, so if it returns in a later
            // round it is worked out as new, from zero, and not from what it was before.
            sent = std::move(now);
            for (const int number : candidates) {
                // The client has not grown to this number and has nothing to compare. The loop
                // after this one makes sure that no entity which was sent is passed over this way.
                if (number >= client.entity_count())
                    continue;
                const auto found = sent.find(number);
                const entity_state_t& held = client.states[number];
                const entity_state_t& expected = found != sent.end() ? found->second.received : entitystate_defaults;
                if (Key(held) == Key(expected) || (!held.active && !expected.active))
                    continue;
                ASSERT_EQ(Fields(held), Fields(expected))
                    << "entity " << number << " after round " << round << " sent as "
                    << (found != sent.end() ? Fields(found->second.state) : "nothing");
            }
            for (const auto& [number, entry] : sent)
                ASSERT_LT(number, client.entity_count()) << "never arrived";
            if (Protocol_IsKV(row.protocol, 6, 7)) {
                ASSERT_EQ(client.stats, stats) << "after round " << round;
            }
        }
    }
}

TEST_F(Entities, FirstFrameHasTheBytesWorkedOutByHand)
{
    // 8 is 41000000 as a float and 22 is 41b00000.
    const entity_state_t state{.origin = {8, 0, 0}, .angles = {0, 90, 0}, .modelindex = 0x103, .flags = RENDER_STEP};
    // The parts are the opcode 39, the base frame as -1 for none, frame number 1, and the eye as
    // three floats: 8, 0 and 22, which is the origin of the viewing entity raised by 22.
    const std::string kv1_header = "39 ff ff ff ff 01 00 00 00 00 00 00 41 00 00 00 00 00 00 b0 41 ";
    // After the number, the bits and the flags come the origin as three floats, the angles in 16
    // bits each, with 90 degrees as 4000 hexadecimal, or 16384 of 65536 steps, and the model 0x103
    // as 03 01. The bytes 00 80 end the frame.
    const std::string kv5_update = "01 00 8f 39 01 00 00 00 41 00 00 00 00 00 00 00 00 00 00 00 40 00 00 03 01 00 80";
    // In the fast updates 8 units are 64 eighths, sent as 40 00, and 90 degrees are 64 of 256
    // steps, sent as 40. PROTOCOL_ZORVA has room for the low byte 03 of the model only, which
    // ExpectSameWorld() allows for.
    const struct {
        protocolversion_t protocol;
        std::string bytes;
    } cases[] = {
        {PROTOCOL_ZORVA, "b3 04 01 03 40 00 40"},
        {PROTOCOL_ZORVAKV, "b3 84 80 08 01 03 40 00 40 01"},
        {PROTOCOL_MORVENABJP, "b3 04 01 03 01 40 00 40"},
        {PROTOCOL_KV3, kv1_header + "01 00 d1 c0 02 01 00 00 00 41 40 03 01 ff ff"},
        {PROTOCOL_KV2, kv1_header + "01 00 d1 c0 02 08 00 40 03 01 01 ff ff"},
        {PROTOCOL_KV4, "39 ff ff ff ff 01 00 00 00 01 00 01 00 d1 c0 02 01 00 00 00 41 40 03 01 00 80 00 02"},
        {PROTOCOL_KV5, "39 01 00 00 00 " + kv5_update},
        {PROTOCOL_KV6, "33 00 64 03 04 2c 01 00 00 39 01 00 00 00 " + kv5_update},
        {PROTOCOL_KV7, "33 00 64 03 04 2c 01 00 00 39 01 00 00 00 07 00 00 00 " + kv5_update},
    };
    for (const auto& c : cases) {
        server_t server(c.protocol);
        server.add(1, state);
        server.frame.move_sequence = 7;
        // Statistic 0 is 100 and fits a byte, so it goes as 33 00 64. Statistic 4 is 300 and goes
        // as 03 04 2c 01 00 00. The zeros are not sent, and protocols before KV6 show none of this
        // in their bytes.
        Protocol_UpdateClientStats(server.stats, {100, 0, 0, 0, 300});
        EXPECT_EQ(server.write_hex(), c.bytes) << Protocol_NameForEnum(c.protocol);

        client_t client(c.protocol);
        // The client gets the bytes written by hand and not the server's output. An error made
        // alike in writer and reader therefore cannot cancel out.
        EXPECT_TRUE(client.parse(FromHex(c.bytes)));
        ExpectSameWorld(server, client);
        EXPECT_EQ(client.move_sequence, c.protocol == PROTOCOL_KV7 ? 7u : 0u);
    }
}

// The fields of an update in their order: render flags, the origin in whole units for a low-precision entity, alpha,
// scale, light style and light flags.
TEST_F(Entities, KV1ToKV4FieldsGoInTheirOrder)
{
    const entity_state_t state{.origin = {8, 0, 0},
                               .lightstyle = 3,
                               .lightpflags = 1,
                               .alpha = 128,
                               .scale = 32,
                               .flags = RENDER_LOWPRECISION};
    // The values after the bits read 10 for the flags, 08 00 for x in whole units, 80 for alpha
    // 128, 20 for scale 32, then 03 and 01 for the light fields.
    const std::string bytes = "39 ff ff ff ff 01 00 00 00 00 00 00 41 00 00 00 00 00 00 b0 41 "
                              "01 00 81 cc c0 10 10 08 00 80 20 03 01 ff ff";
    server_t server(PROTOCOL_KV3);
    server.add(1, state);
    EXPECT_EQ(server.write_hex(), bytes);
    client_t client(PROTOCOL_KV3);
    EXPECT_TRUE(client.parse(FromHex(bytes)));
    ExpectSameWorld(server, client);
}

// The frame of the entity above takes 36 bytes with its end code: a frame of 35 bytes at most leaves the entity out.
TEST_F(Entities, KV3FrameCarriesAnUpdateThatFitsExactly)
{
    const std::string header = "39 ff ff ff ff 01 00 00 00 00 00 00 41 00 00 00 00 00 00 b0 41 ";
    // The header takes 21 bytes, the update 13 and the end code 2. The writer must hold back the
    // room for the end code, or the update would still seem to fit at 35; the shorter frame keeps
    // its header and end and is a valid, empty one.
    const struct {
        int maxsize;
        std::string bytes;
    } cases[] = {{36, header + "01 00 d1 c0 02 01 00 00 00 41 40 03 01 ff ff"}, {35, header + "ff ff"}};
    for (const auto& c : cases) {
        server_t server(PROTOCOL_KV3);
        server.frame.maxsize = c.maxsize;
        server.add(1, {.origin = {8, 0, 0}, .angles = {0, 90, 0}, .modelindex = 0x103, .flags = RENDER_STEP});
        EXPECT_EQ(server.write_hex(), c.bytes) << c.maxsize;
    }
}

TEST_F(Entities, FastUpdateForms)
{
    // A number up to 255 takes one byte, as in 80 05, and 256 needs a second one, marked in the
    // bits. In the movie form alpha 51 is the float 51 / 255 = 0.2, sent as cd cc 4c 3e after
    // another float of 1.
    const struct {
        protocolversion_t protocol;
        int number;
        entity_state_t state;
        const char* bytes;
    } cases[] = {
        {PROTOCOL_ZORVA, 5, {}, "80 05"},
        {PROTOCOL_ZORVA, 256, {}, "81 40 00 01"},
        {PROTOCOL_ZORVA, 5, {.frame = 300}, "c0 05 2c"},
        {PROTOCOL_ZORVAKV, 5, {.colormod = {32, 0, 16}}, "81 80 40 05 e1"},
        // Effects low, alpha, scale, effects high, glow size, glow colour.
        {PROTOCOL_ZORVAKV,
         5,
         {.effects = 0x203, .alpha = 128, .scale = 32, .glowsize = 8, .glowcolor = 0x40},
         "81 a0 3e 05 03 80 20 02 08 40"},
        {PROTOCOL_MORVENAMOVIE, 5, {.alpha = 51}, "81 80 05 00 00 80 3f cd cc 4c 3e"},
        {PROTOCOL_MORVENAMOVIE, 5, {.effects = EF_FULLBRIGHT}, "81 a0 05 00 00 00 00 40 00 00 80 3f 00 00 80 3f"},
    };
    for (const auto& c : cases) {
        server_t server(c.protocol);
        server.add(c.number, c.state);
        EXPECT_EQ(server.write_hex(), c.bytes);
        client_t client(c.protocol);
        client.parse(FromHex(c.bytes));
        // Only alpha and effects are compared, because the narrow form cuts other fields on
        // purpose: frame 300 arrives as 44.
        EXPECT_EQ(client.current(c.number).alpha, c.state.alpha);
        EXPECT_EQ(client.current(c.number).effects, c.state.effects);
    }
}

// A crowd that does not fit: the viewer, in the last player slot, comes first, then the nearest; ties keep their
// numbers' order, and what is left out is the farthest.
// A tint of three bits of red, three of green and two of blue, each full at 32 and no brighter; a transparency of 0
// reads as opaque, as the form has no way to say invisible.
TEST_F(Entities, FastUpdateTintsAndMovieTransparenciesReadAsTheFormAllows)
{
    using tint_t = std::array<uint8_t, 3>;
    // The tint byte holds red in the top three bits, then green, then blue: e1 is 111 000 01, so
    // red 7, green 0 and blue 1. The last two members are what the client should show, which may
    // differ from the state that was sent.
    const struct {
        protocolversion_t protocol;
        entity_state_t state;
        const char* bytes;
        uint8_t alpha;
        tint_t tint;
    } cases[] = {
        {PROTOCOL_ZORVAKV, {.colormod = {32, 0, 16}}, "81 80 40 05 e1", 255, {32, 0, 10}},
        {PROTOCOL_ZORVAKV, {.colormod = {64, 255, 255}}, "81 80 40 05 ff", 255, {32, 32, 32}},
        {PROTOCOL_ZORVAKV, {.colormod = {0, 5, 0}}, "81 80 40 05 04", 255, {0, 4, 0}},
        {PROTOCOL_MORVENAMOVIE, {.alpha = 0}, "81 80 05 00 00 80 3f 00 00 00 00", 255, {32, 32, 32}},
        {PROTOCOL_MORVENAMOVIE, {.alpha = 255}, "80 05", 255, {32, 32, 32}},
    };
    for (const auto& c : cases) {
        server_t server(c.protocol);
        server.add(5, c.state);
        EXPECT_EQ(server.write_hex(), c.bytes);
        client_t client(c.protocol);
        client.parse(FromHex(c.bytes));
        EXPECT_EQ(client.current(5).alpha, c.alpha) << c.bytes;
        EXPECT_EQ(client.current(5).colormod, c.tint) << c.bytes;
    }
}

TEST_F(Entities, FullFastUpdateFramesCarryTheViewerAndTheNearest)
{
    // Each update here is two bytes long, so 2 bytes hold the viewer alone and 7 hold three
    // updates with one byte left over. Entities 5 and 20 are both 10 units away, and 5 goes first
    // as the lower number.
    const struct {
        int maxsize;
        const char* bytes;
    } cases[] = {
        {2, "80 08"},
        {7, "80 08 80 05 80 14"},
        {100, "80 08 80 05 80 14 80 07 80 15 80 03 80 01 80 02 80 06 80 04"},
    };
    for (const auto& c : cases) {
        server_t server(PROTOCOL_ZORVA);
        server.frame.maxclients = 8;
        server.frame.view_entity = 8;
        server.frame.maxsize = c.maxsize;
        const std::pair<int, float> places[] = {{1, 700}, {2, -700}, {3, 600}, {4, 900},  {5, 10},
                                                {6, 800}, {7, 300},  {8, 0},   {20, -10}, {21, 400}};
        for (const auto& [number, x] : places)
            server.add(number).netcenter = {x, 0, 0};
        EXPECT_EQ(server.write_hex(), c.bytes) << c.maxsize;
    }
}

TEST_F(Entities, FastUpdateClearsTheBaselinesHighByte)
{
    server_t server(PROTOCOL_ZORVAKV);
    // Model 5 and baseline 0x105 have the same low byte. A writer that looked at low bytes only
    // would send nothing, and the client would keep 0x105; frame and effects test the same with a
    // value of 0.
    baseline_of_all = {.effects = 0x100, .modelindex = 0x105, .frame = 0x200};
    server.add(3, {.modelindex = 5});
    client_t client(PROTOCOL_ZORVAKV);
    client.parse(server.write());
    ExpectSameWorld(server, client);
}

TEST_F(Entities, BadFastUpdatesEndTheFrame)
{
    // The second case is 00 80 in little-endian order, 32768, the first number past the end. The
    // third stops in the middle of a field.
    const std::pair<const char*, const char*> cases[] = {
        {"80 00", "invalid entity number (0)"},
        {"81 40 00 80", "entity number (32768) >= MAX_EDICTS (32768)"},
        {"82 05 01", "read error"},
    };
    for (const auto& c : cases) {
        client_t client(PROTOCOL_ZORVA);
        EXPECT_THAT(test::HostErrorOf([&] { client.parse(FromHex(c.first)); }), testing::HasSubstr(c.second));
    }
}

TEST_F(Entities, KV1SendsOnlyChangesToTheAcknowledgedFrameAndNeverCountsBack)
{
    server_t server(PROTOCOL_KV1);
    server.add(2, {.modelindex = 1});
    server.add(3, {.modelindex = 1});
    server.add(MAX_EDICTS - 1, {.modelindex = 1});
    for (int frame = 1; frame <= 70; frame++)
        server.write();
    // Only the last of the 70 frames is acknowledged, so the next frame must name 70, or 46
    // hexadecimal, as its base and 71, or 47, as itself.
    server.acknowledge(70);
    server.world[2].origin.x = 1.0f / 512;
    server.world.erase(3);
    server.world.erase(MAX_EDICTS - 1);
    // Entity 2 moved by 1/512, too little to send, so the removal of entity 3 as 03 80 is the only
    // change. The eye is all zeros because the viewing entity 1 is not in the world.
    EXPECT_EQ(server.write_hex(), "39 46 00 00 00 47 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 80 ff ff");
}

// A frame is coded against what the client holds, so an entity that moves by less than the 1/256 unit that a frame
// sends still arrives where it went.
TEST_F(Entities, KV1ToKV4SlowMoversArriveWhereTheyWent)
{
    // The entity travels 3 units in steps of 0.003. KV2 sends whole units, so half a unit of
    // rounding comes on top of the distance that may go unsent.
    const struct {
        protocolversion_t protocol;
        float precision;
    } cases[] = {
        {PROTOCOL_KV1, 1.0f / 256},
        {PROTOCOL_KV2, 0.5f + 1.0f / 256},
        {PROTOCOL_KV3, 1.0f / 256},
        {PROTOCOL_KV4, 1.0f / 256},
    };
    for (const auto& c : cases) {
        server_t server(c.protocol);
        client_t client(c.protocol);
        entity_state_t& mover = server.add(7, {.modelindex = 2});
        for (int frame = 0; frame < 1000; frame++) {
            mover.origin.x += 0.003f;
            ASSERT_TRUE(client.parse(server.write()));
            server.acknowledge(client.newest_frame);
        }
        EXPECT_NEAR(client.states.at(7).origin.x, mover.origin.x, c.precision) << Protocol_NameForEnum(c.protocol);
    }
}

// A frame may remove an entity and send it anew, from the defaults, as a slot taken by a new entity: the new one is
// shown, and stays shown while later frames copy it.
TEST_F(Entities, KV1EntityRemovedAndSentAgainInOneFrameIsShown)
{
    const std::string eye = " 00 00 00 00 00 00 00 00 00 00 00 00 ";
    // Each header names its base and itself: frame 1 from nothing, frame 2 from 1, frame 3 from 2.
    // The client must therefore keep each frame to build the next.
    const char* frames[] = {
        "39 ff ff ff ff 01 00 00 00",
        "39 01 00 00 00 02 00 00 00",
        "39 02 00 00 00 03 00 00 00",
    };
    // Frame 1 brings in entity 5 with model 7. Frame 2 removes it with 05 80 and sends it again
    // with model 8. Frame 3 has no changes and must copy the entity as shown, not as removed.
    const char* changes[] = {"05 00 40 07 ff ff", "05 80 05 00 40 08 ff ff", "ff ff"};
    client_t client(PROTOCOL_KV3);
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_TRUE(client.parse(FromHex(frames[frame] + eye + changes[frame])));
        EXPECT_TRUE(client.states.at(5).active) << "frame " << frame + 1;
        EXPECT_EQ(client.states.at(5).modelindex, frame ? 8 : 7) << "frame " << frame + 1;
    }
}

// All of 600 entities move every frame, and a frame has room for a fraction of them: the rest follow in later frames,
// each of them shown where it is now and then, as the first are.
TEST_F(Entities, KV1ToKV3ChangesThatDoNotFitFollowInLaterFrames)
{
    constexpr int MOVERS = 600, FRAMES = 300, RECENT = 60;
    for (const protocolversion_t protocol : {PROTOCOL_KV1, PROTOCOL_KV2, PROTOCOL_KV3}) {
        server_t server(protocol);
        client_t client(protocol);
        for (int number = 1; number <= MOVERS; number++)
            server.add(number, {.modelindex = 1});
        std::map<int, int> last_current; // by entity, the last frame after which the client had it as it was
        for (int frame = 1; frame <= FRAMES; frame++) {
            // The origin is made of whole numbers, which KV2 carries exactly too. It changes on
            // every frame, so equality on the client means that this very frame brought the
            // update.
            for (auto& [number, state] : server.world)
                state.origin = {static_cast<float>(frame), static_cast<float>(number), 0};
            ASSERT_TRUE(client.parse(server.write()));
            server.acknowledge(client.newest_frame);
            for (const auto& [number, state] : server.world) {
                if (number < client.entity_count() && client.states[number].origin == state.origin)
                    last_current[number] = frame;
            }
        }
        for (const int number : {1, 2, MOVERS / 2, MOVERS})
            EXPECT_GT(last_current[number], FRAMES - RECENT) << Protocol_NameForEnum(protocol) << ", entity " << number;
    }
}

TEST_F(Entities, KV4GoesOnWhereTheLastFrameEnded)
{
    server_t server(PROTOCOL_KV4);
    server.frame.maxsize = 24;
    for (const int number : {1, 2, 100})
        server.add(number, {.modelindex = 9});
    // The frame is 23 bytes of the 24 allowed, so a third update of four bytes has no room. The
    // last two bytes, 64 00, name entity 100 as the place to go on from; the second frame begins
    // there and ends with 00 02, which is 512, the number of slots.
    EXPECT_EQ(server.write_hex(), "39 ff ff ff ff 01 00 00 00 01 00 01 00 40 09 02 00 40 09 00 80 64 00");
    EXPECT_EQ(server.write_hex(), "39 ff ff ff ff 02 00 00 00 64 00 64 00 40 09 00 80 00 02");
}

// Entity 2: a low-precision origin goes in eighths of a unit unless the entity is a player's or tagged to another.
TEST_F(Entities, KV5ChoosesWidths)
{
    // Eighths turn 1 into 08 00 and -1 into f8 ff. With maxclients at 2 entity 2 is a player, and
    // the same state goes as full floats. Effects take one byte up to 0xFF, two up to 0xFFFF and
    // four beyond that.
    const struct {
        entity_state_t state;
        const char* bytes;
        int maxclients = 1;
    } cases[] = {
        {{.origin = {1, 0, -1}, .flags = RENDER_LOWPRECISION}, "83 01 10 08 00 00 00 f8 ff"},
        {{.origin = {1, 0, -1}, .flags = RENDER_LOWPRECISION}, "83 09 10 00 00 80 3f 00 00 00 00 00 00 80 bf", 2},
        {{.origin = {1, 0, -1}, .tagentity = 1, .flags = RENDER_LOWPRECISION},
         "83 89 01 10 00 00 80 3f 00 00 00 00 00 00 80 bf 01 00 00"},
        {{.origin = {4095.9375f, 0, 0}, .flags = RENDER_LOWPRECISION}, "83 09 10 00 ff 7f 45 00 00 00 00 00 00 00 00"},
        {{.angles = {0, 90, 0}, .flags = RENDER_LOWPRECISION}, "85 01 10 00 40 00"},
        {{.frame = 256}, "91 80 20 00 01"},
        {{.effects = 0xFF}, "41 ff"},
        {{.effects = 0x100}, "c1 80 08 00 01"},
        {{.effects = 0xFFFF}, "c1 80 08 ff ff"},
        {{.effects = 0x10000}, "c1 80 10 00 00 01 00"},
        {{.alpha = 128, .scale = 32, .glowsize = 8, .glowcolor = 0x40}, "81 86 04 80 20 08 40"},
        {{.glowmod = {1, 2, 3}}, "81 80 80 01 01 02 03"},
    };
    for (const auto& c : cases) {
        server_t server(PROTOCOL_KV5);
        server.frame.maxclients = c.maxclients;
        server.add(2, c.state);
        EXPECT_EQ(server.write_hex(), std::string("39 01 00 00 00 02 00 ") + c.bytes + " 00 80");
    }
}

TEST_F(Entities, KV5ResendsOnlyWhatNoLaterFrameCarried)
{
    server_t server(PROTOCOL_KV5);
    entity_state_t& state = server.add(2);
    server.write();
    // A call with nothing new gives an empty message and uses up no frame number: the two changes
    // below go in frames 2 and 3, and the last write is frame 4.
    EXPECT_EQ(server.write(), "");
    state.skin = 1, state.frame = 1;
    server.write();
    state.skin = 2;
    server.write();

    server.acknowledge(1);
    // A number far beyond anything sent must be ignored. If it were taken, the real
    // acknowledgements after it would look old.
    server.acknowledge(2'000'000'000);
    server.acknowledge(3);
    // Frame 2 was already given up when 3 was acknowledged, so its late acknowledgement changes
    // nothing. Frame 4 resends the field frame, which only 2 had carried, but not skin, which 3
    // carried with a newer value.
    server.acknowledge(2);
    EXPECT_THAT(server.lost, testing::ElementsAre(2));
    EXPECT_EQ(server.write_hex(), "39 04 00 00 00 02 00 10 01 00 80");
}

// The statistics of a lost frame go again, but not those that a later frame carried anew.
TEST_F(Entities, KV6ResendsOnlyTheStatisticsNoLaterFrameCarried)
{
    server_t server(PROTOCOL_KV6);
    server.add(1);
    Protocol_UpdateClientStats(server.stats, {100, 0, 0, 0, 300});
    server.write();
    Protocol_UpdateClientStats(server.stats, {90, 0, 0, 0, 300});
    server.write();
    // Writing a frame clears the marks of the statistics in it, so what is marked after the
    // acknowledgement can only come from the lost frame.
    ASSERT_TRUE(server.stats.unsent.none());

    server.acknowledge(2);
    EXPECT_THAT(server.lost, testing::ElementsAre(1));
    EXPECT_FALSE(server.stats.unsent[0]) << "carried again by frame 2";
    EXPECT_TRUE(server.stats.unsent[4]);
}

// A client that never acknowledges a frame fills the logs of what the frames carried again and again, as long as it
// stays: a line each time would fill the server's log too.
TEST_F(Entities, KV5TellsOnceOfAClientThatNeverAcknowledges)
{
    server_t server(PROTOCOL_KV5);
    entity_state_t& state = server.add(2);
    const std::string printed = test::Printed([&] {
        for (int i = 0; i < 10 * ENTITYFRAME5_MAXPACKETLOGS; i++) {
            // Alternates between 1 and 2 so that every write has a change to send and so another
            // packet to log.
            state.frame = i % 2 + 1;
            server.write();
        }
    });
    EXPECT_EQ(printed, "EntityFrame5_WriteFrame: packetlog overflow for a client, resetting\n");
}

TEST_F(Entities, KV5SendsTheViewerFirstAndSurvivesAttachmentLoops)
{
    server_t server(PROTOCOL_KV5);
    server.frame.view_entity = 9;
    // Exactly the size of one update: 5 bytes of header, 4 for entity 9 and 2 for the end.
    // Entities 2 and 3 are attached to each other and 4 to a number past MAX_EDICTS, and the
    // writer must come through both.
    server.frame.maxsize = 11;
    server.add(2, {.tagentity = 3});
    server.add(3, {.tagentity = 2});
    server.add(4, {.tagentity = 60000});
    server.add(9, {.skin = 1});
    EXPECT_EQ(server.write_hex(), "39 01 00 00 00 09 00 21 01 00 80");
}

// A server may attach each of thousands of entities to the next. Their chain is followed once a frame, not again from
// each of its entities, 256 links each: that took fourteen times as long as the frame of the same entities unattached,
// and told of a runaway loop once for each entity.
TEST_F(Entities, KV5FollowsAChainOfAttachmentsOnceAFrame)
{
    constexpr int length = 2000;
    server_t server(PROTOCOL_KV7);
    server.frame.view_entity = 1;
    // Links each entity to the next and leaves the last one free, so this is a long chain and not
    // a loop.
    for (int number = 2; number <= length; number++)
        server.add(number, {.modelindex = 1, .tagentity = static_cast<uint16_t>(number < length ? number + 1 : 0)});
    const scoped_value_t developer(::developer.integer, 1);
    const std::string printed = test::Printed([&] { server.write(); });
    // The chain has 1998 links and is cut after every 256, which makes 7 messages.
    EXPECT_EQ(test::CountOf(printed, "Runaway loop recursing tagentity links"), (length - 2) / 256) << "once a cut";
}

// More change every frame than a frame can carry: the view is sent every time, and the others take turns.
TEST_F(Entities, KV5EntitiesThatWaitTheLongestGoFirst)
{
    constexpr int MOVERS = 100, FRAMES = 300, RECENT = 60;
    server_t server(PROTOCOL_KV7);
    client_t client(PROTOCOL_KV7);
    server.frame.maxsize = 90; // room for five moves
    for (int number = 1; number <= MOVERS + 1; number++)
        server.add(number, {.origin = {static_cast<float>(number), 0, 0}, .modelindex = 1});

    std::map<int, int> last_current; // by entity, the last frame after which the client had it as it was
    for (int frame = 1; frame <= FRAMES; frame++) {
        for (auto& [number, state] : server.world)
            state.origin.z = static_cast<float>(frame);
        ASSERT_TRUE(client.parse(server.write()));
        // Acknowledging the loop counter works because every pass has changes to send, so each
        // write makes one frame and the numbers run from 1 in step with the loop.
        server.acknowledge(frame);
        for (const auto& [number, state] : server.world) {
            if (number < client.entity_count() && client.states[number].origin.z == state.origin.z)
                last_current[number] = frame;
        }
    }
    EXPECT_EQ(last_current[1], FRAMES) << "the view";
    for (int number = 2; number <= MOVERS + 1; number++)
        EXPECT_GT(last_current[number], FRAMES - RECENT) << number;
}

// More change every frame than a frame can carry, as above, among players and other movers near and far. A priority
// rises by one a frame, by two for a player or for what is within 1024 units: those are sent about twice as often as
// the rest, and whatever comes into view goes before the movers that wait their turns. None starves.
TEST_F(Entities, KV5SendsPlayersAndWhatIsNearMoreOftenAndNoneStarves)
{
    constexpr int PLAYERS = 4, NEAR = 20, FAR = 60, FRAMES = 600, RECENT = 120, NEWCOMER = 200, ARRIVAL = 300;
    server_t server(PROTOCOL_KV7);
    client_t client(PROTOCOL_KV7);
    server.frame.maxsize = 90; // room for five moves
    server.frame.maxclients = PLAYERS;
    // The near ones 900 units from the view.
    const vec3_t view = {100, 0, 0}, near = {1000, 0, 0}, far = {5000, 0, 0};
    for (int number = 1; number <= PLAYERS + NEAR + FAR; number++) {
        const bool is_near = number > PLAYERS && number <= PLAYERS + NEAR;
        // The players other than the viewer stand far away like the last group, so their higher
        // rate can only come from being players and not from being near.
        server.add(number, {.netcenter = number == 1 ? view : is_near ? near : far, .modelindex = 1});
    }

    std::map<int, int> updates, last_current;
    int arrived = 0;
    for (int frame = 1; frame <= FRAMES; frame++) {
        if (frame == ARRIVAL)
            server.add(NEWCOMER, {.netcenter = near, .modelindex = 2});
        for (auto& [number, state] : server.world)
            state.origin.z = static_cast<float>(frame);
        ASSERT_TRUE(client.parse(server.write()));
        server.acknowledge(frame);
        for (const auto& [number, state] : server.world) {
            // The height is the frame number and changes for all entities on each pass, so a match
            // means that the entity was updated in this frame. Counting matches counts updates.
            if (number < client.entity_count() && client.states[number].origin.z == state.origin.z) {
                updates[number]++;
                last_current[number] = frame;
            }
        }
        if (!arrived && NEWCOMER < client.entity_count() && client.states[NEWCOMER].active)
            arrived = frame;
    }

    const auto average = [&](int first, int last) {
        double sum = 0;
        for (int number = first; number <= last; number++)
            sum += updates[number];
        return sum / (last - first + 1);
    };
    // The viewer is kept out of the players' average, as it is sent on every frame and would raise
    // it. The bound of 1.6 leaves some play below the expected factor of two.
    const double players = average(2, PLAYERS), near_ones = average(PLAYERS + 1, PLAYERS + NEAR),
                 far_ones = average(PLAYERS + NEAR + 1, PLAYERS + NEAR + FAR);
    EXPECT_EQ(updates[1], FRAMES) << "the view";
    EXPECT_GT(players, 1.6 * far_ones);
    // Tested on its own because it is the number equal to maxclients, where a wrong comparison
    // would treat a player as an ordinary entity.
    EXPECT_GT(updates[PLAYERS], 1.6 * far_ones) << "the last player";
    EXPECT_GT(near_ones, 1.6 * far_ones);
    for (int number = 2; number <= PLAYERS + NEAR + FAR; number++)
        EXPECT_GT(last_current[number], FRAMES - RECENT) << number;
    // A turn of all the movers takes some 20 frames.
    EXPECT_LE(arrived - ARRIVAL, 12) << "the newcomer";
}

// The client's own checks fail on entity 0 and on any number out of range.
TEST_F(Entities, DamagedMessagesStayInBounds)
{
    std::minstd_rand random(3);
    for (const protocolversion_t protocol : all_protocols) {
        server_t server(protocol);
        client_t client(protocol);
        for (int round = 0; round < 300; round++) {
            ChangeAtRandom(server, random);
            server.frame.send_if_empty = true;
            // The extra byte guarantees that the message is not empty, since the line below takes
            // a remainder by its length.
            std::string message = server.write() + '\1';
            // Overwrites three positions with zero or a random byte, and may hit the same one
            // twice. Zeros are favoured, half of the draws, so entity number 0 comes up often.
            for (int flip = 0; flip < 3; flip++)
                message[random() % message.size()] = static_cast<char>(random() % 2 ? random() : 0);
            // The error text is dropped, as both an error and a normal end are allowed. The same
            // client goes on to the next round, so whatever state a damaged message left behind is
            // exercised too.
            test::HostErrorOf([&] { client.parse(message); });
        }
    }
}

} // namespace
