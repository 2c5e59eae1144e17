// The particle spawner: single particles that the client-side program describes in its particle_ globals, or in
// themes saved from them.
#include "client/client.h"
#include "presentation/particles/spawn.h"
#include "progs/client/builtins/builtins.h"
#include "server/shared/game_world.h"
#include "vm/builtins/builtin.h"

#include <span>

namespace {

// Keeps a table of particle looks for the running client program and spawns particles from them or
// straight from the program's particle_ globals. The init builtin must run first: it sizes the
// table, finds the globals by name and fills theme 0 with the defaults, and the other builtins do
// nothing but warn until that has succeeded. Saving reads the globals into a theme, and choosing a
// theme writes it back into them. A spawn takes a theme or the globals as they stand, checks its
// enum numbers, hands the result to the particle system and then sets the delay on the new
// particle.
constexpr int MIN_THEMES = 4, MAX_THEMES = 2048;
// Opacities are kept on a scale of 256.
constexpr float ALPHA_SCALE = 256;

// A snapshot of the particle_ globals in the form the engine takes: colours packed into one int,
// opacities multiplied by 256, enums kept as plain ints that SpawnOf checks only when a particle
// is made.
struct particle_theme_t {
    // Marks the slot as taken. A save without a number looks for the first slot where this is
    // false.
    bool in_use = false;
    int type = 0, blendmode = 0, orientation = 0;
    int color1 = 0, color2 = 0;
    int tex = 0;
    float size = 0, sizeincrease = 0, alpha = 0, alphafade = 0;
    float gravity = 0, bounce = 0, airfriction = 0, liquidfriction = 0;
    float originjitter = 0, velocityjitter = 0;
    bool qualityreduction = false;
    float lifetime = 0, stretch = 0;
    int staincolor1 = 0, staincolor2 = 0, staintex = 0;
    float stainalpha = 0, stainsize = 0;
    // Seconds to add to the client's time at the spawn; VM_CL_SpawnParticle leaves the particle
    // alone when this is 0.
    float delayspawn = 0, delaycollision = 0;
    float angle = 0, spin = 0;
};

// Every field but the stain's opacity and size, which keep their values.
void ResetTheme(particle_theme_t& theme)
{
    // The assignment below replaces the whole struct, and a field it does not name falls back to
    // its initializer, so these two are read out first. in_use is not named either and ends up
    // false; a caller that wants the slot taken must set it afterwards.
    const float stainalpha = theme.stainalpha, stainsize = theme.stainsize;
    theme = {.type = static_cast<int>(particle_type_t::still),
             .blendmode = static_cast<int>(particle_blend_t::add),
             .orientation = static_cast<int>(particle_orientation_t::billboard),
             .color1 = 0x808080,
             .color2 = 0xFFFFFF,
             .tex = PARTICLETEX_PLAIN,
             .size = 2,
             .alpha = 256,
             .alphafade = 512,
             .airfriction = 1,
             .liquidfriction = 4,
             .lifetime = 4,
             .stretch = 1,
             .staincolor1 = -1,
             .staincolor2 = -1,
             .staintex = -1,
             .stainalpha = stainalpha,
             .stainsize = stainsize};
}

// clang-format off
#define PARTICLE_GLOBALS(X) \
    X(float, type) X(float, blendmode) X(float, orientation) X(vec3_t, color1) X(vec3_t, color2) X(float, tex) \
    X(float, size) X(float, sizeincrease) X(float, alpha) X(float, alphafade) X(float, time) X(float, gravity) \
    X(float, bounce) X(float, airfriction) X(float, liquidfriction) X(float, originjitter) X(float, velocityjitter) \
    X(float, qualityreduction) X(float, stretch) X(vec3_t, staincolor1) X(vec3_t, staincolor2) X(float, stainalpha) \
    X(float, stainsize) X(float, staintex) X(float, delayspawn) X(float, delaycollision) X(float, angle) \
    X(float, spin)
// clang-format on

struct particle_globals_t {
// One handle for each entry of the list. The init builtin expands the same list to look the
// globals up, so a new entry is bound by itself, but ThemeFromGlobals and LoadTheme name their
// fields by hand and must be extended too.
#define X(type, name) prvm_global_t<type> name;
    PARTICLE_GLOBALS(X)
#undef X
};

// Starts afresh with each program, which must set it up before it can spawn. The themes are in a pool of their own
// within the program's, so that they go with the program.
struct particle_spawner_t {
    mem_pool_t* pool = nullptr;
    // True only after an init that found every global in the list; the handles and themes may be
    // used only then.
    bool verified = false;
    // Its length is fixed at init, between MIN_THEMES and MAX_THEMES. Slot 0 is the one that the
    // builtins fall back on.
    std::span<particle_theme_t> themes;
    particle_globals_t global;
};

particle_spawner_t& Spawner()
{
    return VM_ProgramState<particle_spawner_t>();
}

// 0xRRGGBB. A component outside 0..255 spills into its neighbours; the sum wraps round, so that no value of the
// program's can overflow it.
int PackColor(vec3_t color)
{
    // The cast to unsigned is what makes the wrapping well defined; signed sums could overflow.
    // For example, (255, 128, 0) gives 0xFF8000, and (0, 1, -1) gives 256 - 1 = 0x0000FF.
    const auto component = [](float value) { return static_cast<uint32_t>(SaturateToInt(value)); };
    return static_cast<int>(component(color.x) * 65536 + component(color.y) * 256 + component(color.z));
}

vec3_t UnpackColor(int color)
{
    // Masking after the shift keeps each component within 0..255 even for a negative colour: -1
    // unpacks to (255, 255, 255).
    return {static_cast<float>((color >> 16) & 0xFF), static_cast<float>((color >> 8) & 0xFF),
            static_cast<float>(color & 0xFF)};
}

// The result is already marked in use, so storing it in a slot also claims that slot. Only the low
// 16 bits of the type are kept: 65537 becomes 1. An opacity of 0.5 in the globals is stored as
// 128.
particle_theme_t ThemeFromGlobals(const particle_globals_t& global)
{
    const auto& g = prog->globals;
    const auto integer = [&](prvm_global_t<float> value) { return SaturateToInt(g[value]); };
    return {.in_use = true,
            .type = integer(global.type) & 0xFFFF,
            .blendmode = integer(global.blendmode),
            .orientation = integer(global.orientation),
            .color1 = PackColor(g[global.color1]),
            .color2 = PackColor(g[global.color2]),
            .tex = integer(global.tex),
            .size = g[global.size],
            .sizeincrease = g[global.sizeincrease],
            .alpha = g[global.alpha] * ALPHA_SCALE,
            .alphafade = g[global.alphafade] * ALPHA_SCALE,
            .gravity = g[global.gravity],
            .bounce = g[global.bounce],
            .airfriction = g[global.airfriction],
            .liquidfriction = g[global.liquidfriction],
            .originjitter = g[global.originjitter],
            .velocityjitter = g[global.velocityjitter],
            .qualityreduction = g[global.qualityreduction] != 0,
            .lifetime = g[global.time],
            .stretch = g[global.stretch],
            .staincolor1 = PackColor(g[global.staincolor1]),
            .staincolor2 = PackColor(g[global.staincolor2]),
            .staintex = integer(global.staintex),
            .stainalpha = g[global.stainalpha] * ALPHA_SCALE,
            .stainsize = g[global.stainsize],
            .delayspawn = g[global.delayspawn],
            .delaycollision = g[global.delaycollision],
            .angle = g[global.angle],
            .spin = g[global.spin]};
}

// The reverse of ThemeFromGlobals: it overwrites whatever the program had put in these globals.
// The scales must match on both sides.
void LoadTheme(const particle_theme_t& theme, const particle_globals_t& global)
{
    const auto& g = prog->globals;
    g[global.type] = static_cast<float>(theme.type);
    g[global.blendmode] = static_cast<float>(theme.blendmode);
    g[global.orientation] = static_cast<float>(theme.orientation);
    g[global.color1] = UnpackColor(theme.color1);
    g[global.color2] = UnpackColor(theme.color2);
    g[global.tex] = static_cast<float>(theme.tex);
    g[global.size] = theme.size;
    g[global.sizeincrease] = theme.sizeincrease;
    // The default theme's 256 and 512 reach the program as 1 and 2.
    g[global.alpha] = theme.alpha / ALPHA_SCALE;
    g[global.alphafade] = theme.alphafade / ALPHA_SCALE;
    g[global.time] = theme.lifetime;
    g[global.gravity] = theme.gravity;
    g[global.bounce] = theme.bounce;
    g[global.airfriction] = theme.airfriction;
    g[global.liquidfriction] = theme.liquidfriction;
    g[global.originjitter] = theme.originjitter;
    g[global.velocityjitter] = theme.velocityjitter;
    g[global.qualityreduction] = theme.qualityreduction;
    g[global.stretch] = theme.stretch;
    g[global.staincolor1] = UnpackColor(theme.staincolor1);
    g[global.staincolor2] = UnpackColor(theme.staincolor2);
    g[global.stainalpha] = theme.stainalpha / ALPHA_SCALE;
    g[global.stainsize] = theme.stainsize;
    g[global.staintex] = static_cast<float>(theme.staintex);
    g[global.delayspawn] = theme.delayspawn;
    g[global.delaycollision] = theme.delaycollision;
    g[global.angle] = theme.angle;
    g[global.spin] = theme.spin;
}

// Must be asked before the handles or the themes are touched: without a successful init the
// handles may point at no global, and the table may be empty.
bool IsVerified(const char* builtin)
{
    if (!Spawner().verified)
        VM_Warning("%s: particle spawner not initialized\n", builtin);
    return Spawner().verified;
}

// Accepts numbers from `first` up to the last slot: with 4 themes and a `first` of 1, that is 1 to
// 3. Callers pass 1 where theme 0 is off limits and 0 where it is allowed. Only the range is
// checked, not whether the slot is in use.
std::optional<int> ThemeNumber(int number, int first, const char* builtin)
{
    if (number < first || number >= static_cast<int>(Spawner().themes.size())) {
        VM_Warning("%s: bad theme number %i\n", builtin, number);
        return std::nullopt;
    }
    return number;
}

// Numbers from the program that name no type, blend or orientation make no particle.
std::optional<particle_spawn_t> SpawnOf(const particle_theme_t& theme, vec3_t origin, vec3_t velocity)
{
    // These tests come before the casts to the enums below. Type 0 is refused, while 0 is valid
    // for the blend and the orientation. The upper bounds are named enumerators, so a value added
    // after one of them is refused until its bound is moved.
    if (theme.type < 1 || theme.type > static_cast<int>(particle_type_t::entityparticle) || theme.blendmode < 0 ||
        theme.blendmode > static_cast<int>(particle_blend_t::invmod) || theme.orientation < 0 ||
        theme.orientation > static_cast<int>(particle_orientation_t::horizontal_beam))
        return std::nullopt;
    return particle_spawn_t{
        .type = static_cast<particle_type_t>(theme.type),
        .color = {theme.color1, theme.color2},
        .tex = theme.tex,
        .size = theme.size,
        .sizeincrease = theme.sizeincrease,
        .alpha = theme.alpha,
        .alphafade = theme.alphafade,
        .gravity = theme.gravity,
        .bounce = theme.bounce,
        .origin = origin,
        .velocity = velocity,
        .airfriction = theme.airfriction,
        .liquidfriction = theme.liquidfriction,
        .originjitter = theme.originjitter,
        .velocityjitter = theme.velocityjitter,
        .lifetime = theme.lifetime,
        .stretch = theme.stretch,
        .angle = theme.angle,
        .spin = theme.spin,
        .staincolor = {theme.staincolor1, theme.staincolor2},
        .staintex = theme.staintex,
        .stainalpha = theme.stainalpha,
        .stainsize = theme.stainsize,
        .blendmode = static_cast<particle_blend_t>(theme.blendmode),
        .orientation = static_cast<particle_orientation_t>(theme.orientation),
        .grouporigin = origin,
    };
}

// The theme of argument `theme_arg` if it is given, or else the globals. Null when there is nothing to spawn with.
std::optional<particle_theme_t> ThemeForSpawn(int theme_arg)
{
    if (!IsVerified("VM_CL_SpawnParticle"))
        return std::nullopt;
    // Arguments count from 0, so with a theme_arg of 2 a call with two arguments uses the globals
    // and one with three names a theme.
    if (VM_ArgCount() <= theme_arg)
        return ThemeFromGlobals(Spawner().global);
    // An explicit 0 is refused with a warning; it does not stand for the globals.
    const std::optional<int> number = ThemeNumber(VM_ArgInt(theme_arg), 1, "VM_CL_SpawnParticle");
    return number ? std::optional(Spawner().themes[*number]) : std::nullopt;
}

// Both spawning builtins take the origin and the velocity as their first two arguments, which is
// why they are read here. The result is null when the theme's numbers are refused or no particle
// was made, so callers must test it.
particle_t* Spawn(const particle_theme_t& theme)
{
    const std::optional<particle_spawn_t> spawn = SpawnOf(theme, VM_ArgVector(0), VM_ArgVector(1));
    return spawn ? CL_NewParticleIfEnabled(*spawn) : nullptr;
}

} // namespace

// May be called again: the old themes are discarded and the globals are looked up anew.
void VM_CL_InitParticleSpawner()
{
    VM_ExpectArgs(0, 1);
    particle_spawner_t& spawner = Spawner();
    // The old pool has to go before the state is cleared, since the clearing loses the only
    // pointer to it kept here.
    Mem_FreePool(spawner.pool);
    spawner = {};
    spawner.pool = Mem_AllocPool("VMPARTICLESPAWNER", 0, prog->pool);
    // A request for 0 themes gets 4, and one for 5000 gets 2048.
    spawner.themes = Mem_AllocArray<particle_theme_t>(spawner.pool, Clamp(VM_ArgInt(0), MIN_THEMES, MAX_THEMES));
    // Assumed true until a lookup fails. The binding goes on after a failure, so that each missing
    // global gets its own warning.
    spawner.verified = true;
    const auto bind = [&](auto& handle, const char* name) {
        handle.offset = PRVM_ED_FindGlobalOffset(name);
        if (!handle) {
            VM_Warning("VM_InitParticleSpawner: missing global '%s', spawner cannot work\n", name);
            spawner.verified = false;
        }
    };
// The field's name is also the end of the global's name: the entry `time` binds particle_time.
#define X(type, name) bind(spawner.global.name, "particle_" #name);
    PARTICLE_GLOBALS(X)
#undef X
    ResetTheme(spawner.themes[0]);
    // ResetTheme leaves the slot free; unless it is claimed here, the first save without a number
    // would overwrite the defaults.
    spawner.themes[0].in_use = true;
    VM_ReturnFloat(spawner.verified);
}

// Loads whatever theme 0 holds now, which is the defaults unless the program has saved its own
// theme over them.
void VM_CL_ResetParticle()
{
    VM_ExpectArgs(0);
    if (IsVerified("VM_CL_ResetParticle"))
        LoadTheme(Spawner().themes[0], Spawner().global);
}

void VM_CL_ParticleTheme()
{
    VM_ExpectArgs(1);
    if (!IsVerified("VM_CL_ParticleTheme"))
        return;
    particle_spawner_t& spawner = Spawner();
    const int number = VM_ArgInt(0);
    // A bad or unused number falls back to theme 0, so that the program does not go on with the
    // globals of its previous particle.
    if (!ThemeNumber(number, 0, "VM_CL_ParticleTheme"))
        return LoadTheme(spawner.themes[0], spawner.global);
    if (!spawner.themes[number].in_use) {
        VM_Warning("VM_CL_ParticleTheme: theme #%i not exists\n", number);
        return LoadTheme(spawner.themes[0], spawner.global);
    }
    LoadTheme(spawner.themes[number], spawner.global);
}

void VM_CL_ParticleThemeSave()
{
    VM_ExpectArgs(0, 1);
    if (!IsVerified("VM_CL_ParticleThemeSave"))
        return;
    particle_spawner_t& spawner = Spawner();
    // With a number, the slot is overwritten whether or not it was in use, theme 0 included.
    if (VM_ArgCount() == 1) {
        if (const std::optional<int> number = ThemeNumber(VM_ArgInt(0), 0, "VM_CL_ParticleThemeSave"))
            spawner.themes[*number] = ThemeFromGlobals(spawner.global);
        return;
    }
    // Slot 0 is in use from init on and cannot be freed, so the lowest number handed out here is
    // 1.
    for (size_t i = 0; i < spawner.themes.size(); i++) {
        if (!spawner.themes[i].in_use) {
            spawner.themes[i] = ThemeFromGlobals(spawner.global);
            return VM_ReturnFloat(i);
        }
    }
    VM_ReturnFloat(-1);
    // The advice to ask for more themes is given only while the table is below its largest size.
    VM_Warning(
        spawner.themes.size() == MAX_THEMES
            ? "VM_CL_ParticleThemeSave: no free theme slots\n"
            : "VM_CL_ParticleThemeSave: no free theme slots, try initparticlespawner() with highter max_themes\n");
}

void VM_CL_ParticleThemeFree()
{
    VM_ExpectArgs(1);
    if (!IsVerified("VM_CL_ParticleThemeFree"))
        return;
    particle_spawner_t& spawner = Spawner();
    // Starts at 1, because theme 0 must remain for the other builtins to fall back on.
    const std::optional<int> number = ThemeNumber(VM_ArgInt(0), 1, "VM_CL_ParticleThemeFree");
    if (!number)
        return;
    particle_theme_t& theme = spawner.themes[*number];
    if (!theme.in_use) {
        VM_Warning("VM_CL_ParticleThemeFree: theme #%i already freed\n", *number);
        return LoadTheme(spawner.themes[0], spawner.global);
    }
    // The slot goes back to the defaults and can then be taken by the next save without a number.
    ResetTheme(theme);
    theme.in_use = false;
}

void VM_CL_SpawnParticle()
{
    VM_ExpectArgs(2, 3);
    // Set ahead of the work, so that each early return below reports failure.
    VM_ReturnFloat(0);
    const std::optional<particle_theme_t> theme = ThemeForSpawn(2);
    particle_t* particle = theme ? Spawn(*theme) : nullptr;
    if (!particle)
        return;
    // The delay becomes a point in the client's time: 0.5 at time 10 gives 10.5.
    if (theme->delayspawn != 0)
        particle->delayspawn = cl.time + theme->delayspawn;
    VM_ReturnFloat(1);
}

void VM_CL_SpawnParticle2()
{
    VM_ExpectArgs(4, 5);
    const std::optional<particle_theme_t> theme = ThemeForSpawn(4);
    // The delay comes from the call's third argument and takes the place of the theme's own, even
    // when it is 0.
    if (particle_t* particle = theme ? Spawn(*theme) : nullptr)
        particle->delayspawn = cl.time + VM_ArgFloat(2);
    VM_ReturnFloat(0);
}
