/*
 * Writes and reads temporary effects from a single table. A row of LAYOUTS names the parts of an
 * effect in wire order; the writer and the reader both walk that row and hand each part to
 * WritePart or ReadPart. A new effect made of existing parts therefore needs only a row, while a
 * new part needs a case in both functions, with matching encodings.
 */
#include "net/protocol/temp_effect.h"

namespace {

using enum temp_part_t;

// Gives each list of parts a constant array of its own, which lives as long as the program, so
// that table rows can refer to it.
template <temp_part_t... Parts>
constexpr temp_part_t PARTS[] = {Parts...};

constexpr auto& POINT = PARTS<origin>;
constexpr auto& BEAM = PARTS<entity, origin, end>;
// Differs from JET only in its velocity, which goes as three signed bytes here and as a full
// vector there.
constexpr auto& SPRAY = PARTS<origin, char_velocity, byte_count>;
constexpr auto& JET = PARTS<origin, velocity, byte_count>;
constexpr auto& WEATHER = PARTS<origin, end, velocity, short_count, palette_color>;

// The order of parts within a row is the message format, so moving one breaks the exchange with
// programs that use the old order. The order of the rows does not matter, as they are searched by
// type.
constexpr temp_effect_layout_t LAYOUTS[] = {
    {TE_SPIKE, "spike", POINT},
    {TE_SUPERSPIKE, "superspike", POINT},
    {TE_GUNSHOT, "gunshot", POINT},
    {TE_EXPLOSION, "explosion", POINT},
    {TE_TAREXPLOSION, "tarexplosion", POINT},
    {TE_LIGHTNING1, "lightning1", BEAM},
    {TE_LIGHTNING2, "lightning2", BEAM},
    {TE_WIZSPIKE, "wizspike", POINT},
    {TE_KNIGHTSPIKE, "knightspike", POINT},
    {TE_LIGHTNING3, "lightning3", BEAM},
    {TE_LAVASPLASH, "lavasplash", POINT},
    {TE_TELEPORT, "teleport", POINT},
    {TE_EXPLOSION2, "explosion2", PARTS<origin, palette_color, palette_length>},
    {TE_BEAM, "beam", BEAM},
    {TE_EXPLOSION3, "explosion3", PARTS<origin, coord_color>},
    {TE_LIGHTNING4, "lightning4", PARTS<model_name, entity, origin, end>},
    {TE_BLOOD, "blood", SPRAY},
    {TE_SPARK, "spark", SPRAY},
    {TE_BLOODSHOWER, "bloodshower", PARTS<origin, end, speed, short_count>},
    {TE_EXPLOSIONRGB, "explosionrgb", PARTS<origin, byte_color>},
    {TE_PARTICLECUBE, "particlecube", PARTS<origin, end, velocity, short_count, palette_color, falls, speed>},
    {TE_PARTICLERAIN, "particlerain", WEATHER},
    {TE_PARTICLESNOW, "particlesnow", WEATHER},
    {TE_GUNSHOTQUAD, "gunshotquad", POINT},
    {TE_SPIKEQUAD, "spikequad", POINT},
    {TE_SUPERSPIKEQUAD, "superspikequad", POINT},
    {TE_EXPLOSIONQUAD, "explosionquad", POINT},
    {TE_SMALLFLASH, "smallflash", POINT},
    {TE_CUSTOMFLASH, "customflash", PARTS<origin, radius, lifetime, byte_color>},
    {TE_FLAMEJET, "flamejet", JET},
    {TE_PLASMABURN, "plasmaburn", POINT},
    {TE_TEI_G3, "tei_g3", PARTS<origin, end, velocity>},
    {TE_TEI_SMOKE, "tei_smoke", JET},
    {TE_TEI_BIGEXPLOSION, "tei_bigexplosion", POINT},
    {TE_TEI_PLASMAHIT, "tei_plasmahit", JET},
};

// A flash's radius and lifetime travel as a count of these, less one.
constexpr float RADIUS_UNIT = 8, LIFETIME_UNIT = 1.0f / 256;

// Holds each axis to the 256 values from lowest on: INT8_MIN gives -128..127 and 0 gives 0..255. A
// velocity of 300 thus goes as 127 and keeps its direction, where cutting it to its low byte would
// give 44.
void WriteClampedBytes(sz_buffer_t& out, const vec3_t& values, int lowest)
{
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteByte(out, Clamp(SaturateToInt(values[axis]), lowest, lowest + 255));
}

// Some parts share a member and differ only in encoding: velocity and char_velocity, byte_count
// and short_count, byte_color and coord_color. A row picks the one that its message uses.
void WritePart(sz_buffer_t& out, const temp_effect_t& effect, temp_part_t part, protocolversion_t protocol)
{
    switch (part) {
    case entity: return MSG_WriteShort(out, effect.entity);
    case origin: return MSG_WriteVector(out, effect.origin, protocol);
    case end: return MSG_WriteVector(out, effect.end, protocol);
    case velocity: return MSG_WriteVector(out, effect.velocity, protocol);
    case char_velocity: return WriteClampedBytes(out, effect.velocity, INT8_MIN);
    case speed: return MSG_WriteCoord(out, effect.speed, protocol);
    // A count of 300 goes as 255 and a negative one as 0, rather than wrapping round.
    case byte_count: return MSG_WriteByte(out, SaturateToInt<uint8_t>(effect.count));
    case short_count: return MSG_WriteShort(out, SaturateToInt<uint16_t>(effect.count));
    case palette_color: return MSG_WriteByte(out, effect.palette_color);
    case palette_length: return MSG_WriteByte(out, effect.palette_length);
    case falls: return MSG_WriteByte(out, effect.falls);
    // Colours run from 0 to 1 here, so 1.5 goes as 255 and arrives as 1.
    case byte_color: return WriteClampedBytes(out, effect.color * 255, 0);
    case coord_color: return MSG_WriteVector(out, effect.color, protocol);
    // A radius of 200 goes as 200 / 8 - 1 = 24, and is read as (24 + 1) * 8 = 200. The byte covers
    // 8 to 2048, and what lies outside goes as the nearer end.
    case radius: return MSG_WriteByte(out, SaturateToInt<uint8_t>(effect.radius / RADIUS_UNIT - 1));
    // Likewise 0.5 goes as 127 and is read as 128 / 256. The longest lifetime is 1, the shortest
    // 1/256.
    case lifetime: return MSG_WriteByte(out, SaturateToInt<uint8_t>(effect.lifetime / LIFETIME_UNIT - 1));
    case model_name: return MSG_WriteString(out, effect.model_name);
    }
}

// The inverse of WritePart, case by case. It has to consume exactly the bytes that were written,
// or all that follows in the message is misread.
void ReadPart(msg_reader_t& in, temp_effect_t& effect, temp_part_t part, protocolversion_t protocol)
{
    // These return float so that the sums and divisions below are not done in integers.
    const auto byte = [&] { return static_cast<float>(MSG_ReadByte(in)); };
    const auto signed_byte = [&] { return static_cast<float>(MSG_ReadChar(in)); };
    // clang-format off
    switch (part) {
    case entity: effect.entity = MSG_ReadUnsignedShort(in); break;
    case origin: effect.origin = MSG_ReadVector(in, protocol); break;
    case end: effect.end = MSG_ReadVector(in, protocol); break;
    case velocity: effect.velocity = MSG_ReadVector(in, protocol); break;
    // The braces fix the order of the three reads, as they do for byte_color.
    case char_velocity: effect.velocity = {signed_byte(), signed_byte(), signed_byte()}; break;
    case speed: effect.speed = MSG_ReadCoord(in, protocol); break;
    case byte_count: effect.count = byte(); break;
    case short_count: effect.count = static_cast<float>(MSG_ReadUnsignedShort(in)); break;
    case palette_color: effect.palette_color = MSG_ReadByte(in); break;
    case palette_length: effect.palette_length = MSG_ReadByte(in); break;
    case falls: effect.falls = MSG_ReadByte(in) != 0; break;
    // Brings 0..255 back to 0..1: a byte of 51 becomes 0.2.
    case byte_color: effect.color = vec3_t{byte(), byte(), byte()} / 255; break;
    case coord_color: effect.color = MSG_ReadVector(in, protocol); break;
    case radius: effect.radius = (byte() + 1) * RADIUS_UNIT; break;
    case lifetime: effect.lifetime = (byte() + 1) * LIFETIME_UNIT; break;
    case model_name: effect.model_name = MSG_ReadString(in); break;
    }
    // clang-format on
}

} // namespace

// Null for a number without a row. The numbers are those of temp_entity_t, so 12 finds explosion2
// and 13 beam, although ZW uses these two for blood effects. The result points into the constant
// table and stays valid.
const temp_effect_layout_t* Protocol_TempEffectLayout(int type)
{
    for (const temp_effect_layout_t& layout : LAYOUTS)
        if (layout.type == type)
            return &layout;
    return nullptr;
}

// The effect's type must have a row in LAYOUTS, because the layout is used without a check for
// null.
void Protocol_WriteTempEffect(sz_buffer_t& out, const temp_effect_t& effect, protocolversion_t protocol)
{
    MSG_WriteByte(out, svc_temp_entity);
    MSG_WriteByte(out, effect.type);
    for (const temp_part_t part : Protocol_TempEffectLayout(effect.type)->parts)
        WritePart(out, effect, part, protocol);
}

// The caller has already read the opcode and the type byte.
std::optional<temp_effect_t> Protocol_ReadTempEffect(msg_reader_t& in, int type, protocolversion_t protocol)
{
    const temp_effect_layout_t* layout = Protocol_TempEffectLayout(type);
    // Nothing has been consumed at this point, and the length of an unknown effect cannot be told,
    // so the caller has no way to step over it.
    if (!layout)
        return std::nullopt;
    // Members that no part of the row fills keep their initial values.
    temp_effect_t effect{layout->type};
    for (const temp_part_t part : layout->parts)
        ReadPart(in, effect, part, protocol);
    return effect;
}
