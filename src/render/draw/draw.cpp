/*
 * Draws rectangles, pictures, meshes and lines straight to GL in virtual screen units. The drawing
 * calls go through Draw_BlendForFlag, which sets up the 2D state if r_refresh.draw2d_active is
 * clear, then load their arrays and draw. Draw_Finish merely clears that flag, so the next call
 * sets the matrices, depth and culling again. The clip area is separate GL state and outlives
 * Draw_Finish. With no depth test, the order of calls decides what covers what.
 */
#include "render/draw/draw.h"

#include "core/progress.h"
#include "platform/gamma.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/draw/font.h"
#include "render/draw/text.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"

#include <cmath>

namespace {

using outline_t = std::array<vec3_t, 4>; // clockwise from the upper left

// Same clockwise order as outline_t, so corner i of a quad takes entry i.
constexpr vec2_t WHOLE_PICTURE[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void GL_Draw_Start()
{
    // Pictures come first because each font asks the picture cache for its bitmap.
    Draw_StartPictures();
    Draw_StartFonts();
    Progress_UpdateLoadingScreen(true);
}

void GL_Draw_Shutdown()
{
    // The reverse of the start: fonts let go of their pictures before the cache that holds them
    // stops.
    Draw_StopFonts();
    Draw_StopPictures();
}

void SetFlatDepth()
{
    GL_DepthMask(true);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(0, 0);
    // With the test off GL writes no depth either, whatever the mask says.
    GL_DepthTest(false);
}

// With null `colors` the caller must set one colour with GL_Color. `texcoords` is read only when
// there is a texture, and may otherwise be null.
void SetArrays(const vec3_t* vertices, const vec4_t* colors, render_texture_t* texture, const vec2_t* texcoords)
{
    R_Mesh_VertexPointer(vertices);
    R_Mesh_ColorPointer(colors);
    R_Mesh_ResetTextureState();
    R_SetupShader_Generic(texture);
    if (texture)
        R_Mesh_TexCoordPointer(0, texcoords);
}

// Each axis is decided on its own: a 64 by 32 picture with size {0, 16} is drawn 64 by 16. Without
// a picture a 0 stays 0, and nothing shows.
vec2_t SizeOrOwn(const cachepic_t* pic, vec2_t size)
{
    if (!pic)
        return size;
    return {size.x != 0 ? size.x : pic->width, size.y != 0 ? size.y : pic->height};
}

outline_t Parallelogram(vec2_t corner, vec2_t across, vec2_t down)
{
    const auto flat = [](vec2_t point) { return vec3_t{point.x, point.y, 0}; };
    return {flat(corner), flat(corner + across), flat(corner + across + down), flat(corner + down)};
}

outline_t Rectangle(vec2_t position, vec2_t size)
{
    return Parallelogram(position, {size.x, 0}, {0, size.y});
}

void DrawQuad(const outline_t& quad, render_texture_t* texture, const vec4_t& color, drawflag_t flag)
{
    Draw_BlendForFlag(flag);
    SetArrays(quad.data(), nullptr, texture, WHOLE_PICTURE);
    GL_Color(color);
    R_Mesh_DrawQuads();
}

void DrawLines(GLenum mode, std::span<const vec3_t> points, const vec4_t* colors, const vec4_t& color, drawflag_t flag)
{
    Draw_BlendForFlag(flag);
    SetArrays(points.data(), nullptr, nullptr, nullptr);
    GL_Color(color);
    // glBegin goes past the R_Mesh drawing calls, so texture changes still waiting must be applied
    // here. GL refuses to bind a texture between glBegin and glEnd.
    R_Mesh_BindPendingTextures();
    glBegin(mode);
    for (size_t i = 0; i < points.size(); i++) {
        // The colour goes before its point, because glVertex takes whatever colour is current.
        if (colors)
            GL_Color(colors[i]);
        glVertex2f(points[i].x, points[i].y);
    }
    glEnd();
    GL_CheckError();
}

vec3_t ColorLevel(const cvar_t& red, const cvar_t& green, const cvar_t& blue, const cvar_t& all)
{
    return v_color_enable ? vec3_t{red.value, green.value, blue.value} : vec3_t::all(all.value);
}

// One channel is enough, so a caller also has to cope with the channels that are below the
// threshold.
bool AnyReaches(const vec3_t& level, float threshold)
{
    return level.x >= threshold || level.y >= threshold || level.z >= threshold;
}

} // namespace

void GL_Draw_Init()
{
    Draw_InitFonts();
    Cvar_RegisterVariables({&r_textshadow, &r_textbrightness, &r_textcontrast});
    // Fonts are loaded by GL_Draw_Start, not here, so they can be dropped and loaded again with
    // the module.
    R_RegisterModule("GL_Draw", GL_Draw_Start, GL_Draw_Shutdown);
}

void Draw_Begin2D()
{
    // From here until Draw_Finish, Draw_Ensure2D does nothing. Code that changes GL state in
    // between has to restore it.
    r_refresh.draw2d_active = true;

    const render_view_t& view = r_refresh.view;
    // The view counts y from the top, GL from the bottom. In a window 600 high, a view at y 100
    // with height 200 starts at 600 - 100 - 200 = 300.
    const window_rect_t rect{view.x, vid.height - view.y - view.height, view.width, view.height};
    // The box does not depend on the view, so a smaller view shrinks the whole virtual screen
    // instead of cutting it off.
    const ortho_box_t box{0, 0, float(vid_conwidth.integer), float(vid_conheight.integer), -10, 100};
    R_SetViewport(R_Viewport_InitOrtho(identity_matrix, rect, box));
    R_SetEntityMatrix(identity_matrix);

    GL_ColorMask(view.color_mask[0], view.color_mask[1], view.color_mask[2], true);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_POLYGON_OFFSET_FILL);
    GL_CheckError();
    // Outlines run clockwise on screen, which is the back side for GL unless it is told otherwise.
    // Culling the front therefore keeps them, while a shape mirrored by one negative size
    // disappears.
    GL_CullFace(GL_FRONT);
    SetFlatDepth();
    GL_Color(DRAW_WHITE);
    GL_AlphaTest(false);
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Draw_Ensure2D()
{
    if (!r_refresh.draw2d_active)
        Draw_Begin2D();
}

void Draw_Finish()
{
    r_refresh.draw2d_active = false;
}

void Draw_BlendForFlag(drawflag_t flag)
{
    Draw_Ensure2D();
    GL_BlendForFlag(flag);
}

void GL_BlendForFlag(drawflag_t flag)
{
    switch (flag) {
    case DRAWFLAG_ADD: return GL_BlendFunc(GL_SRC_ALPHA, GL_ONE);
    // Alpha plays no part in the colour here. To fade such a picture out, its colour must go to
    // white.
    case DRAWFLAG_MODULATE: return GL_BlendFunc(GL_DST_COLOR, GL_ZERO);
    // Gives 2 * source * destination: a source of 0.5 changes nothing, brighter ones lighten and
    // darker ones darken.
    case DRAWFLAG_MODULATE2X: return GL_BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    // Gives source * (1 - destination) + destination, so 0.5 over 0.5 becomes 0.75 and the sum
    // cannot pass 1.
    case DRAWFLAG_SCREEN: return GL_BlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
    default: return GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

vec2_t Draw_PixelsPerUnit()
{
    return {vid.width / vid_conwidth.value, vid.height / vid_conheight.value};
}

void Draw_Pic(cachepic_t* pic, vec2_t position, vec2_t size, const vec4_t& color, drawflag_t flag)
{
    render_texture_t* texture = Draw_GetPicTexture(pic); // first: it reads a freed picture again, size and all
    DrawQuad(Rectangle(position, SizeOrOwn(pic, size)), texture, color, flag);
}

void Draw_RotPic(cachepic_t* pic, vec2_t position, vec2_t size, vec2_t pivot, float degrees, const vec4_t& color,
                 drawflag_t flag)
{
    const float sine = std::sin(degrees * DEG_TO_RAD), cosine = std::cos(degrees * DEG_TO_RAD);
    // The picture's own axes after turning, with y downwards. At 90 degrees `across` is {0, -1},
    // which points up, and `down` is {1, 0}, which points right.
    const vec2_t across{cosine, -sine}, down{sine, cosine};
    render_texture_t* texture = Draw_GetPicTexture(pic);
    size = SizeOrOwn(pic, size);
    // Walks back from the pivot to the corner along the turned axes. At 90 degrees, pivot {10, 0}
    // and position {100, 100} put the corner at {100, 110}. The pivot is in drawn units and does
    // not scale with `size`.
    const vec2_t corner = position - across * pivot.x - down * pivot.y;
    DrawQuad(Parallelogram(corner, across * size.x, down * size.y), texture, color, flag);
}

void Draw_Fill(vec2_t position, vec2_t size, const vec4_t& color, drawflag_t flag)
{
    Draw_Pic(nullptr, position, size, color, flag);
}

void Draw_SubPic(cachepic_t* pic, vec2_t position, vec2_t size, const draw_corners_t& corners, drawflag_t flag)
{
    // The struct lists its corners row by row, the outline goes clockwise. Binding the third to
    // `d` and the fourth to `c` makes a, b, c, d the clockwise order.
    const auto& [a, b, d, c] = corners;
    render_texture_t* texture = Draw_GetPicTexture(pic);
    const outline_t quad = Rectangle(position, SizeOrOwn(pic, size));
    const vec2_t texcoords[] = {a.texcoord, b.texcoord, c.texcoord, d.texcoord};
    const vec4_t colors[] = {a.color, b.color, c.color, d.color};
    Draw_Mesh({texture, 2, 4, quad_elements, quad.data(), texcoords, colors}, flag);
}

void Draw_Mesh(const draw_mesh_t& mesh, drawflag_t flag)
{
    Draw_BlendForFlag(flag);
    SetArrays(mesh.vertices, mesh.colors, mesh.texture, mesh.texcoords);
    if (!mesh.colors)
        GL_Color(DRAW_WHITE);
    R_Mesh_Draw(0, mesh.vertex_count, 0, mesh.triangle_count, mesh.elements);
}

void Draw_Line(vec2_t from, vec2_t to, const vec4_t& color, drawflag_t flag)
{
    const vec3_t ends[] = {{from.x, from.y, 0}, {to.x, to.y, 0}};
    DrawLines(GL_LINES, ends, nullptr, color, flag);
}

void Draw_LineLoop(const draw_mesh_t& mesh, drawflag_t flag)
{
    DrawLines(GL_LINE_LOOP, {mesh.vertices, size_t(mesh.vertex_count)}, mesh.colors, DRAW_WHITE, flag);
}

void Draw_SetClipArea(vec2_t position, vec2_t size)
{
    Draw_Ensure2D();
    // Scripts choose these numbers, and GL refuses a negative size.
    constexpr int LIMIT = 1 << 24;
    // The limit also keeps the subtraction for GL_Scissor below far away from integer overflow.
    const auto pixels = [](float value, int lowest) { return Clamp(SaturateToInt(value), lowest, LIMIT); };
    const vec2_t scale{float(vid.width) / vid_conwidth.integer, float(vid.height) / vid_conheight.integer};
    const int x = pixels(position.x * scale.x + 0.5f, -LIMIT), y = pixels(position.y * scale.y + 0.5f, -LIMIT);
    const int width = pixels(size.x * scale.x, 0), height = pixels(size.y * scale.y, 0);
    // GL wants the lower edge: in a window 600 high, y 100 and height 50 give 450.
    GL_Scissor(x, vid.height - y - height, width, height);
    GL_ScissorTest(true);
}

void Draw_ResetClipArea()
{
    Draw_Ensure2D();
    GL_ScissorTest(false);
}

void Draw_ColorCorrection()
{
    if (gamma_hw_active || (vid.glpath == GLPATH_20 && v_glslgamma))
        return;

    // One triangle over everything. Its long side is the line x + y = 5000, so it covers a virtual
    // screen whose width and height add up to at most 5000.
    static constexpr vec3_t cover[] = {{-5000, -5000, 0}, {10000, -5000, 0}, {-5000, 10000, 0}};
    Draw_Ensure2D();
    SetArrays(cover, nullptr, nullptr, nullptr);
    SetFlatDepth();

    // One pass can at most double the picture, and after eight nothing is left to gain.
    vec3_t white = ColorLevel(v_color_white_r, v_color_white_g, v_color_white_b, v_contrast);
    // Each pass multiplies the picture by 1 plus the colour, which is at most 1. For a level of 3,
    // the first pass doubles it and leaves 1.5, the second multiplies by 1.5, and 0.75 ends the
    // loop. A level below 1 draws nothing, as this blend cannot darken.
    for (white = Min(white, vec3_t::all(256)); AnyReaches(white, 1.01f); white *= 0.5f) {
        GL_BlendFunc(GL_DST_COLOR, GL_ONE);
        // A channel at or below 1 is clamped to 0 and stays as it is while the others go on.
        GL_Color(Vec4(Min(Max(white - vec3_t::all(1), vec3_t{}), vec3_t::all(1)), 1));
        R_Mesh_DrawPolygon(3);
    }

    // Added after the contrast passes, so that contrast does not multiply it.
    const vec3_t black = ColorLevel(v_color_black_r, v_color_black_g, v_color_black_b, v_brightness);
    if (AnyReaches(black, 0.01f)) {
        GL_BlendFunc(GL_ONE, GL_ONE);
        GL_Color(Vec4(black, 1));
        R_Mesh_DrawPolygon(3);
    }
}
