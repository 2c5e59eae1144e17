// The builtins that the server program and the client-side program have in common.
#pragma once

#include "server/shared/game_world.h"

// These go into a table as they are.
void VM_skeleton_create();
void VM_skeleton_build();
void VM_skeleton_bonecount();
void VM_skeleton_bonename();
void VM_skeleton_boneparent();
void VM_skeleton_findbone();
void VM_skeleton_bonerelative();
void VM_skeleton_boneabsolute();
void VM_skeleton_setbone();
void VM_skeleton_mulbone();
void VM_skeleton_mulbones();
void VM_skeleton_copybones();
void VM_skeleton_delete();
void VM_framegroupforname();
void VM_framegroupduration();

void VM_getsurfacenumpoints();
void VM_getsurfacepoint();
void VM_getsurfacepointattribute();
void VM_getsurfacenormal();
void VM_getsurfacetexture();
void VM_getsurfacenearpoint();
void VM_te_getsurfaceclippedpoint();
void VM_SV_getsurfacenumtriangles();
void VM_SV_getsurfacetriangle();

// The rest read their arguments and return their results too, but follow each side's own check of the count:
//     void VM_CL_traceline()
//     {
//         VM_ExpectArgs(4);
//         VM_DoTraceLine();
//     }
void VM_DoSetOrigin();
void VM_DoSetSize();
void VM_DoCopyEntity();

// While it lives, the steps that traces take count against the run's limit of statements: a trace across a large map
// passes thousands of nodes, and a loop of them would otherwise hold the server for minutes within the limit of jumps.
class charged_traces_t {
public:
    charged_traces_t() = default;
    ~charged_traces_t();
    charged_traces_t(const charged_traces_t&) = delete;
    charged_traces_t& operator=(const charged_traces_t&) = delete;

private:
    const uint64_t steps_before = collision_steps;
};

void VM_DoTraceLine();
void VM_DoTraceBox();
// Whether the entity stands on ground all under its box.
void VM_DoCheckBottom(int trace_type);
void VM_DoPointContents();
void VM_DoGetLight();
// The box is where the entity of the second argument is taken to be.
void VM_DoCheckPVS(const box_t& box);

// What the velocity undergoes in each step of a predicted flight.
struct toss_rules_t {
    float gravity;
    float share_before_move; // of the step's gravity
    void (*limit_velocity)(prvm_edict_t& ent) = [](prvm_edict_t&) {};
};
void VM_DoTraceToss(const toss_rules_t& rules);

enum class chain_order_t { any, highest_first };
void VM_DoFindRadius(chain_order_t order);

void VM_DoWalkMove(bool report_traces);

void VM_DoSetAttachment();
void VM_DoGetTagIndex(bool report_missing_tag);
// Whose names and places in their parents go into the gettaginfo_ globals.
enum class tag_details_t { of_bones, of_bones_and_tags };
void VM_DoGetTagInfo(tag_details_t details);

// Sets the entity's box and links it. It is an error if the box is backwards.
void SetMinMaxSize(prvm_edict_t& ent, const box_t& box);
