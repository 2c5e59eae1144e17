/*
 * Ties the client-side program's entities to the server's messages and to the rendered scene.
 * Records in a message create, update or remove entities through the program's own functions, and
 * cl_program.entity_map leads from a server number to the program's entity, with server_number in
 * the entity's private data leading back. For drawing, an entity's fields are turned into a render
 * entity in a fixed order, as later steps read the scale, effects and flags that earlier ones set.
 * Program functions find their entity in the global self, which is put back once the calls are
 * over.
 */
#include "progs/client/entities.h"

#include "client/client.h"
#include "client/cvars.h"
#include "client/world/scene.h"
#include "client/world/update.h"
#include "core/console.h"
#include "core/error.h"
#include "core/scope.h"
#include "models/model.h"
#include "progs/client/layout.h"
#include "progs/client/program.h"
#include "progs/client/world.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"
#include "server/shared/pose.h"

#include <cmath>

namespace {

// The first word of a network entity's record tells the update and the removal apart.
constexpr int REMOVE_BIT = 0x8000;

// Runs a function of the entity's with `self` set to it, and then puts `self` back.
void CallAsSelf(prvm_edict_t& ent, prvm_func_t function, const char* missing)
{
    prvm_entity_t& self = prog->globals[cl_global.self];
    // The old value returns when this scope ends, so a think or predraw function can run while
    // another entity is self.
    const scoped_value_t keep_self(self, ent);
    PRVM_Call(function, missing);
}

// Without a spawn function in the program, the engine allocates the entity and fills in entnum.
// With one, the program gets the number as an argument and its return value is the entity.
prvm_entity_t SpawnForNetwork(int number)
{
    if (!prog->func.CSZC_Ent_Spawn) {
        prvm_edict_t& ent = PRVM_ED_Alloc();
        ent[cl_field.entnum] = static_cast<float>(number);
        return ent;
    }
    prog->globals[cl_global.self] = {};
    PRVM_Call(prog->func.CSZC_Ent_Spawn, "ZC function CSZC_Ent_Spawn is missing", number);
    return PRVM_EDICT_NUM(PRVM_Result<prvm_entity_t>());
}

void ReadEntityRecord(int word)
{
    // The low 15 bits are the server's number: 0x0005 updates entity 5 and 0x8005 removes it.
    const int number = word & (REMOVE_BIT - 1);
    uint16_t& entry = cl_program.entity_map[number];
    prvm_entity_t& self = prog->globals[cl_global.self];
    // This writes the program's global through the reference, so the functions called below see
    // the entity as self. An entry of 0 means that the number has no entity yet.
    self = {entry};
    if (word & REMOVE_BIT) {
        if (self) {
            PRVM_Call(prog->func.CSZC_Ent_Remove, "ZC function CSZC_Ent_Remove is missing");
            // Cleared here as well as in CL_VM_FreeEntity, because the program's remove function
            // need not free the entity.
            entry = 0;
        }
        return;
    }
    const bool is_new = !self;
    if (is_new) {
        self = SpawnForNetwork(number);
        entry = static_cast<uint16_t>(self.number);
        // The link back lets CL_VM_FreeEntity find the map entry. If the spawn function returned
        // entity 0, the entry stays 0 and the next update of this number spawns again.
        if (self)
            CL_EdictPrivate(PRVM_EDICT_NUM(self)).server_number = static_cast<uint16_t>(number);
    }
    PRVM_Call(prog->func.CSZC_Ent_Update, "ZC function CSZC_Ent_Update is missing", is_new);
}

render_entity_t* TakeRenderEntity(int number)
{
    // Number 0 has no lasting slot and takes a temporary entity, which skips the resets below.
    if (number == 0)
        return CL_NewTempEntity(0);
    render_scene_t& scene = r_refresh.scene;
    // A full scene gives null, and CSZC_AddRenderEntity then leaves the entity out of the frame.
    if (scene.entity_count >= static_cast<int>(scene.entity_slots.size()))
        return nullptr;
    render_entity_t& render = CL_ExpandCSZCRenderEntities(number);
    scene.add_entity(render);
    // What the program gave it for an earlier frame does not hold for this one.
    render.flags = 0;
    render.transparent_offset = 0;
    render.entity_number = number + CL_PROGRAM_ENTITY_BASE;
    render.alpha = 1;
    render.scale = 1;
    render.colormod = render.glowmod = {1, 1, 1};
    render.allow_decals = true;
    return &render;
}

void ApplyNamedFields(render_entity_t& render, const prvm_edict_t& ent, int& program_flags)
{
    const prvm_known_fields_t& field = prog->field;
    program_flags = SaturateToInt(ent.get(field.renderflags));
    CL_VM_ReadTints(render, ent);
    render.scale = VM_EntityScale(ent);
    // Added to the effects that CSZC_AddRenderEntity took from the model's flags, so the program
    // can add effects but not remove the model's.
    render.effects |= static_cast<uint32_t>(SaturateToInt(ent[cl_field.effects]));
}

matrix4x4_t AttachmentMatrix(const prvm_edict_t& ent)
{
    const prvm_entity_t parent = ent.get(prog->field.tag_entity);
    if (!parent)
        return identity_matrix;
    const int tag = SaturateToInt(ent.get(prog->field.tag_index));
    return VM_GetTagMatrix(PRVM_EDICT_NUM(parent), tag).matrix;
}

matrix4x4_t OwnMatrix(const prvm_edict_t& ent, const model_t& model, int program_flags, float scale)
{
    if (!(program_flags & RF_PROGRAM_USEAXIS)) {
        // Mesh models take pitch with the opposite sign: a pitch of 30 becomes -30, while other
        // types keep 30.
        const float pitch_sign = model.type == MODEL_MESH ? -1 : 1;
        return Matrix4x4_CreateFromOriginAnglesScale(ent[cl_field.origin],
                                                     ent[cl_field.angles] * vec3_t{pitch_sign, 1, 1}, scale);
    }
    return CL_VM_AxisMatrix(ent[cl_field.origin], scale);
}

// One program flag may set several render flags: a view model also goes without the depth test.
constexpr struct {
    int program_flag;
    uint32_t render_flags;
} PROGRAM_RENDER_FLAGS[] = {
    {RF_PROGRAM_VIEWMODEL, RENDER_VIEWMODEL | RENDER_NODEPTHTEST},
    {RF_PROGRAM_EXTERIORMODEL, RENDER_EXTERIORMODEL},
    {RF_PROGRAM_WORLDOBJECT, RENDER_WORLDOBJECT},
    {RF_PROGRAM_NODEPTHTEST, RENDER_NODEPTHTEST},
    {RF_PROGRAM_ADDITIVE, RENDER_ADDITIVE},
};

void ApplyRenderFlags(render_entity_t& render, int program_flags)
{
    // The program need not declare this global, so its offset is tested before it is used.
    if ((program_flags & RF_PROGRAM_USETRANSPARENTOFFSET) && prog->global.transparent_offset)
        render.transparent_offset = prog->globals[prog->global.transparent_offset];
    for (const auto& row : PROGRAM_RENDER_FLAGS)
        if (program_flags & row.program_flag)
            render.flags |= row.render_flags;
}

// A value below 1 gives -1. A value that belongs to a player's scoreboard entry gives that
// player's colors, and any other is passed on as it is.
int ColormapOf(const prvm_edict_t& ent)
{
    const int colormap = SaturateToInt(ent[cl_field.colormap]);
    if (colormap < 1)
        return -1;
    const scoreboard_t* player = cl.score_of_entity(colormap);
    return player ? player->colors : colormap;
}

bool CastsShadow(const render_entity_t& render, int program_flags)
{
    if ((render.effects & (EF_ADDITIVE | EF_NOSHADOW | EF_NODEPTHTEST)) || render.alpha < 1 ||
        (program_flags & RF_PROGRAM_NOSHADOW) || (render.flags & RENDER_VIEWMODEL))
        return false;
    // An exterior model casts a shadow unless there is an intermission, the protocol is
    // PROTOCOL_MORVENAMOVIE or cl_noplayershadow is set.
    return !(render.flags & RENDER_EXTERIORMODEL) ||
           !(cl.intermission || cl_static.protocol == PROTOCOL_MORVENAMOVIE || cl_noplayershadow.integer);
}

void ApplyLighting(render_entity_t& render, int program_flags)
{
    // The lighting bits are decided afresh here. The view and exterior model bits are left alone,
    // since the tests below read them; ApplyRenderFlags must already have set them.
    render.flags &= ~(RENDER_SHADOW | RENDER_LIGHT | RENDER_NOSELFSHADOW);
    render.flags |= CL_VM_LightingFlags((render.effects & EF_FULLBRIGHT) || (program_flags & RF_PROGRAM_FULLBRIGHT));
    if (CastsShadow(render, program_flags))
        render.flags |= RENDER_SHADOW;
    if ((render.flags & RENDER_VIEWMODEL) || (render.effects & EF_NOSELFSHADOW))
        render.flags |= RENDER_NOSELFSHADOW;
    render.flags |= CL_VM_EffectRenderFlags(render.effects);
}

void PoseForScene(render_entity_t& render, prvm_edict_t& ent, const model_t* model)
{
    client_edict_private_t& own = CL_EdictPrivate(ent);
    own.framegroupblend = VM_GenerateFrameGroupBlend(ent);
    own.frameblend = VM_EntityFrameBlend(ent, model);
    // The skeleton is posed from the frame blend, so the blend has to be worked out first.
    VM_UpdateEdictSkeleton(own.skeleton, ent, model, own.frameblend);
    render.framegroupblend = own.framegroupblend;
    CL_UpdateRenderEntity(render);
    // Set after CL_UpdateRenderEntity, so that the blend worked out above stands whatever that
    // call writes.
    render.frameblend = own.frameblend;
    // The render entity only borrows the skeleton, which stays in the entity's private data and
    // must outlive its use in the scene.
    render.skeleton = own.skeleton.relative_transforms.empty() ? nullptr : &own.skeleton;
}

} // namespace

void CL_VM_ReadTints(render_entity_t& render, const prvm_edict_t& ent)
{
    const prvm_known_fields_t& field = prog->field;
    // NaN compares unequal to 0, so it would slip past the defaults below; as 0 it is treated like
    // an unset field.
    const auto number = [](float value) { return std::isnan(value) ? 0.0f : value; };
    const auto numbers = [&](const vec3_t& value) { return vec3_t{number(value.x), number(value.y), number(value.z)}; };
    const float alpha = number(ent.get(field.alpha));
    // Zero counts as unset, so an alpha of 0 draws opaque. Likewise a colormod of {0, 0, 0}
    // becomes white, while {1, 0, 0} is kept.
    render.alpha = alpha != 0 ? alpha : 1;
    const vec3_t colormod = numbers(ent.get(field.colormod)), glowmod = numbers(ent.get(field.glowmod));
    render.colormod = LengthSquared(colormod) != 0 ? colormod : vec3_t{1, 1, 1};
    render.glowmod = LengthSquared(glowmod) != 0 ? glowmod : vec3_t{1, 1, 1};
}

// r_fullbright overrules the argument and gives no lighting flags at all. Otherwise a fullbright
// entity is lit only if r_equalize_entities_fullbright is set.
uint32_t CL_VM_LightingFlags(bool fullbright)
{
    if (r_fullbright.integer)
        return 0;
    if (!fullbright)
        return RENDER_LIGHT;
    return r_equalize_entities_fullbright.integer ? RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT : 0;
}

uint32_t CL_VM_EffectRenderFlags(uint32_t effects)
{
    constexpr struct {
        uint32_t effect, render_flag;
    } EFFECT_RENDER_FLAGS[] = {
        {EF_NODEPTHTEST, RENDER_NODEPTHTEST},
        {EF_ADDITIVE, RENDER_ADDITIVE},
        {EF_DOUBLESIDED, RENDER_DOUBLESIDED},
    };
    uint32_t flags = 0;
    for (const auto& row : EFFECT_RENDER_FLAGS)
        if (effects & row.effect)
            flags |= row.render_flag;
    return flags;
}

void CL_VM_InitEntity(prvm_edict_t& ent)
{
    client_edict_private_t& own = CL_EdictPrivate(ent);
    own.framegroupblend = {};
    own.frameblend = {};
    own.server_number = 0;
    render_entity_t& render = CL_ExpandCSZCRenderEntities(ent.number);
    render = {};
    // Shader time starts at the spawn, and holds until the program supplies a shadertime field.
    render.shader_time = cl.time;
}

void CL_VM_FreeEntity(prvm_edict_t& ent)
{
    // The program may free a network entity itself, outside the server's removal.
    uint16_t& server_number = CL_EdictPrivate(ent).server_number;
    // The number may have passed to another entity since. If entity 12 is freed and entry 40 holds
    // 12, it is cleared; if it holds 15, it must stay.
    if (cl_program.entity_map[server_number] == ent.number)
        cl_program.entity_map[server_number] = 0;
    server_number = 0;
    render_entity_t& render = CL_ExpandCSZCRenderEntities(ent.number);
    // Needs the decal_system that the next line overwrites.
    R_DecalSystem_Reset(render.decal_system);
    render = {};
    World_UnlinkEdict(cl.world, ent.number);
    // Only the fixed fields at the front are zeroed; words after them keep their values.
    std::fill_n(ent.words, CL_FIXED_FIELD_WORDS, prvm_word_t{});
    VM_RemoveEdictSkeleton(CL_EdictPrivate(ent).skeleton);
}

void CL_VM_CountEntities()
{
    int active = 0, models = 0, solid = 0;
    for (const prvm_edict_t& ent : prog->edicts_from(0)) {
        if (ent.free)
            continue;
        active++;
        models += static_cast<bool>(ent[cl_field.model]);
        solid += ent[cl_field.solid] != 0;
    }
    Con_Printf("num_edicts:%3i\n", prog->num_edicts);
    Con_Printf("active    :%3i\n", active);
    Con_Printf("view      :%3i\n", models);
    Con_Printf("touch     :%3i\n", solid);
}

void CSZC_ReadEntities(msg_reader_t& message)
{
    if (!CL_VM_Loaded())
        Host_Error("CSZC_ReadEntities: CSZC is not loaded");
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prog->globals[cl_global.time] = static_cast<float>(cl.time);
    // ReadEntityRecord overwrites self for each record and does not restore it, so it is saved
    // once around the whole loop.
    const scoped_value_t keep_self(prog->globals[cl_global.self], prog->globals[cl_global.self]);
    const scoped_value_t reading(cl_program.message, &message);
    // A zero word ends the list. The data after each word is left for the program's update
    // function, which must read exactly its own share, as the next word is taken from wherever it
    // stopped.
    for (int word = MSG_ReadUnsignedShort(message); word != 0 && !message.badread;
         word = MSG_ReadUnsignedShort(message))
        ReadEntityRecord(word);
}

void CSZC_Think(prvm_edict_t& ent)
{
    const float next = ent[cl_field.nextthink];
    if (!ent[cl_field.think] || next == 0 || next > prog->globals[cl_global.time])
        return;
    // Cleared before the call, so that the function can set its next time itself. At time 10, a
    // nextthink of 10 runs and 10.5 waits.
    ent[cl_field.nextthink] = 0;
    CallAsSelf(ent, ent[cl_field.think], "CSZC_Think: NULL function\n");
}

void CSZC_Predraw(prvm_edict_t& ent)
{
    if (ent[cl_field.predraw])
        CallAsSelf(ent, ent[cl_field.predraw], "CSZC_Predraw: NULL function\n");
}

bool CSZC_AddRenderEntity(prvm_edict_t& ent, int number)
{
    model_t* model = const_cast<model_t*>(game_entity_t(ent).model());
    if (!model)
        return false;
    render_entity_t* found = TakeRenderEntity(number);
    if (!found)
        return false;
    render_entity_t& render = *found;

    render.model = model;
    render.skin_number = SaturateToInt(ent[cl_field.skin]);
    render.effects = static_cast<uint32_t>(model->model_flags);
    int program_flags = 0;
    // Must come before OwnMatrix, which needs the scale, and before the shadow test, which needs
    // alpha and effects.
    ApplyNamedFields(render, ent, program_flags);
    const matrix4x4_t attachment = AttachmentMatrix(ent);
    const matrix4x4_t own = OwnMatrix(ent, *model, program_flags, render.scale);
    if (prog->field.shadertime)
        render.shader_time = ent[prog->field.shadertime];
    // The entity's own placement is relative to its tag: an origin of {0, 0, 10} on an unrotated,
    // unscaled tag at {100, 0, 0} is drawn at {100, 0, 10}. With no parent the first factor is the
    // identity.
    render.matrix = attachment * own;
    ApplyRenderFlags(render, program_flags);
    CL_SetEntityColormapColors(render, ColormapOf(ent));
    ApplyLighting(render, program_flags);
    PoseForScene(render, ent, model);
    return true;
}
