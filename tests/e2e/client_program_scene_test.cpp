// What a client-side program draws of the world, seen in real frames and screenshots.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/paths.h"
#include "support/pictures.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace {

// A red triangle across the middle of the view, a little ahead of the eye, built before the scene is drawn.
constexpr const char* PROGRAM = R"(
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    makevectors(view_angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("", DRAW_NORMAL);
    polygonvertex(ahead - v_right * 60 - v_up * 40, [0, 0, 0], [1, 0, 0], 1);
    polygonvertex(ahead + v_right * 60 - v_up * 40, [1, 0, 0], [1, 0, 0], 1);
    polygonvertex(ahead + v_up * 60, [0, 1, 0], [1, 0, 0], 1);
    polygonend();
    renderscene();
}
)";

// The engine's view; with `autocvar_rear_view` a second view into the top left corner, looking back; with
// `autocvar_overlay_pass` one more pass over it that draws no world and clears nothing.
constexpr const char* MORE_VIEWS = R"(
var autocvar_rear_view = 0;
var autocvar_overlay_pass = 0;
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    if autocvar_rear_view {
        clearscene();
        setview(VIEW_SIZE, [width / 4, height / 4, 0]);
        setview(VIEW_ANGLES, view_angles + [0, 180, 0]);
        addentities(MASK_ENGINE | MASK_NORMAL);
        renderscene();
    }
    if autocvar_overlay_pass {
        clearscene();
        setview(VIEW_DRAW_WORLD, 0);
        setview(VIEW_CLEAR_SCREEN, 0);
        renderscene();
    }
}
)";

// After the main view: a magenta square on the HUD as the first thing drawn over it, then a fill, then a second view in
// the bottom right quarter, looking back, with a green triangle close in front of its camera.
constexpr const char* HUD_AND_SECOND_VIEW = R"(
fn Corner(at: vector, color: vector)
{
    polygonvertex(at, [0, 0, 0], color, 1);
}
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    polygonbegin("", DRAW_NORMAL);
    Corner([40, 40, 0], [1, 0, 1]);
    Corner([100, 40, 0], [1, 0, 1]);
    Corner([100, 80, 0], [1, 0, 1]);
    Corner([40, 80, 0], [1, 0, 1]);
    polygonend();
    drawfill([200, 20, 0], [40, 20, 0], [0, 0, 1], 1, DRAW_NORMAL);

    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    setview(VIEW_RECTANGLE, [width / 2, height / 2, 0], [width / 2, height / 2, 0]);
    var angles = view_angles + [0, 180, 0];
    setview(VIEW_ANGLES, angles);
    makevectors(angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("", DRAW_NORMAL);
    Corner(ahead - v_right * 60 - v_up * 40, [0, 1, 0]);
    Corner(ahead + v_right * 60 - v_up * 40, [0, 1, 0]);
    Corner(ahead + v_up * 60, [0, 1, 0]);
    polygonend();
    renderscene();
}
)";

// The main view, a second one into the top left corner, then the whole window as the view again and a magenta square in
// the middle of the HUD.
constexpr const char* HUD_AFTER_A_SMALL_VIEW = R"(
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    setview(VIEW_SIZE, [width / 4, height / 4, 0]);
    renderscene();
    setview(VIEW_RECTANGLE, [0, 0, 0], [width, height, 0]);
    drawfill([width / 2 - 20, height / 2 - 20, 0], [40, 40, 0], [1, 0, 1], 1, DRAW_NORMAL);
}
)";

// The engine's view, and then a clip area that the program leaves set.
constexpr const char* CLIP_LEFT_SET = R"(
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    drawsetcliparea(0, 0, 8, 8);
}
)";

// A textured square left stored at the end of every frame for the next one's view, and once a polygon left open.
constexpr const char* LEFT_FOR_THE_NEXT_FRAME = R"(
var opened = false;
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    clearscene();
    makevectors(view_angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("gfx/face1", DRAW_NORMAL);
    polygonvertex(ahead - v_right * 10 - v_up * 10, [0, 1, 0], [1, 1, 1], 1);
    polygonvertex(ahead + v_right * 10 - v_up * 10, [1, 1, 0], [1, 1, 1], 1);
    polygonvertex(ahead + v_right * 10 + v_up * 10, [1, 0, 0], [1, 1, 1], 1);
    polygonvertex(ahead - v_right * 10 + v_up * 10, [0, 0, 0], [1, 1, 1], 1);
    polygonend();
    if !opened {
        opened = true;
        polygonbegin("gfx/face2", DRAW_NORMAL);
    }
}
)";

// A modder's look at the program's own entities. One subject stands on the floor a little ahead of the eye, with the
// effect bits, render flags and look that the cvars give it; `subject_sunk` puts it under the floor instead. It is
// drawn as one of the entities that the program keeps, the gallery's as entities of one frame.
// `subject_where` prints where its middle and a point above it are on the screen, and the 2D screen's size.
// `gallery 1` draws instead a row of each effect bit, render flag and field, labelled, for a person to look at.
constexpr const char* ENTITY_GALLERY = R"(
const MODEL = "progs/armor.mdl";
var autocvar_subject_effects = 0;
var autocvar_subject_renderflags = 0;
var autocvar_subject_look = 0; // 1 red, 2 green glow, 3 alpha 0.4, 4 scale 1.6
var autocvar_subject_sunk = 0;
var autocvar_gallery = 0;
field label: string;
field row: float;
var subject: entity;
var eye, forward, right: vector;

fn CSZC_Init()
{
    precache_model(MODEL);
    registercmd("subject_where");
}
fn CSZC_ConsoleCommand(line: string) -> float
{
    var middle = project(subject.origin + [0, 0, 15]);
    var above = project(subject.origin + [0, 0, 36]);
    print(sprintf("subject %v %v %v\n", middle, above, [cvar("vid_conwidth"), cvar("vid_conheight"), 0]));
    return true;
}

fn Spawn(at: vector) -> entity
{
    var e = spawn();
    setmodel(e, MODEL);
    setorigin(e, at);
    e.angles = [0, vectoyaw(forward) + 210, 0];
    return e;
}

fn Put(row: float, column: float, effects: float, renderflags: float, label: string) -> entity
{
    var height = row == 0 ? -120 : -46 + 50 * (row - 1);
    var e = Spawn(eye + forward * 300 + right * (column - 3.5) * 40 + [0, 0, height]);
    e.effects = effects;
    e.renderflags = renderflags;
    e.label = label;
    e.row = row;
    return e;
}

fn Place()
{
    eye = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)];
    makevectors([0, view_angles.y, 0]);
    forward = v_forward;
    right = v_right;
    subject = Spawn(eye + forward * 120 - [0, 0, 46]);

    // Under the floor, where only what skips the depth test shows.
    Put(0, 0, 0, 0, "plain");
    Put(0, 1, EF_NODEPTHTEST, 0, "EF_NODEPTHTEST");
    Put(0, 2, 0, RF_NODEPTHTEST, "RF_NODEPTHTEST");
    Put(0, 3, 0, RF_VIEWMODEL, "RF_VIEWMODEL");
    Put(0, 4, EF_ADDITIVE, 0, "EF_ADDITIVE");
    Put(0, 5, 0, RF_EXTERIORMODEL | RF_NODEPTHTEST, "RF_EXTERIOR|NODEPTH");
    Put(1, 0, 0, 0, "plain");
    Put(1, 1, EF_ADDITIVE, 0, "EF_ADDITIVE");
    Put(1, 2, 0, RF_ADDITIVE, "RF_ADDITIVE");
    Put(1, 3, EF_FULLBRIGHT, 0, "EF_FULLBRIGHT");
    Put(1, 4, 0, RF_FULLBRIGHT, "RF_FULLBRIGHT");
    Put(1, 5, EF_NODRAW, 0, "EF_NODRAW");
    Put(1, 6, 0, RF_EXTERIORMODEL, "RF_EXTERIORMODEL");
    Put(1, 7, 0, RF_WORLDOBJECT, "RF_WORLDOBJECT");
    Put(2, 0, 0, 0, "plain");
    Put(2, 1, EF_NOSHADOW, 0, "EF_NOSHADOW");
    Put(2, 2, 0, RF_NOSHADOW, "RF_NOSHADOW");
    Put(2, 3, EF_DOUBLESIDED, 0, "EF_DOUBLESIDED");
    Put(2, 4, EF_NOSELFSHADOW, 0, "EF_NOSELFSHADOW");
    Put(2, 5, EF_BRIGHTLIGHT, 0, "EF_BRIGHTLIGHT");
    Put(2, 6, EF_DIMLIGHT, 0, "EF_DIMLIGHT");
    Put(2, 7, 0, RF_USEAXES, "RF_USEAXES");
    var e = Put(3, 0, 0, 0, "colormod");
    e.colormod = [1, 0.1, 0.1];
    e = Put(3, 1, 0, 0, "glowmod");
    e.glowmod = [0, 1, 0];
    e = Put(3, 2, 0, 0, "alpha 0.4");
    e.alpha = 0.4;
    e = Put(3, 3, 0, 0, "scale 1.6");
    e.scale = 1.6;
    e = Put(3, 4, 0, RF_USETRANSPARENTOFFSET, "alpha 0.6, offset");
    e.alpha = 0.6;
}

fn Dress(e: entity, look: float)
{
    e.colormod = look == 1 ? [1, 0.1, 0.1] : [0, 0, 0];
    e.glowmod = look == 2 ? [0, 1, 0] : [0, 0, 0];
    e.alpha = look == 3 ? 0.4 : 0;
    e.scale = look == 4 ? 1.6 : 0;
}

fn CSZC_UpdateView(width: float, height: float)
{
    if !subject {
        Place();
    }
    clearscene();
    subject.drawmask = autocvar_gallery ? 0 : MASK_NORMAL;
    subject.effects = autocvar_subject_effects;
    subject.renderflags = autocvar_subject_renderflags;
    Dress(subject, autocvar_subject_look);
    setorigin(subject, eye + forward * 120 - [0, 0, autocvar_subject_sunk ? 80 : 46]);
    addentities(MASK_ENGINE | MASK_WEAPON | MASK_NORMAL);
    if !autocvar_gallery {
        renderscene();
        return;
    }
    for var e = nextent(subject); e; e = nextent(e) {
        makevectors([0, 30, 0]); // for RF_USEAXES
        transparent_offset = 1000;
        addentity(e);
    }
    renderscene();
    for var e = nextent(subject); e; e = nextent(e) {
        var at = project(e.origin - [0, 0, 8]);
        at.z = 0;
        drawstring(at - [strlen(e.label) * 1.5, 0, 0], e.label, [3, 5, 0], [1, 1, 0.4], 1, DRAW_NORMAL);
    }
}
)";

// A see-through red square under the floor a little ahead, which the floor hides; with `behind_it`, a see-through
// entity that skips the depth test stands farther off, so that it is drawn just before the square.
constexpr const char* UNDER_THE_FLOOR = R"(
var autocvar_behind_it = 0;
var subject: entity;
fn CSZC_Init()
{
    precache_model("progs/armor.mdl");
}
fn Corner(at: vector)
{
    polygonvertex(at, [0, 0, 0], [1, 0, 0], 0.7);
}
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    makevectors([0, view_angles.y, 0]);
    var eye = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)];
    if autocvar_behind_it {
        if !subject {
            subject = spawn();
            setmodel(subject, "progs/armor.mdl");
        }
        setorigin(subject, eye + v_forward * 250 + v_right * 60 - [0, 0, 46]);
        subject.alpha = 0.5;
        subject.renderflags = RF_NODEPTHTEST;
        addentity(subject);
    }
    var under = eye + v_forward * 150 - [0, 0, 80];
    polygonbegin("", DRAW_NORMAL);
    Corner(under - v_right * 60 - v_forward * 50);
    Corner(under + v_right * 60 - v_forward * 50);
    Corner(under + v_right * 60 + v_forward * 50);
    Corner(under - v_right * 60 + v_forward * 50);
    polygonend();
    renderscene();
}
)";

// How far apart the two pictures are, on average over the colour channels (0 to 255) of the square of the screen from
// `from` to `to` of its width and height.
double DifferenceBetween(const image_t& a, const image_t& b, double from, double to)
{
    const auto at = [](int size, double share) { return static_cast<int>(size * share); };
    return test::MeanDifference(a, b,
                                {at(a.width, from), at(a.height, from), at(a.width, to) - at(a.width, from),
                                 at(a.height, to) - at(a.height, from)});
}

// The program for a source that includes the sample's client definitions. Of the start and the handlers of input and
// commands, those that the source leaves out are added, doing nothing and leaving input and commands to the engine.
std::string WithHandlers(const char* source)
{
    constexpr std::pair<const char*, const char*> HANDLERS[] = {
        {"fn CSZC_Init(", "fn CSZC_Init() {}\n"},
        {"fn CSZC_InputEvent(",
         "fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }\n"},
        {"fn CSZC_ConsoleCommand(", "fn CSZC_ConsoleCommand(line: string) -> float { return false; }\n"},
    };
    std::string program = std::string("include \"defs/client.zc\";\n") + source;
    for (const auto& [name, definition] : HANDLERS)
        if (!Contains(source, name))
            program += definition;
    return program;
}

// A client whose game is a mod with that client-side program.
test::client_options_t WithProgram(const test::temp_dir_t& userdir, const char* source)
{
    const zorvac::result_t compiled =
        zorvac::Compile({{"view.zc", WithHandlers(source)}}, {test::SourcePath("sample/scripts")});
    EXPECT_EQ(compiled.ErrorText(), "");
    userdir.write_bytes("mod/csprogs.dat", compiled.program);
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    return options;
}

// Such a client in the start map; `paused`, the level stands still between pictures, however long a busy machine takes
// over them.
struct playing_t {
    explicit playing_t(const char* source, bool paused = false) : client(WithProgram(userdir, source))
    {
        if (!client.play("map start"))
            throw std::runtime_error("the start map is not shown");
        if (paused && !Contains(client.run("pause"), "paused the game") && !client.wait_for("paused the game"))
            throw std::runtime_error("the game is not paused");
    }

    // The picture once the lines have taken effect.
    image_t shot(const std::string& lines, const std::string& name)
    {
        client.run(lines);
        client.wait_frames(3);
        return client.screenshot("", name);
    }

    const test::temp_dir_t userdir;
    test::client_t client;
};

// Of the square of side 40 around (x, y), counted from the top left.
int PixelsAround(const image_t& picture, int cx, int cy, bool (*matches)(bgra_t))
{
    int count = 0;
    for (int y = cy - 20; y < cy + 20; y++)
        for (int x = cx - 20; x < cx + 20; x++)
            count += matches(picture.pixels[static_cast<size_t>(y * picture.width + x)]);
    return count;
}

int RedPixelsNearTheMiddle(const image_t& picture)
{
    return PixelsAround(picture, picture.width / 2, picture.height / 2,
                        [](bgra_t pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; });
}

TEST(ClientProgramPolygons, ATriangleBuiltBeforeTheSceneIsDrawnInTheWorld)
{
    playing_t playing(PROGRAM);
    test::client_t& client = playing.client;
    ASSERT_THAT(client.output(), testing::HasSubstr("CSZC csprogs.dat"));

    const image_t screen = client.screenshot("", "client_program_polygon");
    EXPECT_GT(RedPixelsNearTheMiddle(screen), 40 * 40 * 3 / 4) << "the triangle covers the middle of the view";
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramViews, AScreenshotShowsTheMainViewOfAProgramThatAddsASecondCamera)
{
    // Running, the level's own animation alone made the middle differ by 2.7 to 4.1 on a busy machine.
    playing_t playing(MORE_VIEWS, true);
    const image_t alone = playing.client.screenshot("", "client_program_one_view");
    const image_t with_rear = playing.shot("rear_view 1", "client_program_rear_view");
    EXPECT_GT(DifferenceBetween(alone, with_rear, 0, 0.25), 10) << "the rear view is drawn into the corner";
    EXPECT_LT(DifferenceBetween(alone, with_rear, 1.0 / 3, 2.0 / 3), 4) << "the rear view changes only its corner";
    EXPECT_EQ(playing.client.quit(), 0);
}

TEST(ClientProgramViews, APassWithoutTheWorldLeavesTheWorldOfTheViewsBeforeIt)
{
    playing_t playing(MORE_VIEWS, true);
    const image_t alone = playing.client.screenshot("", "client_program_without_overlay");
    const image_t with_overlay = playing.shot("overlay_pass 1", "client_program_with_overlay");
    EXPECT_LT(DifferenceBetween(alone, with_overlay, 0, 1), 4) << "the empty pass over the view changes nothing";
    EXPECT_EQ(playing.client.quit(), 0);
}

TEST(ClientProgramPolygons, PolygonsLeftForTheNextFrameSurviveARendererRestart)
{
    playing_t playing(LEFT_FOR_THE_NEXT_FRAME);
    test::client_t& client = playing.client;
    for (int i = 0; i < 3; i++) {
        client.run("r_restart");
        client.wait_frames(2);
    }
    const image_t screen = client.screenshot("", "client_program_after_restart");
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramPolygons, HudPolygonsDrawOverTheViewAndSecondViewPolygonsIntoIt)
{
    playing_t playing(HUD_AND_SECOND_VIEW);
    test::client_t& client = playing.client;
    ASSERT_THAT(client.output(), testing::HasSubstr("CSZC csprogs.dat"));

    const image_t screen = client.screenshot("", "client_program_hud_polygon");
    ASSERT_EQ(screen.width, 640);
    constexpr int ALL = 40 * 40;
    EXPECT_EQ(PixelsAround(screen, 100, 80, [](bgra_t p) { return p.r > 200 && p.g < 60 && p.b > 200; }), ALL / 4)
        << "the HUD square ends at 100, 80: a quarter of the square around that corner";
    EXPECT_GT(PixelsAround(screen, 480, 360, [](bgra_t p) { return p.g > 200 && p.r < 60 && p.b < 60; }), ALL * 3 / 4)
        << "the triangle is in the middle of the second view";
    EXPECT_EQ(PixelsAround(screen, 320, 120, [](bgra_t p) { return p.g > 200 && p.r < 60 && p.b < 60; }), 0)
        << "and nowhere over the main view";
    EXPECT_EQ(client.quit(), 0);
}

// A server's program cannot hide the player's console behind a clip area of its own.
TEST(ClientProgramViews, AClipAreaThatTheProgramLeavesSetCutsNothingDrawnAfterIt)
{
    playing_t playing(CLIP_LEFT_SET, true);
    const image_t closed = playing.client.screenshot("", "client_program_clip_console_closed");
    const image_t open = playing.shot("scr_conspeed 100000; toggleconsole", "client_program_clip_console_open");
    EXPECT_GT(DifferenceBetween(closed, open, 0.1, 0.4), 10) << "the console covers the top of the screen";
    EXPECT_EQ(playing.client.quit(), 0);
}

TEST(ClientProgramViews, TheHudCoversTheViewRectangleThatTheProgramSetsAfterASmallView)
{
    playing_t playing(HUD_AFTER_A_SMALL_VIEW);
    test::client_t& client = playing.client;
    const image_t screen = client.screenshot("", "csqc_hud_after_small_view");
    ASSERT_EQ(screen.width, 640);
    EXPECT_EQ(PixelsAround(screen, 320, 240, [](bgra_t p) { return p.r > 200 && p.g < 60 && p.b > 200; }), 40 * 40)
        << "the square is in the middle of the window, not squeezed into the small view";
    EXPECT_EQ(client.quit(), 0);
}

} // namespace

namespace {

// The mean colour of the square of side 12 about a point, in the picture's pixels.
vec3_t MeanAround(const image_t& picture, vec3_t at)
{
    vec3_t sum{};
    for (int y = static_cast<int>(at.y) - 6; y < static_cast<int>(at.y) + 6; y++)
        for (int x = static_cast<int>(at.x) - 6; x < static_cast<int>(at.x) + 6; x++) {
            const bgra_t pixel = picture.at(x, y);
            sum += vec3_t{float(pixel.r), float(pixel.g), float(pixel.b)};
        }
    return sum / 144.0f;
}

float Apart(const vec3_t& a, const vec3_t& b)
{
    return (std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z)) / 3;
}

// Where the program says that its subject's middle and a point above it are, in the pixels of a picture.
std::pair<vec3_t, vec3_t> SubjectPlace(test::client_t& client, const image_t& picture)
{
    const std::string printed = client.run("subject_where");
    std::vector<float> numbers;
    const size_t start = printed.find("subject ");
    for (const char* at = printed.c_str() + (start == std::string::npos ? printed.size() : start + 8); *at;) {
        char* end = nullptr;
        const float number = std::strtof(at, &end);
        if (end == at)
            at++;
        else
            numbers.push_back(number), at = end;
    }
    EXPECT_GE(numbers.size(), 8u) << printed;
    numbers.resize(9);
    const vec3_t scale{picture.width / std::max(numbers[6], 1.0f), picture.height / std::max(numbers[7], 1.0f), 1};
    return {vec3_t{numbers[0], numbers[1], 0} * scale, vec3_t{numbers[3], numbers[4], 0} * scale};
}

// Each effect bit and render flag of a program's entity, and its tints, alpha and scale, as the picture shows them:
// one subject in one place, drawn once with each, against itself plain and against the floor without it.
TEST(ClientProgramEntities, EachEffectBitAndRenderFlagDrawsAsItSays)
{
    playing_t playing(ENTITY_GALLERY, true);
    test::client_t& client = playing.client;
    const auto shot = [&](const std::string& lines, const std::string& name) {
        return playing.shot("subject_effects 0; subject_renderflags 0; subject_look 0; subject_sunk 0; " + lines,
                            "client_program_entity_" + name);
    };
    const image_t plain_picture = shot("", "plain");
    const auto [middle, above] = SubjectPlace(client, plain_picture);
    ASSERT_TRUE(middle.x > 20 && middle.x < plain_picture.width - 20 && above.y > 20 &&
                middle.y < plain_picture.height - 20)
        << middle.x << " " << middle.y << " " << above.y;
    const image_t floor = shot("subject_sunk 1", "sunk");
    const vec3_t sunk = SubjectPlace(client, floor).first;
    const vec3_t bare = MeanAround(floor, middle), plain = MeanAround(plain_picture, middle);
    const auto seen = [&, middle = middle](const std::string& lines, const std::string& name, vec3_t at = {}) {
        return MeanAround(shot(lines, name), at == vec3_t{} ? middle : at);
    };
    ASSERT_GT(Apart(plain, bare), 20) << "the subject stands out from the floor";

    // Under the floor only what skips the depth test shows, as a view model does.
    const vec3_t under = MeanAround(floor, sunk);
    for (const char* lines : {"subject_effects 8192", "subject_renderflags 4", "subject_renderflags 1"})
        EXPECT_GT(Apart(seen(std::string("subject_sunk 1; ") + lines, "sunk_seen", sunk), under), 20) << lines;
    for (const char* lines : {"subject_effects 32", "subject_renderflags 6"})
        EXPECT_LT(Apart(seen(std::string("subject_sunk 1; ") + lines, "sunk_hidden", sunk), under), 2) << lines;

    // The effect bit and the render flag of one meaning draw alike, and otherwise than plain.
    const vec3_t additive = seen("subject_effects 32", "additive");
    EXPECT_LT(Apart(seen("subject_renderflags 8", "additive_flag"), additive), 1);
    EXPECT_GT(additive.x + additive.y + additive.z, bare.x + bare.y + bare.z + 30) << "added to the floor";
    const vec3_t fullbright = seen("subject_effects 512", "fullbright");
    EXPECT_LT(Apart(seen("subject_renderflags 256", "fullbright_flag"), fullbright), 1);
    EXPECT_GT(Apart(fullbright, plain), 5) << "not lit by the world";

    // The first-person view leaves out an exterior model. The program decides itself which entities it draws, and
    // draws them whatever their effects say of that.
    EXPECT_LT(Apart(seen("subject_renderflags 2", "exterior"), bare), 2);
    EXPECT_LT(Apart(seen("subject_effects 16", "nodraw"), plain), 1);
    EXPECT_LT(Apart(seen("subject_renderflags 128", "world_object"), plain), 1);

    const vec3_t red = seen("subject_look 1", "red");
    EXPECT_GT(red.x, red.y + 20);
    EXPECT_LT(plain.x, plain.y + 20);
    EXPECT_LT(Apart(seen("subject_look 3", "faint"), bare), Apart(plain, bare) * 0.7f) << "alpha 0.4";
    EXPECT_LT(Apart(MeanAround(floor, above), MeanAround(plain_picture, above)), 2);
    EXPECT_GT(Apart(seen("subject_look 4", "large", above), MeanAround(floor, above)), 10) << "scale 1.6 reaches up";

    // What an earlier frame gave the subject is gone once the cvars take it away.
    EXPECT_LT(Apart(seen("", "plain_after_all"), plain), 1);

    // For a person to look at, with GRIMHOLLOW_TEST_PICTURES: the gallery, and the gallery under real-time light,
    // where the entities cast shadows.
    playing.shot("gallery 1", "client_program_entity_gallery");
    playing.shot("r_shadow_realtime_world 1", "client_program_entity_gallery_lit");
    EXPECT_EQ(client.quit(), 0);
}

} // namespace

// Each piece of the transparent queue sets the depth state that it needs: a polygon drawn just after an entity that
// skips the depth test is still hidden by the floor above it.
TEST(ClientProgramPolygons, APolygonUnderTheFloorStaysHiddenWhateverIsDrawnBeforeIt)
{
    playing_t playing(UNDER_THE_FLOOR, true);
    for (const char* behind : {"0", "1"}) {
        const image_t screen =
            playing.shot(COM_Format("behind_it %s", behind), COM_Format("under_the_floor_%s", behind));
        const int red = PixelsAround(screen, screen.width / 2, screen.height * 7 / 8,
                                     [](bgra_t pixel) { return pixel.r > 150 && pixel.g < 60 && pixel.b < 60; });
        EXPECT_EQ(red, 0) << "with the entity behind it: " << behind;
    }
    EXPECT_EQ(playing.client.quit(), 0);
}
