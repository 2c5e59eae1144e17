/*
 * Keeps a table from names to textures that producers link and unlink. A name takes a place the
 * first time it is looked up or linked and is never removed, so unlinking only brings the
 * placeholder back. Linking also updates the skin frames that already use the name.
 */
#include "render/textures/dynamic.h"

#include "core/console.h"
#include "render/hooks.h"
#include "render/textures/builtin.h"
#include "render/textures/skin_frame.h"

namespace {

struct dyn_texture_t {
    fixed_string_t<160> name;
    render_texture_t* texture = nullptr; // null: the placeholder, whichever that is by now

    // Chosen at each call, since the grey texture is made anew when the renderer restarts and a
    // stored pointer to it would go stale.
    render_texture_t* shown() const { return texture ? texture : r_tex_blankgrey128; }
};

std::array<dyn_texture_t, 64> dyn_textures;
size_t dyn_texture_count;

// Adds the name when it is new.
dyn_texture_t* cl_finddyntexture(std::string_view name)
{
    if (!R_IsDynamicTextureName(name))
        return nullptr;
    // Cut to what an entry can hold before comparing; otherwise a longer name would never match
    // its stored form and would take a new place at each call.
    name = name.substr(0, decltype(dyn_texture_t::name)::capacity());
    for (dyn_texture_t& entry : std::span(dyn_textures).first(dyn_texture_count)) {
        if (entry.name == name)
            return &entry;
    }
    if (dyn_texture_count == dyn_textures.size())
        return nullptr;
    dyn_textures[dyn_texture_count].name = name;
    return &dyn_textures[dyn_texture_count++];
}

} // namespace

bool R_IsDynamicTextureName(std::string_view name)
{
    return name.starts_with("_dynamic/");
}

void R_DynTexture_NoteDrawn(std::string_view name)
{
    if (R_IsDynamicTextureName(name))
        render_hooks.dynamic_texture_drawn(name);
}

render_texture_t* CL_GetDynTexture(std::string_view name)
{
    const dyn_texture_t* entry = cl_finddyntexture(name);
    return entry ? entry->shown() : nullptr;
}

void CL_LinkDynTexture(zstring_t name, render_texture_t* texture)
{
    dyn_texture_t* entry = cl_finddyntexture(name);
    // Null for a wrong name or a full table; only the first gets the extra message.
    if (!entry) {
        if (!R_IsDynamicTextureName(name))
            Con_Printf("cl_finddyntexture: Bad dynamic texture name '%s'\n", name.c_str());
        Con_Print("CL_LinkDynTexture: internal error in cl_finddyntexture!\n");
        return;
    }
    if (std::exchange(entry->texture, texture) == texture)
        return;

    // These frames hold the texture pointer itself, so without this they would go on showing the
    // old one.
    for (skin_frame_t* frame = nullptr; (frame = R_SkinFrame_FindNextByName(frame, name));) {
        frame->base = entry->shown();
        frame->identity = {};
    }
}

void CL_UnlinkDynTexture(zstring_t name)
{
    CL_LinkDynTexture(name, nullptr);
}

void R_DynTextures_UnlinkAll()
{
    // The names keep their places, and skin frames are not touched here.
    for (dyn_texture_t& entry : dyn_textures)
        entry.texture = nullptr;
}
