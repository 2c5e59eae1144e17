// Getting to know a new context: its features and their entry points, its limits, and the render path they allow.
#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "core/numeric.h"
#include "platform/gl.h"
#include "platform/hooks.h"
#include "platform/window.h"

#include <cstdio>

// GL_Init turns a fresh context into flags, function pointers, limits and a render path, most of
// them kept in vid. It reads the driver's strings first, since these decide which features are
// tried. VID_CheckExtensions then loads the 1.1 functions, walks the CAPABILITIES table, reads the
// limits that the found features allow, and picks the path from flags and limits together. Each of
// these steps relies on the ones before it. GL_ForgetContext takes back the flags and pointers,
// and GL_PathSwitchesChanged tells whether the path was chosen with other switches than the
// present ones.
cvar_t vid_gl13{CVAR_SAVE, "vid_gl13", "1", "allows the single-pass OpenGL 1.3 rendering path"};
cvar_t vid_gl20{CVAR_SAVE, "vid_gl20", "1", "allows the OpenGL 2.0 rendering path, which uses GLSL shaders"};

namespace {

// What the engine found: no reset of the settings, such as a change of game directories makes, may undo it.
cvar_t gl_info_vendor{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_vendor", "", "who made the OpenGL driver"};
cvar_t gl_info_renderer{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_renderer", "",
                        "the graphics hardware, as the OpenGL driver names it"};
cvar_t gl_info_version{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_version", "", "the OpenGL driver's version"};
// Grows by one name with each successful probe; VID_CheckExtensions empties it first.
cvar_t gl_info_extensions{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_extensions", "",
                          "the OpenGL extensions that the engine has enabled"};
cvar_t gl_info_platform{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_platform", "",
                        "the window system interface in use"};
cvar_t gl_info_driver{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "gl_info_driver", "",
                      "the OpenGL library chosen with -gl_driver"};

// SDL hides the window system, and with it that system's extensions.
constexpr const char* gl_platform = "SDL";
constexpr const char* gl_platformextensions = "";

// Upper bound for the three unit counts in vid, whatever the driver reports.
constexpr unsigned MAX_UNITS = 16;
// A driver that reports less than this loses its 3D texture support in ReadLimits.
constexpr unsigned MIN_3D_TEXTURE_SIZE = 32;

struct gl_func_entry_t {
    const char* name;
    void* pointer; // the address of the function pointer

    // The pointers all have different function types, so the address is copied as bytes through
    // void*. This relies on function and object pointers having the same size.
    void set(void* function) const { std::memcpy(pointer, &function, sizeof function); }
};

// Makes a pair of the name to ask the driver for and the pointer to fill: glClear becomes
// {"glClear", &glClear}.
#define GL_ENTRY(name) {#name, &name},
// Used to null every pointer at once when the context goes.
constexpr gl_func_entry_t ALL_FUNCTIONS[] = {GLFUNCS_ALL(GL_ENTRY)};
constexpr gl_func_entry_t CORE_1_1[] = {GLFUNCS_CORE_1_1(GL_ENTRY)};
constexpr gl_func_entry_t DRAW_BUFFERS[] = {GLFUNCS_DRAW_BUFFERS(GL_ENTRY)};
constexpr gl_func_entry_t MULTITEXTURE[] = {GLFUNCS_MULTITEXTURE(GL_ENTRY)};
constexpr gl_func_entry_t OCCLUSION_QUERY[] = {GLFUNCS_OCCLUSION_QUERY(GL_ENTRY)};
constexpr gl_func_entry_t SHADER_OBJECTS[] = {GLFUNCS_SHADER_OBJECTS(GL_ENTRY)};
constexpr gl_func_entry_t TEXTURE_COMPRESSION[] = {GLFUNCS_TEXTURE_COMPRESSION(GL_ENTRY)};
constexpr gl_func_entry_t VERTEX_BUFFER_OBJECT[] = {GLFUNCS_VERTEX_BUFFER_OBJECT(GL_ENTRY)};
constexpr gl_func_entry_t VERTEX_SHADER[] = {GLFUNCS_VERTEX_SHADER(GL_ENTRY)};
constexpr gl_func_entry_t SEPARATE_STENCIL[] = {GLFUNCS_SEPARATE_STENCIL(GL_ENTRY)};
constexpr gl_func_entry_t BLEND_EQUATION[] = {GLFUNCS_BLEND_EQUATION(GL_ENTRY)};
constexpr gl_func_entry_t DRAW_RANGE_ELEMENTS[] = {GLFUNCS_DRAW_RANGE_ELEMENTS(GL_ENTRY)};
constexpr gl_func_entry_t FRAMEBUFFER_OBJECT[] = {GLFUNCS_FRAMEBUFFER_OBJECT(GL_ENTRY)};
constexpr gl_func_entry_t STENCIL_TWO_SIDE[] = {GLFUNCS_STENCIL_TWO_SIDE(GL_ENTRY)};
constexpr gl_func_entry_t TEXTURE_3D[] = {GLFUNCS_TEXTURE_3D(GL_ENTRY)};
#undef GL_ENTRY

// Older extensions that fill the pointers of the core functions.
constexpr gl_func_entry_t SEPARATE_STENCIL_ATI[] = {{"glStencilOpSeparateATI", &glStencilOpSeparate},
                                                    {"glStencilFuncSeparateATI", &glStencilFuncSeparate}};
// The driver is asked for the suffixed name, but callers use glDrawRangeElements whichever way it
// was found.
constexpr gl_func_entry_t DRAW_RANGE_ELEMENTS_EXT[] = {{"glDrawRangeElementsEXT", &glDrawRangeElements}};

struct gl_feature_t {
    const char* name = nullptr; // an extension, or a version such as "2.0"
    // Left empty for a feature that only adds enums or shader syntax; LoadFunctions then succeeds
    // at once and the driver's strings alone decide.
    std::span<const gl_func_entry_t> functions = {};
};

// One row for each flag in the table below. The feature is tried first, the substitute only if
// that fails, and either one sets the flag.
struct capability_t {
    bool gl_caps_t::*flag;
    // Turns off the substitute as well as the feature.
    const char* off_switch;
    gl_feature_t feature;
    // A null name means that there is none.
    gl_feature_t substitute = {};
};

constexpr capability_t CAPABILITIES[] = {
    {&gl_caps_t::arb_draw_buffers, "-nodrawbuffers", {"GL_ARB_draw_buffers", DRAW_BUFFERS}},
    {&gl_caps_t::arb_fragment_shader, "-nofragmentshader", {"GL_ARB_fragment_shader"}},
    {&gl_caps_t::arb_multitexture, "-nomtex", {"GL_ARB_multitexture", MULTITEXTURE}},
    {&gl_caps_t::arb_occlusion_query, "-noocclusionquery", {"GL_ARB_occlusion_query", OCCLUSION_QUERY}},
    {&gl_caps_t::arb_shader_objects, "-noshaderobjects", {"GL_ARB_shader_objects", SHADER_OBJECTS}},
    {&gl_caps_t::arb_shading_language_100, "-noshadinglanguage100", {"GL_ARB_shading_language_100"}},
    {&gl_caps_t::arb_shadow, "-noshadow", {"GL_ARB_shadow"}},
    {&gl_caps_t::arb_texture_compression, "-notexturecompression", {"GL_ARB_texture_compression", TEXTURE_COMPRESSION}},
    {&gl_caps_t::arb_texture_cube_map, "-nocubemap", {"GL_ARB_texture_cube_map"}},
    {&gl_caps_t::arb_texture_env_combine, "-nocombine", {"GL_ARB_texture_env_combine"}, {"GL_EXT_texture_env_combine"}},
    {&gl_caps_t::arb_texture_gather, "-notexturegather", {"GL_ARB_texture_gather"}},
    {&gl_caps_t::arb_texture_non_power_of_two, "-notexturenonpoweroftwo", {"GL_ARB_texture_non_power_of_two"}},
    {&gl_caps_t::arb_texture_rectangle, "-norectangle", {"GL_ARB_texture_rectangle"}},
    {&gl_caps_t::arb_vertex_buffer_object, "-novbo", {"GL_ARB_vertex_buffer_object", VERTEX_BUFFER_OBJECT}},
    {&gl_caps_t::arb_vertex_shader, "-novertexshader", {"GL_ARB_vertex_shader", VERTEX_SHADER}},
    {&gl_caps_t::separate_stencil,
     "-noseparatestencil",
     {"2.0", SEPARATE_STENCIL},
     {"GL_ATI_separate_stencil", SEPARATE_STENCIL_ATI}},
    {&gl_caps_t::ext_blend_minmax, "-noblendminmax", {"GL_EXT_blend_minmax", BLEND_EQUATION}},
    {&gl_caps_t::ext_blend_subtract, "-noblendsubtract", {"GL_EXT_blend_subtract", BLEND_EQUATION}},
    {&gl_caps_t::ext_draw_range_elements,
     "-nodrawrangeelements",
     {"1.2", DRAW_RANGE_ELEMENTS},
     {"GL_EXT_draw_range_elements", DRAW_RANGE_ELEMENTS_EXT}},
    {&gl_caps_t::ext_framebuffer_object, "-nofbo", {"GL_EXT_framebuffer_object", FRAMEBUFFER_OBJECT}},
    {&gl_caps_t::ext_gpu_shader4, "-nogpushader4", {"GL_EXT_gpu_shader4"}},
    {&gl_caps_t::ext_packed_depth_stencil, "-nopackeddepthstencil", {"GL_EXT_packed_depth_stencil"}, {"3.0"}},
    {&gl_caps_t::ext_stencil_two_side, "-nostenciltwoside", {"GL_EXT_stencil_two_side", STENCIL_TWO_SIDE}},
    {&gl_caps_t::ext_texture_3d, "-notexture3d", {"GL_EXT_texture3D", TEXTURE_3D}},
    {&gl_caps_t::ext_texture_compression_s3tc, "-nos3tc", {"GL_EXT_texture_compression_s3tc"}},
    {&gl_caps_t::ext_texture_edge_clamp, "-noedgeclamp", {"GL_EXT_texture_edge_clamp"}, {"GL_SGIS_texture_edge_clamp"}},
    {&gl_caps_t::ext_texture_filter_anisotropic, "-noanisotropy", {"GL_EXT_texture_filter_anisotropic"}},
};

// The driver's own texts, which last as long as the context.
struct gl_strings_t {
    const char* gl_vendor;
    const char* gl_renderer;
    const char* gl_version;
    const char* gl_extensions;
};

using gl_version_t = std::pair<int, int>;

// Also serves to tell versions from extensions: "2.0" gives {2, 0}, while "GL_ARB_shadow" does not
// start with a number and gives nothing. Text after the second number is ignored, so "1.4.2" gives
// {1, 4}.
std::optional<gl_version_t> ParseVersion(const char* text)
{
    gl_version_t version;
    if (std::sscanf(text, "%d.%d", &version.first, &version.second) != 2)
        return std::nullopt;
    return version;
}

gl_strings_t QueryStrings()
{
    // The global glGetString is still null here, because the core functions are loaded only after
    // the strings have been read.
    const auto get_string = reinterpret_cast<decltype(glGetString)>(VID_GetProcAddress("glGetString"));
    const auto query = [&](GLenum name) {
        const GLubyte* text = get_string(name);
        // An absent string becomes an empty one, as the parsing, searching and printing that
        // follow all need real text.
        return text ? reinterpret_cast<const char*>(text) : "";
    };
    return {query(GL_VENDOR), query(GL_RENDERER), query(GL_VERSION), query(GL_EXTENSIONS)};
}

// Only the strings tell: some drivers return an entry point for any name.
bool DriverOffers(const gl_strings_t& driver, const char* name)
{
    if (const std::optional<gl_version_t> wanted = ParseVersion(name)) {
        // A version string that cannot be parsed counts as 1.1, so the core functions are still
        // tried but no later version is assumed. Pairs compare by major number, then minor: {1, 4}
        // is less than {2, 0}.
        const gl_version_t loaded = ParseVersion(driver.gl_version).value_or(gl_version_t{1, 1});
        // The message completes the "checking for" line that VID_ProbeGLFeature has begun.
        if (loaded < *wanted)
            Con_DevPrintf("not detected (OpenGL %d.%d loaded)\n", loaded.first, loaded.second);
        return loaded >= *wanted;
    }
    const bool listed = Contains(driver.gl_extensions, name);
    if (!listed)
        Con_DevPrint("not detected\n");
    return listed;
}

void ClearFunctions(std::span<const gl_func_entry_t> functions)
{
    for (const gl_func_entry_t& function : functions)
        function.set(nullptr);
}

// All of them or none.
bool LoadFunctions(const gl_feature_t& feature)
{
    // The loop goes on after a miss, so that the log names every function that is lacking.
    bool complete = true;
    for (const gl_func_entry_t& function : feature.functions) {
        void* const address = VID_GetProcAddress(function.name);
        function.set(address);
        if (address)
            continue;
        complete = false;
        // A missing core function is reported to everyone, a missing extension function only
        // through the developer print.
        if (ParseVersion(feature.name))
            Con_Printf("OpenGL %s core features are missing function \"%s\" - broken driver!\n", feature.name,
                       function.name);
        else
            Con_DevPrintf("%s is missing function \"%s\" - broken driver!\n", feature.name, function.name);
    }
    // Takes back the pointers that were found, so that none is set for a feature whose flag stays
    // off. A substitute that fills the same pointers, such as the ATI stencil functions, is probed
    // after this and sets them afresh.
    if (!complete)
        ClearFunctions(feature.functions);
    return complete;
}

// Leaves the feature's pointers filled only when it returns true. The caller stores the result in
// a flag.
bool VID_ProbeGLFeature(const gl_strings_t& driver, const gl_feature_t& feature, const char* off_switch)
{
    if (ParseVersion(feature.name))
        Con_DevPrintf("checking for OpenGL %s core features...  ", feature.name);
    else
        Con_DevPrintf("checking for %s...  ", feature.name);

    // A null off_switch marks a feature that cannot be switched off: even -safe is not looked at,
    // which keeps the 1.1 functions available.
    if (off_switch && (COM_CheckParm(off_switch) || COM_CheckParm("-safe"))) {
        Con_DevPrint("disabled by commandline\n");
        return false;
    }
    // The strings are asked before any address is fetched, because an address alone does not prove
    // support.
    if (!DriverOffers(driver, feature.name) || !LoadFunctions(feature))
        return false;
    Cvar_SetQuick(gl_info_extensions, COM_Format("%s %s ", gl_info_extensions.string.c_str(), feature.name));
    Con_DevPrint("enabled\n");
    return true;
}

// Gives at least `otherwise`, also when the feature is unavailable or the driver reports less.
// With 1 as the fallback, a reported 0 becomes 1. The fallbacks in use are 0 and 1, so no negative
// value reaches the unsigned result.
unsigned QueryLimit(GLenum name, bool available = true, GLint otherwise = 0)
{
    GLint limit = otherwise;
    // Without the feature its enum would be unknown to the driver and raise a GL error, so the
    // query is skipped. If a query fails, limit keeps its starting value.
    if (available)
        glGetIntegerv(name, &limit);
    GL_CheckError();
    return limit > otherwise ? limit : otherwise;
}

// Needs the flags to be settled, and may itself withdraw two of them, so it runs before anything
// relies on them.
void ReadLimits()
{
    gl_caps_t& caps = vid.caps;
    // Without the extension there is still one draw buffer, and an anisotropy of 1 means no extra
    // filtering. The texture sizes below fall back to 0 instead.
    vid.max_draw_buffers = QueryLimit(GL_MAX_DRAW_BUFFERS, caps.arb_draw_buffers, 1);
    vid.max_anisotropy = QueryLimit(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, caps.ext_texture_filter_anisotropic, 1);
    vid.max_tex_2d = QueryLimit(GL_MAX_TEXTURE_SIZE);
    vid.max_tex_cube = QueryLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE, caps.arb_texture_cube_map);
    vid.max_tex_rect = QueryLimit(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, caps.arb_texture_rectangle);
    vid.max_tex_3d = QueryLimit(GL_MAX_3D_TEXTURE_SIZE, caps.ext_texture_3d);

    // Hardware too old to sample textures in a vertex shader only pretends to take textures of any size.
    if (QueryLimit(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, caps.arb_vertex_shader) == 0)
        caps.arb_texture_non_power_of_two = false;
    if (caps.ext_texture_3d && vid.max_tex_3d < MIN_3D_TEXTURE_SIZE) {
        Con_Printf("GL_EXT_texture3D reported bogus GL_MAX_3D_TEXTURE_SIZE, disabled\n");
        caps.ext_texture_3d = false;
        // The flag and the pointers go together; a pointer is expected to be null when its flag is
        // off.
        ClearFunctions(TEXTURE_3D);
    }
}

// The switches as the render path was chosen with them.
struct {
    bool gl20 = true, gl13 = true;
} chosen_with;

// The counts stay as the driver gave them: a fixed-function path told of more units than the driver has would bind
// units that do not exist, and with multitexture switched off call entry points that were never loaded. The shader path
// binds its samplers through the same entry points, so it needs multitexture too.
void ChooseRenderPath()
{
    // Noted at the moment of choosing, for GL_PathSwitchesChanged to compare with later.
    chosen_with = {bool(vid_gl20), bool(vid_gl13)};
    const gl_caps_t& caps = vid.caps;
    // Without multitexture the driver is not asked and the count is 1. A driver that reports 32
    // units gives 16.
    const unsigned units = Clamp(QueryLimit(GL_MAX_TEXTURE_UNITS, caps.arb_multitexture, 1), 1, MAX_UNITS);
    // For the fixed-function paths one count serves all three purposes; the shader path replaces
    // each with its own.
    vid.tex_units = vid.tex_image_units = vid.texcoord_sets = units;

    const bool has_shaders = caps.arb_fragment_shader && caps.arb_vertex_shader && caps.arb_shader_objects;
    if (vid_gl20 && has_shaders && caps.arb_multitexture) {
        vid.glpath = GLPATH_20;
        // The shader path has lower bounds too: 2 reported units still give 4 here, and 4 reported
        // texture coordinate sets give 8 below.
        vid.tex_units = Clamp(units, 4, MAX_UNITS);
        vid.tex_image_units = MAX_UNITS;
        vid.texcoord_sets = Clamp(QueryLimit(GL_MAX_TEXTURE_COORDS), 8, MAX_UNITS);
        Con_DevPrintf("Using GL2.0 rendering path - %i texture matrix, %i texture images, %i texcoords%s\n",
                      vid.tex_units, vid.tex_image_units, vid.texcoord_sets,
                      caps.ext_framebuffer_object ? ", shadowmapping supported" : "");
    } else if (vid_gl13 && caps.arb_texture_env_combine && units > 1) {
        // Single-pass rendering combines its textures in one draw, hence the test for more than
        // one unit and for the combine extension.
        vid.glpath = GLPATH_13;
        Con_DevPrintf("Using GL1.3 rendering path - %i texture units, single pass rendering\n", units);
    } else {
        // What remains when the switches, -safe or the driver rule out the others. It asks for
        // nothing beyond 1.1.
        vid.glpath = GLPATH_11;
        Con_DevPrintf("Using GL1.1 rendering path - %i texture units, two pass rendering\n", units);
    }
}

void VID_CheckExtensions(const gl_strings_t& driver)
{
    // The probes append to this text, so the names from an earlier context must go first.
    Cvar_SetQuick(gl_info_extensions, "");
    // Must come before the other probes and queries: it loads glGetIntegerv and glGetError, which
    // those use. Nothing can be drawn without these functions, so failure is fatal.
    if (!VID_ProbeGLFeature(driver, {"1.1", CORE_1_1}, nullptr))
        Sys_Error("OpenGL 1.1.0 functions not found");
    GL_CheckError();

    Con_DevPrint("Checking OpenGL extensions...\n");
    for (const capability_t& check : CAPABILITIES) {
        // Assigned whether found or not, so a flag from an earlier context does not linger. The ||
        // keeps the substitute from being probed once the feature itself has been found.
        vid.caps.*check.flag =
            VID_ProbeGLFeature(driver, check.feature, check.off_switch) ||
            (check.substitute.name && VID_ProbeGLFeature(driver, check.substitute, check.off_switch));
    }
    // The limits depend on the flags, and the path on both, so this order has to stay.
    ReadLimits();
    ChooseRenderPath();
    // No flag is forced on after the checks, however common the feature: -safe and the switches are to be trusted, and
    // a feature the driver lacks would be called through a null pointer.

    Cvar_SetQuick(gl_info_vendor, driver.gl_vendor);
    Cvar_SetQuick(gl_info_renderer, driver.gl_renderer);
    Cvar_SetQuick(gl_info_version, driver.gl_version);
    Cvar_SetQuick(gl_info_platform, gl_platform);
    Cvar_SetQuick(gl_info_driver, vid.gl_driver_name);
}

} // namespace

void GL_InitVariables()
{
    Cvar_RegisterVariables({&gl_info_vendor, &gl_info_renderer, &gl_info_version, &gl_info_extensions,
                            &gl_info_platform, &gl_info_driver, &vid_gl13, &vid_gl20});
}

bool GL_PathSwitchesChanged()
{
    // Compared as booleans, so a new value that still means on is no change. Until a path has been
    // chosen, the comparison is with both switches on.
    return bool(vid_gl20) != chosen_with.gl20 || bool(vid_gl13) != chosen_with.gl13;
}

// Needs a current context, since both the strings and the entry points are asked of it.
void GL_Init()
{
    const gl_strings_t driver = QueryStrings();
    Con_Printf("GL_VENDOR: %s\n", driver.gl_vendor);
    Con_Printf("GL_RENDERER: %s\n", driver.gl_renderer);
    Con_Printf("GL_VERSION: %s\n", driver.gl_version);
    Con_DevPrint(COM_Format("GL_EXTENSIONS: %s\n", driver.gl_extensions));
    Con_DevPrintf("%s_EXTENSIONS: %s\n", gl_platform, gl_platformextensions);
    VID_CheckExtensions(driver);
    Con_DevPrintf("\nZorvaC extensions for server and client: %s\nZorvaC extensions for menu: %s\n",
                  platform_hooks.game_extensions().c_str(), platform_hooks.menu_extensions().c_str());

    // These are calls through the pointers just loaded, so they cannot move above
    // VID_CheckExtensions. They start the picture as opaque black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GL_CheckError();
}

// The addresses belong to the context that is going, so flags and pointers are reset together.
// Until the next GL_Init a GL call would go through a null pointer; GL_ReportPendingError allows
// for that. The record of the path switches stays.
void GL_ForgetContext()
{
    vid.caps = {};
    ClearFunctions(ALL_FUNCTIONS);
}
