/*
 * Reads a te_ builtin's arguments into a temp_effect_t. The protocol's layout for the type lists
 * the parts in argument order, so VM_TempEffectFromArgs checks the count against it and then has
 * TakeArg store argument i as part i. Fields whose part the layout lacks keep their defaults.
 */
#include "server/shared/effects.h"

#include "server/shared/game_world.h"
#include "vm/builtins/builtin.h"

namespace {

void TakeArg(temp_effect_t& effect, temp_part_t part, int index)
{
    using enum temp_part_t;
    // clang-format off
    switch (part) {
    case entity: effect.entity = VM_ArgEdict(index).number; break;
    case origin: effect.origin = VM_ArgVector(index); break;
    case end: effect.end = VM_ArgVector(index); break;
    case velocity: case char_velocity: effect.velocity = VM_ArgVector(index); break;
    case speed: effect.speed = VM_ArgFloat(index); break;
    case byte_count: case short_count: effect.count = VM_ArgFloat(index); break;
    case palette_color: effect.palette_color = VM_ArgInt(index); break;
    case palette_length: effect.palette_length = VM_ArgInt(index); break;
    case falls: effect.falls = VM_ArgInt(index) != 0; break;
    case byte_color: case coord_color: effect.color = VM_ArgVector(index); break;
    case radius: effect.radius = VM_ArgFloat(index); break;
    case lifetime: effect.lifetime = VM_ArgFloat(index); break;
    case model_name: effect.model_name = VM_ArgString(index); break;
    }
    // clang-format on
}

} // namespace

temp_effect_t VM_TempEffectFromArgs(temp_entity_t type)
{
    // Dereferenced without a test, so callers must pass a type that has a layout.
    const temp_effect_layout_t& layout = *Protocol_TempEffectLayout(type);
    const int count = static_cast<int>(layout.parts.size());
    // The number must match exactly, since the loop below reads one argument for each part of the
    // layout.
    if (VM_ArgCount() != count)
        VM_WrongArgCount(COM_FormatTemp("VM_%s_te_%s", VM_World().prefix, layout.name).c_str(), count, count);

    temp_effect_t effect{type};
    for (int index = 0; index < count; index++)
        TakeArg(effect, layout.parts[index], index);
    return effect;
}
