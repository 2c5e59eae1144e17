// Typed views of the server program's entities and globals. They need the server machine to be the current one.
#pragma once

#include "core/numeric.h"
#include "server/layout.h"
#include "vm/execute.h"
#include "vm/prog.h"

// What the engine keeps beside each entity. It starts afresh with each use of the entity's number. The area grid's
// links are in sv.world, the baselines in sv.baselines, and the culling boxes with the entity selection.
struct server_edict_private_t {
    bool has_moved = false;        // a physics pass has reached it
    bool resting_on_brush = false; // tossed, and come to rest on a SOLID_BSP entity
    bool water_check_wanted = false;
    vec3_t water_check_origin{};
    vec3_t origin_before_push{}, angles_before_push{};
};

// A handle, passed by value: `ent.origin() += step`. Entities never move, so it and its references outlast calls into
// the program. Fields that a program may lack are read with ent->get(prog->field.bouncefactor).
class sv_edict_t {
public:
    sv_edict_t() = default; // no entity; tests false
    sv_edict_t(prvm_edict_t& record) : record(&record) {}

    explicit operator bool() const { return record != nullptr; }
    bool operator==(const sv_edict_t&) const = default;
    prvm_edict_t& operator*() const { return *record; }
    prvm_edict_t* operator->() const { return record; }
    operator prvm_entity_t() const { return {record->number}; }

    int number() const { return record->number; }
    bool is_world() const { return record->number == 0; }
    bool is_free() const { return record->free; }
    server_edict_private_t& priv() const { return record->priv<server_edict_private_t>(); }

    // clang-format off
#define X(type, name, word) type& name() const { return (*record)[prvm_field_t<type>{word}]; }
    SV_FIXED_FIELDS(X)
#undef X
#define X(type, name) type& name() const { return (*record)[prog->field.name]; }
    SV_NAMED_FIELDS(X)
#undef X
    // clang-format on

    box_t box() const
    {
        return {mins(), maxs()};
    }
    box_t absolute_box() const
    {
        return {absolutemins(), absolutemaxs()};
    }
    vec3_t center() const
    {
        return origin() + box().center();
    }
    vec3_t eye() const
    {
        return origin() + eyeoffset();
    }

    // Whether any of the FL_ bits is set.
    bool has_flag(int bits) const
    {
        return SaturateToInt(entityflags()) & bits;
    }
    void set_flag(int bits, bool on = true) const
    {
        const int flags = SaturateToInt(entityflags());
        entityflags() = static_cast<float>(on ? flags | bits : flags & ~bits);
    }
    void clear_flag(int bits) const
    {
        set_flag(bits, false);
    }

private:
    prvm_edict_t* record = nullptr;
};

// A number that names no entity is an error of the program.
inline sv_edict_t SV_Edict(int number, source_position_t at = source_position_t::here())
{
    return PRVM_EDICT_NUM(number, at);
}

inline sv_edict_t SV_Edict(prvm_entity_t entity, source_position_t at = source_position_t::here())
{
    return PRVM_EDICT_NUM(entity, at);
}

// sv_globals.self() = ent;
struct sv_globals_t {
    // clang-format off
#define X(type, name, word) static type& name() { return prog->globals[prvm_global_t<type>{word}]; }
    SV_FIXED_GLOBALS(X)
#undef X
    // clang-format on

    static std::span<float, NUM_SPAWN_PARMS> spawnparms()
    {
        return std::span<float, NUM_SPAWN_PARMS>(&spawnparm1(), NUM_SPAWN_PARMS);
    }
};

inline constexpr sv_globals_t sv_globals;
