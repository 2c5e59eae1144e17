// Inspecting a model on a level that has an entity of the class "viewthing".
#include "core/console.h"
#include "host/commands/commands.h"
#include "host/local_client.h"
#include "server/server.h"

#include <algorithm>

namespace {

// `shown` is the local client's entry for the entity's model.
template <void (*Command)(sv_edict_t thing, model_t*& shown)>
void OnViewthing()
{
    if (!sv.active)
        return;
    const sv_vm_scope_t scope;
    for (const sv_edict_t ent : prog->edicts_from(0)) {
        if (ent.is_free() || PRVM_GetString(ent.classname()) != "viewthing")
            continue;
        if (model_t** shown = local_client.model_slot(SaturateToInt(ent.modelindex())))
            Command(ent, *shown);
        return;
    }
    Con_Print("No viewthing on map\n");
}

// Within the model's frames, at both ends: a negative frame names none.
int SetFrame(sv_edict_t thing, const model_t* model, float wanted)
{
    const int frame = Clamp(SaturateToInt(wanted), 0, model ? std::max(model->frame_count - 1, 0) : 0);
    thing.frame() = static_cast<float>(frame);
    return frame;
}

void StepFrame(sv_edict_t thing, const model_t* model, float step)
{
    const int frame = SetFrame(thing, model, thing.frame() + step);
    if (model && IsValidIndex(frame, model->frame_groups))
        Con_Printf("frame %i: %s\n", frame, model->frame_groups[frame].name.c_str());
    else
        Con_Printf("frame %i\n", frame);
}

void Host_Viewmodel_f(sv_edict_t thing, model_t*& shown)
{
    // No name names no model; the cache would end the frame over it.
    if (Cmd_Argv(1).empty())
        return Con_Print("viewmodel: can't load \n");
    model_t* model;
    {
        // A malformed file is no reason to end the level.
        const prvm_scope_t outside_program;
        prog = nullptr;
        model = Mod_LoadModelByName(Cmd_Argv(1), false, true);
    }
    if (!model->exists())
        return Con_Printf("viewmodel: can't load %s\n", Cmd_Argv(1).c_str());
    thing.frame() = 0;
    shown = model;
}

void Host_Viewframe_f(sv_edict_t thing, model_t*& shown)
{
    SetFrame(thing, shown, COM_ToFloat(Cmd_Argv(1)));
}

void Host_Viewnext_f(sv_edict_t thing, model_t*& shown)
{
    StepFrame(thing, shown, 1);
}

void Host_Viewprev_f(sv_edict_t thing, model_t*& shown)
{
    StepFrame(thing, shown, -1);
}

} // namespace

void Host_InitViewCommands()
{
    Cmd_AddCommand("viewmodel", OnViewthing<Host_Viewmodel_f>, "change model of viewthing entity in current level");
    Cmd_AddCommand("viewframe", OnViewthing<Host_Viewframe_f>,
                   "change animation frame of viewthing entity in current level");
    Cmd_AddCommand("viewnext", OnViewthing<Host_Viewnext_f>,
                   "change to next animation frame of viewthing entity in current level");
    Cmd_AddCommand("viewprev", OnViewthing<Host_Viewprev_f>,
                   "change to previous animation frame of viewthing entity in current level");
}
