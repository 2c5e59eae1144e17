/*
 * Keeps the skeleton objects that a program creates and edits through the skeleton builtins, and
 * answers its questions about frame groups. Objects lie in a table that belongs to the current
 * program, and their numbers are slot indices plus one. Builtins reach them through
 * skeleton_arg_t, which has no bones for a number that names no object, and edits of existing
 * bones go through change_bones, which clips the range, charges for it and raises the revision.
 * VM_EntitySkeletonObject is how posing finds the object that an entity names.
 */
#include "server/shared/skeletons.h"

#include "models/animation/skeletal.h"
#include "models/animation/tags.h"
#include "models/model.h"
#include "server/shared/builtins.h"
#include "server/shared/pose.h"
#include "vm/builtins/builtin.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

// With this many objects alive, skeleton_create returns 0.
constexpr size_t MAX_SKELETON_OBJECTS = 32768;
// What comparing the name of a frame group takes, in statements: about what it costs.
constexpr size_t GROUP_NAME_STATEMENTS = 2;

struct skeleton_table_t {
    std::span<skeleton_object_t> slots; // made for the first object; an empty slot has no model
    size_t lowest_empty = 0;            // no slot below this one is
    // Counts creations and calls of change_bones, even those whose range held no bone. A different
    // number therefore means that bones may have changed, not that they did.
    unsigned revision = 0;
};

skeleton_table_t& Table()
{
    return VM_ProgramState<skeleton_table_t>();
}

// Programs count skeletons and bones from 1.
int64_t IndexArg(int argument)
{
    // Widened before the subtraction, which would overflow for the lowest int. An argument of 0
    // becomes -1, which names nothing.
    return int64_t{VM_ArgInt(argument)} - 1;
}

skeleton_object_t* SkeletonAt(int64_t index)
{
    const std::span<skeleton_object_t> slots = Table().slots;
    // Before the first object is made the table has no slots, so any index gives null.
    return IsValidIndex(index, slots) && slots[index].model ? &slots[index] : nullptr;
}

// The skeleton that an argument names. It has no bones when that is none.
struct skeleton_arg_t {
    const model_t* model = nullptr;
    // Never longer than the object's matrices or the model's bones, so an index that is valid here
    // is valid in both.
    std::span<matrix4x4_t> bones;

    explicit skeleton_arg_t(int argument)
    {
        // The model may have been reloaded with fewer bones.
        if (const skeleton_object_t* object = SkeletonAt(IndexArg(argument))) {
            model = object->model;
            bones = object->relative_transforms.first(
                std::min(object->relative_transforms.size(), model->skeletal.bones.size()));
        }
    }

    std::optional<int> bone_arg(int argument) const
    {
        const int64_t bone = IndexArg(argument);
        return IsValidIndex(bone, bones) ? std::optional(static_cast<int>(bone)) : std::nullopt;
    }

    // Replaces each bone, of those from `first` to `last` that lie below `limit`, by what `change` makes of its index.
    template <typename Change>
    void change_bones(int64_t first, int64_t last, Change change, size_t limit = SIZE_MAX) const
    {
        // The end is exclusive. With 8 bones and a limit of 6, a range from 2 to 9 ends at 6 and
        // changes bones 2 to 5, charged as four. A range that starts below 0 starts at 0, and one
        // wholly outside changes and costs nothing.
        const int64_t end = std::min<int64_t>(last + 1, std::min(bones.size(), limit));
        VM_ChargeBones(static_cast<size_t>(std::max<int64_t>(end - std::max<int64_t>(first, 0), 0)));
        for (int64_t bone = std::max<int64_t>(first, 0); bone < end; bone++)
            bones[bone] = change(static_cast<int>(bone));
        Table().revision++;
    }
};

const model_t* ModelArg(int argument)
{
    return VM_World().model_by_index(VM_ArgInt(argument));
}

std::span<const model_scene_t> FrameGroupsArg(int argument)
{
    const model_t* model = ModelArg(argument);
    return model ? model->frame_groups : std::span<model_scene_t>();
}

void MultiplyBones(int64_t first, int64_t last, vec3_t origin)
{
    const skeleton_arg_t skeleton(0);
    // Built once for the whole range. It multiplies from the left, so it applies after the bone's
    // own transform, in the space of the bone's parent.
    const matrix4x4_t matrix = VM_MatrixFromAxes(origin);
    skeleton.change_bones(first, last, [&](int bone) { return matrix * skeleton.bones[bone]; });
}

} // namespace

const skeleton_object_t* VM_EntitySkeletonObject(const prvm_edict_t& ent, const model_t& model)
{
    // An entity whose field is 0 has no object. One made for a different number of bones is
    // refused too, and PoseBones then falls back on the frames.
    const skeleton_object_t* object = SkeletonAt(int64_t{SaturateToInt(ent.get(prog->field.skeletonindex))} - 1);
    return object && object->relative_transforms.size() == model.skeletal.bones.size() ? object : nullptr;
}

unsigned VM_SkeletonRevision()
{
    return Table().revision;
}

void VM_skeleton_create()
{
    const model_t* model = ModelArg(0);
    // Set first, so that the early returns below report that no skeleton was made.
    VM_ReturnFloat(0);
    if (!model || model->skeletal.bones.empty())
        return;

    skeleton_table_t& table = Table();
    if (table.slots.empty())
        table.slots = Mem_AllocArray<skeleton_object_t>(prog->pool, MAX_SKELETON_OBJECTS);
    // No slot below lowest_empty is empty, so the search can start there and still finds the
    // lowest one.
    while (table.lowest_empty < table.slots.size() && table.slots[table.lowest_empty].model)
        table.lowest_empty++;
    if (table.lowest_empty == table.slots.size())
        return;

    PRVM_CheckMemory(model->skeletal.bones.size() * sizeof(matrix4x4_t));
    const std::span<matrix4x4_t> bones = Mem_AllocArray<matrix4x4_t>(prog->pool, model->skeletal.bones.size());
    VM_ChargeStatements(bones.size()); // a copy of the identity for each, far less than posing it
    std::fill(bones.begin(), bones.end(), identity_matrix);
    // Setting the model is what marks the slot as taken. lowest_empty stays on it, and the next
    // creation steps past.
    table.slots[table.lowest_empty] = {model, bones};
    table.revision++;
    VM_ReturnFloat(table.lowest_empty + 1);
}

void VM_skeleton_delete()
{
    const int64_t index = IndexArg(0);
    if (skeleton_object_t* object = SkeletonAt(index)) {
        VM_RemoveEdictSkeleton(*object);
        // Deleting skeleton 3 while lowest_empty is 7 lowers it to 2, so the next skeleton created
        // is number 3 again. A program must therefore drop its old numbers.
        Table().lowest_empty = std::min<size_t>(Table().lowest_empty, index);
    }
}

void VM_skeleton_build()
{
    const skeleton_arg_t skeleton(0);
    const prvm_edict_t& ent = VM_ArgEdict(1);
    const model_t* model = ModelArg(2);
    const float retain = VM_ArgFloat(3);
    VM_ReturnFloat(0);
    if (!skeleton.model || !model)
        return;

    const frameblends_t blend = VM_EntityFrameBlend(ent, model);
    // A weighted sum of the bone as it is and as the frames pose it: a retain of 1 keeps the old
    // matrix, 0 replaces it, and 0.25 keeps a quarter.
    const auto mix = [&](int bone) {
        matrix4x4_t sum{};
        Matrix4x4_Accumulate(sum, skeleton.bones[bone], retain);
        Matrix4x4_Accumulate(sum, Mod_Skeletal_BlendBone(*model, blend, bone), 1 - retain);
        return sum;
    };
    // The frames may come from another model than the skeleton's. Bones are matched by index, so
    // the limit keeps `mix` from asking that model for bones it lacks.
    skeleton.change_bones(IndexArg(4), IndexArg(5), mix, model->skeletal.bones.size());
    VM_ReturnFloat(VM_ArgInt(0));
}

void VM_skeleton_bonecount()
{
    VM_ReturnFloat(skeleton_arg_t(0).bones.size());
}

void VM_skeleton_bonename()
{
    const skeleton_arg_t skeleton(0);
    if (const std::optional<int> bone = skeleton.bone_arg(1))
        VM_ReturnString(skeleton.model->skeletal.bones[*bone].name.view());
    else
        VM_Return(prvm_string_t{});
}

void VM_skeleton_boneparent()
{
    const skeleton_arg_t skeleton(0);
    const std::optional<int> bone = skeleton.bone_arg(1);
    // A root, with a parent of -1, gives 0, the same answer as for a bone that does not exist.
    VM_ReturnFloat(bone ? skeleton.model->skeletal.bones[*bone].parent + 1 : 0);
}

void VM_skeleton_findbone()
{
    const skeleton_arg_t skeleton(0);
    VM_ReturnFloat(skeleton.model ? VM_TagIndexForName(*skeleton.model, VM_ArgString(1)) : 0);
}

void VM_skeleton_bonerelative()
{
    const skeleton_arg_t skeleton(0);
    const std::optional<int> bone = skeleton.bone_arg(1);
    // A bone that does not exist gives a value-initialized matrix, not identity_matrix.
    VM_ReturnMatrix(bone ? skeleton.bones[*bone] : matrix4x4_t{});
}

void VM_skeleton_boneabsolute()
{
    const skeleton_arg_t skeleton(0);
    matrix4x4_t matrix{};
    if (const std::optional<int> bone = skeleton.bone_arg(1)) {
        const std::span<const model_bone_t> records = skeleton.model->skeletal.bones;
        // As the bones are drawn.
        matrix = Mod_Skeletal_Affine(skeleton.bones[*bone]);
        size_t chain = 1;
        // Climbs to the root, putting each parent's matrix on the left. For bone 5 with parent 2,
        // whose parent is the root 0, the result is bone 0 times bone 2 times bone 5. The charge
        // comes afterwards, when the length, here 3, is known.
        for (int parent = records[*bone].parent; parent >= 0; parent = records[parent].parent, chain++)
            matrix = Mod_Skeletal_Affine(skeleton.bones[parent]) * matrix;
        VM_ChargeBones(chain);
    }
    VM_ReturnMatrix(matrix);
}

void VM_skeleton_setbone()
{
    // First and last are the same bone, so one matrix is replaced, or none if the number names no
    // bone.
    skeleton_arg_t(0).change_bones(IndexArg(1), IndexArg(1), [](int) { return VM_MatrixFromAxes(VM_ArgVector(2)); });
}

void VM_skeleton_mulbone()
{
    MultiplyBones(IndexArg(1), IndexArg(1), VM_ArgVector(2));
}

void VM_skeleton_mulbones()
{
    MultiplyBones(IndexArg(1), IndexArg(2), VM_ArgVector(3));
}

void VM_skeleton_copybones()
{
    const std::span<const matrix4x4_t> source = skeleton_arg_t(1).bones;
    const auto copy = [&](int bone) { return source[bone]; };
    // Bones are copied to the same index. The source's size as the limit keeps `copy` within it,
    // and a source that names no skeleton has size 0, so nothing is copied.
    skeleton_arg_t(0).change_bones(IndexArg(2), IndexArg(3), copy, source.size());
}

void VM_framegroupforname()
{
    const std::span<const model_scene_t> groups = FrameGroupsArg(0);
    const zstring_t name = VM_ArgString(1);
    // The first match wins, without regard to case. A match at index 4 took five comparisons and
    // costs 10 statements; a miss among 8 groups costs 16.
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&](const model_scene_t& group) { return EqualsNoCase(group.name.view(), name); });
    // A frame-groups file may give a model a group for every four of its bytes: a program's run of look-ups would
    // otherwise hold the server for minutes within the limits.
    VM_ChargeStatements(static_cast<size_t>(found - groups.begin() + (found != groups.end())) * GROUP_NAME_STATEMENTS);
    // A miss is -1 because groups count from 0 here, unlike skeletons and bones.
    VM_ReturnFloat(found != groups.end() ? found - groups.begin() : -1);
}

void VM_framegroupduration()
{
    const std::span<const model_scene_t> groups = FrameGroupsArg(0);
    const int index = VM_ArgInt(1);
    // Leaves out groups with a rate of 0, which the division below could not take; they last 0,
    // like a group that does not exist. 30 frames at a rate of 10 last 3.
    const bool plays = IsValidIndex(index, groups) && groups[index].frame_rate != 0;
    VM_ReturnFloat(plays ? groups[index].frame_count / groups[index].frame_rate : 0);
}
