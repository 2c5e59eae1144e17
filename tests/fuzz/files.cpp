// Files that come from strangers: pictures, archives, models, maps and shader scripts.
#include "fuzz.h"

#include "core/cmd.h"
#include "core/command/registry.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "fs/images/formats.h"
#include "fs/images/wad.h"
#include "fs/packs/pack.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/trace.h"
#include "models/formats/mesh_formats.h"
#include "models/maps/map_formats.h"
#include "models/materials/shader.h"
#include "models/model.h"
#include "support/game_dir.h"
#include "writers/archives.h"
#include "writers/models.h"
#include "writers/pictures.h"
#include "writers/sprites.h"

#include <fstream>
#include <optional>

namespace {

// Lives to the end of the process: the file system it starts outlives static destruction.
test::game_dir_t* game;

fuzz_bytes_t Bytes(const tools::bytes_t& bytes)
{
    return {bytes.begin(), bytes.end()};
}

tools::bitmap_t Gradient(int width, int height)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(x * 17), uint8_t(y * 31), uint8_t(x ^ y), uint8_t(255 - x)};
    return picture;
}

tools::indexed_t Indexed(int width, int height)
{
    tools::indexed_t picture = tools::indexed_t::Filled(width, height);
    for (size_t i = 0; i < picture.pixels.size(); i++)
        picture.pixels[i] = uint8_t(i * 7);
    return picture;
}

// The engine's own encoders make these: the content tools write no PNG or JPEG.
fuzz_bytes_t EncodedPNG()
{
    std::vector<uint8_t> bgra(7 * 5 * 4, 0x5a);
    PNG_SaveImage("seed.png", 7, 5, true, bgra);
    const fs_blob_t file = FS_LoadFile("seed.png");
    return {file.bytes().begin(), file.bytes().end()};
}

fuzz_bytes_t EncodedJPEG()
{
    std::vector<uint8_t> rgb(16 * 8 * 3, 0x80), buffer(16384);
    buffer.resize(JPEG_SaveImage_to_Buffer(buffer, 16, 8, rgb, 0));
    return buffer;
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

// Loads, then asks of the model what the engine asks: its frames, and traces through it.
void Model(bytes_t input, void (*load)(model_t&, bytes_t))
{
    model_t model;
    model.name = "fuzz.model";
    model.pool = Mem_AllocPool("fuzzed model");
    try {
        load(model, input);
        if (model.ops.animate_vertices && model.pose_count > 0) {
            std::vector<vec3_t> positions(model.mesh.vertex_count), normals(positions), s(positions), t(positions);
            model.ops.animate_vertices(model, {{{{0, 1}}}}, {positions, normals, s, t});
        }
        Collision_TraceBoxAgainstModel({&model, {}}, {8, 0, 50}, box_t::around({}, 4), {8, 0, -50},
                                       SUPERCONTENTS_SOLID);
    } catch (const frame_abort_t&) {
    }
    Mem_FreePool(model.pool);
}

template <void (*load)(model_t&, bytes_t)>
void ModelRow(bytes_t input)
{
    Model(input, load);
}

void ShaderScript(bytes_t input)
{
    mem_pool_t* pool = Mem_AllocPool("fuzzed shaders");
    Mod_ParseShaderScript("scripts/fuzz.shader", AsText(input), pool, [](zstring_t, shader_t&) {});
    Mem_FreePool(pool);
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

seeds_t ArmIn(tools::bytes_t (*write)(const tools::shape_t&))
{
    return {Bytes(write(tools::ArmShape()))};
}

const char* const ROOM = R"(
    room -128 -128 0  128 128 128  wall
    box -16 -16 0  16 16 64  wall
    light 0 64 96  300
)";

const fuzz_row_t ROWS[] = {
    {"tga", Picture<LoadTGA>,
     [] {
         return seeds_t{Bytes(tools::WriteTGA(Gradient(5, 3))), Bytes(tools::WriteGreyTGA(Indexed(3, 4))),
                        Bytes(tools::WriteMappedTGA(Indexed(4, 2), tools::TestPalette()))};
     }},
    {"pcx", Picture<LoadPCX>, [] { return seeds_t{Bytes(tools::WritePCX(Indexed(5, 3), tools::TestPalette()))}; }},
    {"wal", Picture<LoadWAL>, [] { return seeds_t{Bytes(tools::WriteWAL(Indexed(16, 16), "fuzz"))}; }},
    {"png", Picture<PNG_LoadImage>, [] { return seeds_t{EncodedPNG()}; }},
    {"jpeg", Picture<JPEG_LoadImage>, [] { return seeds_t{EncodedJPEG()}; }},
    {"wad3 texture", Picture<W_ConvertWAD3TextureBGRA>,
     [] {
         const tools::palette_t palette = tools::TestPalette();
         return seeds_t{Bytes(tools::WriteMipTexture({"fuzz", Indexed(16, 16)}, &palette))};
     }},
    {"pk3", [](bytes_t input) { Archive(input, FS_OpenPK3); },
     [] {
         const tools::bytes_t text = tools::ToBytes("hello"), more(300, 'x');
         return seeds_t{Bytes(tools::WritePk3({{"a.txt", text, false}, {"b/c.txt", more}}, "note"))};
     }},
    {"pak", [](bytes_t input) { Archive(input, FS_OpenPAK); },
     [] {
         return seeds_t{Bytes(tools::WritePak({{"maps/x.bsp", tools::ToBytes("not a map")}}))};
     }},
    {"kypo", ModelRow<Mod_KYPO_Load>,
     [] { return ArmIn([](const tools::shape_t& s) { return tools::WriteKYPO(s); }); }},
    {"kyp2", ModelRow<Mod_KYP2_Load>,
     [] { return ArmIn([](const tools::shape_t& s) { return tools::WriteKYP2(s); }); }},
    {"kyp3", ModelRow<Mod_KYP3_Load>, [] { return ArmIn(tools::WriteKYP3); }},
    {"tsk", ModelRow<Mod_TESSARKMODEL_Load>, [] { return ArmIn(tools::WriteTSK); }},
    {"kvm", ModelRow<Mod_GRIMHOLLOWMODEL_Load>, [] { return ArmIn(tools::WriteKVM); }},
    {"psk", ModelRow<Mod_PSKMODEL_Load>, [] { return ArmIn(tools::WritePSK); }},
    {"izm", ModelRow<Mod_INTERZORVAMODEL_Load>,
     [] { return ArmIn([](const tools::shape_t& s) { return tools::WriteIZM(s); }); }},
    {"obj", ModelRow<Mod_LoadWavefrontOBJ>, [] { return ArmIn(tools::WriteOBJ); }},
    {"kysp", ModelRow<Mod_KYSP_Load>,
     [] {
         const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}, "spark"};
         return seeds_t{Bytes(tools::WriteKYSP({{{{image}}, {{image, image}}}}))};
     }},
    {"kys2", ModelRow<Mod_KYS2_Load>,
     [] {
         const tools::sprite_image_t image{-2, 2, 2, 2, {1, 2, 3, 4}, "spark"};
         return seeds_t{Bytes(tools::WriteKYS2({image, image}))};
     }},
    {"z1bsp", ModelRow<Mod_Z1BSP_Load>, [] { return seeds_t{Bytes(tools::BuildZ1BSP(ROOM).bsp)}; }},
    {"z3bsp", ModelRow<Mod_IBSP_Load>, [] { return seeds_t{Bytes(tools::BuildZ3BSP(ROOM))}; }},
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
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t;
        Mod_Init();
    },
    ROWS,
};
