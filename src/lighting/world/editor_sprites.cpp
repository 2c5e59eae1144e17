/*
 * Draws the light editor's marks as flat pictures in the world: one for each light, a frame around
 * selected ones, and the cursor. The pictures are built from text into a table of skins indexed by
 * sprite, which must be loaded before anything is drawn. While editing is on, each scene queues
 * the lights by number and the cursor by itself. The queue later calls back into this code, which
 * picks the picture and tint from the light as it is at that moment.
 */
#include "fs/images/palette.h"
#include "lighting/billboard.h"
#include "lighting/world/editor.h"
#include "lighting/world/world_lights.h"
#include "render/draw/builtin_pictures.h"
#include "render/surfaces/mesh_queue.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"

namespace {

// Both width and height: each picture below is 16 rows of 16 characters, and the loader is told
// this size for all of them.
constexpr int SPRITE_PIXELS = 16;
// Half of SPRITE_PIXELS, so that a pixel of the picture covers one unit of the world.
constexpr float SPRITE_HALF_SIZE = 8;

// The order is that of sprite_images, and sprite_skins is indexed the same way; a sprite added
// here needs its picture at the same position.
enum editor_sprite_t { CURSOR, LIGHT, NOSHADOW_LIGHT, CUBEMAP_LIGHT, CUBEMAP_NOSHADOW_LIGHT, SELECTION, SPRITE_COUNT };

// The digits are ever more opaque white.
constexpr struct {
    const char* name;
    std::string_view pixels;
} sprite_images[SPRITE_COUNT] = {
    // clang-format off
    // The cursor is drawn as crosshair 7.
    {"gfx/editlights/cursor", {}},
    {"gfx/editlights/light",
     "................"
     "................"
     "......1111......"
     "....11233211...."
     "...1234554321..."
     "...1356776531..."
     "..124677776421.."
     "..135777777531.."
     "..135777777531.."
     "..124677776421.."
     "...1356776531..."
     "...1234554321..."
     "....11233211...."
     "......1111......"
     "................"
     "................"},
    {"gfx/editlights/noshadow",
     "................"
     "................"
     "......1111......"
     "....11233211...."
     "...1234554321..."
     "...1356226531..."
     "..12462..26421.."
     "..1352....2531.."
     "..1352....2531.."
     "..12462..26421.."
     "...1356226531..."
     "...1234554321..."
     "....11233211...."
     "......1111......"
     "................"
     "................"},
    {"gfx/editlights/cubemaplight",
     "................"
     "................"
     "......2772......"
     "....27755772...."
     "..277533335772.."
     "..753333333357.."
     "..777533335777.."
     "..735775577537.."
     "..733357753337.."
     "..733337733337.."
     "..753337733357.."
     "..277537735772.."
     "....27777772...."
     "......2772......"
     "................"
     "................"},
    {"gfx/editlights/cubemapnoshadowlight",
     "................"
     "................"
     "......2772......"
     "....27722772...."
     "..2772....2772.."
     "..72........27.."
     "..7772....2777.."
     "..7.27722772.7.."
     "..7...2772...7.."
     "..7....77....7.."
     "..72...77...27.."
     "..2772.77.2772.."
     "....27777772...."
     "......2772......"
     "................"
     "................"},
    {"gfx/editlights/selection",
     "................"
     ".777752..257777."
     ".742........247."
     ".72..........27."
     ".7............7."
     ".5............5."
     ".2............2."
     "................"
     "................"
     ".2............2."
     ".5............5."
     ".7............7."
     ".72..........27."
     ".742........247."
     ".777752..257777."
     "................"},
    // clang-format on
};

// Filled by R_Shadow_EditLights_LoadSprites; drawing and marking both read it without a test.
std::array<skin_frame_t*, SPRITE_COUNT> sprite_skins;

void DrawSprite(editor_sprite_t sprite, const vec3_t& center, const vec3_t& color, int material_flags = 0)
{
    R_Shadow_DrawBillboard(R_Shadow_BillboardQuad(center, SPRITE_HALF_SIZE), sprite_skins[sprite], color,
                           MATERIAL_ALPHABLEND | material_flags);
}

// Dim lights still show, and bright ones keep their hue.
vec3_t SpriteColor(const dlight_t& light)
{
    constexpr vec3_t dimmest = vec3_t::all(0.1f);
    const vec3_t color = light.color * 0.5f;
    const float length = Length(color);
    // Lengths are compared, not channels. A color of 4 0 0 is halved to 2 0 0, has length 2 and is
    // drawn as 1 0 0. White, 1 1 1, becomes 0.5 each with length 0.87 and is kept. Below about
    // 0.17 the light's own hue gives way to a dark grey.
    return length < Length(dimmest) ? dimmest : length > 1 ? color / length : color;
}

editor_sprite_t SpriteFor(const dlight_t& light)
{
    if (light.cubemapname.empty())
        return light.shadow ? LIGHT : NOSHADOW_LIGHT;
    return light.shadow ? CUBEMAP_LIGHT : CUBEMAP_NOSHADOW_LIGHT;
}

// Takes a batch of lights at once, by their numbers in r_shadow_worldlights. The numbers were
// taken when the sprites were queued, so no light may be removed between queueing and drawing.
void R_Shadow_DrawLightSpriteCallback(const render_entity_t*, const rtlight_t*, std::span<const int> light_numbers)
{
    for (const int number : light_numbers) {
        const dlight_t& light = *r_shadow_worldlights.at(number);
        DrawSprite(SpriteFor(light), light.origin, SpriteColor(light));
        // Drawn second and at the same place, so that the frame blends over the light's picture.
        if (light.selected)
            DrawSprite(SELECTION, light.origin, vec3_t::all(1));
    }
}

void R_Shadow_DrawCursorCallback(const render_entity_t*, const rtlight_t*, std::span<const int>)
{
    // Without the depth test the cursor shows even where it lies behind a wall.
    DrawSprite(CURSOR, r_editlights_cursor, vec3_t::all(1), MATERIAL_NODEPTHTEST);
}

} // namespace

void R_Shadow_EditLights_LoadSprites()
{
    // Kept in a local because the view taken in the loop only borrows its characters.
    const std::string cursor = Draw_BuiltinPicPixels("gfx/crosshair7", SPRITE_PIXELS);
    for (int i = 0; i < SPRITE_COUNT; i++) {
        const std::string_view pixels = i == CURSOR ? std::string_view(cursor) : sprite_images[i].pixels;
        sprite_skins[i] = R_SkinFrame_LoadEmbedded8bit(sprite_images[i].name, TEXFLAG_ALPHA | TEXFLAG_CLAMP,
                                                       AsBytes(pixels), SPRITE_PIXELS, SPRITE_PIXELS,
                                                       palette_bgra_embeddedpic, palette_bgra_embeddedpic);
    }
}

// Covers the whole table, whether or not a given sprite is in view or editing is on.
void R_Shadow_EditLights_MarkSpritesUsed()
{
    for (skin_frame_t* skin : sprite_skins)
        R_SkinFrame_MarkUsed(skin);
}

void R_Shadow_EditLights_QueueSprites()
{
    if (!r_editlights || !r_refresh.scene.world_model)
        return;
    for (const dlight_t& light : r_shadow_worldlights) {
        // The light travels as its index, since the queue hands plain integers back to the
        // callback.
        R_MeshQueue_AddTransparent(light.origin, R_Shadow_DrawLightSpriteCallback, nullptr,
                                   static_cast<int>(r_shadow_worldlights.index_of(light)));
    }
    // The number is unused; the callback reads the cursor's position itself.
    R_MeshQueue_AddTransparent(r_editlights_cursor, R_Shadow_DrawCursorCallback, nullptr, 0);
}
