/*
 * Checks how the client reads temporary entity messages and what it does in answer. Calls to
 * particles, sound, lights, sprites, model loading and collision land in Noted functions, which
 * add one line of text to the list that `asked` points to, or go on to the real function while it
 * is null. The fixture fills the client state with known pointers and numbers. Its Done parses one
 * message with noting on and returns the calls in order, then the beams held; Parse leaves `asked`
 * alone, so a test can also look at real beams and light flashes. Because results are compared as
 * text, the order of calls and the way numbers print are part of what is tested.
 */
#include "client/parse/temp_entities.h"

#include "audio/sfx.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/cvars.h"
#include "client/world/effects.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/scope.h"
#include "fs/images/palette.h"
#include "lighting/rtlight.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/temp_effect.h"
#include "presentation/particles/effects.h"
#include "support/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// While it is set, what the client asks of particles, sound, lights, models and collision is noted here in place of
// being done. The build links these in front of the real functions (with the linker's --wrap).
std::vector<std::string>* asked = nullptr;

// The stream's default form drops trailing zeros, so {1.5, -2.25, 8} becomes "1.5 -2.25 8". The
// expected lines spelled by hand below rely on that.
std::string Text(const vec3_t& v)
{
    std::ostringstream out;
    out << v.x << ' ' << v.y << ' ' << v.z;
    return out.str();
}

// A box reads as its lower corner, two dots and its upper corner; a box of no size shows the same
// point twice.
std::string Text(const box_t& box)
{
    return Text(box.mins) + ".." + Text(box.maxs);
}

// Collision moves every point up by the radius it is given, so that what follows shows which point it used.
constexpr float NUDGE_LIFT = 1;

} // namespace

// The linker sends the client's calls to the Noted functions, and gives them the real ones by these names.
void RealParticleEffect(const effect_request_t&) asm("__real__Z17CL_ParticleEffectRK16effect_request_t");
// The label has to be the mangled name of the real function behind the __wrap_ prefix, hence the
// double underscore before Z. A change to the real function's name or parameter types changes that
// name, and both labels of the pair must follow, or calls no longer land here.
void NotedParticleEffect(const effect_request_t&) asm("__wrap__Z17CL_ParticleEffectRK16effect_request_t");
void RealExplosion(const vec3_t&) asm("__real__Z20CL_ParticleExplosionRK12basic_vec3_tIfE");
void NotedExplosion(const vec3_t&) asm("__wrap__Z20CL_ParticleExplosionRK12basic_vec3_tIfE");
void RealExplosion2(const vec3_t&, int, int) asm("__real__Z21CL_ParticleExplosion2RK12basic_vec3_tIfEii");
void NotedExplosion2(const vec3_t&, int, int) asm("__wrap__Z21CL_ParticleExplosion2RK12basic_vec3_tIfEii");
void RealCube(const box_t&, const vec3_t&, int, int, float,
              float) asm("__real__Z15CL_ParticleCubeRK5box_tRK12basic_vec3_tIfEiiff");
void NotedCube(const box_t&, const vec3_t&, int, int, float,
               float) asm("__wrap__Z15CL_ParticleCubeRK5box_tRK12basic_vec3_tIfEiiff");
void RealRain(const box_t&, const vec3_t&, int, int,
              precipitation_t) asm("__real__Z15CL_ParticleRainRK5box_tRK12basic_vec3_tIfEii15precipitation_t");
void NotedRain(const box_t&, const vec3_t&, int, int,
               precipitation_t) asm("__wrap__Z15CL_ParticleRainRK5box_tRK12basic_vec3_tIfEii15precipitation_t");
sound_handle_t RealSound(int, int, sfx_t*, const vec3_t&, float, float,
                         float) asm("__real__Z22S_StartSoundAtPositioniiP5sfx_tRK12basic_vec3_tIfEfff");
sound_handle_t NotedSound(int, int, sfx_t*, const vec3_t&, float, float,
                          float) asm("__wrap__Z22S_StartSoundAtPositioniiP5sfx_tRK12basic_vec3_tIfEfff");
vec3_t RealNudge(vec3_t, float) asm("__real__Z23CL_FindNonSolidLocation12basic_vec3_tIfEf");
vec3_t NotedNudge(vec3_t, float) asm("__wrap__Z23CL_FindNonSolidLocation12basic_vec3_tIfEf");
void RealLight(const matrix4x4_t&, float, float, float,
               const light_properties_t&) asm("__real__Z16CL_AddLightFlashRK11matrix4x4_tfffRK18light_properties_t");
void NotedLight(const matrix4x4_t&, float, float, float,
                const light_properties_t&) asm("__wrap__Z16CL_AddLightFlashRK11matrix4x4_tfffRK18light_properties_t");
void RealSprite(const vec3_t&, int, int, int, float) asm("__real__Z9CL_EffectRK12basic_vec3_tIfEiiif");
void NotedSprite(const vec3_t&, int, int, int, float) asm("__wrap__Z9CL_EffectRK12basic_vec3_tIfEiiif");
model_t* RealLoad(zstring_t, bool, bool, zstring_t) asm("__real__Z19Mod_LoadModelByName9zstring_tbbS_");
model_t* NotedLoad(zstring_t, bool, bool, zstring_t) asm("__wrap__Z19Mod_LoadModelByName9zstring_tbbS_");

// Origin and velocity are both boxes, so a line reads "effect 3 x1 in a..b v c..d". The number and
// count come first because they tell most cases apart.
void NotedParticleEffect(const effect_request_t& request)
{
    if (!asked)
        return RealParticleEffect(request);
    std::ostringstream out;
    out << "effect " << request.number << " x" << request.count << " in " << Text(request.origin) << " v "
        << Text(request.velocity);
    // Fields that the expected lines don't spell out are tested here against their usual values.
    // An unusual one adds a suffix, and the exact comparison then fails instead of the difference
    // going unseen.
    if (request.entity || request.palette_color || !request.lights || !request.particles)
        out << " with more";
    asked->push_back(out.str());
}

void NotedExplosion(const vec3_t& origin)
{
    if (!asked)
        return RealExplosion(origin);
    asked->push_back("explosion at " + Text(origin));
}

void NotedExplosion2(const vec3_t& origin, int first, int count)
{
    if (!asked)
        return RealExplosion2(origin, first, count);
    // The run is written as first entry and length, so 250+6 means entries 250 to 255.
    asked->push_back("explosion at " + Text(origin) + " in colours " + std::to_string(first) + "+" +
                     std::to_string(count));
}

void NotedCube(const box_t& box, const vec3_t& velocity, int count, int color, float gravity, float jitter)
{
    if (!asked)
        return RealCube(box, velocity, count, color, gravity, jitter);
    std::ostringstream out;
    // All six arguments are printed, so this line needs no suffix for unusual values.
    out << "cube " << Text(box) << " v " << Text(velocity) << " x" << count << " colour " << color << " gravity "
        << gravity << " jitter " << jitter;
    asked->push_back(out.str());
}

void NotedRain(const box_t& box, const vec3_t& velocity, int count, int color, precipitation_t kind)
{
    if (!asked)
        return RealRain(box, velocity, count, color, kind);
    std::ostringstream out;
    // Rain and snow come through one function and differ only in the kind, which becomes the first
    // word of the line.
    out << (kind == precipitation_t::snow ? "snow " : "rain ") << Text(box) << " v " << Text(velocity) << " x" << count
        << " colour " << color;
    asked->push_back(out.str());
}

sound_handle_t NotedSound(int entity, int channel, sfx_t* sfx, const vec3_t& origin, float volume, float attenuation,
                          float start)
{
    if (!asked)
        return RealSound(entity, channel, sfx, origin, volume, attenuation, start);
    // Sounds are told apart by address, against the pointers the fixture put in the client state.
    // Whatever is not one of these three reads as a ricochet, so the tink and the three ric sounds
    // give the same line and a test does not depend on which was picked.
    const char* name = sfx == cl.sfx_r_exp3      ? "explosion"
                       : sfx == cl.sfx_wizhit    ? "wizard"
                       : sfx == cl.sfx_knighthit ? "knight"
                                                 : "ricochet";
    std::string noted = std::string("sound ") + name + " at " + Text(origin);
    // The usual call has no entity (-1), channel 0, full volume, attenuation 1 and starts at 0;
    // other values show as a suffix.
    if (entity != -1 || channel != 0 || volume != 1 || attenuation != 1 || start != 0)
        noted += " with more";
    asked->push_back(noted);
    // Nothing was started, so the caller gets an empty handle.
    return {};
}

vec3_t NotedNudge(vec3_t origin, float radius)
{
    if (!asked)
        return RealNudge(origin, radius);
    std::ostringstream out;
    out << "nudge " << radius << " at " << Text(origin);
    asked->push_back(out.str());
    // For P, whose height is 8, a radius of 4 gives 12, 5 gives 13 and 10 gives 18. A later line
    // that still shows 8 comes from code that used the point before the nudge.
    return origin + vec3_t{0, 0, radius * NUDGE_LIFT};
}

void NotedLight(const matrix4x4_t& matrix, float radius, float decay, float lifetime, const light_properties_t& light)
{
    if (!asked)
        return RealLight(matrix, radius, decay, lifetime, light);
    std::ostringstream out;
    // Only the position is taken from the matrix; its rotation and scale are not noted.
    out << "light at " << Text(Matrix4x4_OriginFromMatrix(matrix)) << " radius " << radius << " decay " << decay
        << " for " << lifetime << " colour " << Text(light.color) << " ambient " << light.ambientscale;
    // Supplies the default flags to compare with; the other properties are held against values
    // written out here, so a changed default for one of those would show up as a suffix.
    const light_properties_t usual;
    if (light.corona != 1 || light.style != -1 || !light.cubemapname.empty() || !light.shadow ||
        light.coronasizescale != 0.25f || light.diffusescale != 1 || light.specularscale != 1 ||
        light.flags != usual.flags)
        out << " with more";
    asked->push_back(out.str());
}

void NotedSprite(const vec3_t& origin, int model, int start, int frames, float rate)
{
    if (!asked)
        return RealSprite(origin, model, start, frames, rate);
    std::ostringstream out;
    out << "sprite at " << Text(origin) << " model " << model << " frames " << start << "+" << frames << " at " << rate;
    asked->push_back(out.str());
}

// Stands in for the model list: it makes a record for a new name and hands back the same one when
// the name comes again. Each call is noted, even for a known name, so that tests can count how
// often the client asks.
model_t* NotedLoad(zstring_t name, bool crash, bool check_disk, zstring_t parent)
{
    if (!asked)
        return RealLoad(name, crash, check_disk, parent);
    // One record a name, as the model list keeps them.
    static std::map<std::string, model_t> loaded;
    // A map's entries keep their address as it grows, so the pointers that beams hold stay good,
    // and two beams with one name can be compared by pointer.
    model_t& model = loaded[std::string(name)];
    model.name = name;
    // The plain line stands for a load with crash set, no disk check and no parent name; other
    // arguments add the suffix.
    asked->push_back("load " + std::string(name) + (crash && !check_disk && parent.empty() ? "" : " with more"));
    return &model;
}

namespace {

// Gives each test a cleared client with known models, sounds and settings. A test that needs
// another protocol sets it itself, since both the parser and the writing helpers go by
// cl_static.protocol.
class TempEntities : public testing::Test {
protected:
    TempEntities()
    {
        test::StartCore();
        CL_Effects_Clear();
        host_framecount++; // a frame of its own, with the whole budget of effects
        // Has to come before the assignments below, as it resets the whole client state, these
        // pointers included.
        cl = {};
        cl_static.protocol = PROTOCOL_KV7;
        cl.model_bolt = &bolt;
        cl.model_bolt2 = &bolt2;
        cl.model_bolt3 = &bolt3;
        cl.model_beam = &beam;
        // Each sound gets an address of its own; NotedSound names the first three and calls the
        // remaining four ricochets.
        cl.sfx_r_exp3 = &sounds[0];
        cl.sfx_wizhit = &sounds[1];
        cl.sfx_knighthit = &sounds[2];
        cl.sfx_tink1 = &sounds[3];
        cl.sfx_ric1 = &sounds[4];
        cl.sfx_ric2 = &sounds[5];
        cl.sfx_ric3 = &sounds[6];
        // An arbitrary number that should come back as "model 12" in the sprite line of a ZW
        // explosion.
        cl.zw_model_s_explod = 12;
        // Chosen so that the light's colour comes out in short decimals: each part is doubled and
        // divided by 255, so 51 gives 0.4, 102 gives 0.8 and 255 gives 2.
        palette_rgb[200] = {51, 102, 255};
        // Sets both bits, 1 for TE_GUNSHOT and 2 for TE_GUNSHOTQUAD, so that both ricochets are
        // heard unless a test says otherwise.
        Cvar_SetValueQuick(cl_sound_ric_gunshot, 3);
    }
    ~TempEntities() override
    {
        // The list belongs to the test, so a test that ended with noting still on would leave a
        // pointer to a vector that is gone.
        asked = nullptr;
        Cvar_SetValueQuick(cl_sound_ric_gunshot, 0);
    }

    // What the client does with the message, as the first of a level: the calls it makes, then the beams it holds.
    std::vector<std::string> Done(std::span<const uint8_t> message)
    {
        // Clearing the beams and the count of named models makes each case stand alone; otherwise
        // beams of earlier cases would be listed again, and names used earlier would count toward
        // the limit.
        CL_Effects_Clear();
        cl.named_beam_model_count = 0;
        std::vector<std::string> done;
        asked = &done;
        // The message starts at the type byte, without the opcode that comes before it on the
        // wire.
        msg_reader_t in = MSG_BeginReading(message);
        CL_ParseTempEntity(in);
        asked = nullptr;
        // Together these show that the parser took exactly the bytes sent: leftover bytes mean it
        // read too few, a bad read means it wanted more.
        EXPECT_TRUE(in.at_end() && !in.badread);
        for (const beam_t& b : CL_Beams()) {
            // Models are known by address. "loaded" is one that came from NotedLoad, and "none" is
            // a beam without a model.
            const char* model = b.model == &bolt    ? "bolt"
                                : b.model == &bolt2 ? "bolt2"
                                : b.model == &bolt3 ? "bolt3"
                                : b.model == &beam  ? "beam"
                                : b.model           ? "loaded"
                                                    : "none";
            // Beams are added after the calls whatever the order of events, since they are read
            // from the client's list once parsing is over.
            done.push_back("beam " + std::to_string(b.entity) + " " + model + (b.lightning ? " lightning " : " ") +
                           Text(b.start) + ".." + Text(b.end));
        }
        return done;
    }

    // Parses what `write` puts after the type byte.
    template <typename Write>
    void Parse(int type, Write write)
    {
        // The buffer must hold the type byte and all that `write` adds.
        fixed_buffer_t<256> message;
        MSG_WriteByte(message, type);
        write(message);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        CL_ParseTempEntity(in);
        EXPECT_TRUE(in.at_end());
    }

    // Writes the form of the beams that carry no model name: entity, start, end. TE_LIGHTNING4
    // puts a name first and needs its own writer.
    void ParseBeam(int type, int entity, const vec3_t& start, const vec3_t& end)
    {
        Parse(type, [&](sz_buffer_t& out) {
            MSG_WriteShort(out, entity);
            MSG_WriteVector(out, start, cl_static.protocol);
            MSG_WriteVector(out, end, cl_static.protocol);
        });
    }

    // Never loaded or drawn; the tests need only their distinct addresses.
    model_t bolt, bolt2, bolt3, beam;
    std::array<sfx_t, 7> sounds;
};

// Places in every coordinate form; after a nudge of r the point is r higher.
constexpr vec3_t P{1.5f, -2.25f, 8}, Q{-16, 32.125f, 0.5f}, V{-3, 0.25f, 100};
// All parts of P, Q and V are multiples of 1/8, so a form with that step carries them without
// rounding. The raised points are spelled out by hand and go with NUDGE_LIFT being 1. These
// strings are built at start-up from top to bottom, so they must stay above the tables that use
// them.
const std::string p = Text(P), q = Text(Q), v = Text(V), p4 = "1.5 -2.25 12", p5 = "1.5 -2.25 13", p10 = "1.5 -2.25 18";
// The tail of an effect line for a single point with no velocity, for P itself and for P after a
// nudge of 4 or 10.
const std::string at_p = " in " + p + ".." + p + " v 0 0 0..0 0 0", at_p4 = " in " + p4 + ".." + p4 + " v 0 0 0..0 0 0",
                  at_p10 = " in " + p10 + ".." + p10 + " v 0 0 0..0 0 0";

struct done_case_t {
    int type;
    // The ZW test also reads the first line: one that starts with "beam" means the message carries
    // an entity and an end point.
    std::vector<std::string> done;
};

// The types of ZW that share the engine's numbers and forms do what the engine's do.
const done_case_t shared_cases[] = {
    {TE_SPIKE, {"nudge 4 at " + p, "effect 3 x1" + at_p4, "sound ricochet at " + p4}},
    {TE_SUPERSPIKE, {"nudge 4 at " + p, "effect 5 x1" + at_p4, "sound ricochet at " + p4}},
    {TE_TAREXPLOSION, {"nudge 10 at " + p, "effect 11 x1" + at_p10, "sound explosion at " + p10}},
    {TE_LIGHTNING1, {"beam 5 bolt lightning " + p + ".." + q}},
    {TE_LIGHTNING2, {"beam 5 bolt2 lightning " + p + ".." + q}},
    {TE_WIZSPIKE, {"nudge 4 at " + p, "effect 7 x1" + at_p4, "sound wizard at " + p4}},
    {TE_KNIGHTSPIKE, {"nudge 4 at " + p, "effect 8 x1" + at_p4, "sound knight at " + p4}},
    {TE_LIGHTNING3, {"beam 5 bolt3 " + p + ".." + q}},
    {TE_LAVASPLASH, {"effect 13 x1" + at_p}},
    {TE_TELEPORT, {"effect 12 x1" + at_p}},
};

// Sends each case through the protocol's own writer and back through the client's parser, under
// two protocols, so the two sides are checked against each other as well as against the expected
// calls.
TEST_F(TempEntities, EachEngineTypeReadsItsFieldsAndMakesItsEffects)
{
    const std::string box = " in " + p + ".." + q, burst = " v " + v + ".." + v;
    // The part that explosion lights share. A radius of 350 losing 700 a second reaches zero just
    // as the 0.5 seconds end.
    const std::string flash = " radius 350 decay 700 for 0.5 colour ";
    // Lights take twice the colour sent, so {0.5, 0.25, 1} shows as "1 0.5 2". Counts and
    // velocities sit at the edges of their forms, such as -128 and 127 or 65535, to catch a wrong
    // sign or width. A blood shower's speed of 40 becomes a velocity box from -40 to 40 on each
    // axis, and a custom flash of radius 16 over 0.5 seconds decays by 32 a second.
    const struct {
        // Fields a case leaves out keep their defaults, as with the second TE_LIGHTNING4: it has
        // no model name, so nothing is loaded and the beam has no model.
        temp_effect_t sent;
        std::vector<std::string> done;
    } cases[] = {
        {{.type = TE_GUNSHOT, .origin = P}, {"nudge 4 at " + p, "effect 1 x1" + at_p4, "sound ricochet at " + p4}},
        {{.type = TE_EXPLOSION, .origin = P},
         {"nudge 10 at " + p, "effect 9 x1" + at_p10, "sound explosion at " + p10}},
        {{.type = TE_EXPLOSION2, .origin = P, .palette_color = 200, .palette_length = 1},
         {"nudge 10 at " + p, "explosion at " + p10 + " in colours 200+1",
          "light at " + p10 + flash + "0.4 0.8 2 ambient 0.25", "sound explosion at " + p10}},
        {{.type = TE_BEAM, .origin = P, .end = Q}, {"beam 0 beam " + p + ".." + q}},
        {{.type = TE_EXPLOSION3, .origin = P, .color = {0.5f, 0.25f, 1}},
         {"nudge 10 at " + p, "explosion at " + p10, "light at " + p10 + flash + "1 0.5 2 ambient 0.25",
          "sound explosion at " + p10}},
        {{.type = TE_LIGHTNING4, .entity = 7, .origin = P, .end = Q, .model_name = "progs/bolt4.mdl"},
         {"load progs/bolt4.mdl", "beam 7 loaded " + p + ".." + q}},
        {{.type = TE_LIGHTNING4, .entity = 7, .origin = P, .end = Q}, {"beam 7 none " + p + ".." + q}},
        {{.type = TE_BLOOD, .origin = P, .velocity = {-128, 127, 3}, .count = 200},
         {"nudge 4 at " + p, "effect 17 x200 in " + p4 + ".." + p4 + " v -128 127 3..-128 127 3"}},
        {{.type = TE_SPARK, .origin = P, .velocity = {-128, 127, 3}, .count = 200},
         {"nudge 4 at " + p, "effect 18 x200 in " + p4 + ".." + p4 + " v -128 127 3..-128 127 3"}},
        {{.type = TE_BLOODSHOWER, .origin = P, .end = Q, .speed = 40, .count = 1000},
         {"effect 17 x1000" + box + " v -40 -40 -40..40 40 40"}},
        {{.type = TE_EXPLOSIONRGB, .origin = P, .color = {1, 0, 0.2f}},
         {"nudge 10 at " + p, "explosion at " + p10, "light at " + p10 + flash + "2 0 0.4 ambient 0.25",
          "sound explosion at " + p10}},
        {{.type = TE_PARTICLECUBE,
          .origin = P,
          .end = Q,
          .velocity = V,
          .speed = 2.5f,
          .count = 300,
          .palette_color = 37,
          .falls = true},
         {"cube " + p + ".." + q + " v " + v + " x300 colour 37 gravity 1 jitter 2.5"}},
        {{.type = TE_PARTICLECUBE, .origin = P, .end = Q, .velocity = V, .count = 65535, .palette_color = 255},
         {"cube " + p + ".." + q + " v " + v + " x65535 colour 255 gravity 0 jitter 0"}},
        {{.type = TE_PARTICLERAIN, .origin = P, .end = Q, .velocity = V, .count = 300, .palette_color = 37},
         {"rain " + p + ".." + q + " v " + v + " x300 colour 37"}},
        {{.type = TE_PARTICLESNOW, .origin = P, .end = Q, .velocity = V, .count = 300, .palette_color = 37},
         {"snow " + p + ".." + q + " v " + v + " x300 colour 37"}},
        {{.type = TE_GUNSHOTQUAD, .origin = P}, {"nudge 4 at " + p, "effect 2 x1" + at_p4, "sound ricochet at " + p4}},
        {{.type = TE_SPIKEQUAD, .origin = P}, {"nudge 4 at " + p, "effect 4 x1" + at_p4, "sound ricochet at " + p4}},
        {{.type = TE_SUPERSPIKEQUAD, .origin = P},
         {"nudge 4 at " + p, "effect 6 x1" + at_p4, "sound ricochet at " + p4}},
        {{.type = TE_EXPLOSIONQUAD, .origin = P},
         {"nudge 10 at " + p, "effect 10 x1" + at_p10, "sound explosion at " + p10}},
        {{.type = TE_SMALLFLASH, .origin = P}, {"nudge 10 at " + p, "effect 14 x1" + at_p10}},
        // A radius of 16 and a lifetime of 0.5 travel as 1 and 127.
        {{.type = TE_CUSTOMFLASH, .origin = P, .color = {1, 0.2f, 0}, .radius = 16, .lifetime = 0.5f},
         {"nudge 4 at " + p, "light at " + p4 + " radius 16 decay 32 for 0.5 colour 2 0.4 0 ambient 1"}},
        {{.type = TE_FLAMEJET, .origin = P, .velocity = V, .count = 9}, {"effect 15 x9 in " + p + ".." + p + burst}},
        {{.type = TE_PLASMABURN, .origin = P}, {"nudge 4 at " + p, "effect 19 x1" + at_p4}},
        {{.type = TE_TEI_G3, .origin = P, .end = Q, .velocity = V}, {"effect 20 x1" + box + burst}},
        {{.type = TE_TEI_SMOKE, .origin = P, .velocity = V, .count = 9}, {"nudge 4 at " + p, "effect 21 x9" + at_p4}},
        {{.type = TE_TEI_BIGEXPLOSION, .origin = P},
         {"nudge 10 at " + p, "effect 22 x1" + at_p10, "sound explosion at " + p10}},
        {{.type = TE_TEI_PLASMAHIT, .origin = P, .velocity = V, .count = 9},
         {"nudge 5 at " + p, "effect 23 x9 in " + p5 + ".." + p5 + " v 0 0 0..0 0 0"}},
    };
    for (const protocolversion_t protocol : {PROTOCOL_KV7, PROTOCOL_ZORVA}) {
        // The parser takes the protocol from here while the writer is handed it as an argument, so
        // the two must agree.
        cl_static.protocol = protocol;
        const auto done = [&](const temp_effect_t& sent) {
            fixed_buffer_t<256> message;
            Protocol_WriteTempEffect(message, sent, protocol);
            return Done(message.bytes().subspan(1)); // after svc_temp_entity
        };
        for (const auto& c : cases)
            EXPECT_THAT(done(c.sent), ElementsAreArray(c.done)) << c.sent.type << " in protocol " << int(protocol);
        for (const auto& c : shared_cases) {
            // One filled-in effect serves all the shared types. Entity 5 and the end Q matter to
            // the beams; the expected lines of the others show neither.
            const temp_effect_t sent{.type = temp_entity_t(c.type), .entity = 5, .origin = P, .end = Q};
            EXPECT_THAT(done(sent), ElementsAreArray(c.done)) << c.type << " in protocol " << int(protocol);
        }
    }
}

// Writes the messages byte by byte, in ZW's own forms: a gunshot and ZW_TE_BLOOD lead with a count
// byte, and beams with an entity.
TEST_F(TempEntities, EachZWTypeReadsItsFieldsAndMakesItsEffects)
{
    cl_static.protocol = PROTOCOL_ZW;
    const auto vector = [](sz_buffer_t& out, const vec3_t& value) { MSG_WriteVector(out, value, PROTOCOL_ZW); };
    const struct {
        // A count of -1 means the type has no count byte, which is different from sending a count
        // of 0.
        int type, count; // the count byte, where one leads
        std::vector<std::string> done;
    } cases[] = {
        // A count of 3 spreads the gunshot over a box 3 units out each way; the ricochet sounds at its lower corner.
        {TE_GUNSHOT,
         3,
         {"nudge 4 at " + p, "effect 1 x3 in -1.5 -5.25 9..4.5 0.75 15 v 0 0 0..0 0 0",
          "sound ricochet at -1.5 -5.25 9"}},
        {TE_GUNSHOT, 0, {"nudge 4 at " + p, "effect 1 x0" + at_p4, "sound ricochet at " + p4}},
        {TE_EXPLOSION,
         -1,
         {"nudge 10 at " + p, "effect 9 x1" + at_p10, "sound explosion at " + p10,
          "sprite at " + p10 + " model 12 frames 0+6 at 10"}},
        {ZW_TE_BLOOD, 20, {"nudge 4 at " + p, "effect 17 x20" + at_p4}},
        {ZW_TE_LIGHTNINGBLOOD, -1, {"nudge 4 at " + p, "effect 17 x2.5" + at_p4}},
    };
    for (const auto& c : cases) {
        fixed_buffer_t<64> message;
        MSG_WriteByte(message, c.type);
        // Zero must be written as well: the case of a gunshot with count 0 expects an effect "x0"
        // in a box of no size.
        if (c.count >= 0)
            MSG_WriteByte(message, c.count);
        vector(message, P);
        EXPECT_THAT(Done(message.bytes()), ElementsAreArray(c.done)) << c.type << " with count " << c.count;
    }
    for (const auto& c : shared_cases) {
        fixed_buffer_t<64> message;
        MSG_WriteByte(message, c.type);
        // Only beams have the entity before the start point and a second point after it; the other
        // shared types are a type byte and one point.
        if (c.done[0].starts_with("beam"))
            MSG_WriteShort(message, 5);
        vector(message, P);
        if (c.done[0].starts_with("beam"))
            vector(message, Q);
        EXPECT_THAT(Done(message.bytes()), ElementsAreArray(c.done)) << c.type;
    }
}

// The setting is a set of bits, one for each kind of gunshot, and each bit must leave the other
// kind silent. TE_SPIKE is heard even at 0, since the setting covers gunshots alone.
TEST_F(TempEntities, GunshotsRicochetOnlyWhenAsked)
{
    const struct {
        protocolversion_t protocol;
        int type, ricochet_bits;
        bool heard;
    } cases[] = {
        {PROTOCOL_KV7, TE_GUNSHOT, 0, false},    {PROTOCOL_KV7, TE_GUNSHOT, 2, false},
        {PROTOCOL_KV7, TE_GUNSHOT, 1, true},     {PROTOCOL_KV7, TE_GUNSHOTQUAD, 1, false},
        {PROTOCOL_KV7, TE_GUNSHOTQUAD, 2, true}, {PROTOCOL_KV7, TE_SPIKE, 0, true},
        {PROTOCOL_ZW, TE_GUNSHOT, 0, false},     {PROTOCOL_ZW, TE_GUNSHOT, 1, true},
    };
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        Cvar_SetValueQuick(cl_sound_ric_gunshot, c.ricochet_bits);
        fixed_buffer_t<64> message;
        MSG_WriteByte(message, c.type);
        // In ZW a gunshot has a count before its position; without this byte the first byte of the
        // position would be taken for it.
        if (c.protocol == PROTOCOL_ZW)
            MSG_WriteByte(message, 1);
        MSG_WriteVector(message, P, c.protocol);
        const std::vector<std::string> done = Done(message.bytes());
        // The sound is the last call of these types, so when it is left out the last line is the
        // particle effect. Only the start of the line is compared, which leaves the place of the
        // sound to the tests above.
        EXPECT_EQ(done.back().starts_with("sound ricochet"), c.heard) << c.type << " with bits " << c.ricochet_bits;
    }
}

TEST_F(TempEntities, UnknownTypesAreErrors)
{
    // The case with an empty message covers a missing type byte: the read gives -1, which the
    // error prints in hex as FFFFFFFF.
    const struct {
        protocolversion_t protocol;
        std::string message;
        const char* error;
    } cases[] = {
        {PROTOCOL_KV7, "\x0E", "CL_ParseTempEntity: bad type 14 (hex 0E)"},
        {PROTOCOL_KV7, "\x50", "CL_ParseTempEntity: bad type 80 (hex 50)"},
        {PROTOCOL_KV7, "\x3C", "CL_ParseTempEntity: bad type 60 (hex 3C)"},
        {PROTOCOL_KV7, "", "CL_ParseTempEntity: bad type -1 (hex FFFFFFFF)"},
        {PROTOCOL_ZW, "\x0E", "CL_ParseTempEntity: bad type 14 (hex 0E)"},
        {PROTOCOL_ZW, "\x10", "CL_ParseTempEntity: bad type 16 (hex 10)"},
    };
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        msg_reader_t in = MSG_BeginReading(AsBytes(c.message));
        // The message is compared in full, so the wording and both forms of the number are fixed
        // by this test.
        EXPECT_EQ(test::HostErrorOf([&] { CL_ParseTempEntity(in); }), c.error);
    }
}

TEST_F(TempEntities, BeamsOfOneEntityShareASlot)
{
    // The time of the latest server message, from which a beam's end is counted: 7 plus 0.2
    // seconds gives the 7.2 checked below.
    cl.mtime[0] = 7;
    ParseBeam(TE_LIGHTNING1, 5, {1, 2, 3}, {4, 5, 6});
    ParseBeam(TE_LIGHTNING1, 5, {1, 2, 3}, {40, 50, 60});
    ASSERT_EQ(CL_Beams().size(), 1u);
    const beam_t& first = CL_Beams()[0];
    EXPECT_EQ(first.entity, 5);
    EXPECT_TRUE(first.lightning);
    EXPECT_EQ(first.model, &bolt);
    EXPECT_EQ(first.end, (vec3_t{40, 50, 60})) << "the newer replaces the older";
    EXPECT_FLOAT_EQ(first.endtime, 7.2f);

    // Two beams with entity 0 take a slot each, which with the lightning beam above makes three.
    ParseBeam(TE_BEAM, 0, {}, {1, 0, 0});
    ParseBeam(TE_BEAM, 0, {}, {2, 0, 0});
    ASSERT_EQ(CL_Beams().size(), 3u) << "entity 0 never shares";
    EXPECT_FALSE(CL_Beams()[2].lightning);
    EXPECT_EQ(CL_Beams()[2].model, &beam);

    // The number is read as unsigned, so 40000 is reported as such and not as a negative number.
    // The beam is still kept, but under entity 0.
    EXPECT_THAT(test::Printed([&] {
                    ParseBeam(TE_BEAM, 40000, {}, {3, 0, 0});
                }),
                HasSubstr("CL_ParseBeam: invalid entity number 40000"));
    EXPECT_EQ(CL_Beams().back().entity, 0);
    EXPECT_THAT(test::Printed([&] {
                    ParseBeam(TE_BEAM, 32768, {}, {4, 0, 0});
                }),
                HasSubstr("CL_ParseBeam: invalid entity number 32768"));
    EXPECT_EQ(CL_Beams().back().entity, 0) << "the first number past the largest";
    // Goes with 32768 above to pin both sides of the limit.
    ParseBeam(TE_LIGHTNING1, 32767, {}, {5, 0, 0});
    EXPECT_EQ(CL_Beams().back().entity, 32767) << "the largest";
}

TEST_F(TempEntities, BeamsNameAtMostSoManyModelsALevel)
{
    // Else a server that named a new model in every beam would grow the model list without end.
    const auto named = [&](int entity, const std::string& name) {
        Parse(TE_LIGHTNING4, [&](sz_buffer_t& out) {
            MSG_WriteString(out, name);
            MSG_WriteShort(out, entity);
            MSG_WriteVector(out, {}, cl_static.protocol);
            MSG_WriteVector(out, {1, 0, 0}, cl_static.protocol);
        });
    };
    std::vector<std::string> done;
    asked = &done;
    // Entities start at 1, because 0 is the number for beams without an owner, and each name gets
    // its own so that no beam replaces another.
    for (int i = 0; i < MAX_NAMED_BEAM_MODELS; i++)
        named(i + 1, "progs/beam" + std::to_string(i) + ".mdl");
    // Uses a known name when the limit is already reached, which must still find its model. The
    // entities 100 and 101 have to lie above those of the loop, or these beams would replace
    // earlier ones and the size check would fail.
    named(100, "progs/beam0.mdl");
    named(101, "progs/beam" + std::to_string(MAX_NAMED_BEAM_MODELS) + ".mdl");
    asked = nullptr;

    // Loads are the only calls these beams make, so the number of lines is the number of loads.
    EXPECT_EQ(done.size(), size_t(MAX_NAMED_BEAM_MODELS)) << "one load a name, and none past the limit";
    const auto beams = CL_Beams();
    ASSERT_EQ(beams.size(), size_t(MAX_NAMED_BEAM_MODELS + 2));
    EXPECT_EQ(beams[MAX_NAMED_BEAM_MODELS].entity, 100);
    EXPECT_EQ(beams[MAX_NAMED_BEAM_MODELS].model, beams[0].model);
    EXPECT_EQ(beams.back().entity, 101);
    EXPECT_FALSE(beams.back().model) << "as a beam that names no model";

    // Starts a new level: the reset state takes the count of named models back to zero, and the
    // clear drops the beams.
    cl = {};
    CL_Effects_Clear();
    done.clear();
    asked = &done;
    // Longer than a name may be kept, so the "y" added to the second falls in the part that is cut
    // off. Both names then match and only the first one loads.
    const std::string long_name(MAX_GAMEPATH + 10, 'x');
    named(1, long_name);
    named(2, long_name + "y");
    asked = nullptr;
    EXPECT_EQ(done.size(), 1u) << "a new level may name them again; names are the same when their kept length is";
    EXPECT_EQ(CL_Beams().size(), 2u);
}

TEST_F(TempEntities, FullBeamListDropsTheBeam)
{
    // Entity 0 shares no slot, so 256 calls fill 256 slots, which is the whole list.
    for (int i = 0; i < 256; i++)
        CL_NewBeam(0, {}, {1, 0, 0}, &beam, false);
    EXPECT_THAT(test::Printed([&] { CL_NewBeam(0, {}, {1, 0, 0}, &beam, false); }), HasSubstr("beam list overflow!"));
    EXPECT_EQ(CL_Beams().size(), 256u);
}

// A server that floods a full list is told of it once a second, not with a line for each beam.
TEST_F(TempEntities, FullBeamListIsReportedOnceASecond)
{
    // Holds the clock still at a known time, so the interval between reports does not depend on
    // how fast the test runs, and puts the old value back at the end.
    const scoped_value_t clock(host_realtime, 100.0);
    for (int i = 0; i < 256; i++)
        CL_NewBeam(0, {}, {1, 0, 0}, &beam, false);
    // Adds 1000 beams to the full list without moving the clock and returns all that was printed,
    // so one line means 999 were dropped in silence.
    const auto overflow = [&] {
        return test::Printed([&] {
            for (int i = 0; i < 1000; i++)
                CL_NewBeam(0, {}, {1, 0, 0}, &beam, false);
        });
    };
    EXPECT_EQ(overflow(), "beam list overflow!\n");
    // Half a second after the report is too soon; at 101 a full second has passed, and that exact
    // moment is enough for the next one.
    host_realtime = 100.5;
    EXPECT_EQ(overflow(), "");
    host_realtime = 101;
    EXPECT_EQ(overflow(), "beam list overflow!\n");
}

// Runs with noting off, so the flash is really added and can be followed as the client's time
// moves on.
TEST_F(TempEntities, CustomFlashFadesOverItsLifetime)
{
    cl.time = 10;
    Parse(TE_CUSTOMFLASH, [](sz_buffer_t& out) {
        MSG_WriteVector(out, {5, 6, 7}, cl_static.protocol);
        // In order: radius, lifetime, then red, green and blue. A radius byte of 0 means 8, and a
        // lifetime byte of 255 means (255 + 1) / 256, one second.
        for (int value : {0, 255, 255, 0, 127})
            MSG_WriteByte(out, value);
    });
    ASSERT_EQ(CL_LightFlashes().size(), 1u);
    EXPECT_EQ(CL_LightFlashes()[0].radius, 8) << "(0 + 1) * 8";
    EXPECT_EQ(CL_LightFlashes()[0].origin, (vec3_t{5, 6, 7}));

    // Half the lifetime has gone, so the radius is 8 - 0.5 * 8 = 4 and the colour is at half
    // strength.
    cl.time = 10.5; // a lifetime of 1 second, and a decay of 8 units a second
    CL_RelinkLightFlashes();
    ASSERT_EQ(CL_LightFlashes().size(), 1u);
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].radius, 4);
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].color.x, 1) << "2, at half brightness";
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].color.z, 127 * 2 / 255.0f * 0.5f);

    // At exactly the end of its lifetime the flash is removed, not kept with a radius of zero.
    cl.time = 11;
    CL_RelinkLightFlashes();
    EXPECT_TRUE(CL_LightFlashes().empty());
}

TEST_F(TempEntities, ExplosionWithoutColoursMakesNoLight)
{
    Parse(TE_EXPLOSION2, [](sz_buffer_t& out) {
        MSG_WriteVector(out, {}, cl_static.protocol);
        // The first palette entry and then the length of the run. With a length of 0 there is no
        // entry to take the light's colour from.
        MSG_WriteByte(out, 200);
        MSG_WriteByte(out, 0);
    });
    EXPECT_TRUE(CL_LightFlashes().empty());
}

// A run of colours that starts near the end of the palette stops at its last entry, and the light takes one of them.
TEST_F(TempEntities, ExplosionColoursStopAtTheEndOfThePalette)
{
    // The palette is shared by the whole program and the fixture does not reset these entries, so
    // the test puts them back itself.
    const auto saved = palette_rgb;
    // All six entries get the same colour, so the expected light is the same whichever of them is
    // picked.
    for (int i = 250; i < 256; i++)
        palette_rgb[i] = {51, 102, 255};
    fixed_buffer_t<256> message;
    // A run of 20 from 250 would reach 270; cut at 256 entries it has 6 left, hence "250+6" below.
    Protocol_WriteTempEffect(message, {.type = TE_EXPLOSION2, .origin = P, .palette_color = 250, .palette_length = 20},
                             cl_static.protocol);
    const auto done = Done(message.bytes().subspan(1));
    palette_rgb = saved;
    EXPECT_THAT(done, ElementsAre("nudge 10 at " + p, "explosion at " + p10 + " in colours 250+6",
                                  "light at " + p10 + " radius 350 decay 700 for 0.5 colour 0.4 0.8 2 ambient 0.25",
                                  "sound explosion at " + p10));
}

} // namespace

namespace {

// A server that floods a frame with events has them read and all but a budget of them passed over; beams, which
// replace their entity's, are kept; the next frame has a budget of its own.
TEST_F(TempEntities, AFloodOfEventsInOneFrameStartsABudgetOfEffects)
{
    // BUDGET repeats the client's own limit for a frame and must change with it; SENT only has to
    // be well above it.
    constexpr int SENT = 600, BUDGET = 256;
    std::vector<uint8_t> message;
    // Puts each event together in a small buffer and appends it, so the whole flood can grow as
    // one message.
    const auto add = [&](const std::function<void(sz_buffer_t&)>& write) {
        fixed_buffer_t<64> one;
        write(one);
        message.insert(message.end(), one.bytes().begin(), one.bytes().end());
    };
    for (int i = 0; i < SENT; i++)
        add([](sz_buffer_t& out) {
            MSG_WriteByte(out, TE_TELEPORT);
            MSG_WriteVector(out, P, cl_static.protocol);
        });
    // Comes after the budget is spent, so finding this beam afterwards shows that beams are not
    // held to it.
    add([](sz_buffer_t& out) {
        MSG_WriteByte(out, TE_LIGHTNING1);
        MSG_WriteShort(out, 5);
        MSG_WriteVector(out, P, cl_static.protocol);
        MSG_WriteVector(out, Q, cl_static.protocol);
    });

    std::vector<std::string> done;
    asked = &done;
    // Done would parse only one event, so the loop runs here; the frame number stays the same
    // throughout.
    msg_reader_t in = MSG_BeginReading(message);
    while (!in.at_end() && !in.badread)
        CL_ParseTempEntity(in);
    asked = nullptr;
    // Events over the budget must still be read to their last byte, or the next type byte would be
    // looked for in the wrong place.
    EXPECT_FALSE(in.badread);
    // A teleport makes exactly one call, with no nudge or sound, so matching lines count the
    // events that were carried out: 256 of the 600.
    EXPECT_EQ(std::ranges::count(done, "effect 12 x1" + at_p), BUDGET);
    ASSERT_EQ(CL_Beams().size(), 1u);
    EXPECT_EQ(CL_Beams()[0].entity, 5);

    // The budget goes by the frame number, so moving it on lets the next teleport through.
    host_framecount++;
    fixed_buffer_t<64> next;
    MSG_WriteByte(next, TE_TELEPORT);
    MSG_WriteVector(next, P, cl_static.protocol);
    EXPECT_THAT(Done(next.bytes()), ElementsAreArray({"effect 12 x1" + at_p}));
}

} // namespace
