// The registry of models: finding, loading, reloading and purging them.
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/error.h"
#include "core/expandable_array.h"
#include "core/host_state.h"
#include "core/progress.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "fs/search.h"
#include "models/animation/skeletal.h"
#include "models/decompile.h"
#include "models/formats/mesh_formats.h"
#include "models/hooks.h"
#include "models/maps/map_formats.h"

#include <algorithm>
#include <vector>

// Calls out of the registry into other code: marking skins, freeing texture pools and naming the
// client's world. They are made here without a test for null.
model_hooks_t model_hooks;

namespace {

using namespace std::string_view_literals;

constexpr size_t MODELS_PER_BLOCK = 16;
// Bounds for a record whose file is missing or refused, and for any other until its loader sets
// its own.
constexpr float DEFAULT_RADIUS = 16;

// Null until Mod_Init has run, which uses it to tell a second call.
mem_pool_t* model_info_pool;
mem_expandablearray_t<model_t> model_registry;

struct model_format_t {
    std::string_view magic;
    model_loader_t load;
};

// Tried from the top, and the first magic that the file starts with wins. A magic that ends in a
// zero byte needs the sv suffix: as a plain C string it would stop before that byte.
constexpr model_format_t FORMATS[] = {
    {"KYPO", Mod_KYPO_Load},
    {"KYP2", Mod_KYP2_Load},
    {"KYP3", Mod_KYP3_Load},
    {"KYSP", Mod_KYSP_Load},
    {"KYS2", Mod_KYS2_Load},
    {"IBSP", Mod_IBSP_Load},
    {"TESSARKMODEL", Mod_TESSARKMODEL_Load},
    {"GRIMHOLLOWMODEL\0"sv, Mod_GRIMHOLLOWMODEL_Load},
    {"ACTRHEAD", Mod_PSKMODEL_Load},
    {"INTERZORVAMODEL\0"sv, Mod_INTERZORVAMODEL_Load},
};

// Map sources are for the map builder: the engine refuses them by design, with this message.
void Mod_MAP_Load(model_t&, bytes_t)
{
    Host_Error("Mod_MAP_Load: not yet implemented");
}

// Goes from the surest sign to the weakest. OBJ text has no magic and is told by its extension,
// the table comes next, then the .map ending, and last a bare version number in the first four
// bytes. Null means the type is unknown.
model_loader_t FindLoader(std::string_view name, bytes_t file)
{
    if (EqualsNoCase(FS_FileExtension(name), "obj"))
        return Mod_LoadWavefrontOBJ;
    for (const model_format_t& format : FORMATS) {
        if (AsText(file).starts_with(format.magic))
            return format.load;
    }
    if (name.ends_with(".map"))
        return Mod_MAP_Load;
    const int version = byte_reader_t(file).i32();
    return version == 29 || version == 30 ? Mod_Z1BSP_Load : nullptr;
}

// Such a record is filled by its map's loader, and has no file.
bool NamesSubmodel(const model_t& model)
{
    return model.name[0] == '*';
}

// Name, parent and used mark survive, so that pointers to the record still mean the same model and
// it can be loaded again. Nothing is freed here: the pool must be gone already, or belong to
// another record.
void ClearRecord(model_t& model)
{
    model_t empty;
    empty.name = model.name;
    empty.parent = model.parent;
    empty.used = model.used;
    model = empty;
}

void BeginLoad(model_t& model)
{
    // Either sign is enough, as a record whose file was missing is loaded but has no pool.
    if (model.loaded || model.pool)
        Mod_ReleaseModel(model);
    if (developer_loading)
        Con_Printf("loading model %s\n", model.name.c_str());
}

// A built-in model that needs no file and no pool. Its type makes Mod_LoadModel return before it
// looks on disk.
void MakeNullModel(model_t& model)
{
    BeginLoad(model);
    model.type = MODEL_NULL;
    model.format_name = "null";
    model.file_crc = UINT32_MAX;
    model.frame_count = 2;
    model.skin_count = 1;
    model.loaded = true;
}

// A refusal leaves the record empty, so that whoever holds it never meets half a model.
void LoadFromFile(model_t& model, bytes_t file)
{
    model.pool = Mem_AllocPool(model.name.view());
    const model_loader_t load = FindLoader(model.name.view(), file);
    // The record keeps its empty pool, and Mod_LoadModel still marks it loaded. The message is
    // therefore not repeated on each request, only when the file is loaded anew.
    if (!load) {
        Con_Printf("Mod_LoadModel: model \"%s\" is of unknown/unsupported type\n", model.name.c_str());
        return;
    }
    try {
        load(model, file);
    } catch (const frame_abort_t&) {
        // The throw skips the line in Mod_LoadModel that sets loaded, so a later request tries the
        // file again.
        Mod_ReleaseModel(model);
        throw;
    }
    // An optional file beside the model. It is applied once the loader has filled the record and
    // before the model is prepared for drawing.
    if (const fs_blob_t groups = FS_LoadFile(COM_Format("%s.framegroups", model.name.c_str())))
        Mod_LoadFrameGroups(model, groups.text());
    Mod_PrepareForDrawing(model);
}

void MarkSkinsUsed(const model_t& model)
{
    for (const texture_t& texture : model.textures) {
        std::for_each_n(texture.skin_frames.begin(), texture.skin_frame_count, model_hooks.mark_skin_used);
        std::for_each_n(texture.background_skin_frames.begin(), texture.background_skin_frame_count,
                        model_hooks.mark_skin_used);
    }
    // Both are null unless a loader has set them, so the hook is called with null as well.
    model_hooks.mark_skin_used(model.brush.sky_solid_skin);
    model_hooks.mark_skin_used(model.brush.sky_alpha_skin);
}

// Each wiped surface is also flagged, since the renderer would otherwise go on showing the
// lightmap it built with the old stains. Surfaces without stain samples are left alone and cause
// no rebuild.
void ClearStains(model_t& model)
{
    for (size_t i = 0; i < model.surfaces.size(); i++) {
        const z1_lightmapinfo_t* info = model.surfaces[i].lightmap_info;
        if (info && !info->stain_samples.empty()) {
            std::fill(info->stain_samples.begin(), info->stain_samples.end(), 255);
            model.brush.lightmap_update_flags[i] = true;
        }
    }
}

void Mod_ModelList_f()
{
    Con_Print("Loaded models:\n");
    for (const model_t& model : model_registry) {
        if (NamesSubmodel(model))
            continue;
        // Rounded up, so 1025 bytes show as 2K. A record without a pool shows 0K.
        const int kilobytes = model.pool ? static_cast<int>((Mem_PoolSize(model.pool) + 1023) / 1024) : 0;
        if (model.submodel_count() != 0)
            Con_Printf("%4iK %s (%i submodels)\n", kilobytes, model.name.c_str(), model.submodel_count());
        else
            Con_Printf("%4iK %s\n", kilobytes, model.name.c_str());
    }
}

// Asks for the disk check, so repeating the command reloads a model whose file has changed. A
// missing file is not reported.
void Mod_Precache_f()
{
    // An empty name is a mistake in the line, not in the game: no reason to abandon the frame.
    if (Cmd_Argc() == 2 && !Cmd_Argv(1).empty())
        Mod_LoadModel(Mod_ForCommandArgument(Cmd_Argv(1)), false, true);
    else
        Con_Print("usage: modelprecache <filename>\n");
}

} // namespace

void Mod_Init()
{
    // A second call must not replace the registry, which would lose the records that others point
    // at.
    if (model_info_pool)
        return;
    model_info_pool = Mem_AllocPool("modelinfo");
    model_registry = {model_info_pool, MODELS_PER_BLOCK};
    Mod_Brush_Setup();
    Mod_Alias_Init();
    Mod_Sprite_Setup();
    Cvar_RegisterVariable(r_mipskins);
    Cmd_AddCommand("modellist", Mod_ModelList_f, "prints a list of loaded models");
    Cmd_AddCommand("modelprecache", Mod_Precache_f, "load a model");
    Cmd_AddCommand("modeldecompile", Mod_Decompile_f, "exports a model in several formats for editing purposes");
}

// Name and parent together are the key: "*1" exists under every map that has submodels, with a
// record for each. A record without a parent matches only an empty parent name. Nothing is created
// or marked as used.
model_t* Mod_FindModel(zstring_t name, zstring_t parent_name)
{
    // Stored names have gone through game_path_t, so what is asked for must go through it too
    // before they are compared.
    const game_path_t stored_name(name), stored_parent_name(parent_name);
    for (model_t& model : model_registry) {
        if (model.name == stored_name &&
            (model.parent ? model.parent->name == stored_parent_name : parent_name.empty()))
            return &model;
    }
    return nullptr;
}

// Finds the record or makes an empty one; the file is not read until Mod_LoadModel. Both ways set
// the used mark, which keeps the record through the next purge.
model_t* Mod_ForName(zstring_t name, zstring_t parent_name)
{
    Progress_StartVideo();
    if (name.empty())
        Host_Error("Mod_ForName: NULL name");

    if (model_t* known = Mod_FindModel(name, parent_name)) {
        known->used = true;
        return known;
    }

    const game_path_t stored_name(name);
    // The inner call passes no parent, so this goes one level deep. It also marks the parent as
    // used.
    model_t* parent = parent_name.empty() ? nullptr : Mod_ForName(parent_name);
    model_t& model = model_registry.alloc();
    model.name = stored_name;
    model.parent = parent;
    model.used = true;
    return &model;
}

// A name such as "*3" means nothing without a map, so it is taken as a submodel of the world the
// client is in.
model_t* Mod_ForCommandArgument(zstring_t name)
{
    return Mod_ForName(name, name.starts_with('*') ? model_hooks.client_world_name() : zstring_t());
}

// `crash` only decides whether a missing file is reported. `checkdisk` compares a loaded model
// with its file, where otherwise it is returned at once. A missing file still ends as loaded,
// which saves searching for it on every call; a later disk check can pick it up.
model_t* Mod_LoadModel(model_t* model, bool crash, bool checkdisk)
{
    model->used = true;
    if (model->name == "null" && !model->loaded)
        MakeNullModel(*model);
    if (NamesSubmodel(*model) || model->type == MODEL_NULL || (model->loaded && !checkdisk))
        return model;

    if (checkdisk)
        Con_DevPrintf("checking model %s\n", model->name.c_str());
    const fs_blob_t file = FS_LoadFile(model->name.view());
    // Only a loaded record needs the CRC before it loads. Otherwise the map loaders take it in the same pass as their
    // checksums, and for other files it is taken after the load.
    std::optional<uint32_t> crc;
    // A loaded model stays when its file has gone or has the same CRC. It goes on to a reload if
    // the file has changed, or has turned up since.
    if (model->loaded) {
        crc = file ? CRC_Block(file.bytes()) : 0;
        // A record without a pool found no file last time, whatever the checksums say.
        if (!file || (model->pool && crc == model->file_crc))
            return model;
    }

    // This may clear the whole record, so it has to come before the fields set below.
    BeginLoad(*model);
    const loading_step_t step(model->name, 1, true);
    // Left without a value when the CRC is not known yet, which tells the code after the load to
    // take it unless a loader has. A CRC of 0 counts as known.
    model->file_crc = file ? crc : 0;
    model->stored_file = (file ? FS_StoredFile(model->name.view()) : std::nullopt).value_or(fs_stored_file_t{});
    Mod_SetBounds(*model, box_t::around({}, DEFAULT_RADIUS), DEFAULT_RADIUS, DEFAULT_RADIUS);
    if (file) {
        LoadFromFile(*model, file.bytes());
        if (!model->file_crc)
            model->file_crc = CRC_Block(file.bytes());
    } else if (crash) {
        Con_Printf("Mod_LoadModel: %s not found\n", model->name.c_str());
    }
    model->loaded = true;
    return model;
}

model_t* Mod_LoadModelByName(zstring_t name, bool crash, bool checkdisk, zstring_t parent_name)
{
    return Mod_LoadModel(Mod_ForName(name, parent_name), crash, checkdisk);
}

// Looks for a loaded model whose name matches but for case and that comes from the same stored
// file. The name alone would not do, since a file system may hold two files that differ only in
// case.
model_t* Mod_SameModelSpelledOtherwise(std::initializer_list<std::span<model_t* const>> lists, zstring_t name)
{
    std::optional<fs_stored_file_t> file;
    for (const std::span<model_t* const> list : lists) {
        for (model_t* model : list) {
            if (!model || !model->loaded || !model->exists() || !EqualsNoCase(model->name.view(), name))
                continue;
            // Looked up once, and only when a name matches. If the file is not found, no model can
            // be the same one.
            if (!file && !(file = FS_StoredFile(name)))
                return nullptr;
            if (!model->stored_file.path.empty() && model->stored_file.is_same_file(*file))
                return model;
        }
    }
    return nullptr;
}

void Mod_ReleaseModel(model_t& model)
{
    if (developer_loading)
        Con_Printf("unloading model %s\n", model.name.c_str());
    // A submodel only borrows from its map.
    if (model.pool) {
        // The submodels' records point into this map's arrays, so they are emptied before its pool
        // is freed. The map is in its own list and has to be passed over.
        for (model_t* submodel : model.brush.submodel_models) {
            if (submodel && submodel != &model)
                ClearRecord(*submodel);
        }
        Mod_DestroyVBOs(model.mesh);
        if (model.texture_pool)
            model_hooks.free_texture_pool(model.texture_pool);
        Mem_FreePool(model.pool);
    }
    // Comes last because it wipes the pointers used above. The record itself stays in the
    // registry.
    ClearRecord(model);
}

// Models asked for after this get their mark back from Mod_ForName or Mod_LoadModel, and
// Mod_PurgeUnused drops those that did not.
void Mod_ClearUsed()
{
    for (model_t& model : model_registry)
        model.used = false;
}

void Mod_PurgeUnused()
{
    // A map and its submodels point at each other, so they stay or go together.
    for (model_t& model : model_registry) {
        // One submodel in use keeps its map, and through is_needed the map then keeps all its
        // other submodels.
        if (model.used && model.parent)
            model.parent->used = true;
    }
    const auto is_needed = [](const model_t& model) {
        return model.used || (model.is_submodel() && model.parent->used);
    };
    // Contents go first and records in a second pass. Releasing a map writes to its submodels'
    // records, which must not have been freed yet.
    for (model_t& model : model_registry) {
        if (!is_needed(model))
            Mod_ReleaseModel(model);
    }
    for (model_t& model : model_registry) {
        if (!is_needed(model))
            model_registry.free(model);
    }
}

void Mod_PurgeUnusedEmpty()
{
    // A record that holds only a name: not in use, nothing allocated, and not part of a map.
    const auto is_empty = [](const model_t& model) { return !model.used && !model.pool && !model.is_submodel(); };
    // Parents of the records that stay. Such a parent may look empty itself, yet freeing it would
    // leave a dangling pointer.
    std::vector<const model_t*> kept_parents;
    for (const model_t& model : model_registry) {
        if (model.parent && !is_empty(model))
            kept_parents.push_back(model.parent);
    }
    // Needed by the binary search below.
    std::ranges::sort(kept_parents);
    // The records of names under a map go before the map they point at.
    for (model_t& model : model_registry) {
        if (model.parent && is_empty(model))
            model_registry.free(model);
    }
    for (model_t& model : model_registry) {
        if (!model.parent && is_empty(model) && !std::ranges::binary_search(kept_parents, &model))
            model_registry.free(model);
    }
}

void Mod_RenderStart()
{
    // Gathered first, because each model's share of the progress needs the total: with 4 models
    // each step is 0.25.
    std::vector<model_t*> wanted;
    for (model_t& model : model_registry) {
        if (model.used && !NamesSubmodel(model))
            wanted.push_back(&model);
    }
    const loading_step_t all("Loading models", 1);
    for (model_t* model : wanted) {
        const loading_step_t one(model->name, 1.0f / wanted.size(), true);
        // Models already loaded return at once, as the disk is not checked; missing files are
        // reported.
        Mod_LoadModel(model, true, false);
    }
}

// Contents go but the records stay with their names and marks, so Mod_RenderStart can load the
// same models again. Of the scratch matrices only the calling thread's are freed.
void Mod_RenderShutdown()
{
    for (model_t& model : model_registry) {
        if (model.loaded || model.pool)
            Mod_ReleaseModel(model);
    }
    Mod_FreeZ3Shaders();
    Mod_Skeletal_ReleaseBuffers();
}

void Mod_RenderNewMap()
{
    const bool clear_stains = Cvar_VariableValue("cl_stainmaps_clearonload", 1) != 0;
    for (model_t& model : model_registry) {
        // Missing files and submodels have no pool. A submodel shares its map's arrays, so the
        // map's own turn covers it.
        if (!model.pool)
            continue;
        MarkSkinsUsed(model);
        if (clear_stains)
            ClearStains(model);
    }
}
