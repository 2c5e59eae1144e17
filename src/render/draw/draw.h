// 2D drawing over the view. Coordinates are virtual units: vid_conwidth by vid_conheight across the screen, y
// downwards. Everything is drawn at once, and the first call after Draw_Finish sets up the 2D state. Text is in text.h.
#pragma once

#include "core/math/vector.h"
#include "render/backend/mesh.h"
#include "render/cvars/screen.h"
#include "render/draw/picture.h"

// How a primitive meets what is under it. Any other number acts as DRAWFLAG_ALPHA.
enum class drawflag_t { DRAWFLAG_ALPHA, DRAWFLAG_ADD, DRAWFLAG_MODULATE, DRAWFLAG_MODULATE2X, DRAWFLAG_SCREEN };
using enum drawflag_t;

inline constexpr vec4_t DRAW_WHITE{1, 1, 1, 1};

// Registers the cvars of text and fonts, loadfont and the module "GL_Draw".
void GL_Draw_Init();

// Over the rectangle of r_refresh.view.
void Draw_Begin2D();
void Draw_Ensure2D();
void Draw_Finish();
// Also starts 2D drawing.
void Draw_BlendForFlag(drawflag_t flag);
// The blend alone, for geometry of the 3D scene that takes the 2D drawing flags.
void GL_BlendForFlag(drawflag_t flag);
// Screen pixels to one virtual unit.
vec2_t Draw_PixelsPerUnit();

// A width or height of 0 is the picture's own. A null picture gives a plain rectangle.
void Draw_Pic(cachepic_t* pic, vec2_t position, vec2_t size = {}, const vec4_t& color = DRAW_WHITE,
              drawflag_t flag = DRAWFLAG_ALPHA);
// Turned anticlockwise about `pivot`, a point measured from its upper left corner, which lands on `position`.
void Draw_RotPic(cachepic_t* pic, vec2_t position, vec2_t size, vec2_t pivot, float degrees,
                 const vec4_t& color = DRAW_WHITE, drawflag_t flag = DRAWFLAG_ALPHA);
void Draw_Fill(vec2_t position, vec2_t size, const vec4_t& color, drawflag_t flag = DRAWFLAG_ALPHA);

struct draw_corner_t {
    vec2_t texcoord;
    vec4_t color;
};

struct draw_corners_t {
    draw_corner_t top_left, top_right, bottom_left, bottom_right;

    // The part of a picture between two texture coordinates, in one colour.
    static constexpr draw_corners_t between(vec2_t first, vec2_t last, const vec4_t& color = DRAW_WHITE)
    {
        return {{first, color}, {{last.x, first.y}, color}, {{first.x, last.y}, color}, {last, color}};
    }
};

void Draw_SubPic(cachepic_t* pic, vec2_t position, vec2_t size, const draw_corners_t& corners,
                 drawflag_t flag = DRAWFLAG_ALPHA);

// The caller's arrays. Either width of elements will do.
struct draw_mesh_t {
    render_texture_t* texture = nullptr;
    int triangle_count = 0;
    int vertex_count = 0;
    mesh_elements_t elements;
    const vec3_t* vertices = nullptr;
    const vec2_t* texcoords = nullptr;
    const vec4_t* colors = nullptr;
};

void Draw_Mesh(const draw_mesh_t& mesh, drawflag_t flag = DRAWFLAG_ALPHA);
// Lines are one pixel wide.
void Draw_Line(vec2_t from, vec2_t to, const vec4_t& color, drawflag_t flag = DRAWFLAG_ALPHA);
void Draw_LineLoop(const draw_mesh_t& mesh, drawflag_t flag = DRAWFLAG_ALPHA);

// Lasts until it is reset, also into the next frame.
void Draw_SetClipArea(vec2_t position, vec2_t size);
void Draw_ResetClipArea();

// Last in a frame: contrast and brightness, where neither gamma ramps nor the shaders apply them.
void Draw_ColorCorrection();
