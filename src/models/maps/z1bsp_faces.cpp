// The faces of a Z1BSP map become surfaces: triangle fans, each with its block of a lightmap texture.
#include "core/error.h"
#include "core/host_state.h"
#include "models/hooks.h"
#include "models/lightmap_packer.h"
#include "models/maps/z1bsp.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t FACE_SIZE = 20;            // of a record in the file
constexpr int MAX_FACE_SAMPLES = 256;       // along either side
constexpr size_t MAX_MAP_SAMPLES = 1 << 27; // so that a small file cannot ask for any number of textures
// Beyond a few textures, a map may have no more samples than these for each byte of its file. A compiled map keeps
// its faces a few hundred samples big, at twenty bytes and more a face, and holds a byte of light for each sample; a
// triangle of 32 bytes could ask for 65,536 of them, four bytes each in a texture and as many again while it is built.
constexpr size_t MIN_SAMPLE_LIMIT = 1 << 22;
constexpr size_t SAMPLES_PER_FILE_BYTE = 8;
constexpr int MAX_SAMPLE_COORDINATE = 1 << 24;
constexpr uint8_t LIQUID_BRIGHTNESS = 128;

struct face_t {
    std::span<const vec3_t> corners;
    const z1_texinfo_t* texinfo;
    std::array<uint8_t, MAX_SURFACE_STYLES> styles;
    int light_offset; // -1 for none
};

face_t ReadFace(byte_reader_t& in, const model_t& model, const z1_geometry_t& geometry)
{
    const int plane = in.u16();
    in.skip(2); // the side of the plane
    const int first_edge = in.i32(), edge_count = in.u16(), texinfo = in.u16();
    if (edge_count < 3 || !Mod_IsValidRange(first_edge, edge_count, geometry.corners.size()))
        Host_Error("Mod_Z1BSP_LoadFaces: invalid edge range (firstedge %i, numedges %i, model edges %i)", first_edge,
                   edge_count, static_cast<int>(geometry.corners.size()));
    if (!IsValidIndex(texinfo, geometry.texinfos))
        Host_Error("Mod_Z1BSP_LoadFaces: invalid texinfo index %i(model has %i texinfos)", texinfo,
                   static_cast<int>(geometry.texinfos.size()));
    if (!IsValidIndex(plane, model.brush.planes))
        Host_Error("Mod_Z1BSP_LoadFaces: invalid plane index %i (model has %i planes)", plane,
                   static_cast<int>(model.brush.planes.size()));
    return {std::span(geometry.corners).subspan(first_edge, edge_count),
            &geometry.texinfos[texinfo],
            {in.u8(), in.u8(), in.u8(), in.u8()},
            in.i32()};
}

void BuildFan(mesh_t& mesh, const model_surface_t& surface, const face_t& face)
{
    const int first = surface.first_vertex;
    for (int i = 0; i < surface.vertex_count; i++) {
        const vec2_t texel = face.texinfo->project(face.corners[i]);
        mesh.vertex3f[first + i] = face.corners[i];
        mesh.texcoord2f[first + i] = {texel.x / surface.texture->width, texel.y / surface.texture->height};
    }
    const std::span<int> elements = surface.elements(mesh);
    for (int i = 0; i < surface.triangle_count; i++) {
        elements[3 * i] = first;
        elements[3 * i + 1] = first + i + 1;
        elements[3 * i + 2] = first + i + 2;
    }
    Mod_BuildNormals(first, surface.vertex_count, mesh.vertex3f, elements, mesh.normal3f, true);
    Mod_BuildTangents(first, surface.vertex_count, mesh.vertex3f, mesh.texcoord2f, mesh.normal3f, elements,
                      mesh.svector3f, mesh.tvector3f, true);
}

void MeasureExtents(z1_lightmapinfo_t& info, const face_t& face)
{
    const auto to_texels = [](float sample) {
        return Clamp(SaturateToInt(sample), -MAX_SAMPLE_COORDINATE, MAX_SAMPLE_COORDINATE) * TEXELS_PER_SAMPLE;
    };
    for (int axis = 0; axis < 2; axis++) {
        float low = face.texinfo->project(face.corners[0])[axis], high = low;
        for (const vec3_t& corner : face.corners) {
            const float texel = face.texinfo->project(corner)[axis];
            low = std::min(low, texel);
            high = std::max(high, texel);
        }
        info.texturemins[axis] = to_texels(std::floor(low / TEXELS_PER_SAMPLE));
        info.extents[axis] = to_texels(std::ceil(high / TEXELS_PER_SAMPLE)) - info.texturemins[axis];
    }
}

// Liquids without light of their own are lit evenly.
bytes_t EvenLight(size_t size)
{
    static const std::vector<uint8_t> samples(3 * MAX_FACE_SAMPLES * MAX_FACE_SAMPLES, LIQUID_BRIGHTNESS);
    return bytes_t(samples).first(size);
}

// A face whose samples are not all there gets none.
void FindSamples(z1_lightmapinfo_t& info, const model_brush_t& map, int light_offset)
{
    const size_t style_count = std::find(info.styles.begin(), info.styles.end(), NO_LIGHTSTYLE) - info.styles.begin();
    const size_t size = info.block_size() * std::max<size_t>(style_count, 1);
    const size_t start = static_cast<size_t>(light_offset) * (map.is_halflife ? 1 : 3);
    if (light_offset < 0 || start + size > map.light_data.size())
        return;
    info.samples = map.light_data.subspan(start, size);
    if (!map.deluxe_data.empty())
        info.deluxe_samples = map.deluxe_data.subspan(start, size);
}

// Whether the face is to have a lightmap.
bool SetUpLighting(z1_lightmapinfo_t& info, const model_brush_t& map, const face_t& face)
{
    info.texinfo = face.texinfo;
    info.styles = face.styles;
    MeasureExtents(info, face);

    const bool special = face.texinfo->flags & TEXINFO_SPECIAL;
    if (info.smax() > MAX_FACE_SAMPLES || info.tmax() > MAX_FACE_SAMPLES) {
        if (special && (face.light_offset < 0 || map.light_data.empty()))
            return false;
        Host_Error("Bad surface extents");
    }
    if (face.light_offset == -1 && special && face.texinfo->texture->name.view().starts_with('*')) {
        info.samples = EvenLight(info.block_size());
        info.even_light = true;
        info.styles = {0, NO_LIGHTSTYLE, NO_LIGHTSTYLE, NO_LIGHTSTYLE};
    } else {
        FindSamples(info, map, face.light_offset);
    }
    return !special || !info.samples.empty();
}

// No larger than the samples need, so that small maps get small textures; but any one face must fit.
int ChooseLightmapSize(size_t total_samples, int longest_side)
{
    const int limit =
        std::min(SaturateToInt(Cvar_VariableValue("gl_max_lightmapsize", 1024)), model_hooks.max_texture_size());
    int size = 64;
    while (size <= longest_side || (size < std::max(limit, 128) && static_cast<size_t>(size) * size < total_samples))
        size *= 2;
    return size;
}

void MapLightmapVertices(mesh_t& mesh, const model_surface_t& surface, int texture_size)
{
    const z1_lightmapinfo_t& info = *surface.lightmap_info;
    for (int i = surface.first_vertex; i < surface.first_vertex + surface.vertex_count; i++) {
        // Samples lie at the centres of the lightmap's texels.
        const vec2_t texel = info.texinfo->project(mesh.vertex3f[i]);
        const float u = (texel.x + TEXELS_PER_SAMPLE / 2 - info.texturemins[0]) / TEXELS_PER_SAMPLE;
        const float v = (texel.y + TEXELS_PER_SAMPLE / 2 - info.texturemins[1]) / TEXELS_PER_SAMPLE;
        mesh.lightmap_texcoord2f[i] = {(info.lightmap_origin[0] + u) / texture_size,
                                       (info.lightmap_origin[1] + v) / texture_size};
        mesh.lightmap_offsets[i] = 3 * (Clamp(SaturateToInt(v), 0, info.tmax() - 1) * info.smax() +
                                        Clamp(SaturateToInt(u), 0, info.smax() - 1));
    }
}

void PlaceLightmaps(model_t& model, std::span<model_surface_t* const> lit, int size)
{
    std::vector<render_texture_t*> lightmaps, deluxemaps;
    const auto add_texture = [&](std::vector<render_texture_t*>& textures, const char* kind) {
        const std::string name = COM_Format("%s%i", kind, static_cast<int>(textures.size()));
        textures.push_back(Mod_CreateLightmapTexture(model, name, size, size, {}, TEXFLAG_ALLOWUPDATES));
    };

    lightmap_packer_t packer = Mod_LightmapPacker_Init(size, size);
    for (model_surface_t* surface : lit) {
        z1_lightmapinfo_t& info = *surface->lightmap_info;
        std::optional<lightmap_position_t> place = Mod_LightmapPacker_Place(packer, info.smax(), info.tmax());
        if (!place || lightmaps.empty()) {
            add_texture(lightmaps, "lightmap");
            if (model.brush.deluxemapping)
                add_texture(deluxemaps, "deluxemap");
            Mod_LightmapPacker_Reset(packer);
            place = Mod_LightmapPacker_Place(packer, info.smax(), info.tmax());
        }
        info.lightmap_origin = {place->x, place->y};
        surface->lightmap_texture = lightmaps.back();
        if (!deluxemaps.empty())
            surface->deluxemap_texture = deluxemaps.back();
        MapLightmapVertices(model.mesh, *surface, size);
    }
    model.brush.lightmap_textures = Mem_CopyArray(model.pool, lightmaps);
    model.brush.deluxemap_textures = Mem_CopyArray(model.pool, deluxemaps);
}

void AllocStains(model_t& model, std::span<model_surface_t* const> lit, size_t total_samples)
{
    std::span<uint8_t> stains = Mem_AllocArray<uint8_t>(model.pool, 3 * total_samples);
    std::fill(stains.begin(), stains.end(), 255);
    for (model_surface_t* surface : lit) {
        z1_lightmapinfo_t& info = *surface->lightmap_info;
        info.stain_samples = stains.first(info.block_size());
        stains = stains.subspan(info.block_size());
    }
}

void CreateLightmaps(model_t& model, size_t file_size)
{
    std::vector<model_surface_t*> lit;
    size_t total_samples = 0;
    int longest_side = 0;
    for (size_t i = 0; i < model.surfaces.size(); i++) {
        if (!model.brush.lightmap_update_flags[i])
            continue;
        const z1_lightmapinfo_t& info = *lit.emplace_back(&model.surfaces[i])->lightmap_info;
        total_samples += info.smax() * info.tmax();
        longest_side = std::max({longest_side, info.smax(), info.tmax()});
    }
    if (total_samples > MAX_MAP_SAMPLES ||
        (total_samples > MIN_SAMPLE_LIMIT && total_samples / SAMPLES_PER_FILE_BYTE > file_size))
        Host_Error("Mod_Z1BSP_LoadFaces: %s has too many light samples (%zu for a file of %zu bytes)",
                   model.name.c_str(), total_samples, file_size);

    PlaceLightmaps(model, lit, ChooseLightmapSize(total_samples, longest_side));
    if (Cvar_VariableValue("cl_stainmaps") != 0)
        AllocStains(model, lit, total_samples);
}

// The corners of all the faces. Each face of a compiled map has surfedges of its own: faces that went round one long
// run of them again and again would make a mesh of hundreds of megabytes out of a few kilobytes.
size_t CornerTotal(const model_t& model, std::span<const face_t> faces, const z1_geometry_t& geometry)
{
    size_t corner_count = 0;
    for (const face_t& face : faces)
        corner_count += face.corners.size();
    if (corner_count > geometry.corners.size())
        Host_Error("Mod_Z1BSP_LoadFaces: the faces of %s have %zu corners, more than its %zu surfedges",
                   model.name.c_str(), corner_count, geometry.corners.size());
    return corner_count;
}

// Face number `index` is a fan of the mesh from `first_vertex` on, of two triangles fewer than its corners.
void SetUpSurface(model_surface_t& surface, const face_t& face, int index, int first_vertex)
{
    surface.bounds = Math_BoxFromPoints(face.corners);
    surface.texture = face.texinfo->texture;
    surface.deluxemap_texture = model_hooks.blankbump_texture();
    surface.first_vertex = first_vertex;
    surface.vertex_count = static_cast<int>(face.corners.size());
    surface.first_triangle = first_vertex - 2 * index;
    surface.triangle_count = surface.vertex_count - 2;
}

} // namespace

void Mod_Z1BSP_LoadFaces(model_t& model, bytes_t lump, const z1_geometry_t& geometry)
{
    auto [in, count] = Mod_OpenLump(model, lump, FACE_SIZE);
    std::vector<face_t> faces(count);
    for (face_t& face : faces)
        face = ReadFace(in, model, geometry);
    const size_t corner_count = CornerTotal(model, faces, geometry);

    model.mesh = Mod_AllocMeshArrays(model.pool, corner_count, corner_count - 2 * faces.size(),
                                     {.lightmap_texcoords = true, .lightmap_offsets = true});
    model.surfaces = Mem_AllocArray<model_surface_t>(model.pool, count);
    model.brush.lightmap_update_flags = Mem_AllocArray<uint8_t>(model.pool, count);
    model.brush.lightmap_update_all = true;
    const std::span<z1_lightmapinfo_t> infos = Mem_AllocArray<z1_lightmapinfo_t>(model.pool, count);

    for (int i = 0, next_vertex = 0; i < count; i++) {
        model_surface_t& surface = model.surfaces[i];
        SetUpSurface(surface, faces[i], i, next_vertex);
        surface.lightmap_info = &infos[i];
        next_vertex += surface.vertex_count;
        BuildFan(model.mesh, surface, faces[i]);
        model.brush.lightmap_update_flags[i] = SetUpLighting(infos[i], model.brush, faces[i]);
    }
    Mod_FillShortElements(model.mesh);
    if (!host_dedicated)
        CreateLightmaps(model, geometry.file_size);
}
