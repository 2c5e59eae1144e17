/*
 * Finds, compiles and caches the GLSL programs, and sends them their uniforms. A request for a
 * mode and its features goes through a hash table to a record, which is compiled when it is new
 * and is given up for one with fewer features when it failed. The record that results becomes
 * r_shader_current, and the uniform setters work on that one. Each record remembers the values its
 * program holds, so repeated values cost no GL call. A restart has to drop the programs, the
 * records, the hash table and the current pointer together, since they refer to each other.
 */
#include "render/shaders/programs.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/expandable_array.h"
#include "fs/file.h"
#include "render/gl_main.h"
#include "render/refresh.h"
#include "render/shaders/compile.h"

#include <cstring>
#include <optional>
#include <span>

shader_permutation_t* r_shader_current;

namespace {

constexpr const char* SHADER_FILE_NAME = "glsl/default.glsl";

constexpr const char* r_shader_builtin_text =
#include "default_glsl.inc"
    ;

// A mode without a fragment stage is linked from its vertex stage alone.
struct shader_mode_info_t {
    const char* pretext;
    const char* name;
    bool has_fragment_stage = true;
};

struct permutation_info_t {
    const char* pretext;
    const char* name;
};

// Indexed by shader_mode_t, so the entries must stay in the order of that enum.
constexpr shader_mode_info_t shader_mode_info[SHADER_MODE_COUNT] = {
    {"#define MODE_GENERIC\n", " generic"},
    {"#define MODE_POSTPROCESS\n", " postprocess"},
    {"#define MODE_DEPTH_OR_SHADOW\n", " depth/shadow", false},
    {"#define MODE_FLATCOLOR\n", " flatcolor"},
    {"#define MODE_VERTEXCOLOR\n", " vertexcolor"},
    {"#define MODE_LIGHTMAP\n", " lightmap"},
    {"#define MODE_LIGHTDIRECTIONMAP_MODELSPACE\n", " lightdirectionmap_modelspace"},
    {"#define MODE_LIGHTDIRECTIONMAP_TANGENTSPACE\n", " lightdirectionmap_tangentspace"},
    {"#define MODE_LIGHTDIRECTION\n", " lightdirection"},
    {"#define MODE_LIGHTSOURCE\n", " lightsource"},
    {"#define MODE_REFRACTION\n", " refraction"},
    {"#define MODE_WATER\n", " water"},
    {"#define MODE_SHOWDEPTH\n", " showdepth"},
    {"#define MODE_DEFERREDGEOMETRY\n", " deferredgeometry"},
    {"#define MODE_DEFERREDLIGHTSOURCE\n", " deferredlightsource"},
};

// The index of an entry is the number of its bit in a permutation: 5, which is bits 0 and 2, turns
// on diffuse and viewtint. The two entries for USESHADOWMAPPCF give one macro different values, so
// a permutation should have at most one of them.
constexpr permutation_info_t permutation_info[SHADER_FEATURE_COUNT] = {
    {"#define USEDIFFUSE\n", " diffuse"},
    {"#define USEVERTEXTEXTUREBLEND\n", " vertextextureblend"},
    {"#define USEVIEWTINT\n", " viewtint"},
    {"#define USECOLORMAPPING\n", " colormapping"},
    {"#define USESATURATION\n", " saturation"},
    {"#define USEFOGINSIDE\n", " foginside"},
    {"#define USEFOGOUTSIDE\n", " fogoutside"},
    {"#define USEFOGHEIGHTTEXTURE\n", " fogheighttexture"},
    {"#define USEGAMMARAMPS\n", " gammaramps"},
    {"#define USECUBEFILTER\n", " cubefilter"},
    {"#define USEGLOW\n", " glow"},
    {"#define USEBLOOM\n", " bloom"},
    {"#define USESPECULAR\n", " specular"},
    {"#define USEPOSTPROCESSING\n", " postprocessing"},
    {"#define USEEXACTSPECULARMATH\n", " exactspecularmath"},
    {"#define USEREFLECTION\n", " reflection"},
    {"#define USEOFFSETMAPPING\n", " offsetmapping"},
    {"#define USEOFFSETMAPPING_RELIEFMAPPING\n", " reliefmapping"},
    {"#define USESHADOWMAPRECT\n", " shadowmaprect"},
    {"#define USESHADOWMAPCUBE\n", " shadowmapcube"},
    {"#define USESHADOWMAP2D\n", " shadowmap2d"},
    {"#define USESHADOWMAPPCF 1\n", " shadowmappcf"},
    {"#define USESHADOWMAPPCF 2\n", " shadowmappcf2"},
    {"#define USESHADOWSAMPLER\n", " shadowsampler"},
    {"#define USESHADOWMAPVSDCT\n", " shadowmapvsdct"},
    {"#define USESHADOWMAPORTHO\n", " shadowmaportho"},
    {"#define USEDEFERREDLIGHTMAP\n", " deferredlightmap"},
    {"#define USEALPHAKILL\n", " alphakill"},
    {"#define USEREFLECTCUBE\n", " reflectcube"},
};

struct sampler_info_t {
    const char* name;
    int8_t unit;
};

#define SAMPLER_INFO(name, unit) {#name, unit},
// Both tables are generated from the vocabulary's lists and are indexed by the values of sampler_t
// and uniform_t.
constexpr sampler_info_t sampler_info[] = {SHADER_SAMPLERS(SAMPLER_INFO)};
#define UNIFORM_NAME(name) #name,
constexpr const char* uniform_names[] = {SHADER_UNIFORMS(UNIFORM_NAME)};

// The models' shadow map is read together with the deferred light buffers, one of which has the usual unit.
constexpr int8_t ORTHO_SHADOW_MAP_UNIT = 15;

// The bucket is the top 8 bits of a 32-bit product, which gives 0 to 255. Permutation 1 lands in
// bucket 0x9E and permutation 2 in 0x3C. Another number of buckets needs another shift in
// FindOrCompile.
constexpr size_t BUCKETS_PER_MODE = 256;
std::array<std::array<shader_permutation_t*, BUCKETS_PER_MODE>, SHADER_MODE_COUNT> r_shader_hash;
mem_expandablearray_t<shader_permutation_t> r_shader_permutations;

// Unset until the file has been looked for.
std::optional<fs_blob_t> shader_file;

// A file that was not found still sets the optional, to an empty blob, so the disk is searched
// once and not for each permutation. The pointer is good until R_Shader_Restart_f resets the blob.
const char* R_Shader_GetText()
{
    if (!shader_file) {
        shader_file = FS_LoadFile(SHADER_FILE_NAME, false, r_renderer_pool);
        if (*shader_file)
            Con_DevPrintf("Loading shaders from file %s...\n", SHADER_FILE_NAME);
    }
    return *shader_file ? shader_file->c_str() : r_shader_builtin_text;
}

bool HasFeature(uint32_t permutation, int bit)
{
    return permutation >> bit & 1;
}

fixed_string_t<256> PermutationName(const shader_permutation_t& shader)
{
    // For example "glsl/default.glsl lightmap diffuse glow".
    fixed_string_t<256> name(SHADER_FILE_NAME);
    name += shader_mode_info[shader.mode].name;
    for (int bit = 0; bit < SHADER_FEATURE_COUNT; bit++) {
        if (HasFeature(shader.permutation, bit))
            name += permutation_info[bit].name;
    }
    return name;
}

// A feature that is off leaves an empty line, so that line numbers are the same in every permutation.
auto StageStrings(const char* stage, const shader_permutation_t& shader)
{
    // The three extra places are for the stage, the mode and the text. Every string before the
    // text has exactly one line end, so the text starts after SHADER_FEATURE_COUNT + 2 lines,
    // which is the offset printed with a compile log.
    std::array<const char*, SHADER_FEATURE_COUNT + 3> strings{stage, shader_mode_info[shader.mode].pretext};
    for (int bit = 0; bit < SHADER_FEATURE_COUNT; bit++)
        strings[2 + bit] = HasFeature(shader.permutation, bit) ? permutation_info[bit].pretext : "\n";
    strings.back() = R_Shader_GetText();
    return strings;
}

int8_t SamplerUnit(sampler_t sampler, uint32_t permutation)
{
    // With an orthographic shadow map the atlas samplers move to a unit of their own; the other
    // samplers keep the unit from the table.
    const bool is_atlas = sampler == sampler_t::Texture_ShadowMap2D || sampler == sampler_t::Texture_ShadowMapRect;
    return is_atlas && (permutation & USESHADOWMAPORTHO) ? ORTHO_SHADOW_MAP_UNIT : sampler_info[size_t(sampler)].unit;
}

void LocateUniforms(shader_permutation_t& shader)
{
    // glUniform calls act on the program in use, so it has to be this one before the samplers are
    // set.
    glUseProgramObjectARB(shader.program);
    for (size_t i = 0; i < std::size(uniform_names); i++)
        shader.uniform_locations[i] = glGetUniformLocationARB(shader.program, uniform_names[i]);
    // The program keeps its sampler units, so they are set once here and binding a texture later
    // needs no uniform. Samplers that share a unit merge into one bit; unit 15 gives 0x8000.
    for (size_t i = 0; i < std::size(sampler_info); i++) {
        if (const GLint location = glGetUniformLocationARB(shader.program, sampler_info[i].name); location >= 0) {
            shader.sampler_units[i] = SamplerUnit(sampler_t(i), shader.permutation);
            shader.units_sampled |= 1u << shader.sampler_units[i];
            glUniform1iARB(location, shader.sampler_units[i]);
        }
    }
    GL_CheckError();
}

void R_Shader_CompilePermutation(shader_permutation_t& shader)
{
    const auto vertex = StageStrings("#define VERTEX_SHADER\n", shader);
    const auto fragment = StageStrings("#define FRAGMENT_SHADER\n", shader);
    shader.program = GL_Backend_LinkProgram(
        vertex, shader_mode_info[shader.mode].has_fragment_stage ? shader_strings_t(fragment) : shader_strings_t());
    // Cleared before the check for failure, so that a record without a program reads no uniform
    // and no sampler, and the setters and R_Shader_BindSampler pass over it.
    shader.uniform_locations.fill(-1);
    shader.sampler_units.fill(-1);
    shader.units_sampled = 0;
    shader.sent_uniforms = {}; // a program that is linked anew holds none

    const auto name = PermutationName(shader);
    if (!shader.program) {
        Con_Printf("^1GLSL shader %s failed!  some features may not work properly.\n", name.c_str());
        return;
    }
    // Setting the samplers makes it the program in use.
    r_shader_current = nullptr;
    // With r_shader_current left at the old record, a request for that one would look already
    // fulfilled while GL uses the new program. Null makes R_Shader_SetPermutation bind whichever
    // it picks. A failed link returns earlier because it does not change the program in use.
    LocateUniforms(shader);
    Con_DevPrintf("^5GLSL shader %s compiled.\n", name.c_str());
}

// A permutation that failed is kept too, so that it is compiled only once.
shader_permutation_t& FindOrCompile(shader_mode_t mode, uint32_t permutation)
{
    // The top bits of the product depend on every feature.
    shader_permutation_t*& bucket = r_shader_hash[mode][permutation * 0x9E3779B1u >> 24];
    for (shader_permutation_t* shader = bucket; shader; shader = shader->next) {
        if (shader->permutation == permutation)
            return *shader;
    }
    // The hash chains and r_shader_current keep the address of this record, so it must stay where
    // it is until a restart.
    shader_permutation_t& shader = r_shader_permutations.alloc();
    // The new record becomes the head of its chain and points to the former head. It is linked in
    // before compiling, whatever the result will be.
    shader.next = std::exchange(bucket, &shader);
    shader.mode = mode;
    shader.permutation = permutation;
    R_Shader_CompilePermutation(shader);
    return shader;
}

shader_permutation_t& BestPermutation(shader_mode_t mode, uint32_t permutation)
{
    // Each round drops the highest feature that is left: 13 (1101 in binary) becomes 5, then 1,
    // then 0. Features with low bits therefore survive longest. If even 0 fails, its record is
    // returned with program 0, and R_Shader_SetPermutation has to cope with that.
    for (;; permutation &= ~std::bit_floor(permutation)) {
        shader_permutation_t& shader = FindOrCompile(mode, permutation);
        if (shader.program || permutation == 0)
            return shader;
    }
}

// The dump is read back as the shader at every later start, so one that the server asked for would keep the player's
// renderer on that text for good.
void R_Shader_Dump_f()
{
    if (Cmd_RefusedForServer())
        return;
    // The macros stand inside a block comment, so they define nothing when the file is read back.
    std::string text = "/* The engine may define the following macros:\n"
                       "#define VERTEX_SHADER\n#define GEOMETRY_SHADER\n#define FRAGMENT_SHADER\n";
    for (const shader_mode_info_t& mode : shader_mode_info)
        text += mode.pretext;
    for (const permutation_info_t& feature : permutation_info)
        text += feature.pretext;
    text += "*/\n";
    // The built-in text is written even when a file is in use. The new file takes effect after a
    // restart, as shader_file keeps its earlier result until then.
    text += r_shader_builtin_text;
    Con_Print(FS_WriteFile(SHADER_FILE_NAME, text) ? "glsl/default.glsl written\n"
                                                   : "failed to write to glsl/default.glsl\n");
}

} // namespace

void R_Shader_Init()
{
    // Has to come before the first request for a permutation, which allocates its record here.
    r_shader_permutations = {r_renderer_pool, 256};
    Cmd_AddCommand("r_glsl_restart", R_Shader_Restart_f, "unloads GLSL shaders, they will then be reloaded as needed");
    Cmd_AddCommand("r_glsl_dumpshader", R_Shader_Dump_f,
                   "dumps the engine internal default.glsl shader into glsl/default.glsl");
}

void R_Shader_Restart_f()
{
    // A program in use would outlive its deletion.
    if (std::exchange(r_shader_current, nullptr)) {
        glUseProgramObjectARB(0);
        // All units count as sampled again, as they do whenever no program is in use.
        R_Mesh_SetSampledUnits(~0u);
    }
    for (const shader_permutation_t& shader : r_shader_permutations) {
        if (shader.program)
            GL_Backend_DeleteProgram(shader.program);
    }
    // The programs' handles are in these records, so the programs are deleted first. The buckets
    // point into the same records and would dangle if they were not emptied too.
    r_shader_permutations.clear();
    r_shader_hash = {};
    shader_file.reset();
}

void R_Shader_SendMatrices()
{
    if (!r_shader_current)
        return;
    // These go through the usual comparison, so a matrix that the program already holds is not
    // sent again. With a record whose program is 0, nothing is sent.
    R_Shader_SetUniform(uniform_t::ModelViewProjectionMatrix, gl_modelviewprojection_array);
    R_Shader_SetUniform(uniform_t::ModelViewMatrix, gl_modelview_array);
}

void R_Shader_SetPermutation(shader_mode_t mode, uint32_t permutation)
{
    // The current program is told of every change of the matrices, so only another one needs them.
    if (shader_permutation_t* shader = &BestPermutation(mode, permutation); shader != r_shader_current) {
        // BestPermutation has run by now and may have set r_shader_current to null by compiling,
        // so a newly compiled program is bound here too. The pointer must be set before
        // R_Shader_SendMatrices, which writes to the current record.
        r_shader_current = shader;
        glUseProgramObjectARB(shader->program);
        // Without a program the fixed-function pipeline draws, whose enabled targets decide.
        R_Mesh_SetSampledUnits(shader->program ? shader->units_sampled : ~0u);
        R_Shader_SendMatrices();
    }
    // Sent outside the branch because time moves on while the same program stays current.
    R_Shader_SetUniform(uniform_t::ClientTime, static_cast<float>(r_refresh.client.time));
    GL_CheckError();
}

namespace {

// The uniform's place in the current program when that reads it and holds other values for it; the values are then
// noted as sent. Values are compared bit for bit, so a change of sign of a zero is still sent.
std::optional<GLint> Changed(uniform_t uniform, std::span<const float> values)
{
    shader_permutation_t& shader = *r_shader_current;
    // Location 0 is valid, which is why the absence of a location is told by an empty optional and
    // not by a zero.
    const GLint location = shader.uniform_locations[size_t(uniform)];
    if (location < 0)
        return std::nullopt;
    shader_permutation_t::sent_uniform_t& sent = shader.sent_uniforms[size_t(uniform)];
    // The size is compared first: 0 marks a uniform that was never sent, and then the stored
    // values are not read.
    if (sent.size == values.size() && std::memcmp(sent.values.data(), values.data(), values.size_bytes()) == 0)
        return std::nullopt;
    // Noted before the GL call is made, so a caller that gets a location must go on to send these
    // very values.
    std::copy(values.begin(), values.end(), sent.values.begin());
    sent.size = static_cast<uint8_t>(values.size());
    return location;
}

} // namespace

void R_Shader_SetUniform(uniform_t uniform, float value)
{
    if (const auto location = Changed(uniform, std::span(&value, 1)))
        glUniform1fARB(*location, value);
}

void R_Shader_SetUniform(uniform_t uniform, const vec2_t& value)
{
    const std::array<float, 2> values{value.x, value.y};
    if (const auto location = Changed(uniform, values))
        glUniform2fARB(*location, value.x, value.y);
}

void R_Shader_SetUniform(uniform_t uniform, const vec3_t& value)
{
    const std::array<float, 3> values{value.x, value.y, value.z};
    if (const auto location = Changed(uniform, values))
        glUniform3fARB(*location, value.x, value.y, value.z);
}

void R_Shader_SetUniform(uniform_t uniform, const vec4_t& value)
{
    const std::array<float, 4> values{value.x, value.y, value.z, value.w};
    if (const auto location = Changed(uniform, values))
        glUniform4fARB(*location, value.x, value.y, value.z, value.w);
}

void R_Shader_SetUniform(uniform_t uniform, const matrix4x4_t& value)
{
    // Converted first, so that the matrix is compared and stored in the form in which GL receives
    // it.
    R_Shader_SetUniform(uniform, Matrix4x4_ToArrayColumnMajor16(value));
}

void R_Shader_SetUniform(uniform_t uniform, const std::array<float, 16>& columns)
{
    // GL_FALSE because the array already has GL's column order.
    if (const auto location = Changed(uniform, columns))
        glUniformMatrix4fvARB(*location, 1, GL_FALSE, columns.data());
}
