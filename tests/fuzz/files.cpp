// Files that come from strangers: pictures, archives, models, maps, light files, sounds and shader scripts.
#include "fuzz.h"
#include "picture_seeds.h"

#include "audio/channels.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/sound.h"
#include "core/cmd.h"
#include "core/command/registry.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "fs/images/formats.h"
#include "fs/images/wad.h"
#include "fs/packs/pack.h"
#include "lighting/world/light_files.h"
#include "lighting/world/world_lights.h"
#include "mapbuilder/mapbuilder.h"
#include "models/animation/frame_blend.h"
#include "models/collision/operations.h"
#include "models/collision/trace.h"
#include "models/formats/mesh_formats.h"
#include "models/maps/map_formats.h"
#include "models/materials/shader.h"
#include "models/model.h"
#include "platform/vid.h"
#include "render/refresh.h"
#include "render/textures/dds.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "support/z3bsp_files.h"
#include "writers/archives.h"
#include "writers/media.h"
#include "writers/models.h"
#include "writers/pictures.h"
#include "writers/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// Lives to the end of the process: the file system it starts outlives static destruction.
test::game_dir_t* game;

fuzz_bytes_t Bytes(const tools::bytes_t& bytes)
{
    return {bytes.begin(), bytes.end()};
}

template <auto load>
void Picture(bytes_t input)
{
    [[maybe_unused]] const auto image = load(input);
}

void Archive(bytes_t input, pack_ptr_t (*open)(const std::string&))
{
    const std::string path = *game / "fuzz.pack";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
    const pack_ptr_t pack = open(path);
    if (!pack)
        return;
    std::vector<uint8_t> buffer(4096);
    for (fs_packfile_t entry : pack->entries()) {
        if (const stream_ptr_t stream = pack->open(entry))
            while (stream->read(buffer) == buffer.size()) {
            }
    }
}

// A model as the engine keeps one, in the registry, where a map's submodels are kept too and point back at it; all of
// it is let go after each input, so that no record outlives the model it points at.
class fuzzed_model_t {
public:
    explicit fuzzed_model_t(const char* pool_name) : model(*Mod_ForName("fuzz.model"))
    {
        model.pool = Mem_AllocPool(pool_name);
    }
    ~fuzzed_model_t()
    {
        Mod_ReleaseModel(model);
        Mod_ClearUsed();
        Mod_PurgeUnused();
    }
    fuzzed_model_t(const fuzzed_model_t&) = delete;
    fuzzed_model_t& operator=(const fuzzed_model_t&) = delete;

    model_t& model;
};

// The contents at many points at once, as the stuck test asks, must be those of each point alone: a box's corners
// about the room's pillar, and points along a line across the whole room, more than one walk takes at a time.
void CheckContentsAtPoints(const model_t& model)
{
    std::vector<vec3_t> points;
    for (unsigned corner = 0; corner < 8; corner++)
        points.push_back(box_t::around({16, 0, 32}, 17).corner(corner));
    for (int i = 0; i < 40; i++)
        points.push_back(vec3_t{-150, -140, -10} + vec3_t{7.5f, 7, 4} * float(i));
    const std::span<const vec3_t> all(points);
    for (const std::span<const vec3_t> some : {all.first(8), all}) {
        int each = 0;
        for (const vec3_t& point : some)
            each |= model.ops.point_supercontents(model, point);
        const int together = model.ops.points_supercontents(model, some);
        if (together != each) {
            std::fprintf(stderr, "contents of %zu points: %#x together, %#x one by one\n", some.size(), together, each);
            std::abort();
        }
    }
}

// Asks of a loaded model what the engine asks: its frames, and traces through it.
void UseModel(model_t& model)
{
    if (model.ops.animate_vertices && model.pose_count > 0) {
        std::vector<vec3_t> positions(model.mesh.vertex_count), normals(positions), s(positions), t(positions);
        model.ops.animate_vertices(model, {{{{0, 1}}}}, {positions, normals, s, t});
        // An entity that plays its last group over its first, with weights that add up to more than 1.
        const int last = std::max(int(model.frame_groups.size()) - 1, 0);
        const framegroupblends_t groups{{{last, 0.75f, 0}, {0, 0.5f, 0}}};
        model.ops.animate_vertices(model, {VM_FrameBlendFromFrameGroupBlend(groups, &model, 0.35)},
                                   {positions, normals, s, t});
    }
    Collision_TraceBoxAgainstModel({&model, {}}, {8, 0, 50}, box_t::around({}, 4), {8, 0, -50}, SUPERCONTENTS_SOLID);
    if (model.ops.points_supercontents)
        CheckContentsAtPoints(model);
}

void Model(bytes_t input, void (*load)(model_t&, bytes_t))
{
    fuzzed_model_t fuzzed("fuzzed model");
    try {
        load(fuzzed.model, input);
        UseModel(fuzzed.model);
    } catch (const frame_abort_t&) {
    }
}

template <void (*load)(model_t&, bytes_t)>
void ModelRow(bytes_t input)
{
    Model(input, load);
}

// A trace that ends outside its move, or nowhere, would send a body through the world or out of it.
void CheckTrace(const trace_t& trace, const char* kind, vec3_t start, vec3_t end)
{
    const bool finite = std::isfinite(trace.endpos.x) && std::isfinite(trace.endpos.y) && std::isfinite(trace.endpos.z);
    if (trace.fraction >= 0 && trace.fraction <= 1 && finite)
        return;
    std::fprintf(stderr, "%s trace from (%g %g %g) to (%g %g %g): fraction %g, end (%g %g %g)\n", kind, start.x,
                 start.y, start.z, end.x, end.y, end.z, trace.fraction, trace.endpos.x, trace.endpos.y, trace.endpos.z);
    std::abort();
}

// A Z3BSP map, curves and all, traced as players and missiles move through it: lines, boxes and points from fixed
// places across the room and its curve, through the collision hierarchy and through the tree.
void TracedMap(bytes_t input)
{
    struct move_t {
        vec3_t start, end;
        float size;
    };
    constexpr move_t MOVES[] = {
        {{64, 64, 120}, {64, 64, -20}, 0},
        {{64, 64, 120}, {64, 64, -20}, 16},
        {{-100, -100, 40}, {100, 100, 40}, 0},
        {{-100, -100, 40}, {100, 100, 40}, 15},
        {{8, 0, 50}, {8, 0, -50}, 4},
        {{120, 10, 30}, {10, 120, 30}, 32},
        {{0, 0, 0}, {0, 0, 0}, 8},
        {{32, 96, 200}, {96, 32, -200}, 0.5},
        {{-300, 64, 20}, {300, 64, 20}, 24},
    };
    fuzzed_model_t fuzzed("fuzzed map");
    model_t& model = fuzzed.model;
    try {
        Mod_IBSP_Load(model, input);
        for (const float bih : {1.0f, 0.0f}) {
            Cvar_SetValueQuick(mod_collision_bih, bih);
            for (const move_t& move : MOVES) {
                const collision_body_t body{&model, {}};
                CheckTrace(Collision_TraceLineAgainstModel(body, move.start, move.end, SUPERCONTENTS_SOLID), "line",
                           move.start, move.end);
                CheckTrace(Collision_TraceBoxAgainstModel(body, move.start, box_t::around({}, move.size), move.end,
                                                          SUPERCONTENTS_SOLID),
                           "box", move.start, move.end);
                CheckTrace(Collision_TracePointAgainstModel(body, move.start, SUPERCONTENTS_SOLID), "point", move.start,
                           move.start);
            }
        }
    } catch (const frame_abort_t&) {
    }
    Cvar_SetValueQuick(mod_collision_bih, 1);
}

void ShaderScript(bytes_t input)
{
    mem_pool_t* pool = Mem_AllocPool("fuzzed shaders");
    Mod_ParseShaderScript("scripts/fuzz.shader", AsText(input), pool, [](zstring_t, shader_t&) {});
    Mem_FreePool(pool);
}

// The least world that the light files need: a name, and the entities of its map, of either kind. What was read is
// saved as the editor saves it, and the second pass of a light file reads that.
void LightFile(bytes_t input, const char* extension, void (*load)())
{
    const std::string text(AsText(input));
    model_t world;
    world.name = "maps/fuzz.bsp";
    world.brush.entity_text = zstring_t(text.c_str());
    game->write_bytes(std::string("maps/fuzz") + extension, input);
    r_refresh.client.world_model = &world;
    for (const model_type_t type : {MODEL_Z1BSP, MODEL_Z3BSP}) {
        world.type = type;
        load();
        R_Shadow_SaveRTLightsFile();
        R_Shadow_ClearWorldLights();
    }
    r_refresh.client.world_model = nullptr;
}

// Written as the bake writes them, from the lights of a small map.
fuzz_bytes_t SampleLights()
{
    std::ifstream file(test::BuildPath("sample/ky1/maps/start.rtlights"), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A player's skin, read as indices into a picture of the skins' own size, whatever the file's.
void PlayerSkin(bytes_t input)
{
    [[maybe_unused]] const auto indices = LoadPCX_Indexed(input, 296, 194);
}

void DDSFile(bytes_t input)
{
    [[maybe_unused]] const auto contents = R_DDS_ReadContents(input, "fuzz.dds");
}

// A texture wad as a map names it, asked for its textures by name, one that it lacks among them.
void TextureWad(bytes_t input)
{
    game->write_bytes("fuzz.wad", input);
    W_LoadTextureWadFile("fuzz.wad", false);
    for (const char* name : {"brick", "{FENCE", "absent"})
        [[maybe_unused]] const auto image = W_GetTexture(name);
    W_UnloadTextureWads();
}

// gfx.wad is read when its first lump is asked for, and kept until the search path changes.
void GfxWad(bytes_t input)
{
    game->write_bytes("gfx.wad", input);
    W_UnloadAll();
    for (const char* name : {"conchars", "NUM_0", "absent"})
        [[maybe_unused]] const bytes_t lump = W_GetLumpName(name);
    W_UnloadAll();
}

// A fresh file each time: rewriting one in place costs the file system a flush, longer than the sound takes to load.
void WriteSound(bytes_t input, const char* name)
{
    const std::string path = std::string("sound/") + name;
    std::filesystem::remove(*game / path);
    game->write_bytes(path, input);
}

bool AnyChannelPlays()
{
    return std::any_of(channels.begin(), channels.begin() + total_channels,
                       [](const snd_channel_t& channel) { return channel.sound != nullptr; });
}

// Loaded as the mixer finds it, and played for most of a second of output, long enough for a stream's refills, or
// until it ends.
void PlaySound(const char* name)
{
    if (S_LocalSound(name)) {
        std::vector<int16_t> output(4800 * 2);
        for (int chunk = 0; chunk < 8 && AnyChannelPlays(); chunk++) {
            const sound_lock_t lock;
            S_MixToBuffer(reinterpret_cast<uint8_t*>(output.data()), 4800);
        }
    }
    S_UnloadAllSounds_f();
}

void Sound(bytes_t input, const char* name)
{
    WriteSound(input, name);
    PlaySound(name);
}

// Short Ogg Vorbis sounds are decoded whole, and long ones as they play: both ways.
void OggSound(bytes_t input)
{
    WriteSound(input, "fuzz.ogg");
    for (const char* streaming : {"snd_streaming 0", "snd_streaming 2"}) {
        test::Console(streaming);
        PlaySound("fuzz.ogg");
    }
}

// No writer makes these: a four-channel module with one sampled period of a tone, one note and a speed.
fuzz_bytes_t TrackerModule()
{
    constexpr int SAMPLE_BYTES = 32;
    tools::output_t out(std::endian::big);
    out.name("tone", 20).name("sine", 22).u16(SAMPLE_BYTES / 2).u8(0).u8(64).u16(0).u16(SAMPLE_BYTES / 2);
    for (int i = 1; i < 31; i++)
        out.zeros(22).u16(0).u8(0).u8(0).u16(0).u16(1);
    out.u8(1).u8(127).zeros(128).text("M.K.");
    out.u8(0x01).u8(0xAC).u8(0x1F).u8(0x01).zeros(63 * 16 + 12);
    for (int i = 0; i < SAMPLE_BYTES; i++)
        out.u8(int(std::lround(100 * std::sin(i * 2 * M_PI / SAMPLE_BYTES))) & 0xFF);
    return Bytes(out.bytes);
}

template <auto tokenize>
void TokenizeAll(std::string_view text)
{
    while (tokenize(text)) {
    }
}

// Console text as the command buffer takes it: line by line, each line expanded as an alias body is, then split into
// words. Nothing is run. The other tokenizers read the whole, as they read scripts and entity text.
void CommandText(bytes_t input)
{
    const cmd_alias_t alias{fixed_string_t<32>("fuzz"), "echo $1 $* $2-\n"};
    for (std::string_view text = AsText(input); !text.empty();) {
        const size_t length = Cmd_LineLength(text);
        line_string_t expanded;
        Cmd_ExpandText(expanded, text.substr(0, length), &alias);
        TokenizeAll<COM_ParseToken_Console>(expanded.view());
        text.remove_prefix(std::min(length + 1, text.size()));
    }
    TokenizeAll<[](std::string_view& t) { return COM_ParseToken_Simple(t, newlines_t::as_token, escapes_t::parse); }>(
        AsText(input));
    TokenizeAll<[](std::string_view& t) { return COM_ParseToken_ZC(t); }>(AsText(input));
    TokenizeAll<[](std::string_view& t) { return COM_ParseToken_VM_Tokenize(t, newlines_t::as_token); }>(AsText(input));
    std::array<std::string_view, 16> words;
    for (std::string_view text = AsText(input); !text.empty();)
        COM_ReadAndTokenizeLine(text, words, "//");
}

// The arm, and the arm with the vertices at the elbow shared between its two bones and a third animation, for the
// formats that store weights and frame groups.
tools::shape_t WeightedArm()
{
    tools::shape_t arm = tools::ArmShape();
    for (tools::shape_mesh_t& mesh : arm.meshes) {
        for (tools::shape_vertex_t& vertex : mesh.vertices) {
            if (vertex.position.x == 16)
                vertex.weights = {{1, 0.625}, {0, 0.375}};
        }
    }
    const auto pose = [](double lift, double bend) {
        return tools::shape_pose_t{{{0, lift, 0}}, {{16, 0, 0}, tools::rotation_t::About(tools::AXES[1], bend)}};
    };
    arm.animations.push_back({"wave", {pose(0, 0), pose(4, 30), pose(-4, -60)}, 20, false});
    return arm;
}

seeds_t ArmIn(tools::bytes_t (*write)(const tools::shape_t&))
{
    return {Bytes(write(tools::ArmShape())), Bytes(write(WeightedArm()))};
}

constexpr size_t MAX_SIDE_FILES = 300; // beyond the skin files that a model may have

// The text files that a model finds beside it: its frame groups, then its skin files, apart by NUL bytes in the input.
// Read for the weighted arm of a skeletal format and of a morph format with tags, each loaded as the registry loads it.
void SideFiles(bytes_t input)
{
    std::vector<std::string_view> texts;
    for (std::string_view rest = AsText(input); texts.size() < MAX_SIDE_FILES;) {
        const size_t end = rest.find('\0');
        texts.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    const auto skin_file = [](size_t number) { return COM_Format("fuzz.model_%zu.skin", number); };
    for (size_t i = 1; i < texts.size(); i++)
        game->write(skin_file(i - 1), texts[i]);
    static const tools::bytes_t models[] = {tools::WriteKVM(WeightedArm()), tools::WriteKYP3(WeightedArm())};
    for (const auto load : {Mod_GRIMHOLLOWMODEL_Load, Mod_KYP3_Load}) {
        fuzzed_model_t fuzzed("fuzzed model");
        try {
            load(fuzzed.model, models[load == Mod_KYP3_Load]);
            Mod_LoadFrameGroups(fuzzed.model, texts[0]);
            UseModel(fuzzed.model);
        } catch (const frame_abort_t&) {
        }
    }
    for (size_t i = 1; i < texts.size(); i++)
        std::filesystem::remove(*game / skin_file(i - 1));
}

fuzz_bytes_t SideTexts(std::initializer_list<std::string_view> texts)
{
    fuzz_bytes_t bytes;
    for (const std::string_view text : texts) {
        if (!bytes.empty())
            bytes.push_back(0);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

seeds_t SideFileSeeds()
{
    const char* const groups = "0 1 10 1\n1 2 20 0 3 1\n// bent\n2 1\n";
    const char* const lines = "upper,textures/arm/a\nlower,\"textures/arm/b\"\ntag_elbow,tag_elbow\n"
                              "replace skin_upper textures/arm/c\n";
    return {SideTexts({groups}), SideTexts({"", lines}),
            SideTexts({groups, lines, "replace lower textures/arm/d\nlower , x y z\nodd\n", ""})};
}

// Beside the arm as it is: skins of several images, one an animated group; its wave as one frame group; and the
// seams and back triangles whose texture coordinates are doubled.
seeds_t KYPOSeeds()
{
    const tools::indexed_t image = tools::indexed_t::Filled(16, 16, 8), other = tools::indexed_t::Filled(16, 16, 40);
    const tools::kypo_options_t options{{{image}, {image, other, image}}, true, {0, 3, 5}, {1, 4}};
    seeds_t seeds = ArmIn([](const tools::shape_t& s) { return tools::WriteKYPO(s); });
    seeds.push_back(Bytes(tools::WriteKYPO(WeightedArm(), options)));
    return seeds;
}

// Of each version: paletted frames and groups, the version that carries its own palette in each of its texture
// formats, and frames of red, green, blue and alpha.
seeds_t KYSPSeeds()
{
    const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}, "spark"};
    const tools::sprite_image_t truecolor{-1, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, ""};
    seeds_t seeds{Bytes(tools::WriteKYSP({{{{image}}, {{image, image}}}}))};
    for (const int texture_format : {1, 2, 3}) {
        tools::sprite_file_t file{{{{image}}, {{image, image, image}, 0.25}}, 2, 3, 1, texture_format};
        file.palette[1] = {200, 100, 50};
        seeds.push_back(Bytes(tools::WriteKYSP(file)));
    }
    seeds.push_back(Bytes(tools::WriteKYSP({{{{truecolor}}, {{truecolor, truecolor}, 0.05}}, 32, 4})));
    return seeds;
}

const char* const ROOM = R"(
    room -128 -128 0  128 128 128  wall
    box -16 -16 0  16 16 64  wall
    light 0 64 96  300
)";
// With what the loaders treat apart: a sky, an animated texture, a liquid, a light of a style, and a door.
const char* const FURNISHED = R"(
    room -128 -128 0  128 128 128  wall top=sky1
    box -16 -16 0  16 16 64  +0lamp
    box 32 32 0  48 48 64  +1lamp
    box -128 -128 0  -64 -64 16  *water
    light 0 64 96  300 style=3
    model func_door
        box 40 -40 0  48 -32 64  door
    end
)";

// Animations with alternate frames, one with a frame missing, and a frame character that is none.
const char* const ANIMATED = R"(
    room -128 -128 0  128 128 128  wall
    box -96 -16 0  -80 16 32  +0lamp
    box -64 -16 0  -48 16 32  +1lamp
    box -32 -16 0  -16 16 32  +alamp
    box 0 -16 0  16 16 32  +blamp
    box 32 -16 0  48 16 32  +0gap
    box 64 -16 0  80 16 32  +2gap
    box 96 -16 0  112 16 32  +zlamp
)";

// Raised `rise` off its plane at the odd rows and columns.
test::patch_point_place_t Risen(float rise)
{
    return [rise](int column, int row, vec3_t point) {
        if (column % 2 || row % 2)
            point.z = rise;
        return point;
    };
}

// Curves are of this family alone. Two that share an edge, one bent more than the other, have their levels along it
// matched. Many faces may reuse one grid of control points: bent so far that a few of them take tens of megabytes,
// and just too many of them for the map to load; or flat and lying on one another, so that every one is matched with
// every other.
seeds_t CurvedZ3BSPSeeds()
{
    const std::string curved = std::string(FURNISHED) +
                               "patch curve 3 3  0 0 8  64 0 8  128 0 8  0 64 8  64 64 72  128 64 8  0 128 8  "
                               "64 128 8  128 128 8\n";
    const std::string joined = curved + "patch curve 3 3  -128 0 8  -64 0 8  0 0 8  -128 64 8  -64 64 120  0 64 8  "
                                        "-128 128 8  -64 128 8  0 128 8\n";
    const fuzz_bytes_t curve = Bytes(tools::BuildZ3BSP(curved));
    // Risen 2^60 units, the patch is at level 31 for drawing and 29 for collision: 63 by 63 points drawn and 59 by 59
    // for collision, 2,506,008 bytes a face with all that is made of them; 108 faces are beyond the 256 MB that a
    // map's curves may take.
    constexpr float RISE = 0x1p60f;
    return seeds_t{Bytes(tools::BuildZ3BSP(ROOM)),
                   curve,
                   Bytes(tools::BuildZ3BSP(joined)),
                   test::WithCopiesOfLastPatch(curve, 3, Risen(RISE)),
                   test::WithCopiesOfLastPatch(curve, 107, Risen(RISE)),
                   test::WithCopiesOfLastPatch(curve, 150)};
}

const fuzz_row_t ROWS[] = {
    {"tga", Picture<LoadTGA>, TGASeeds},
    {"pcx", Picture<LoadPCX>, PCXSeeds},
    {"wal", Picture<LoadWAL>, WALSeeds},
    {"png", Picture<PNG_LoadImage>, PNGSeeds},
    {"jpeg", Picture<JPEG_LoadImage>, JPEGSeeds},
    {"wad3 texture", Picture<W_ConvertWAD3TextureBGRA>, WAD3TextureSeeds},
    {"pk3", [](bytes_t input) { Archive(input, FS_OpenPK3); },
     [] {
         const tools::bytes_t text = tools::ToBytes("hello"), more(300, 'x');
         return seeds_t{Bytes(tools::WritePk3({{"a.txt", text, false}, {"b/c.txt", more}}, "note"))};
     }},
    {"pak", [](bytes_t input) { Archive(input, FS_OpenPAK); },
     [] {
         return seeds_t{Bytes(tools::WritePak({{"maps/x.bsp", tools::ToBytes("not a map")}}))};
     }},
    {"kypo", ModelRow<Mod_KYPO_Load>, KYPOSeeds},
    {"kyp2", ModelRow<Mod_KYP2_Load>,
     [] { return ArmIn([](const tools::shape_t& s) { return tools::WriteKYP2(s); }); }},
    {"kyp3", ModelRow<Mod_KYP3_Load>, [] { return ArmIn(tools::WriteKYP3); }},
    {"tsk", ModelRow<Mod_TESSARKMODEL_Load>, [] { return ArmIn(tools::WriteTSK); }},
    {"kvm", ModelRow<Mod_GRIMHOLLOWMODEL_Load>, [] { return ArmIn(tools::WriteKVM); }},
    {"psk", ModelRow<Mod_PSKMODEL_Load>, [] { return ArmIn(tools::WritePSK); }},
    {"izm", ModelRow<Mod_INTERZORVAMODEL_Load>,
     [] {
         // Also without the normals and bounds that the loader otherwise works out itself, and with the base pose
         // away from the first frame.
         seeds_t seeds = ArmIn([](const tools::shape_t& s) { return tools::WriteIZM(s); });
         const tools::placement_t shift{{2, 0, 1}, tools::rotation_t::About(tools::AXES[2], 30)};
         seeds.push_back(Bytes(tools::WriteIZM(WeightedArm(), {false, false, shift})));
         return seeds;
     }},
    {"obj", ModelRow<Mod_LoadWavefrontOBJ>, [] { return ArmIn(tools::WriteOBJ); }},
    {"kysp", ModelRow<Mod_KYSP_Load>, KYSPSeeds},
    {"kys2", ModelRow<Mod_KYS2_Load>,
     [] {
         const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}, "spark"};
         return seeds_t{Bytes(tools::WriteKYS2({image, image}))};
     }},
    {"z1bsp", ModelRow<Mod_Z1BSP_Load>,
     [] {
         return seeds_t{Bytes(tools::BuildZ1BSP(ROOM).bsp), Bytes(tools::BuildZ1BSP(ROOM, {.version = 30}).bsp),
                        Bytes(tools::BuildZ1BSP(FURNISHED).bsp),
                        Bytes(tools::BuildZ1BSP(FURNISHED, {.version = 30}).bsp),
                        Bytes(tools::BuildZ1BSP(ANIMATED).bsp)};
     }},
    {"z3bsp", ModelRow<Mod_IBSP_Load>, CurvedZ3BSPSeeds},
    {"rtlights", [](bytes_t input) { LightFile(input, ".rtlights", R_Shadow_LoadRTLightsFile); },
     [] {
         return seeds_t{SampleLights(),
                        Bytes(tools::ToBytes("!0 0 64 200 1 1 1 0\n8 8 8 100 1 0.5 0 1 \"cubemaps/1\" 1 "
                                             "10 20 30 0.25 0 1 1 1\r\n"))};
     }},
    {"lights", [](bytes_t input) { LightFile(input, ".lights", R_Shadow_ImportLightsFile); },
     [] { return seeds_t{Bytes(tools::ToBytes("0 0 64 1 200000 100000 50000 0 0 0 -1 0 1 2\n"))}; }},
    {"light entities", [](bytes_t input) { LightFile(input, ".bsp", R_Shadow_ImportLightEntities); },
     [] {
         return seeds_t{Bytes(tools::ToBytes(
             "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light_globe\"\n\"origin\" \"0 64 96\"\n"
             "\"light\" \"300\"\n\"_color\" \"1 0.5 0.5\"\n\"style\" \"3\"\n\"delay\" \"2\"\n}\n{\n"
             "\"classname\" \"light\"\n\"light\" \"255 128 64 400\"\n\"angles\" \"0 90 0\"\n\"pflags\" \"3\"\n"
             "\"skin\" \"17\"\n}\n"))};
     }},
    {"dds", DDSFile, DDSSeeds},
    {"wav", [](bytes_t input) { Sound(input, "fuzz.wav"); },
     [] {
         tools::recording_t looped = tools::SineTone(440, 0.2);
         looped.loop_start = 100;
         looped.loop_length = 2000;
         tools::recording_t stereo = tools::SineTone(220, 0.1, 11025);
         stereo.channels = 2;
         stereo.bits = 8;
         stereo.samples.resize(stereo.samples.size() * 2);
         return seeds_t{Bytes(tools::WriteWAV(looped)), Bytes(tools::WriteWAV(stereo))};
     }},
    {"ogg", OggSound,
     [] {
         // And stereo at the output's rate, with a loop of the other tags, long enough for a stream's refills.
         tools::recording_t stereo = tools::SineTone(330, 1.5, 48000);
         stereo.channels = 2;
         stereo.samples.resize(stereo.samples.size() / 2 * 2);
         return seeds_t{
             Bytes(tools::WriteOggVorbis(tools::SineTone(440, 0.3, 22050),
                                         {"LOOP_START=100", "REPLAYGAIN_TRACK_GAIN=-3 dB"})),
             Bytes(tools::WriteOggVorbis(stereo, {"LOOPSTART=0", "LOOPLENGTH=30000", "REPLAYGAIN_TRACK_PEAK=0.5"}))};
     }},
    {"tracker module", [](bytes_t input) { Sound(input, "fuzz.mod"); }, [] { return seeds_t{TrackerModule()}; }},
    {"shader script", ShaderScript,
     [] {
         return seeds_t{Bytes(tools::ToBytes("textures/a/b\n{\n surfaceparm nolightmap\n cull none\n"
                                             " {\n  map $lightmap\n  rgbGen identity\n }\n {\n  map textures/x.tga\n"
                                             "  blendfunc GL_DST_COLOR GL_ZERO\n  tcmod scroll 1 0.5\n }\n}\n"))};
     }},
    {"command text", CommandText,
     [] {
         return seeds_t{
             Bytes(tools::ToBytes("bind x \"say \\\"hi\\\"; echo $developer\"; alias a \"b $1\" // c\n"
                                  "set v \"$$ ${developer asis} ${1-} $*\"\r\n/* block */ { a: 'b', (1) }\n"))};
     }},
    {"wad3", TextureWad, TextureWadSeeds},
    {"wad2", GfxWad, GfxWadSeeds},
    {"z3bsp traces", TracedMap, CurvedZ3BSPSeeds},
    {"skin and frame group files", SideFiles, SideFileSeeds},
    {"player skin", PlayerSkin, PCXSeeds},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t({"-simsound"});
        Mod_Init();
        // The animations that a PSK mesh needs beside it; the fuzzed mesh is read against them.
        game->write_bytes("fuzz.psa", tools::WritePSA(tools::ArmShape()));
        vid.max_tex_2d = 4096;
        Cvar_RegisterVariables({&r_editlights_zorvalightsizescale});
        r_shadow_worldlights = {Mem_AllocPool("fuzzed lights"), 128};
        S_Init();
        test::Console("snd_speed 48000; snd_channels 2; snd_width 2; _snd_mixahead 0");
        S_Startup();
    },
    ROWS,
};
