// A modder's arm posed by the client-side program's skeleton objects, with a marker hung on its elbow, as the picture
// shows them; and an arm of the server's program with a marker on its tag, as the client draws them.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/paths.h"
#include "writers/models.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <map>

namespace {

// The view looks straight down on three arms 100 below it, without the world: on the screen the world's x is up and
// its y to the left. Each arm's shoulder is at x -16 and its elbow at x 0. The left one is at rest; the middle one is
// posed by a skeleton built from the last frame of "bend", its elbow turned 90 degrees toward y; the right one by a
// skeleton of half that frame and half the rest, whose forearm then points 45 degrees aside at 0.71 of its length (the
// sum of two turns is not turned back to full length). A blue marker hangs 12 along the middle forearm, from the
// elbow's tag. "arm_where <name> <x> <y> <z>" prints where that point of the world is on the screen.
constexpr const char* PROGRAM = R"(
var rest, bent, half, marker: entity;

fn Arm(y: float) -> entity
{
    var e = spawn();
    setmodel(e, "arm.izm");
    setorigin(e, [-16, y, 0]);
    e.renderflags = RF_FULLBRIGHT;
    return e;
}

fn Posed(y: float, retain: float) -> entity
{
    var e = Arm(y);
    var s = skeleton_create(e.modelindex);
    e.frame = 1;
    e.frame1time = time - 0.1;
    skeleton_build(s, e, e.modelindex, retain, 1, 2);
    e.frame = 0;
    e.skeletonindex = s;
    return e;
}

fn CSZC_Init()
{
    precache_model("arm.izm");
    precache_model("marker.izm");
    registercmd("arm_where");
    rest = Arm(40);
    bent = Posed(0, 0);
    half = Arm(-40);
    half.skeletonindex = skeleton_create(half.modelindex);
    skeleton_build(half.skeletonindex, half, half.modelindex, 0, 1, 2);
    half.frame = 1;
    half.frame1time = time - 0.1;
    skeleton_build(half.skeletonindex, half, half.modelindex, 0.5, 1, 2);
    half.frame = 0;
    marker = spawn();
    setmodel(marker, "marker.izm");
    setattachment(marker, bent, "elbow");
    marker.origin = [12, 0, 6];
    marker.renderflags = RF_FULLBRIGHT;
}

fn CSZC_ConsoleCommand(line: string) -> float
{
    tokenize(line);
    var at = project([stof(argv(2)), stof(argv(3)), stof(argv(4))]);
    print(sprintf("where %s %g %g %g %g\n", argv(1), at.x, at.y, cvar("vid_conwidth"), cvar("vid_conheight")));
    if argv(1) == "tag" {
        var tag = project(gettaginfo(marker, 0));
        print(sprintf("where marker_tag %g %g %g %g\n", tag.x, tag.y, cvar("vid_conwidth"), cvar("vid_conheight")));
    }
    return true;
}

fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    setview(VIEW_DRAW_WORLD, 0);
    setview(VIEW_ORIGIN, [0, 0, 100]);
    setview(VIEW_ANGLES, [90, 0, 0]);
    addentity(rest);
    addentity(bent);
    addentity(half);
    addentity(marker);
    renderscene();
}
)";

// The arm with a red upper arm and a green forearm, and a small blue box.
void WriteMod(const test::temp_dir_t& userdir)
{
    tools::shape_t arm = tools::ArmShape();
    arm.meshes[0].material = "textures/red";
    arm.meshes[1].material = "textures/green";
    userdir.write_bytes("mod/arm.izm", tools::WriteIZM(arm));
    userdir.write_bytes("mod/marker.izm",
                        tools::WriteIZM({.meshes = {tools::BoxMesh({-2, -2, -2}, {2, 2, 2}, "textures/blue")}}));
    const std::pair<const char*, tools::rgba8_t> colors[] = {
        {"red", {220, 0, 0}}, {"green", {0, 220, 0}}, {"blue", {0, 0, 220}}};
    for (const auto& [name, color] : colors) {
        tools::bitmap_t solid = tools::bitmap_t::Filled(8, 8);
        for (tools::rgba8_t& pixel : solid.pixels)
            pixel = color;
        userdir.write_bytes(std::string("mod/textures/") + name + ".tga", tools::WriteTGA(solid));
    }

    const zorvac::result_t compiled =
        zorvac::Compile({{"view.zc", std::string("include \"defs/client.zc\";\n") + PROGRAM +
                                         "fn CSZC_InputEvent(released: float, key: float, character: float) -> float "
                                         "{ return false; }\n"}},
                        {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    userdir.write_bytes("mod/csprogs.dat", compiled.program);
}

struct point_t {
    const char* name;
    float x, y, z = 0;
};

// Where each named point of the world is in a picture of that size.
std::map<std::string, std::pair<int, int>> PlacesOnScreen(test::client_t& client, std::initializer_list<point_t> points,
                                                          const image_t& picture)
{
    std::map<std::string, std::pair<int, int>> places;
    for (const point_t& point : points) {
        const std::string printed =
            client.run(COM_Format("arm_where %s %g %g %g", point.name, point.x, point.y, point.z));
        for (size_t at = printed.find("where "); at != std::string::npos; at = printed.find("where ", at + 1)) {
            char name[64] = {};
            float x = 0, y = 0, width = 1, height = 1;
            if (std::sscanf(printed.c_str() + at, "where %63s %f %f %f %f", name, &x, &y, &width, &height) == 5)
                places[name] = {static_cast<int>(x * picture.width / width),
                                static_cast<int>(y * picture.height / height)};
        }
    }
    return places;
}

enum class seen_t { nothing, red, green, blue };

seen_t SeenAt(const image_t& picture, std::pair<int, int> place)
{
    const auto [x, y] = place;
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return seen_t::nothing;
    const bgra_t pixel = picture.pixels[static_cast<size_t>(y * picture.width + x)];
    if (pixel.r > 150 && pixel.g < 80 && pixel.b < 80)
        return seen_t::red;
    if (pixel.g > 150 && pixel.r < 80 && pixel.b < 80)
        return seen_t::green;
    if (pixel.b > 150 && pixel.r < 80 && pixel.g < 80)
        return seen_t::blue;
    return seen_t::nothing;
}

TEST(ClientProgramSkeletons, AnArmIsDrawnInThePoseOfItsSkeletonWithWhatHangsFromItsTags)
{
    const test::temp_dir_t userdir;
    ASSERT_NO_FATAL_FAILURE(WriteMod(userdir));
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.run("showpause 0; pause");
    client.wait_frames(3);
    const image_t picture = client.screenshot("", "client_program_skeletons");

    // Points of the world, in the middle of the arms' thickness, by their elbows at (0, 40), (0, 0) and (0, -40). The
    // last frame of "bend" raises the middle arm by 8, and the right one by half that.
    const auto places = PlacesOnScreen(client,
                                       {
                                           {"rest_upper", -8, 40},
                                           {"rest_forearm", 10, 40},
                                           {"rest_beside", 0, 50},
                                           {"bent_upper", -8, 0, 8},
                                           {"bent_forearm", 0, 8, 8},
                                           {"bent_straight", 10, 0, 8},
                                           {"tag", 0, 12, 14},
                                           {"half_upper", -8, -40, 4},
                                           {"half_forearm", 4, -36, 4},
                                           {"half_straight", 10, -40, 4},
                                           {"half_full_length", 10, -30, 4},
                                       },
                                       picture);
    ASSERT_EQ(places.size(), 12u);
    const struct {
        const char* name;
        seen_t seen;
    } expected[] = {
        {"rest_upper", seen_t::red},     {"rest_forearm", seen_t::green},    {"rest_beside", seen_t::nothing},
        {"bent_upper", seen_t::red},     {"bent_forearm", seen_t::green},    {"bent_straight", seen_t::nothing},
        {"tag", seen_t::blue},           {"marker_tag", seen_t::blue},       {"half_upper", seen_t::red},
        {"half_forearm", seen_t::green}, {"half_straight", seen_t::nothing}, {"half_full_length", seen_t::nothing},
    };
    for (const auto& e : expected)
        EXPECT_EQ(SeenAt(picture, places.at(e.name)), e.seen)
            << e.name << " at " << places.at(e.name).first << ", " << places.at(e.name).second;
    // The marker's tag is where it is drawn.
    EXPECT_NEAR(places.at("marker_tag").first, places.at("tag").first, 2);
    EXPECT_NEAR(places.at("marker_tag").second, places.at("tag").second, 2);
    EXPECT_EQ(client.quit(), 0);
}

// On "cmd rig" the server's program puts an arm 90 ahead of the player's eye, tilted up by 20, turned across the view
// and rolled by 30, with a marker hung 24 beyond the elbow's tag, and says where the marker's tag is.
constexpr const char* SERVER_RIG = R"(
include "server/progs.zc";

fn SV_ParseClientCommand(line: string)
{
    if line != "rig" {
        clientcommand(self, line);
        return;
    }
    precache_model("arm.izm");
    precache_model("marker.izm");
    makevectors([0, self.lookangles.y, 0]);
    var arm = spawn();
    setmodel(arm, "arm.izm");
    setorigin(arm, self.origin + self.eyeoffset + v_forward * 90 - [0, 0, 10]);
    arm.angles = [20, self.lookangles.y + 90, 30];
    arm.effectbits = EF_FULLBRIGHT;
    var marker = spawn();
    setmodel(marker, "marker.izm");
    marker.effectbits = EF_FULLBRIGHT;
    setattachment(marker, arm, "elbow");
    marker.origin = [24, 0, 0];
    var at = gettaginfo(marker, 0);
    print(sprintf("rigged %g %g %g\n", at.x, at.y, at.z));
}
)";

// The engine's view, and "arm_where <name> <x> <y> <z>" as above.
constexpr const char* PLAIN_VIEW = R"(
include "defs/client.zc";
fn CSZC_Init() { registercmd("arm_where"); }
fn CSZC_ConsoleCommand(line: string) -> float
{
    tokenize(line);
    var at = project([stof(argv(2)), stof(argv(3)), stof(argv(4))]);
    print(sprintf("where %s %g %g %g %g\n", argv(1), at.x, at.y, cvar("vid_conwidth"), cvar("vid_conheight")));
    return true;
}
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
)";

TEST(ServerProgramAttachments, WhatHangsFromATagIsDrawnWhereTheServersProgramSaysTheTagIs)
{
    const test::temp_dir_t userdir;
    ASSERT_NO_FATAL_FAILURE(WriteMod(userdir));
    for (const auto& [name, source] :
         {std::pair("mod/progs.dat", SERVER_RIG), std::pair("mod/csprogs.dat", PLAIN_VIEW)}) {
        const zorvac::result_t compiled = zorvac::Compile({{"main.zc", source}}, {test::SourcePath("sample/scripts")});
        ASSERT_EQ(compiled.ErrorText(), "") << name;
        userdir.write_bytes(name, compiled.program);
    }
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    if (!Contains(client.run("cmd rig"), "rigged ")) {
        ASSERT_TRUE(client.wait_for("rigged "));
    }
    client.wait_frames(2);
    const std::string& printed = client.output();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(printed.c_str() + printed.rfind("rigged "), "rigged %f %f %f", &x, &y, &z), 3) << printed;
    client.run("showpause 0; pause");
    client.wait_frames(5);
    const image_t picture = client.screenshot("", "server_program_attachment");
    const auto places = PlacesOnScreen(client, {{"marker", x, y, z}}, picture);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(SeenAt(picture, places.at("marker")), seen_t::blue)
        << "at " << places.at("marker").first << ", " << places.at("marker").second;
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
