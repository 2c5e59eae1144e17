/*
 * Holds the settings that decide which parts of a 3D view are drawn, how far the view reaches,
 * which hidden entities are skipped and how depth is biased or written first, and registers them
 * together. Each definition gives flags, name, default and help text, with the default as a string
 * even where it stands for a number. The cvars are globals, so the pointers in the registration
 * list stay valid for as long as the program runs.
 */
#include "render/cvars/scene.h"

cvar_t r_drawentities{0, "r_drawentities", "1", "draw entities (doors, players, projectiles, etc)"};
cvar_t r_drawviewmodel{0, "r_drawviewmodel", "1", "draws your weapon in the first-person view"};
cvar_t r_drawexteriormodel{0, "r_drawexteriormodel", "1", "draws your own body in the chase view and in reflections"};
cvar_t r_renderview{0, "r_renderview", "1", "enables rendering 3D views (you want this on!)"};
cvar_t chase_active{CVAR_SAVE, "chase_active", "0", "enables chase cam"};

// While this is 1 the two far clip cvars below have no say in the distance.
cvar_t r_useinfinitefarclip{CVAR_SAVE, "r_useinfinitefarclip", "1",
                            "puts the far clip plane at infinity, so that nothing is too distant to draw"};
cvar_t r_farclip_base{0, "r_farclip_base", "65536",
                      "farclip (furthest visible distance) for rendering when r_useinfinitefarclip is 0"};
// Comes on top of r_farclip_base: with the defaults, a map of size 4096 gives 65536 + 2 * 4096 =
// 73728.
cvar_t r_farclip_world{0, "r_farclip_world", "2", "adds map size to farclip multiplied by this value"};
// A perspective projection needs a distance above 0 here. Very small values cost depth precision
// over the whole view, which shows as z-fighting far away.
cvar_t r_nearclip{0, "r_nearclip", "1", "distance from the eye to the near clip plane"};

// The test samples points, so a visible entity can be missed when only a small part of it shows.
// The cvars below trade the cost of more traces against such misses.
cvar_t r_cullentities_trace{0, "r_cullentities_trace", "1", "hides entities to which no line of sight is found"};
// The centre comes on top, so the default of 2 means three points for an entity.
cvar_t r_cullentities_trace_samples{0, "r_cullentities_trace_samples", "2",
                                    "number of random points tested in each entity, besides its centre"};
// The -1 is a special value, not a count: it takes temporary entities out of the test altogether.
cvar_t r_cullentities_trace_tempentitysamples{
    0, "r_cullentities_trace_tempentitysamples", "-1",
    "number of random points tested in each temporary entity (-1 never hides them)"};
// This is a fraction and not a distance, so 0.1 enlarges the box by a tenth, whatever its size.
cvar_t r_cullentities_trace_enlarge{0, "r_cullentities_trace_enlarge", "0",
                                    "fraction by which the box of an entity is enlarged for the line of sight test"};
// The wait gives later random points a chance to find the entity, so that one unlucky test doesn't
// make it flicker.
cvar_t r_cullentities_trace_delay{0, "r_cullentities_trace_delay", "1",
                                  "number of seconds until the entity gets actually culled"};

// Depth laid down first lets the normal pass reject hidden pixels before shading them, at the
// price of drawing the geometry twice.
cvar_t r_depthfirst{CVAR_SAVE, "r_depthfirst", "0",
                    "renders a depth-only version of the scene before normal rendering begins to eliminate overdraw, "
                    "values: 0 = off, 1 = world depth, 2 = world and model depth"};
cvar_t r_z1bsp_skymasking{0, "r_z1bsp_skymasking", "1", "allows sky polygons in zorva1 maps to obscure other geometry"};
// In a polygon offset the factor grows with the slope of the surface while the offset is constant.
// The defaults of 0 and 14 thus give doors the same bias at every angle.
cvar_t r_polygonoffset_submodel_factor{
    0, "r_polygonoffset_submodel_factor", "0",
    "biases depth values of world submodels such as doors, to prevent z-fighting artifacts in Zorva maps"};
cvar_t r_polygonoffset_submodel_offset{
    0, "r_polygonoffset_submodel_offset", "14",
    "biases depth values of world submodels such as doors, to prevent z-fighting artifacts in Zorva maps"};
cvar_t r_transparentdepthmasking{CVAR_SAVE, "r_transparentdepthmasking", "0",
                                 "enables depth writes on transparent meshes whose materially is normally opaque, this "
                                 "prevents seeing the inside of a transparent mesh"};

cvar_t r_batchmode{0, "r_batchmode", "1",
                   "selects method of rendering multiple surfaces with one driver call (values are 0, 1, 2, etc...)"};
cvar_t r_framedatasize{
    CVAR_SAVE, "r_framedatasize", "1",
    "size of renderer data cache used during one frame (for skeletal animation caching, light processing, etc)"};

cvar_t r_lerpsprites{CVAR_SAVE, "r_lerpsprites", "1", "blends between the frames of sprites"};
cvar_t r_lerpmodels{CVAR_SAVE, "r_lerpmodels", "1", "blends between the frames of models"};

cvar_t r_track_sprites{CVAR_SAVE, "r_track_sprites", "1",
                       "track SPR_LABEL* sprites by putting them as indicator at the screen border to rotate to"};
cvar_t r_track_sprites_flags{CVAR_SAVE, "r_track_sprites_flags", "1",
                             "1: Rotate sprites accodringly, 2: Make it a continuous rotation"};
cvar_t r_track_sprites_scalew{CVAR_SAVE, "r_track_sprites_scalew", "1", "width scaling of tracked sprites"};
cvar_t r_track_sprites_scaleh{CVAR_SAVE, "r_track_sprites_scaleh", "1", "height scaling of tracked sprites"};
cvar_t r_overheadsprites_perspective{CVAR_SAVE, "r_overheadsprites_perspective", "0.15",
                                     "fake perspective effect for SPR_OVERHEAD sprites"};
// Larger values bring the sprite nearer to the eye, and so in front of the model that it belongs
// to.
cvar_t r_overheadsprites_pushback{
    CVAR_SAVE, "r_overheadsprites_pushback", "16",
    "how far to pull the SPR_OVERHEAD sprites toward the eye (used to avoid intersections with 3D models)"};

// The list has to name every cvar defined above. The compiler doesn't notice one that is left out.
void R_RegisterSceneCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &r_drawentities, &r_drawviewmodel, &r_drawexteriormodel, &r_renderview, &chase_active, &r_useinfinitefarclip,
        &r_farclip_base, &r_farclip_world, &r_nearclip, &r_cullentities_trace, &r_cullentities_trace_samples,
        &r_cullentities_trace_tempentitysamples, &r_cullentities_trace_enlarge, &r_cullentities_trace_delay,
        &r_depthfirst, &r_z1bsp_skymasking, &r_polygonoffset_submodel_factor, &r_polygonoffset_submodel_offset,
        &r_transparentdepthmasking, &r_batchmode, &r_framedatasize, &r_lerpsprites, &r_lerpmodels, &r_track_sprites,
        &r_track_sprites_flags, &r_track_sprites_scalew, &r_track_sprites_scaleh, &r_overheadsprites_perspective,
        &r_overheadsprites_pushback,
    });
    // clang-format on
}
