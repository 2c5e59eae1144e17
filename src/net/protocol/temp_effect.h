// Temporary effects: impacts, explosions, beams and the like. One layout for each type says what svc_temp_entity
// carries, and in the same order what the type's builtin takes.
#pragma once

#include "core/message.h"
#include "net/protocol/opcodes.h"

#include <optional>

// What a type does not have stays zero.
struct temp_effect_t {
    temp_entity_t type;
    int entity = 0;  // a beam's owner
    vec3_t origin{}; // also a beam's start, and the lower corner of a box
    vec3_t end{};    // ... and its upper corner
    vec3_t velocity{};
    float speed = 0; // at random, in any direction
    float count = 0;
    int palette_color = 0, palette_length = 0;
    bool falls = false;
    vec3_t color{}; // 0..1 on the wire
    float radius = 0, lifetime = 0;
    zstring_t model_name{}; // lasts as long as the message
};

// A member of temp_effect_t, in one wire form.
enum class temp_part_t : uint8_t {
    entity,
    origin,
    end,
    velocity,
    char_velocity,
    speed,
    byte_count,
    short_count,
    palette_color,
    palette_length,
    falls,
    byte_color,
    coord_color,
    radius,
    lifetime,
    model_name,
};

struct temp_effect_layout_t {
    temp_entity_t type;
    const char* name; // "spike"
    std::span<const temp_part_t> parts;
};

// Null for an unknown type.
const temp_effect_layout_t* Protocol_TempEffectLayout(int type);

// With its opcode.
void Protocol_WriteTempEffect(sz_buffer_t& out, const temp_effect_t& effect, protocolversion_t protocol);

// What follows the type byte; nothing for an unknown type. ZW differs in TE_GUNSHOT and in the types after TE_TELEPORT.
std::optional<temp_effect_t> Protocol_ReadTempEffect(msg_reader_t& in, int type, protocolversion_t protocol);
