/*
 * Turns an image name into pixels by trying a ranked list of folder and extension pairs until one
 * file decodes. The game mode and the path in the name choose the list. A decoded picture then
 * gets alpha from a companion JPEG, has its transparent pixels recoloured and its colours
 * linearised, in that order, where these apply. A console command runs the same lookup and
 * recolouring over the files that match a pattern, and saves the changed pictures.
 */
#include "fs/images/load.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/progress.h"
#include "fs/file.h"
#include "fs/images/formats.h"
#include "fs/search.h"

#include <algorithm>

// Acts only on loads that set allow_repair. The folder lists below do not include fixtrans/, so a
// later load of the same name still starts from the unrepaired file.
cvar_t r_fixtrans_auto{
    0, "r_fixtrans_auto", "0",
    "automatically fixtrans textures (when set to 2, it also saves the fixed versions to a fixtrans directory)"};
cvar_t developer_texturelogging{0, "developer_texturelogging", "0",
                                "appends the name of every image that is asked for to textures.log"};

namespace {

struct image_codec_t {
    const char* extension;
    std::optional<image_t> (*decode)(bytes_t file);
};

constexpr image_codec_t TGA{"tga", LoadTGA};
constexpr image_codec_t PNG{"png", PNG_LoadImage};
constexpr image_codec_t JPG{"jpg", JPEG_LoadImage};
constexpr image_codec_t PCX{"pcx", LoadPCX};
constexpr image_codec_t WAL{"wal", LoadWAL};

// One place to look for an image.
struct imageformat_t {
    // Empty, or ends in its own slash, since file_name adds none: "override/" and "brick" with TGA
    // give override/brick.tga.
    const char* folder;
    image_codec_t codec;

    std::string file_name(std::string_view base) const { return folder + std::string(base) + "." + codec.extension; }
};

// clang-format off
constexpr imageformat_t FORMATS_PLAIN[] = {{"", TGA}, {"", PNG}, {"", JPG}, {"", PCX}};
constexpr imageformat_t FORMATS_TEXTURES[] = {{"", TGA}, {"", PNG}, {"", JPG}, {"", PCX}, {"", WAL}};
// The order is the priority, and the folder counts before the format: for "brick",
// override/brick.jpg wins over textures/brick.tga.
constexpr imageformat_t FORMATS_NO_PATH[] = {
    {"override/", TGA}, {"override/", PNG}, {"override/", JPG},
    {"textures/", TGA}, {"textures/", PNG}, {"textures/", JPG},
    {"", TGA}, {"", PNG}, {"", JPG}, {"", PCX},
};
constexpr imageformat_t FORMATS_OVERRIDE[] = {
    {"override/", TGA}, {"override/", PNG}, {"override/", JPG}, {"override/", PCX},
    {"", TGA}, {"", PNG}, {"", JPG}, {"", PCX},
};
constexpr imageformat_t FORMATS_TEXTUREMAPS[] = {{"", TGA}, {"", JPG}, {"texturemaps/", TGA}, {"texturemaps/", JPG}};
// clang-format on

std::span<const imageformat_t> FormatsFor(std::string_view base)
{
    // The game mode is tested first, so in these two games even a name with a path uses the game's
    // own list.
    if (gamemode == GAME_OSSIVANE)
        return FORMATS_OVERRIDE;
    if (gamemode == GAME_PELLAGAR)
        return FORMATS_TEXTUREMAPS;
    // Has to come before the test for a slash, which these names would also pass, losing the WAL
    // entry.
    if (StartsWithNoCase(base, "textures/"))
        return FORMATS_TEXTURES;
    if (Contains(base, "/"))
        return FORMATS_PLAIN;
    return FORMATS_NO_PATH;
}

std::optional<image_t> DecodeFile(const std::string& file_name, const image_codec_t& codec)
{
    const fs_blob_t file = FS_LoadFile(file_name, true);
    if (!file)
        return std::nullopt;
    std::optional<image_t> image = codec.decode(file.bytes());
    if (!image)
        Con_DevPrintf("Error loading image %s (file loaded but decode failed)\n", file_name.c_str());
    return image;
}

// JPEG has no alpha channel, so a second picture may supply one.
void MergeAlpha(image_t& image, const std::string& alpha_name)
{
    const std::optional<image_t> alpha = DecodeFile(alpha_name, JPG);
    // A companion of another size is ignored and the JPEG stays opaque; the loop below relies on
    // equal sizes to index both pictures with `i`.
    if (!alpha || alpha->width != image.width || alpha->height != image.height)
        return;
    // Blue can serve as alpha because the JPEG decoder writes a grey sample to all three colours.
    for (size_t i = 0; i < image.pixels.size(); i++)
        image.pixels[i].a = alpha->pixels[i].b;
}

std::string RepairedFileName(std::string_view file_name)
{
    // textures/a.jpg gives fixtrans/textures/a.tga, so sources that differ only in a stripped
    // extension share one output. The string copy supplies the terminator that %s needs and a view
    // may lack.
    return COM_Format("fixtrans/%s.tga", std::string(Image_StripImageExtension(file_name)).c_str());
}

void Repair(image_t& image, const std::string& file_name)
{
    const int changed = Image_FillTransparentPixels(image);
    if (changed == 0)
        return;
    Con_Printf("- had to fix %s (%d pixels changed)\n", file_name.c_str(), changed);
    const std::string repaired = RepairedFileName(file_name);
    if (r_fixtrans_auto.integer >= 2 && Image_WriteTGABGRA(repaired, image))
        Con_Printf("- %s written.\n", repaired.c_str());
}

void Complain(const std::string& name, std::string_view base, std::span<const imageformat_t> formats)
{
    std::string tried;
    for (const imageformat_t& format : formats) {
        // Compares addresses, so `format` must stay a reference into the span. Three entries read
        // as "a", "b" or "c".
        const char* joint = &format == &formats.front() ? "" : &format == &formats.back() ? " or " : ", ";
        tried += COM_Format("%s\"%s\"", joint, format.file_name(base).c_str());
    }
    Con_Printf("Couldn't load %s using %s.\n", name.c_str(), tried.c_str());
}

void Image_FixTrans_f()
{
    if (Cmd_Argc() != 2) {
        Con_Printf("Usage: %s imagefile\n", Cmd_Argv(0).c_str());
        return;
    }
    for (const std::string& name : FS_Search(Cmd_Argv(1))) {
        Con_Printf("Processing %s... ", name.c_str());
        // Repair and linearising stay off, so the count below covers all the changes and the saved
        // file keeps the source's colour encoding.
        std::optional<image_t> image = Image_LoadPixelsBGRA(name, {.complain = true});
        if (!image)
            return;
        const int changed = Image_FillTransparentPixels(*image);
        const std::string repaired = RepairedFileName(name);
        if (changed == 0)
            Con_Print("unchanged.\n");
        else if (Image_WriteTGABGRA(repaired, *image))
            Con_Printf("%s written (%d pixels changed).\n", repaired.c_str(), changed);
    }
}

} // namespace

std::string_view Image_StripImageExtension(std::string_view name)
{
    // Case matters, and at most one extension goes: "a.tga.png" becomes "a.tga". With .lmp
    // removed, a request for gfx/a.lmp can find gfx/a.tga.
    for (const std::string_view extension : {".tga", ".pcx", ".lmp", ".png", ".jpg"}) {
        if (name.ends_with(extension))
            return name.substr(0, name.size() - extension.size());
    }
    return name;
}

std::optional<image_t> Image_LoadPixelsBGRA(std::string_view name, image_load_options_t options)
{
    if (developer_texturelogging)
        Log_Printf("textures.log", "%s\n", std::string(name).c_str());

    // Liquids are named with a star, which few file systems allow.
    std::string base(Image_StripImageExtension(name));
    std::replace(base.begin(), base.end(), '*', '#');

    const std::span<const imageformat_t> formats = FormatsFor(base);
    for (const imageformat_t& format : formats) {
        const std::string file_name = format.file_name(base);
        std::optional<image_t> image = DecodeFile(file_name, format.codec);
        if (!image)
            continue;

        if (format.codec.decode == JPG.decode)
            MergeAlpha(*image, format.file_name(base + "_alpha"));
        if (developer_loading)
            Con_DevPrintf("loaded image %s (%dx%d)\n", file_name.c_str(), image->width, image->height);
        // Runs after the alpha merge, since a JPEG is opaque until then, and before linearising,
        // so that a saved copy keeps the file's own encoding.
        if (options.allow_repair && r_fixtrans_auto)
            Repair(*image, file_name);
        if (options.convert_srgb)
            Image_LinearizeSRGB(image->pixels);
        return image;
    }

    if (options.complain)
        Complain(std::string(name), base, formats);
    Progress_KeepAlive();
    return std::nullopt;
}

void Image_Init_Commands()
{
    Cvar_RegisterVariables({&r_fixtrans_auto, &developer_texturelogging, &sv_writepicture_quality});
    Cmd_AddCommand("fixtrans", Image_FixTrans_f,
                   "change alpha-zero pixels in an image file to sensible values, and write out a new TGA (warning: "
                   "SLOW)");
}
