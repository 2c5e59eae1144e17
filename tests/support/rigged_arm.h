// A small mod that hangs things on the tags of an arm and poses it by hand, with the figures that either program must
// print for it. The server's program and the client-side program run the same code, so that each row also shows the
// two agree.
//
// The arm (tools::ArmShape): bone 1 "shoulder" at the origin, bone 2 "elbow" 16 along x from it. Group 0 "rest" is one
// frame; in the two frames of group 1 "bend" the elbow turns 45 and then 90 degrees about z, and in the last the
// shoulder rises by 8. Both groups play 10 frames a second. "three.izm" has a third bone "hand" 8 along x from the
// elbow; "leg.izm" is the arm with its bones named "hip" and "knee"; "arm.md3" has a tag for each bone of the arm in
// each frame, and no bones; "box.obj" stands still, without bones.
#pragma once

#include "support/game_dir.h"
#include "writers/models.h"

#include <string>
#include <utility>

namespace test {

inline void WriteRiggedArmModels(const game_dir_t& game)
{
    game.write_bytes("arm.izm", tools::WriteIZM(tools::ArmShape()));
    tools::shape_t three = tools::ArmShape();
    three.bones.push_back({"hand", 1});
    for (tools::shape_animation_t& animation : three.animations)
        for (tools::shape_pose_t& frame : animation.frames)
            frame.push_back({{8, 0, 0}});
    game.write_bytes("three.izm", tools::WriteIZM(three));
    tools::shape_t leg = tools::ArmShape();
    leg.bones = {{"hip", -1}, {"knee", 0}};
    game.write_bytes("leg.izm", tools::WriteIZM(leg));
    game.write_bytes("arm.md3", tools::WriteKYP3(tools::ArmShape()));
    game.write_bytes("box.obj", tools::WriteOBJ({.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "box")}}));
}

// Each side adds its own `fn Model(name: string) -> entity`, an entity showing that model, and `fn Index(name:
// string) -> float`, the model's number.
inline constexpr const char* RIGGED_ARM_HELPERS = R"zc(
fn R(x: float) -> float { return rint(x * 1000) / 1000 + 0; }
fn V(v: vector) { print(sprintf("(%g %g %g)", R(v.x), R(v.y), R(v.z))); }
fn Say(x: float) { print(sprintf("%g ", x)); }
fn Axes() { print(" f"); V(v_forward); print(" r"); V(v_right); print(" u"); V(v_up); print("\n"); }
fn Details()
{
    print(sprintf("[%s] %g ", gettaginfo_name, gettaginfo_parent));
    V(gettaginfo_offset); V(gettaginfo_forward); V(gettaginfo_right); V(gettaginfo_up); print("\n");
}
fn Arm() -> entity { return Model("arm.izm"); }
// Run before the code of a row, so that what the models and the machine say of themselves at first is said then.
fn Warm() { Index("arm.izm"); Index("three.izm"); Index("leg.izm"); Index("arm.md3"); Index("box.obj"); print(sprintf("%g", 1)); }
fn Bend(e: entity, frame: float) { e.frame = 1; e.frame1time = time - frame / 10; }
)zc";

struct rigged_arm_row_t {
    const char* code;
    // {side} stands for the side's prefix, SV or CL, and {1} and {2} for the numbers of the first two entities that
    // the code spawns.
    const char* expected;
    // Where the client-side program differs.
    const char* client_expected = nullptr;
};

// The arm stands at (100, 0, 0) turned 90 degrees to the left: its x is the world's y.
inline constexpr rigged_arm_row_t RIGGED_ARM_ROWS[] = {
    // A chain of two attachments, by names in any case; the tag of the last link and what the model says of it.
    {"var arm = Arm(); arm.origin = [100, 0, 0]; arm.angles.y = 90;"
     "var hand = Arm(); setattachment(hand, arm, \"elbow\"); Say(hand.tag_index);"
     "var gun = Arm(); setattachment(gun, hand, \"ELBOW\"); V(gettaginfo(gun, 0)); Axes();"
     "V(gettaginfo(gun, 2)); Axes(); Details();",
     "2 (100 32 0) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "(100 48 0) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "[elbow] 1 (16 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"},
    // Tag 0 is the entity itself; an empty name attaches to the other's origin and angles, and so does a name that the
    // model lacks.
    {"var arm = Arm(); arm.origin = [100, 0, 0]; arm.angles.y = 90; V(gettaginfo(arm, 0)); Axes(); Details();"
     "var hand = Arm(); hand.origin = [1, 0, 0]; setattachment(hand, arm, \"\"); V(gettaginfo(hand, 0));"
     "setattachment(hand, arm, \"wrist\"); Say(hand.tag_index); V(gettaginfo(hand, 0)); Say(etof(hand.tag_entity));"
     "Say(gettagindex(arm, \"Shoulder\")); Say(gettagindex(arm, \"wrist\"));",
     "(100 0 0) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "[] 0 (0 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"
     "(100 1 0)setattachment(edict {2}, edict {1}, string \"wrist\"): tried to find tag named \"wrist\" on entity {1} "
     "(model \"arm.izm\") but could not find it\n"
     "0 (100 1 0){1} 1 0 ",
     // The client-side program's look-up says so when it finds no tag.
     "(100 0 0) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "[] 0 (0 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"
     "(100 1 0)setattachment(edict {2}, edict {1}, string \"wrist\"): tried to find tag named \"wrist\" on entity {1} "
     "(model \"arm.izm\") but could not find it\n"
     "0 (100 1 0){1} 1 VM_CL_gettagindex(entity #{1}): tag \"wrist\" not found\n0 "},
    // Tag numbers that the model lacks are the identity; below 1 they are the entity itself.
    {"var arm = Arm(); arm.origin = [0, 0, 50]; V(gettaginfo(arm, 3)); Axes(); Details(); V(gettaginfo(arm, -1));"
     "V(gettaginfo(world, 0)); Axes();",
     "{side}_GetTagMatrix(entity #{1}): model has no tag with requested index 3\n"
     "(0 0 0) f(1 0 0) r(0 -1 0) u(0 0 1)\n"
     "[] 0 (0 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"
     "(0 0 50)gettagindex: can't affect world entity\n"
     "(0 0 0) f(1 0 0) r(0 -1 0) u(0 0 1)\n"},
    // A loop is cut off after 256 entities: the server keeps what it has composed, 256 steps of 1, and the client the
    // identity. A loop through two entities is one too.
    {"var e = Arm(); e.origin = [1, 0, 0]; setattachment(e, e, \"\"); V(gettaginfo(e, 0));"
     "var a = Arm(); var b = Arm(); setattachment(a, b, \"elbow\"); setattachment(b, a, \"elbow\"); gettaginfo(a, 0);",
     "{side}_GetTagMatrix(entity #{1}): runaway loop at attachment chain\n"
     "(256 0 0){side}_GetTagMatrix(entity #{2}): runaway loop at attachment chain\n",
     "{side}_GetTagMatrix(entity #{1}): runaway loop at attachment chain\n"
     "(0 0 0){side}_GetTagMatrix(entity #{2}): runaway loop at attachment chain\n"},
    // An entity attached to one that is freed stays where it is, relative to the world.
    {"var arm = Arm(); remove(arm); var hand = Arm(); hand.origin = [0, 0, 5]; setattachment(hand, arm, \"elbow\");"
     "Say(hand.tag_index); V(gettaginfo(hand, 0));",
     "setattachment(edict {2}, edict {1}, string \"elbow\"): tried to find tag named \"elbow\" on entity {1} but it "
     "has no model\n0 (0 0 5)"},
    // Frame groups, and a tag in a blend of two frames: half the way to 45 degrees, turned back to full length.
    {"var m = Arm().modelindex; Say(framegroupforname(m, \"Bend\")); Say(framegroupforname(m, \"REST\"));"
     "Say(framegroupforname(m, \"walk\")); Say(framegroupforname(Index(\"box.obj\"), \"rest\"));"
     "Say(framegroupduration(m, 1)); Say(framegroupduration(m, 0)); Say(framegroupduration(m, 2));"
     "Say(framegroupduration(m, -1)); Say(framegroupduration(0, 0));"
     "var arm = Arm(); arm.frame2 = 1; arm.frame2time = time; arm.lerpfrac = 0.5; V(gettaginfo(arm, 2)); Axes();",
     "1 0 -1 -1 0.2 0.1 0 0 0 (16 0 0) f(0.924 0.383 0) r(0.383 -0.924 0) u(0 0 1)\n"},
};

// The arm's tags as a morph model has them, in the 45 degree frame, and halfway to it: a sum of two frames' tags is
// not scaled back to unit axes unless mod_alias_supporttagscale is 0. Such a model has no bones to make skeletons of.
inline constexpr rigged_arm_row_t MORPH_TAG_ROWS[] = {
    {"var arm = Model(\"arm.md3\"); Say(gettagindex(arm, \"ELBOW\")); arm.frame = 1; V(gettaginfo(arm, 2)); Axes();"
     "Details(); arm.frame = 0; arm.frame2 = 1; arm.lerpfrac = 0.5; V(gettaginfo(arm, 2)); Axes();"
     "cvar_set(\"mod_alias_supporttagscale\", \"0\"); V(gettaginfo(arm, 2)); Axes(); Details();"
     "cvar_set(\"mod_alias_supporttagscale\", \"1\"); V(gettaginfo(arm, 3)); Say(skeleton_create(arm.modelindex));",
     "2 (16 0 0) f(0.707 0.707 0) r(0.707 -0.707 0) u(0 0 1)\n"
     "[] 0 (0 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"
     "(16 0 0) f(0.854 0.354 0) r(0.354 -0.854 0) u(0 0 1)\n"
     "(16 0 0) f(0.924 0.383 0) r(0.383 -0.924 0) u(0 0 1)\n"
     "[] 0 (0 0 0)(1 0 0)(0 -1 0)(0 0 1)\n"
     "{side}_GetTagMatrix(entity #{1}): model has no tag with requested index 3\n(0 0 0)0 ",
     // The client-side program is also told the names of a morph model's tags, and their places, never scaled back.
     "2 (16 0 0) f(0.707 0.707 0) r(0.707 -0.707 0) u(0 0 1)\n"
     "[elbow] 0 (16 0 0)(0.707 0.707 0)(0.707 -0.707 0)(0 0 1)\n"
     "(16 0 0) f(0.854 0.354 0) r(0.354 -0.854 0) u(0 0 1)\n"
     "(16 0 0) f(0.924 0.383 0) r(0.383 -0.924 0) u(0 0 1)\n"
     "[elbow] 0 (16 0 0)(0.854 0.354 0)(0.354 -0.854 0)(0 0 1)\n"
     "{side}_GetTagMatrix(entity #{1}): model has no tag with requested index 3\n(0 0 0)0 "},
};

// Skeleton objects of the arm, by hand-worked figures.
inline constexpr rigged_arm_row_t SKELETON_ROWS[] = {
    // What a new skeleton says of its bones; bone numbers 0, below it and past the last are none.
    {"var s = skeleton_create(Index(\"arm.izm\")); Say(s); Say(skeleton_bonecount(s));"
     "print(skeleton_bonename(s, 1)); print(skeleton_bonename(s, 2)); print(skeleton_bonename(s, 0));"
     "print(skeleton_bonename(s, 3)); Say(skeleton_boneparent(s, 1)); Say(skeleton_boneparent(s, 2));"
     "Say(skeleton_findbone(s, \"ELBOW\")); Say(skeleton_findbone(s, \"wrist\")); V(skeleton_bonerelative(s, 2));"
     "Axes(); for var b = -1; b < 4; b = b + 4 { V(skeleton_bonerelative(s, b)); Axes(); }"
     "V(skeleton_boneabsolute(s, 0)); Axes();",
     "1 2 shoulderelbow0 1 2 0 (0 0 0) f(1 0 0) r(0 -1 0) u(0 0 1)\n"
     "(0 0 0) f(0 0 0) r(0 0 0) u(0 0 0)\n"
     "(0 0 0) f(0 0 0) r(0 0 0) u(0 0 0)\n"
     "(0 0 0) f(0 0 0) r(0 0 0) u(0 0 0)\n"},
    // Built from the 45 degree frame; then half of the rest frame mixed in, and not turned back to full length; a
    // retain fraction of 1 changes nothing; a blend of frames as the entity's lerpfrac gives it.
    {"var arm = Arm(); var m = arm.modelindex; var s = skeleton_create(m); Bend(arm, 0);"
     "Say(skeleton_build(s, arm, m, 0, 1, 2)); V(skeleton_bonerelative(s, 2)); Axes(); arm.frame = 0;"
     "skeleton_build(s, arm, m, 0.5, 1, 2); V(skeleton_bonerelative(s, 2)); Axes();"
     "Bend(arm, 1); skeleton_build(s, arm, m, 1, 1, 2); V(skeleton_bonerelative(s, 2)); Axes();"
     "arm.frame = 0; arm.frame2 = 1; arm.frame2time = time; arm.lerpfrac = 0.5; skeleton_build(s, arm, m, 0, -5, 9);"
     "V(skeleton_bonerelative(s, 2)); Axes();",
     "1 (16 0 0) f(0.707 0.707 0) r(0.707 -0.707 0) u(0 0 1)\n"
     "(16 0 0) f(0.854 0.354 0) r(0.354 -0.854 0) u(0 0 1)\n"
     "(16 0 0) f(0.854 0.354 0) r(0.354 -0.854 0) u(0 0 1)\n"
     "(16 0 0) f(0.854 0.354 0) r(0.354 -0.854 0) u(0 0 1)\n"},
    // A range of bones: only the shoulder is built from the last frame of "bend", which raises it by 8.
    {"var arm = Arm(); var m = arm.modelindex; var s = skeleton_create(m); Bend(arm, 1);"
     "skeleton_build(s, arm, m, 0, 1, 1); V(skeleton_bonerelative(s, 1)); V(skeleton_bonerelative(s, 2));"
     "V(skeleton_boneabsolute(s, 2)); print(\"\\n\");",
     "(0 0 8)(0 0 0)(0 0 8)\n"},
    // Set the shoulder turned 90 to the left 10 up; raise both bones by 5; roll the elbow 90 and move it 1 along x.
    // The elbow is then 5 above the shoulder in the shoulder's space, which is 15 up: in the model it is 20 up, and
    // after the roll 5 back along y from 1 ahead, which the shoulder's turn takes to (5, 1, 15).
    {"var arm = Arm(); var m = arm.modelindex; var s = skeleton_create(m);"
     "makevectors([0, 90, 0]); skeleton_setbone(s, 1, [0, 0, 10]); V(skeleton_bonerelative(s, 1)); Axes();"
     "V(skeleton_boneabsolute(s, 2)); Axes();"
     "makevectors([0, 0, 0]); skeleton_mulbones(s, 0, 99, [0, 0, 5]); V(skeleton_boneabsolute(s, 2)); Axes();"
     "makevectors([0, 0, 90]); skeleton_mulbone(s, 2, [1, 0, 0]); V(skeleton_bonerelative(s, 2)); Axes();"
     "makevectors([0, 0, 0]); skeleton_setbone(s, 0, [9, 9, 9]); skeleton_setbone(s, 3, [9, 9, 9]);"
     "skeleton_mulbone(s, -1, [9, 9, 9]); skeleton_mulbones(s, 3, 1, [9, 9, 9]);"
     "V(skeleton_bonerelative(s, 1)); V(skeleton_bonerelative(s, 2)); print(\"\\n\");"
     "arm.skeletonindex = s; V(gettaginfo(arm, 2)); Axes(); Details();",
     "(0 0 10) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "(0 0 10) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "(0 0 20) f(0 1 0) r(1 0 0) u(0 0 1)\n"
     "(1 -5 0) f(1 0 0) r(0 0 -1) u(0 -1 0)\n"
     "(0 0 15)(1 -5 0)\n"
     "(5 1 15) f(0 1 0) r(0 0 -1) u(1 0 0)\n"
     "[elbow] 1 (1 -5 0)(1 0 0)(0 0 -1)(0 -1 0)\n"},
    // Copies between skeletons of two and three bones take the bones that both have. A skeleton poses an entity of
    // another model with as many bones, and not one with more.
    {"var s = skeleton_create(Index(\"arm.izm\")); var t = skeleton_create(Index(\"three.izm\"));"
     "Say(skeleton_bonecount(t)); makevectors([0, 0, 0]); skeleton_setbone(s, 2, [0, 3, 0]);"
     "skeleton_setbone(t, 3, [7, 7, 7]); skeleton_copybones(t, s, 0, 99); V(skeleton_bonerelative(t, 2));"
     "V(skeleton_bonerelative(t, 3)); skeleton_setbone(t, 2, [0, 0, 4]); skeleton_copybones(s, t, 2, 3);"
     "V(skeleton_bonerelative(s, 2)); skeleton_copybones(s, 9, 1, 2); skeleton_copybones(9, s, 1, 2);"
     "V(skeleton_bonerelative(s, 2)); print(\"\\n\");"
     "var leg = Model(\"leg.izm\"); leg.skeletonindex = s; V(gettaginfo(leg, 2)); Details();"
     "var three = Model(\"three.izm\"); three.skeletonindex = s; V(gettaginfo(three, 3));",
     "3 (0 3 0)(7 7 7)(0 0 4)(0 0 4)\n"
     "(0 0 4)[knee] 1 (0 0 4)(1 0 0)(0 -1 0)(0 0 1)\n"
     "(24 0 0)"},
    // A deleted skeleton is none, and poses nothing; its number is the first that the next new one gets. Models
    // without bones, and numbers that name no model, make none. (On the client, -1 would be the program's own first
    // model.)
    {"var arm = Arm(); var m = arm.modelindex; var s = skeleton_create(m); var t = skeleton_create(m);"
     "makevectors([0, 0, 0]); skeleton_setbone(s, 2, [0, 3, 0]); arm.skeletonindex = s; V(gettaginfo(arm, 2));"
     "skeleton_delete(s); skeleton_delete(s); Say(skeleton_bonecount(s)); V(skeleton_bonerelative(s, 2));"
     "V(gettaginfo(arm, 2)); skeleton_setbone(s, 2, [1, 1, 1]); skeleton_copybones(t, s, 1, 2);"
     "V(skeleton_bonerelative(t, 2)); Say(skeleton_build(s, arm, m, 0, 1, 2)); Say(skeleton_create(m));"
     "Say(skeleton_create(m)); Say(skeleton_create(Index(\"box.obj\"))); Say(skeleton_create(0));"
     "Say(skeleton_create(-9000)); Say(skeleton_create(1e9)); Say(skeleton_build(t, arm, 0, 0, 1, 2));",
     "(0 3 0)0 (0 0 0)(16 0 0)(0 0 0)0 1 3 0 0 0 0 0 "},
};

// The text that a row prints on that side, where the code's first entity has that number.
inline std::string RiggedArmText(std::string text, const char* side, int first_entity)
{
    const std::pair<std::string, std::string> fills[] = {
        {"{side}", side}, {"{1}", std::to_string(first_entity)}, {"{2}", std::to_string(first_entity + 1)}};
    for (const auto& [mark, fill] : fills)
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), fill);
    return text;
}

} // namespace test
