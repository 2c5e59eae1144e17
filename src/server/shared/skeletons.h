// Skeleton objects: sets of bones that a program poses by hand. They last until it deletes them or is unloaded.
#pragma once

#include "models/animation.h"

struct prvm_edict_t;

// The object that the entity's skeletonindex names, if there is one with as many bones as the model.
const skeleton_object_t* VM_EntitySkeletonObject(const prvm_edict_t& ent, const model_t& model);

// Differs after any of the current program's skeleton objects has changed.
unsigned VM_SkeletonRevision();
