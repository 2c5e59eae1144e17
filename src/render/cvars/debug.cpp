/*
 * Defines the console variables behind the renderer's diagnostic views and registers them in one
 * call. Each is a global built from flags, name, default text and help text, and other code
 * reaches it through the extern declarations in the header. All have flags of 0, so none carries
 * CVAR_SAVE. Every default is "0" except the polygon factor for collision brushes, so the views
 * start switched off.
 */
#include "render/cvars/debug.h"

cvar_t r_drawportals{0, "r_drawportals", "0", "shows portals (separating polygons) in world interior in zorva1 maps"};
cvar_t r_speeds{0, "r_speeds", "0", "displays rendering statistics and per-subsystem timings"};
cvar_t gl_lightmaps{0, "gl_lightmaps", "0", "draws only lightmaps, no texture (for level designers)"};
cvar_t r_test{0, "r_test", "0", "a switch for experiments during development"};
cvar_t locs_show{0, "locs_show", "0", "shows defined locations for editing purposes"};

cvar_t r_showbboxes{0, "r_showbboxes", "0",
                    "shows bounding boxes of server entities, value controls opacity scaling (1 = 10%,  10 = 100%)"};
cvar_t r_showsurfaces{0, "r_showsurfaces", "0",
                      "1 shows surfaces as different colors, or a value of 2 shows triangle draw order (for analyzing "
                      "whether meshes are optimized for vertex cache)"};
cvar_t r_showtris{0, "r_showtris", "0", "shows triangle outlines, value controls brightness (can be above 1)"};
cvar_t r_shownormals{0, "r_shownormals", "0",
                     "shows per-vertex surface normals and tangent vectors for bumpmapped lighting"};
cvar_t r_showlighting{
    0, "r_showlighting", "0",
    "shows areas lit by lights, useful for finding out why some areas of a map render slowly (bright orange = lots of "
    "passes = slow), a value of 2 disables depth testing which can be interesting but not very useful"};
cvar_t r_showshadowvolumes{
    0, "r_showshadowvolumes", "0",
    "shows areas shadowed by lights, useful for finding out why some areas of a map render slowly (bright blue = lots "
    "of passes = slow), a value of 2 disables depth testing which can be interesting but not very useful"};
cvar_t r_showcollisionbrushes{
    0, "r_showcollisionbrushes", "0",
    "draws collision brushes in zorva3 maps (mode 1), mode 2 disables rendering of world (trippy!)"};
// With glPolygonOffset a negative factor pulls a polygon towards the viewer in proportion to its
// depth slope, so brushes seen at a steep angle move more than those seen face on. The default of
// -1 matters only once r_showcollisionbrushes is on.
cvar_t r_showcollisionbrushes_polygonfactor{
    0, "r_showcollisionbrushes_polygonfactor", "-1",
    "expands outward the brush polygons a little bit, used to make collision brushes appear infront of walls"};
// Added regardless of slope, so it also moves polygons that face the viewer squarely, for which
// the factor does nothing.
cvar_t r_showcollisionbrushes_polygonoffset{
    0, "r_showcollisionbrushes_polygonoffset", "0",
    "nudges brush polygon depth in hardware depth units, used to make collision brushes appear infront of walls"};
cvar_t r_showdisabledepthtest{0, "r_showdisabledepthtest", "0",
                              "disables depth testing on r_show* cvars, allowing you to see what hidden geometry the "
                              "graphics card is processing"};

// The list is kept by hand: a variable defined above but left out here is not registered by this
// call.
void R_RegisterDebugCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &r_drawportals, &r_speeds, &gl_lightmaps, &r_test, &locs_show, &r_showbboxes, &r_showsurfaces, &r_showtris,
        &r_shownormals, &r_showlighting, &r_showshadowvolumes, &r_showcollisionbrushes,
        &r_showcollisionbrushes_polygonfactor, &r_showcollisionbrushes_polygonoffset, &r_showdisabledepthtest,
    });
    // clang-format on
}
