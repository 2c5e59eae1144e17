// Sprite models: a flat picture for each frame, turned to the viewer in one of several ways.
#pragma once

struct render_entity_t;

// model_sprite_t::type
enum sprite_type_t {
    SPR_UPRIGHT_VIEWPLANE,  // upright, turned with the view
    SPR_UPRIGHT_FACING,     // upright, turned to the eye
    SPR_VIEWPLANE,          // parallel to the screen
    SPR_ENTITY_ORIENTED,    // by the entity's own axes
    SPR_VIEWPLANE_ORIENTED, // by those axes, read in the view's frame
    SPR_LABEL,              // keeps its size on the screen, and waits at the border while out of view
    SPR_LABEL_SCALED,       // the same, times the entity's scale
    SPR_OVERHEAD,           // tilted back and pulled towards the eye
};

constexpr bool R_Sprite_IsLabel(int type)
{
    return type == SPR_LABEL || type == SPR_LABEL_SCALED;
}

// The Draw pass of sprite models: adds the entity to the transparent queue.
void R_Sprite_Draw(const render_entity_t& entity);
