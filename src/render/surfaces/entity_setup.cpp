/*
 * Fills r_batch with what drawing needs to know about one entity: its transform, the eye and fog
 * in its own space, its looks and light, and its vertex streams. The entry points share one order:
 * SetTransform, SetLooks, SetStoredMesh, then generated vertices where there are any, and
 * R_Surf_UseModelStreams last. Later steps replace or add to what earlier ones set, so they cannot
 * be swapped freely. r_batch keeps pointers to the entity and to mesh arrays, which have to
 * outlive the drawing.
 */
#include "render/surfaces/entity_setup.h"

#include "models/model.h"
#include "platform/vid.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/anim_cache.h"
#include "render/surfaces/frame_data.h"

namespace {

// The looks of the world and of custom meshes.
const render_entity_t plain_entity;

void SetTransform(const matrix4x4_t& matrix, const matrix4x4_t& inverse)
{
    const float scale = Matrix4x4_ScaleFromMatrix(matrix);
    r_batch.matrix = matrix;
    r_batch.inverse_matrix = inverse;
    r_batch.matrix_scale = scale;
    r_batch.inverse_matrix_scale = 1 / scale;
    R_SetEntityMatrix(matrix);

    r_batch.local_view_origin = Matrix4x4_Transform(inverse, r_refresh.view.origin);
    r_batch.fog_plane = Matrix4x4_TransformStandardPlane(inverse, r_refresh.fog_plane.xyz(), r_refresh.fog_plane.w);
    // Fog is measured in the entity's own units, so distances are divided by the scale and rates
    // per unit multiplied. At scale 2 a reciprocal range of 0.001 becomes 0.002, as 500 units of
    // the model span 1000 of the world. The scale must not be zero.
    r_batch.fog_plane_view_dist = r_refresh.fog_plane_view_dist / scale;
    r_batch.fog_range_recip = r_refresh.fog_range_recip * scale;
    r_batch.fog_height_fade = r_refresh.fog_height_fade * scale;
    r_batch.fog_table_scale = FOG_MASK_TABLE_SIZE * r_batch.fog_range_recip;
}

// The player whose own skin the entity wears, or -1.
int PlayerSkinSlot(const render_entity_t& entity)
{
    // Entity 1 has slot 0; entity 0 gives -1, which is no valid index. The model is looked at only
    // once the slot is known to have a skin.
    const int slot = entity.entity_number - 1;
    const bool has_skin = IsValidIndex(slot, r_refresh.client.zw_skins) && !r_refresh.client.zw_skins[slot].empty();
    return has_skin && entity.model->name.view() == "progs/player.mdl" ? slot : -1;
}

void SetLooks(const render_entity_t& entity)
{
    const float brightness = r_refresh.view.color_scale;
    // Copies just the model_pose_t part of the entity.
    static_cast<model_pose_t&>(r_batch) = entity;
    r_batch.entity_flags = entity.flags;
    r_batch.skin_number = entity.skin_number;
    r_batch.zw_skin = PlayerSkinSlot(entity);
    r_batch.shader_time = static_cast<float>(entity.shader_time);
    r_batch.alt_textures = entity.framegroupblend[0].frame != 0;
    // The view's brightness scales the colour but not the alpha.
    r_batch.colormod = Vec4(entity.colormod * brightness, entity.alpha);
    r_batch.glowmod = entity.glowmod * (brightness * r_hdr_glowintensity.value);
    r_batch.pants_color = entity.pants_color;
    r_batch.shirt_color = entity.shirt_color;
    r_batch.light_ambient = entity.light_ambient;
    r_batch.light_diffuse = entity.light_diffuse;
    r_batch.light_direction = entity.light_direction;
    // Assigned rather than added to, so that offsets do not pile up from entity to entity;
    // submodels add their own afterwards.
    r_batch.polygon_factor = r_refresh.polygon_factor;
    r_batch.polygon_offset = r_refresh.polygon_offset;
}

template <typename T>
const T* DataOrNull(std::span<T> array)
{
    return array.empty() ? nullptr : array.data();
}

void SetStoredMesh(const mesh_t& mesh, const model_surface_t* surfaces)
{
    // An absent array becomes an empty stream, not one that points into the vertex buffer at an
    // offset without data.
    const auto stream = [&mesh]<typename T>(std::span<T> array, size_t offset) {
        return array.empty() ? vertex_stream_t<T>() : vertex_stream_t<T>(array.data(), mesh.vertex_buffer, offset);
    };
    const mesh_t::buffer_offsets_t& offsets = mesh.buffer_offsets;

    // Comes before any posing, since SetPosedVertices cuts its room out of the work arrays.
    R_Surf_ResizeArrays(mesh.vertex_count);
    r_batch.model_generated = false;
    r_batch.model_num_vertices = mesh.vertex_count;
    r_batch.model_num_triangles = mesh.triangle_count;
    r_batch.model_position = stream(mesh.vertex3f, offsets.vertex3f);
    r_batch.model_svector = stream(mesh.svector3f, offsets.svector3f);
    r_batch.model_tvector = stream(mesh.tvector3f, offsets.tvector3f);
    r_batch.model_normal = stream(mesh.normal3f, offsets.normal3f);
    r_batch.model_texcoord = stream(mesh.texcoord2f, offsets.texcoord2f);
    r_batch.model_lmcoord = stream(mesh.lightmap_texcoord2f, offsets.lightmap_texcoord2f);
    r_batch.model_color = stream(mesh.lightmap_color4f, offsets.lightmap_color4f);
    r_batch.model_elements = {DataOrNull(mesh.elements32), DataOrNull(mesh.elements16), mesh.elements32_buffer,
                              mesh.elements16_buffer};
    r_batch.model_lightmap_offsets = DataOrNull(mesh.lightmap_offsets);
    r_batch.model_surfaces = surfaces;
}

void SetGeneratedVertices(const vec3_t* positions, const vec3_t* normals, const vec3_t* svectors,
                          const vec3_t* tvectors)
{
    // These four streams now come from plain memory instead of the mesh's vertex buffer; texture
    // coordinates and colours stay as they were set.
    r_batch.model_generated = true;
    r_batch.model_position = positions;
    r_batch.model_normal = normals;
    r_batch.model_svector = svectors;
    r_batch.model_tvector = tvectors;
}

void SetPosedVertices(const render_entity_t& entity, vertex_needs_t needs)
{
    // Vertices already worked out for the entity are used if there are any. Once the frame data
    // has overflowed, they are passed over and the pose is computed here.
    if (entity.anim_vertices && !r_framedata.overflow) {
        SetGeneratedVertices(entity.anim_vertices, entity.anim_normals, entity.anim_svectors, entity.anim_tvectors);
        return;
    }

    const auto room = [needs](std::span<vec3_t> work, vertex_needs_t needed_from) {
        // Relies on the needs rising from positions through normals to tangents. With NEED_NORMALS
        // both tangent spans are empty, and DataOrNull makes null of them below.
        return work.first(needs >= needed_from ? r_batch.model_num_vertices : 0);
    };
    const posed_vertices_t posed{room(r_batch.work_position, NEED_POSITIONS), room(r_batch.work_normal, NEED_NORMALS),
                                 room(r_batch.work_svector, NEED_TANGENTS), room(r_batch.work_tvector, NEED_TANGENTS)};
    entity.model->ops.animate_vertices(*entity.model, entity, posed);
    SetGeneratedVertices(DataOrNull(posed.positions), DataOrNull(posed.normals), DataOrNull(posed.svectors),
                         DataOrNull(posed.tvectors));
}

} // namespace

void R_Surf_SetWorldEntity()
{
    const render_scene_t& scene = r_refresh.scene;
    r_batch.entity = scene.world_entity;
    SetTransform(identity_matrix, identity_matrix);
    SetLooks(plain_entity);
    if (scene.world_entity)
        r_batch.entity_flags = scene.world_entity->flags;

    // Without a world an empty mesh is still set, or r_batch would keep the streams of the entity
    // before.
    if (scene.world_model)
        SetStoredMesh(scene.world_model->mesh, scene.world_model->surfaces.data());
    else
        SetStoredMesh({}, nullptr);
    R_Surf_UseModelStreams();
}

void R_Surf_SetModelEntity(const render_entity_t& entity, vertex_needs_t needs, bool prepass)
{
    const model_t& model = *entity.model;
    r_batch.entity = &entity;
    SetTransform(entity.matrix, entity.inverse_matrix);
    SetLooks(entity);
    if (model.is_submodel() && !prepass) {
        // Has to follow SetLooks, which assigns both values. The prepass goes without these
        // offsets.
        r_batch.polygon_factor += r_polygonoffset_submodel_factor.value;
        r_batch.polygon_offset += r_polygonoffset_submodel_offset.value;
    }

    SetStoredMesh(model.mesh, model.surfaces.data());
    if (R_IsPosed(entity))
        SetPosedVertices(entity, needs);
    R_Surf_UseModelStreams();
}

void R_Surf_SetEntity(const render_entity_t& entity, vertex_needs_t needs, bool prepass)
{
    // The world is known by its address. It has its own path, which uses stored vertices and so
    // takes no `needs`.
    if (&entity == r_refresh.scene.world_entity)
        R_Surf_SetWorldEntity();
    else
        R_Surf_SetModelEntity(entity, needs, prepass);
}

void R_Surf_SetCustomEntity(const custom_mesh_t& mesh, vertex_needs_t needs)
{
    r_batch.entity = r_refresh.scene.world_entity;
    SetTransform(mesh.matrix, mesh.inverse_matrix);
    SetLooks(plain_entity);
    r_batch.entity_flags = mesh.flags;
    r_batch.shader_time = static_cast<float>(mesh.shader_time);
    if (const render_entity_t* lit_as = mesh.lit_as) {
        r_batch.light_ambient = lit_as->light_ambient;
        r_batch.light_diffuse = lit_as->light_diffuse;
        // The entity keeps it in its own space; the mesh is in the space of `matrix`.
        r_batch.light_direction = Normalized(Matrix4x4_Transform3x3(
            mesh.inverse_matrix, Matrix4x4_Transform3x3(lit_as->matrix, lit_as->light_direction)));
    }
    r_batch.colormod = r_batch.colormod * mesh.color;

    // Clears what a custom mesh does not bring, such as lightmap coordinates and the surface
    // array, so that nothing is left from the entity before. The arrays are sized for an empty
    // mesh here, which is why they are sized again below once the vertex count is known.
    SetStoredMesh({}, nullptr);
    r_batch.model_num_vertices = static_cast<int>(mesh.positions.size());
    r_batch.model_num_triangles = mesh.triangle_count;
    r_batch.model_texcoord = mesh.texcoords;
    r_batch.model_color = mesh.colors;
    r_batch.model_elements = mesh.elements;
    R_Surf_ResizeArrays(r_batch.model_num_vertices);
    SetGeneratedVertices(mesh.positions.data(), mesh.normals, mesh.svectors, mesh.tvectors);
    R_Surf_CompleteModelStreams(needs);
    R_Surf_UseModelStreams();
}

vertex_needs_t R_Surf_ShadingNeeds()
{
    // The other r_showsurfaces modes fill in plain colours, for which positions are enough.
    if (r_showsurfaces && r_showsurfaces.integer != SHOWSURFACES_FLAT)
        return NEED_POSITIONS;
    return vid.glpath == GLPATH_20 ? NEED_TANGENTS : NEED_NORMALS;
}
