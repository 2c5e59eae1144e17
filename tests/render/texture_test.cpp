/*
 * Exercises the renderer's textures from loading to purging: stored sizes, pixel types, partial
 * updates, GL memory shortage, filters, DDS files, skins, cubemaps and dynamic names. Each test
 * brings the renderer up with start(), makes textures, and then compares texels read back through
 * TextureImage, pixels drawn by ShowTexture, or printed text. Console settings come before the
 * load or update that they are to influence. With gl_nopartialtextureupdates at 1 an update waits
 * in a copy on the CPU, so reading a texture back or drawing it is also what sends the pending
 * part to GL. The GL entry points are shared by the whole process, and no_texture_memory_t
 * replaces some of them for the length of a scope.
 */
#include "core/bytes.h"
#include "core/scope.h"
#include "fs/gamedir.h"
#include "gl_support/flat_drawing.h"
#include "gl_support/renderer.h"
#include "render/gl_main.h"
#include "render/modules.h"
#include "render/textures/builtin.h"
#include "render/textures/cubemap.h"
#include "render/textures/dds.h"
#include "render/textures/dynamic.h"
#include "render/textures/skin_frame.h"
#include "writers/pictures.h"

using namespace test;
using testing::HasSubstr;

namespace {

constexpr color_t red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

class Textures : public renderer_test_t {
protected:
    static render_texture_t* Load(image_view_t image, int flags = 0)
    {
        // Every texture made through this helper is named "test", which is the name that the
        // messages and the statistics lines expected further down contain.
        return R_LoadTexture2D(r_renderer_texture_pool, "test", image, flags);
    }

    static bgra_t FirstTexel(render_texture_t* texture, int side = 0)
    {
        // A null texture yields a texel of zeros, alpha included, which no opaque colour equals.
        // Side selects the face of a cubemap and stays 0 for plain textures.
        return texture ? TextureImage(texture, 0, side).at(0, 0) : bgra_t{};
    }
};

// The source is 200x100 throughout. Without TEXFLAG_PICMIP both cvars are ignored. With it, sizes
// are halved and not clamped: a limit of 128 turns 200 into 100 and leaves the height of 100
// alone, so each side is treated by itself. A negative gl_picmip does not enlarge, and no side
// drops below 1. Without support for other sizes, 200x100 first grows to 256x128 and is then
// halved once to 128x64.
TEST_F(Textures, TheStoredSizeFollowsTheDriverAndTheCvars)
{
    const struct {
        const char* option;
        const char* settings;
        int flags, width, height;
    } cases[] = {
        {"", "gl_picmip 1; gl_max_size 16", 0, 200, 100},
        {"", "gl_picmip 1; gl_max_size 2048", TEXFLAG_PICMIP, 100, 50},
        {"", "gl_picmip -3; gl_max_size 128", TEXFLAG_PICMIP, 100, 100},
        {"", "gl_picmip 99", TEXFLAG_PICMIP, 1, 1},
        {"", "gl_picmip 0; gl_max_size 0", TEXFLAG_PICMIP, 1, 1},
        {"-notexturenonpoweroftwo", "gl_picmip 1; gl_max_size 2048", TEXFLAG_PICMIP, 128, 64},
    };
    for (const auto& c : cases) {
        // The option is read when the renderer starts, so each case needs a start of its own, and
        // the cvars must be set after it and before the load.
        start({.command_line = {c.option}});
        Console(c.settings);
        render_texture_t* texture = Load(SolidImage(200, 100, green), c.flags | TEXFLAG_MIPMAP);
        const image_t stored = TextureImage(texture);
        EXPECT_EQ(std::pair(stored.width, stored.height), std::pair(c.width, c.height)) << c.settings;
        EXPECT_EQ(texture->upload_size, (texture_size_t{c.width, c.height}));
        // The size checks cannot tell whether the smaller levels exist. Drawing can, because GL
        // does not sample a mipmapped texture whose chain has a gap.
        ShowTexture(texture);
        EXPECT_TRUE(IsNear(center(), green)) << "its levels are incomplete: " << c.settings;
    }
}

TEST_F(Textures, UnusableSizesAreRefused)
{
    start();
    // Sixteen bytes are exactly four BGRA texels, which makes the sizes below telling. -2 times -2
    // is also four texels, so a test of the product alone would accept it; 65536 times 65536 is
    // 2^32, which wraps to 0 in 32 bits; and 3x2 is a sensible size that needs 24 bytes, more than
    // there are.
    const uint8_t pixels[16] = {};
    for (texture_size_t size : {texture_size_t{0, 4}, {-2, -2}, {65536, 65536}, {3, 2}}) {
        EXPECT_THAT(Printed([&] {
                        EXPECT_EQ(R_LoadTexture2D(r_renderer_texture_pool, "", size.width, size.height, pixels,
                                                  PIXELTYPE_BGRA, 0),
                                  nullptr);
                    }),
                    HasSubstr("bogus texture size"));
    }
}

// Each case loads a single texel and reads it back. BGRA and RGBA hold the same colour in a
// different byte order, and the RGBA case lacks TEXFLAG_ALPHA, so its alpha of 40 is dropped. The
// palette case stores index 1, which is looked up in the palette passed last. PIXELTYPE_ALPHA
// keeps its alpha without the flag and takes white as its colour.
TEST_F(Textures, EachPixelTypeArrivesInItsColours)
{
    start();
    bgra_palette_t palette{};
    palette[1] = Pixel({10, 20, 30}, 40);
    const struct {
        pixel_type_t type;
        std::vector<uint8_t> bytes;
        int flags;
        bgra_t expected;
    } cases[] = {
        {PIXELTYPE_BGRA, {30, 20, 10, 40}, TEXFLAG_ALPHA, palette[1]},
        {PIXELTYPE_RGBA, {10, 20, 30, 40}, 0, Pixel({10, 20, 30})},
        {PIXELTYPE_PALETTE, {1}, TEXFLAG_ALPHA, palette[1]},
        {PIXELTYPE_ALPHA, {40}, 0, Pixel({255, 255, 255}, 40)},
        {PIXELTYPE_COLORBUFFER, {}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstTexel(R_LoadTexture2D(r_renderer_texture_pool, "", 1, 1, c.bytes, c.type, c.flags, &palette)),
                  c.expected)
            << c.type;
    // Asking for alpha is only a request: an image whose texels are all opaque loses the flag, so
    // callers must look at the texture's flags and not at the ones they passed.
    EXPECT_FALSE(Load(SolidImage(2, 2, red), TEXFLAG_ALPHA)->flags & TEXFLAG_ALPHA);
    // The 4x6 image serves as three slices of 4x2 laid one after another, 24 texels in all, which
    // is what a 4x2x3 volume needs.
    EXPECT_NE(R_LoadTexture3D(r_renderer_texture_pool, "", {4, 2, 3}, SolidImage(4, 6, red).bytes(), PIXELTYPE_BGRA,
                              TEXFLAG_MIPMAP),
              nullptr);
}

TEST_F(Textures, UpdatesChangeOnlyTheirRectangle)
{
    start();
    const image_t patch = SolidImage(2, 2, green);
    for (const char* settings : {"gl_nopartialtextureupdates 0", "gl_nopartialtextureupdates 1"}) {
        Console(settings);
        // TEXFLAG_FORCENEAREST keeps the border between the patch and the rest sharp, so that the
        // probes below see one texel's colour and no blend.
        render_texture_t* texture = Load(SolidImage(4, 4, red), TEXFLAG_ALLOWUPDATES | TEXFLAG_FORCENEAREST);
        R_UpdateTexture(texture, patch.bytes(), 2, 0, 2, 2);
        ShowTexture(texture);
        // The patch covers columns 2 and 3 of rows 0 and 1, the top right quarter. The probes fall
        // in that quarter, in the one to its left and in the one beneath it, so a patch put at the
        // wrong column or row, or one that spreads over the texture, is noticed.
        EXPECT_TRUE(IsNear(pixel(48, 16), green)) << settings;
        EXPECT_TRUE(IsNear(pixel(16, 16), red)) << settings;
        EXPECT_TRUE(IsNear(pixel(48, 48), red)) << settings;
    }

    // The cvar is still 1 from the last round of the loop, so this texture collects its updates.
    render_texture_t* collected = Load(SolidImage(4, 4, red), TEXFLAG_ALLOWUPDATES);
    // Column 4 is the first one beyond a texture 4 wide. Nothing of the rectangle is left after
    // clipping, so the texture must not be marked as changed.
    R_UpdateTexture(collected, patch.bytes(), 4, 0, 2, 2);
    EXPECT_FALSE(collected->dirty);
    // The rectangle spans columns -1 and 0 and rows 3 and 4, of which only the texel at (0, 3)
    // lies inside; hence exactly one green texel is counted below.
    R_UpdateTexture(collected, patch.bytes(), -1, 3, 2, 2);
    const image_t image = TextureImage(collected);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), Pixel(green)), 1);
    EXPECT_EQ(image.at(0, 3), Pixel(green));

    // Without TEXFLAG_ALLOWUPDATES a partial update is a host error. An update of the full 4x4
    // gets past that rule and is stopped by its data instead: the patch has 16 bytes where 64 are
    // needed.
    render_texture_t* mipmapped = Load(SolidImage(4, 4, red), TEXFLAG_MIPMAP);
    EXPECT_THAT(HostErrorOf([&] { R_UpdateTexture(mipmapped, patch.bytes(), 0, 0, 2, 2); }), HasSubstr("not allowed"));
    EXPECT_THAT(HostErrorOf([&] { R_UpdateTexture(mipmapped, patch.bytes(), 0, 0, 4, 4); }), HasSubstr("no data"));
}

// As lightmaps start: without pixels, then filled a rectangle at a time, then drawn.
TEST_F(Textures, ATextureMadeWithoutPixelsIsBlackWhereNoUpdateReached)
{
    start();
    const image_t patch = SolidImage(2, 2, green);
    for (const char* settings : {"gl_nopartialtextureupdates 0", "gl_nopartialtextureupdates 1"}) {
        Console(settings);
        // The round without an update shows that the texture is defined as black from the start,
        // and the round with one shows that the rest stays black once a part has been written.
        for (const bool updated : {false, true}) {
            render_texture_t* texture =
                R_LoadTexture2D(r_renderer_texture_pool, "empty", 4, 4, {}, PIXELTYPE_BGRA, TEXFLAG_ALLOWUPDATES);
            if (updated)
                R_UpdateTexture(texture, patch.bytes(), 2, 1, 2, 2);
            const image_t image = TextureImage(texture);
            // An assertion and not an expectation, since the loop below indexes all 16 texels and
            // would read outside an image that came back empty.
            ASSERT_EQ(image.pixels.size(), 16u) << settings;
            for (int y = 0; y < 4; y++) {
                for (int x = 0; x < 4; x++) {
                    // The patch is placed at (2, 1) and is 2x2, so it covers columns 2 and 3 of
                    // rows 1 and 2; row 3 must stay black.
                    const bool patched = updated && x >= 2 && y >= 1 && y < 3;
                    EXPECT_EQ(image.at(x, y), Pixel(patched ? green : color_t{0, 0, 0}))
                        << settings << (updated ? ", updated, " : ", ") << x << ' ' << y;
                }
            }
        }
    }
}

// Texels that all differ, so that a rectangle taken from the wrong row or column shows.
image_t NumberedImage(int width, int height, uint8_t first)
{
    image_t image(width, height);
    // The first byte alone tells the texels of one small image apart, and the starting values keep
    // images apart too: the 8x7 base uses 0 to 55, patch a 100 to 105 and patch b 150 to 155. The
    // cast wraps at 256, which none of these reach.
    for (size_t i = 0; i < image.pixels.size(); i++)
        image.pixels[i] = {static_cast<uint8_t>(first + i), static_cast<uint8_t>(i / 7), 200, 255};
    return image;
}

// A texture that collects its updates sends GL only the part that they changed, at its next use; what GL then holds
// must be the texture with every rectangle pasted in turn, cut at its edges, as worked out here texel by texel.
TEST_F(Textures, CollectedUpdatesReachGLAsIfEachRectangleWereSentWhole)
{
    start();
    Console("gl_nopartialtextureupdates 1");
    // One patch is wider than high and the other higher than wide, so swapped dimensions or a
    // wrong row length give a different picture.
    const image_t a = NumberedImage(3, 2, 100), b = NumberedImage(2, 3, 150);
    const struct {
        const image_t* patch;
        int x, y;
    } frames[][2] = {
        {{&a, 1, 1}, {&b, 6, 4}},   // the first upload of a texture made without pixels sends it whole
        {{&a, 4, 0}, {&b, 2, 2}},   // one rectangle that holds both, from a copy whose rows are wider
        {{&b, -1, 2}, {&a, 2, -1}}, // cut at the left and top edges
        {{&b, 7, 5}, {&a, 5, 3}},   // and at the right and bottom ones
    };
    for (const bool made_with_pixels : {false, true}) {
        // The expected image is kept across all frames, as the texture is, so an error in one
        // frame also shows in those after it.
        image_t expected = made_with_pixels ? NumberedImage(8, 7, 0) : image_t(8, 7);
        // The texture has no TEXFLAG_ALPHA and reads back opaque, while an image_t made from a
        // size alone starts with zeros. The loop brings the expectation in line with that before
        // it is used as the source of pixels.
        for (bgra_t& texel : expected.pixels)
            texel.a = 255;
        render_texture_t* texture = R_LoadTexture2D(r_renderer_texture_pool, "collected", 8, 7,
                                                    made_with_pixels ? std::as_const(expected).bytes() : bytes_t{},
                                                    PIXELTYPE_BGRA, TEXFLAG_ALLOWUPDATES);
        for (const auto& updates : frames) {
            for (const auto& update : updates) {
                const image_t& patch = *update.patch;
                R_UpdateTexture(texture, patch.bytes(), update.x, update.y, patch.width, patch.height);
                for (int y = 0; y < patch.height; y++) {
                    for (int x = 0; x < patch.width; x++) {
                        const int to_x = update.x + x, to_y = update.y + y;
                        // Clipping is done per texel here, independently of the rectangle
                        // arithmetic being tested. For b at (-1, 2) only its column 1 survives,
                        // landing in column 0; for a at (2, -1) only its row 1 survives, landing
                        // in row 0.
                        if (to_x >= 0 && to_x < 8 && to_y >= 0 && to_y < 7)
                            expected.pixels[size_t(to_y) * 8 + to_x] = patch.at(x, y);
                    }
                }
            }
            // Read back once per frame, after both updates, so that they are pending together and
            // are sent by a single use.
            const image_t image = TextureImage(texture);
            EXPECT_EQ(image.pixels, expected.pixels)
                << (made_with_pixels ? "made with pixels, " : "made empty, ") << "after " << &updates - frames;
        }
    }
}

// Many small changes far apart, as lightmaps under flickering lamps get them: GL is sent those parts rather than the
// rectangle round them all, and more of them than are kept apart still arrive whole.
TEST_F(Textures, ScatteredUpdatesAreSentApartAndAllArrive)
{
    start();
    Console("gl_nopartialtextureupdates 1");
    constexpr int size = 256;
    image_t expected(size, size);
    for (bgra_t& texel : expected.pixels)
        texel.a = 255;
    render_texture_t* texture =
        R_LoadTexture2D(r_renderer_texture_pool, "scattered", size, size, {}, PIXELTYPE_BGRA, TEXFLAG_ALLOWUPDATES);
    // Called for its effect: the first use sends the whole texture and leaves nothing pending.
    // Without it the area counted below would not be that of the two patches alone.
    TextureImage(texture);

    const image_t patch = NumberedImage(3, 2, 40);
    // Applies one patch to the texture and to the expected image alike. It does no clipping of its
    // own, so callers must keep the 3x2 patch inside the texture.
    const auto paste = [&](int x, int y) {
        R_UpdateTexture(texture, patch.bytes(), x, y, patch.width, patch.height);
        for (int row = 0; row < patch.height; row++) {
            for (int column = 0; column < patch.width; column++)
                expected.pixels[size_t(y + row) * size + x + column] = patch.at(column, row);
        }
    };
    paste(0, 0);
    paste(size - 3, size - 2);
    int64_t pending = 0;
    for (const texture_rect_t& rect : texture->cpu_copy_changed.rects())
        pending += rect.area();
    // Two patches of 3x2 in opposite corners make 12 texels. A single rectangle round both would
    // cover all 256x256, which is 65536.
    EXPECT_EQ(pending, 12);
    EXPECT_EQ(TextureImage(texture).pixels, expected.pixels);

    // Far more than are kept apart, some overlapping; each frame is checked texel by texel.
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so that a failure repeats with the same
    // positions. The unsigned seed wraps by definition, and the result comes from its upper 16
    // bits because the low bits of such a generator have short periods.
    const auto next = [&seed](int below) {
        seed = seed * 1103515245 + 12345;
        return static_cast<int>(seed >> 16) % below;
    };
    for (int frame = 0; frame < 3; frame++) {
        // The bounds keep each patch inside: x is at most 253 and covers up to column 255, and y
        // is at most 254 and covers up to row 255.
        for (int i = 0; i < 300; i++)
            paste(next(size - 2), next(size - 1));
        EXPECT_EQ(TextureImage(texture).pixels, expected.pixels) << "frame " << frame;
    }
}

// Such a texture reaches GL only at its first use, and the statistics say which are still waiting; a DDS file goes to
// GL as it is read.
TEST_F(Textures, TheStatisticsCountATextureAsUploadedOnceGLHasIt)
{
    start();
    Console("gl_nopartialtextureupdates 1");
    render_texture_t* waiting =
        R_LoadTexture2D(r_renderer_texture_pool, "waiting", 16, 16, {}, PIXELTYPE_BGRA, TEXFLAG_ALLOWUPDATES);
    // The header takes 128 bytes and the 4x4 BGRA texels another 64, without further levels.
    ASSERT_EQ(R_DDS_SaveTexture(Load(SolidImage(4, 4, red), 0), "c.dds", false), 128 + 64);
    ASSERT_NE(R_DDS_LoadTexture(r_renderer_texture_pool, "c.dds", 0, nullptr), nullptr);

    const std::string before = Console("r_texturestats");
    // A waiting texture has no bracketed size and no "loaded" in its line. Its 16x16 texels of 4
    // bytes are 1024 bytes, which the summary prints as 0.001MB.
    EXPECT_THAT(before, HasSubstr("    1     1                   waiting\n"));
    EXPECT_THAT(before, HasSubstr("[   1]    1  loaded           c.dds\n"));
    EXPECT_THAT(before, HasSubstr("upload on demand 1 (0.001MB, 0.001MB original)"));

    // Sends the pending pixels without drawing anything. The line must then change to the loaded
    // form, and the texture must leave the on-demand totals.
    R_PrepareTexture(waiting);
    const std::string after = Console("r_texturestats");
    EXPECT_THAT(after, HasSubstr("[   1]    1  loaded           waiting\n"));
    EXPECT_THAT(after, HasSubstr("upload on demand 0 (0.000MB, 0.000MB original)"));
}

// A driver that has no memory for textures: it keeps none of the levels that it is sent, and says so when asked.
class no_texture_memory_t {
public:
    // Swaps the global entry points for lambdas and keeps the real ones. Lambdas must capture
    // nothing to become plain function pointers, which is why the state they use is static. Only
    // one object may therefore live at a time: a second would save the replacements as if they
    // were the real functions, and get_error would end up calling itself.
    no_texture_memory_t()
    {
        tex_image = std::exchange(glTexImage2D, [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                                   const void*) { refused = true; });
        compressed_tex_image =
            std::exchange(glCompressedTexImage2DARB,
                          [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) { refused = true; });
        // The first query after a refused upload reports GL_OUT_OF_MEMORY and clears the mark;
        // later ones go to the real driver. That is how GL's own error flag behaves, and code that
        // drains errors in a loop still comes to an end.
        get_error = std::exchange(
            glGetError, [] { return std::exchange(refused, false) ? GLenum(GL_OUT_OF_MEMORY) : get_error(); });
    }
    // Puts the real functions back, so GL works again from the end of the scope on, even when the
    // tested code leaves it by an exception.
    ~no_texture_memory_t()
    {
        glTexImage2D = tex_image;
        glCompressedTexImage2DARB = compressed_tex_image;
        glGetError = get_error;
    }
    // The destructor of a copy would restore the real functions while the original is still meant
    // to refuse uploads.
    no_texture_memory_t(const no_texture_memory_t&) = delete;
    no_texture_memory_t& operator=(const no_texture_memory_t&) = delete;

private:
    static inline decltype(glTexImage2D) tex_image;
    static inline decltype(glCompressedTexImage2DARB) compressed_tex_image;
    static inline decltype(glGetError) get_error;
    // Stays set over several refused levels until glGetError is asked, so a whole mipmap chain
    // results in one error.
    static inline bool refused = false;
};

// GL may have no memory for a texture, and then keeps none of it: that is reported, and a texture that collects its
// updates is sent whole at the next one, not a part of it into nothing.
TEST_F(Textures, ATextureThatGLHadNoMemoryForIsSentWholeAtItsNextUpdate)
{
    start();
    Console("gl_nopartialtextureupdates 1");
    render_texture_t* texture = nullptr;
    const std::string printed = Printed([&] {
        // Lives only inside the lambda, so the load meets the shortage and the update after it
        // reaches the real driver.
        const no_texture_memory_t driver;
        texture = Load(SolidImage(4, 4, red), TEXFLAG_ALLOWUPDATES);
    });
    EXPECT_THAT(printed, HasSubstr("R_Upload: out of GL memory for texture \"test\"\n"));

    // Green goes to columns 2 and 3 of rows 0 and 1. The red texel at (1, 3) lies outside that
    // rectangle, so it can only come from the copy on the CPU being sent whole.
    R_UpdateTexture(texture, SolidImage(2, 2, green).bytes(), 2, 0, 2, 2);
    const image_t image = TextureImage(texture);
    ASSERT_EQ(image.pixels.size(), 16u);
    EXPECT_EQ(image.at(3, 1), Pixel(green));
    EXPECT_EQ(image.at(1, 3), Pixel(red));
}

// A DDS file that GL had no room for is reported as such, and not counted among the textures that GL holds.
TEST_F(Textures, ADdsFileThatGLHadNoMemoryForIsNotTakenForLoaded)
{
    start();
    Console("gl_texturecompression 1");
    // The two files take different routes into GL: compressed blocks go through
    // glCompressedTexImage2DARB and BGRA texels through glTexImage2D, and both report the
    // shortage.
    const struct {
        const char *file, *statistics;
        int flags;
    } cases[] = {
        {"dxt.dds", "    1     1         mip       dxt.dds\n", TEXFLAG_COMPRESS | TEXFLAG_MIPMAP},
        {"bgra.dds", "    1     1                   bgra.dds\n", 0},
    };
    for (const auto& c : cases) {
        // Saving comes before the driver is replaced, because it needs a texture that GL really
        // holds. A result above 128 means that texels follow the header.
        ASSERT_GT(R_DDS_SaveTexture(Load(SolidImage(8, 8, red), c.flags), c.file, false), 128) << c.file;
        const std::string printed = Printed([&] {
            const no_texture_memory_t driver;
            // The load still returns a texture and no null, so the printed message and the
            // statistics are what tell of the failure. The exact comparison below also requires
            // that a file with many levels is reported once.
            EXPECT_NE(R_DDS_LoadTexture(r_renderer_texture_pool, c.file, 0), nullptr) << c.file;
        });
        EXPECT_EQ(printed, "R_DDS_LoadTexture: out of GL memory for texture \"" + std::string(c.file) + "\"\n");
        EXPECT_THAT(Console("r_texturestats"), HasSubstr(c.statistics));
    }
}

TEST_F(Textures, ACallbackRefreshesAMarkedTextureOnceEvenWhenItIsResampled)
{
    // Without support for other sizes the 3x3 texture is resampled to a power of two, so the
    // callback's update goes through the resampling path.
    start({.command_line = {"-notexturenonpoweroftwo"}});
    int calls = 0;
    render_texture_t* texture = Load(SolidImage(3, 3, red), TEXFLAG_ALLOWUPDATES);
    // The last argument of the registration is handed back to the callback, which is how a lambda
    // without captures reaches the counter.
    R_SetTextureUpdateCallback(
        texture,
        [](render_texture_t* self, void* count) {
            ++*static_cast<int*>(count);
            R_UpdateTexture(self, SolidImage(3, 3, blue).bytes(), 0, 0, 3, 3);
        },
        &calls);
    // Marking only notes that a refresh is due; the callback runs at the next use. The second draw
    // finds the texture up to date, and the update made within the callback must not mark it
    // again, so the count stays at 1.
    R_MarkTextureDirty(texture);
    ShowTexture(texture);
    ShowTexture(texture);
    EXPECT_TRUE(IsNear(center(), blue));
    EXPECT_EQ(calls, 1);
}

TEST_F(Textures, TheFilterModeSparesTexturesWithTheirOwnUnlessForced)
{
    start();
    const render_texture_t* plain = Load(SolidImage(256, 256, red), TEXFLAG_MIPMAP);
    const render_texture_t* linear = Load(SolidImage(2, 2, red), TEXFLAG_FORCELINEAR);
    // Reads the minifying filter of the plain texture and the magnifying filter of the one with
    // its own. GL allows only GL_NEAREST or GL_LINEAR for the latter, so a mipmap mode reaches it
    // as its first half: GL_NEAREST_MIPMAP_LINEAR gives GL_NEAREST.
    const auto filters = [&] {
        return std::pair(TextureParameter(plain, GL_TEXTURE_MIN_FILTER),
                         TextureParameter(linear, GL_TEXTURE_MAG_FILTER));
    };
    Console("gl_texturemode gl_nearest");
    EXPECT_EQ(filters(), std::pair(GL_NEAREST, GL_LINEAR));
    Console("gl_texturemode GL_NEAREST_MIPMAP_LINEAR Force");
    EXPECT_EQ(filters(), std::pair(GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST));
    // An unknown name leaves the mode and its forced state untouched, as the second command, given
    // without an argument, reports.
    EXPECT_EQ(Console("gl_texturemode nonsense; gl_texturemode"),
              "bad filter name\nTexture mode is forced\nGL_NEAREST_MIPMAP_LINEAR\n");
    // What a forced mode gave a texture with a filter of its own stays until the texture is made again.
    Console("gl_texturemode GL_LINEAR_MIPMAP_LINEAR; gl_texture_anisotropy 9999");
    EXPECT_EQ(filters(), std::pair(GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST));

    R_Textures_Frame();
    // The request of 9999 is cut to what the driver offers, and R_Textures_Frame must have run for
    // the texture to have it. The filters stay as they were.
    EXPECT_EQ(TextureParameter(plain, GL_TEXTURE_MAX_ANISOTROPY_EXT), GLint(vid.max_anisotropy));
    EXPECT_EQ(filters(), std::pair(GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST));
    // 256x256 texels of 4 bytes are 256 KB. All the levels together are 349524 bytes, a little
    // over 341 KB, shown rounded up as 342.
    EXPECT_THAT(Console("r_texturestats"), HasSubstr("[ 342]  256  loaded mip       test\n"));
}

TEST_F(Textures, DdsFilesComeBackAsTheyWereSaved)
{
    start();
    Console("gl_texturecompression 1");
    // The sizes follow from the format. Opaque 64x64 texels take blocks of 8 bytes, and the levels
    // add 2048, 512, 128, 32, 8, 8 and 8 to the header of 128, giving 2872. With alpha the 256
    // blocks take 16 bytes each, and uncompressed texels 4 bytes each.
    const struct {
        int flags, alpha, file_size;
    } cases[] = {
        {TEXFLAG_COMPRESS | TEXFLAG_MIPMAP, 255, 2872},
        {TEXFLAG_COMPRESS | TEXFLAG_ALPHA, 100, 128 + 4096},
        {TEXFLAG_ALPHA, 100, 128 + 16384},
    };
    for (const auto& c : cases) {
        render_texture_t* saved = Load(SolidImage(64, 64, {255, 0, 255}, c.alpha), c.flags);
        EXPECT_EQ(R_DDS_SaveTexture(saved, "a.dds", false), c.file_size);
        vec4_t average{};
        render_texture_t* loaded = R_DDS_LoadTexture(r_renderer_texture_pool, "a.dds", 0, &average);
        ASSERT_NE(loaded, nullptr);
        // The loaded texture is compared with the saved one and not with the source image, so any
        // loss from compression is the same on both sides.
        EXPECT_EQ(TextureImage(loaded).pixels, TextureImage(saved).pixels);
        EXPECT_EQ(loaded->flags & TEXFLAG_MIPMAP, c.flags & TEXFLAG_MIPMAP);
        EXPECT_LT(Distance(average.xyz(), {1, 0, 1}), 0.05);
    }
    // The last argument asks for compressed textures only, so an uncompressed one is turned down
    // with a code of its own.
    EXPECT_EQ(R_DDS_SaveTexture(r_tex_notexture, "b.dds", true), DDS_NOT_COMPRESSED);
}

// In DXT1 the order of the two colours selects the mode: if the first is greater, there are four
// colours, otherwise three, with code 3 meaning transparent. Alpha thus needs both the
// three-colour mode and a texel that uses code 3. Codes take two bits each from the lowest up, so
// 0x300 sets bits 8 and 9, which belong to texel 4.
TEST_F(Textures, ADxt1FileHasAlphaOnlyWhereABlockUsesItsTransparentCode)
{
    start();
    const struct {
        uint16_t first, second;
        uint32_t codes;
        bool alpha;
    } cases[] = {
        {0x001F, 0x001F, 0x00000000, false}, // a flat block, as compressors write for even areas
        {0x0010, 0x001F, 0x55555555, false}, // three colours, of which the third is unused
        {0x0010, 0x001F, 0x00000300, true},  // texel 4 is transparent
        {0xF800, 0x001F, 0xFFFFFFFF, false}, // four colours: code 3 is a colour
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file(128 + 8);
        std::copy_n("DDS ", 4, file.begin());
        const auto put = [&](size_t offset, uint32_t value) { COM_PutLittleLong(&file[offset], value); };
        put(4, file.size());
        put(12, 4);
        put(16, 4);
        put(76, 32);
        put(80, 0x4);
        std::copy_n("DXT1", 4, &file[84]);
        // Stored as little endian, the first colour lands at offset 128 and the second at 130,
        // followed by the codes at 132.
        put(128, c.first | c.second << 16);
        put(132, c.codes);
        const auto contents = R_DDS_ReadContents(file, "one.dds");
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->has_alpha, c.alpha) << c.codes;
        EXPECT_EQ(contents->type, c.alpha ? PIXELTYPE_DXT1A : PIXELTYPE_DXT1) << c.codes;
    }
}

// Levels 4x4, 2x2 and 1x1, a block each. The first has three colours and leaves the third unused.
TEST_F(Textures, ADxt1FileWhoseSmallerLevelIsTransparentHasAlpha)
{
    start();
    for (const uint32_t codes : {0x00000000u, 0x00000003u}) {
        std::vector<uint8_t> file(128 + 3 * 8);
        std::copy_n("DDS ", 4, file.begin());
        const auto put = [&](size_t offset, uint32_t value) { COM_PutLittleLong(&file[offset], value); };
        put(4, file.size());
        put(12, 4);
        put(16, 4);
        put(28, 3);
        put(76, 32);
        put(80, 0x4);
        std::copy_n("DXT1", 4, &file[84]);
        put(108, 0x401008);
        // All three blocks get 0x0010 before 0x001F, the order that selects three colours, so the
        // codes alone decide about transparency.
        for (size_t block = 0; block < 3; block++)
            put(128 + 8 * block, 0x001F0010);
        put(132, 0x55555555);
        // Offset 140 holds the codes of the second block, the 2x2 level: 128 for the header, 8 for
        // the first block and 4 for the colours. The value 3 makes its first texel transparent, so
        // looking at the largest level only would miss it.
        put(140, codes);
        const auto contents = R_DDS_ReadContents(file, "mips.dds");
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->levels, 3u);
        EXPECT_EQ(contents->type, codes ? PIXELTYPE_DXT1A : PIXELTYPE_DXT1) << codes;
        EXPECT_EQ(contents->has_alpha, codes != 0) << codes;
    }
}

// Sizes that are not powers of two, with more levels declared than the size allows: a level counts once the file holds
// all of its blocks, and the chain stops at 1x1. The ends of the levels are worked out by hand.
TEST_F(Textures, ADdsFileKeepsTheLevelsThatItHoldsWhole)
{
    start();
    const struct {
        const char* fourcc; // none for BGRA
        uint32_t width, height;
        std::vector<size_t> level_ends;
    } cases[] = {
        {"DXT5", 20, 12, {368, 464, 496, 512, 528}}, // blocks 5x3, 3x2, 2x1, 1x1, 1x1 of 16 bytes
        {"DXT1", 20, 12, {248, 296, 312, 320, 328}}, // the same of 8 bytes
        {nullptr, 5, 3, {188, 196, 200}},            // 5x3, 2x1 and 1x1 pixels of 4 bytes
    };
    for (const auto& c : cases) {
        // White: opaque texels, and blocks of two colours, white and black, whose texels all take the first.
        std::vector<uint8_t> file(c.level_ends.back(), 0xFF);
        // Zeroing bytes 2 to 7 of each group of eight leaves 0xFFFF as the first colour, 0 as the
        // second and 0 for the codes. In DXT5 the alpha half of a block gets the same bytes, which
        // there mean two end values, the first being 255, with all texels taking it; so one loop
        // serves both formats.
        for (size_t at = 128; c.fourcc && at < file.size(); at += 8)
            std::fill_n(&file[at + 2], 6, 0);
        // The fill with 0xFF covered the header too, so it is cleared before the fields are
        // written.
        std::fill_n(file.begin(), 128, 0);
        std::copy_n("DDS ", 4, file.begin());
        const auto put = [&](size_t offset, uint32_t value) { COM_PutLittleLong(&file[offset], value); };
        put(4, 124);
        put(12, c.height);
        put(16, c.width);
        // Nine levels are declared, more than any of these sizes has.
        put(28, 9);
        put(76, 32);
        put(108, 0x401008);
        if (c.fourcc) {
            put(80, 0x4);
            std::copy_n(c.fourcc, 4, &file[84]);
        } else {
            put(80, 0x41);
            put(88, 32);
        }
        const std::string name = c.fourcc ? c.fourcc : "BGRA";
        for (size_t length = 129; length <= file.size(); length++) {
            // Counts the level ends that are not beyond the cut. A DXT5 file of 495 bytes has
            // passed 368 and 464 but not 496, so two levels count; below 368 not even the first is
            // whole, and the file must be refused.
            const size_t whole =
                std::upper_bound(c.level_ends.begin(), c.level_ends.end(), length) - c.level_ends.begin();
            const auto contents = R_DDS_ReadContents(bytes_t(file).first(length), "cut.dds");
            EXPECT_EQ(contents ? contents->levels : 0, whole) << name << " cut at " << length;
        }
        game.write_bytes("whole.dds", file);
        render_texture_t* texture = R_DDS_LoadTexture(r_renderer_texture_pool, "whole.dds", 0);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(texture->upload_size, (texture_size_t{int(c.width), int(c.height)})) << name;
        // The highest level index is one less than the count, 4 for the five levels of 20x12.
        EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAX_LEVEL), GLint(c.level_ends.size() - 1)) << name;
        ShowTexture(texture);
        EXPECT_TRUE(IsNear(center(), {255, 255, 255})) << name;
    }
}

TEST_F(Textures, DamagedDdsFilesAreRefusedOrCutShort)
{
    start();
    R_DDS_SaveTexture(Load(SolidImage(16, 16, green), TEXFLAG_MIPMAP), "good.dds", false);
    // Makes a damaged copy: cuts the good file to length, sets the header size to 124 and then
    // overwrites one field. The chosen value goes in last so that a case aimed at offset 4 is not
    // undone.
    const auto load = [&](size_t offset, uint32_t value, size_t length) {
        std::string file = game.read("good.dds").substr(0, length);
        COM_PutLittleLong(reinterpret_cast<uint8_t*>(&file[4]), 124);
        COM_PutLittleLong(reinterpret_cast<uint8_t*>(&file[offset]), value);
        game.write("bad.dds", file);
        return R_DDS_LoadTexture(r_renderer_texture_pool, "bad.dds", 0);
    };
    const struct {
        size_t offset;
        uint32_t value;
        const char* message;
    } cases[] = {
        {0, 0, "not a DDS image"}, {4, 99999, "not a DDS image"},    {12, 0, "invalid BGRA"},
        {16, 99, "invalid BGRA"},  {16, 0x80000010, "invalid BGRA"}, {88, 24, "unsupported DDS format"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Printed([&] { EXPECT_EQ(load(c.offset, c.value, SIZE_MAX), nullptr); }), HasSubstr(c.message));

    // The cut leaves the 16x16 level of 1024 bytes, the 8x8 one of 256 and 10 of the 64 bytes of
    // the next, while the header claims a huge number of levels. The two whole levels must still
    // make a drawable texture.
    ShowTexture(load(28, 0xFFFFFFFF, 128 + 1024 + 256 + 10));
    EXPECT_TRUE(IsNear(center(), green));

    // A missing file is logged once, however often it is looked for, as at every level and every restart.
    for (const char* name : {"none.dds", "none.dds", "other.dds", "none.dds"})
        EXPECT_EQ(R_DDS_LoadTexture(r_renderer_texture_pool, name, 0), nullptr);
    EXPECT_EQ(game.read("ddstexturefailures.log"), "none.dds\nother.dds\n");
    // Another game directory keeps a log of its own.
    const scoped_value_t realdir(fs_realdir, fs_realdir + "mod/");
    EXPECT_EQ(R_DDS_LoadTexture(r_renderer_texture_pool, "none.dds", 0), nullptr);
    EXPECT_EQ(game.read("mod/ddstexturefailures.log"), "none.dds\n");
}

TEST_F(Textures, ASkinLoadsTheCompanionsThatItsRenderPathUses)
{
    // One texel has the colour, one is opaque black, and two are blue with no alpha. The average
    // colour is expected to be 200/255 in red, so neither black nor transparent texels dilute it,
    // while its alpha is 0.5 because two of four texels are opaque.
    image_t wall = SolidImage(2, 2, {200, 100, 0});
    wall.pixels[1] = Pixel({0, 0, 0});
    wall.pixels[2] = wall.pixels[3] = Pixel(blue, 0);
    write_image("wall.tga", wall);
    write_image("wall_bump.tga", SolidImage(4, 4, {90, 90, 90}));
    write_image("wall_luma.tga", SolidImage(1, 1, green));
    write_image("wall_gloss.tga", SolidImage(1, 1, blue));

    for (gl_path_t path : {GLPATH_20, GLPATH_13}) {
        start({path});
        // The name ends in .png though the file is a .tga: the extension is ignored, and the call
        // without one finds the same skin.
        skin_frame_t* skin = R_SkinFrame_LoadFromFiles("wall.png", TEXFLAG_ALPHA, true);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(R_SkinFrame_LoadFromFiles("wall", TEXFLAG_ALPHA, true), skin);
        EXPECT_TRUE(skin->has_alpha);
        EXPECT_NEAR(skin->avg_color.x, 200 / 255.0, 1e-4);
        EXPECT_NEAR(skin->avg_color.w, 0.5, 1e-4);
        EXPECT_EQ(FirstTexel(skin->glow), Pixel(green));
        EXPECT_EQ(skin->gloss != nullptr, path == GLPATH_20);
        // The bump image is one even grey, so the normals made from it point straight out, which
        // puts their blue close to 255.
        EXPECT_EQ(FirstTexel(skin->nmap).b > 250, path == GLPATH_20);
        EXPECT_EQ(skin->fog != nullptr, path != GLPATH_20);
        // Without TEXFLAG_ALPHA the same image gives a skin that has no alpha, separately from the
        // one loaded above.
        EXPECT_FALSE(R_SkinFrame_LoadFromFiles("wall", 0, true)->has_alpha);
        EXPECT_EQ(R_SkinFrame_LoadFromFiles("nothing", 0, false), nullptr);
    }
}

TEST_F(Textures, TheDdsCacheStandsInForTheImages)
{
    Console("r_texture_dds_load 1; r_texture_dds_save 1; gl_texturecompression 1");
    // A name longer than a frame holds is read from the cache file that it was saved to.
    const std::string long_name = "textures/" + std::string(140, 'w');
    // The first round loads red images and saves them to the cache. The second finds green images
    // in their place and must still show red, which can then only come from the cache. Texels are
    // compared with a tolerance because they went through compression.
    for (color_t on_disk : {red, green}) {
        write_image("wall.tga", SolidImage(8, 8, on_disk));
        write_image("wall_glow.tga", SolidImage(8, 8, on_disk));
        write_image(long_name + ".tga", SolidImage(8, 8, on_disk));
        start();
        const skin_frame_t* skin = R_SkinFrame_LoadFromFiles("wall", TEXFLAG_COMPRESS, true);
        EXPECT_TRUE(IsNear(FirstTexel(skin->base), red));
        EXPECT_TRUE(IsNear(FirstTexel(skin->glow), red));
        EXPECT_TRUE(IsNear(FirstTexel(R_SkinFrame_LoadFromFiles(long_name, TEXFLAG_COMPRESS, true)->base), red));
    }
}

TEST_F(Textures, AnIndexedSkinMakesItsLayersOnDemandAndKeepsThem)
{
    // The last byte, 32, makes the top 32 indices, 224 to 255, fullbright; 250 in the image below
    // is one of them.
    game.write("gfx/colormap.lmp", std::string(16385, 32)); // its last byte counts the fullbright colours
    start();
    const uint8_t indices[] = {100, 20, 250, 40}; // pants, shirt, fullbright, plain
    const auto load = [&] { return R_SkinFrame_LoadZorvaSkin("player", 0, true, true, indices, 4, 1); };
    // Turns an image into a string with one mark per texel, # for any colour and a dot for black,
    // so that the layers can be compared as text.
    const auto lit = [](render_texture_t* texture) {
        std::string which;
        for (bgra_t texel : TextureImage(texture).pixels)
            which += texel.r | texel.g | texel.b ? '#' : '.';
        return which;
    };
    skin_frame_t& skin = *load();
    EXPECT_EQ(skin.merged, nullptr);

    R_SkinFrame_GenerateTextures(skin, false);
    render_texture_t* merged = skin.merged;
    // The first four marks are the merged layer, which has all but the fullbright texel, and the
    // last four are the glow, which has only that one.
    EXPECT_EQ(lit(merged) + lit(skin.glow), "##.#..#.");
    // Loading the same pixels again finds the same skin with its layer still in place, and does
    // not start over.
    EXPECT_EQ(load()->merged, merged);

    R_SkinFrame_GenerateTextures(skin, true);
    // In groups of four: pants hold texel 0, shirt texel 1 and base texel 3. The fullbright texel
    // is in none of them, as it belongs to the glow.
    EXPECT_EQ(lit(skin.pants) + lit(skin.shirt) + lit(skin.base), "#....#.....#");
    // With both sets of layers made, the indexed source is no longer needed and has been released.
    EXPECT_TRUE(skin.palette_pixels.empty());
}

TEST_F(Textures, ANewMapPurgesTheSkinsThatItDoesNotUse)
{
    start();
    // Both skins have the same name and flags and differ only in their pixels, which is enough to
    // make them separate entries.
    skin_frame_t* kept = R_SkinFrame_Load32bit("skin", 0, SolidImage(1, 1, red));
    skin_frame_t* dropped = R_SkinFrame_Load32bit("skin", 0, SolidImage(1, 1, green));
    // Taken now, since the purge frees the texture that holds the name.
    const GLuint dropped_name = dropped->base->gl_name;
    // The three calls belong together in this order: prepare, mark what the map uses, then purge
    // what was not marked. One skin is marked in every round and the other in none.
    for (int map = 0; map < 450; map++) {
        R_SkinFrame_PrepareForPurge();
        R_SkinFrame_MarkUsed(kept);
        R_SkinFrame_Purge();
    }
    EXPECT_EQ(FirstTexel(kept->base), Pixel(red));
    EXPECT_FALSE(dropped->loaded());
    EXPECT_FALSE(glIsTexture(dropped_name));
    // The purge frees the textures but keeps the entry, so loading the same pixels again fills the
    // same skin_frame_t.
    EXPECT_EQ(R_SkinFrame_Load32bit("skin", 0, SolidImage(1, 1, green)), dropped);
    EXPECT_EQ(FirstTexel(dropped->merged), Pixel(green));
}

TEST_F(Textures, CubemapsTakeTheFirstConventionAndAreTriedOnceAStart)
{
    write_image("spotposy.tga", SolidImage(2, 2, green));
    write_image("spotnegz.tga", SolidImage(4, 4, blue));
    write_image("spotrt.tga", SolidImage(2, 2, red));
    start();
    render_texture_t* cube = nullptr;
    // The first face found, 2x2, sets the size, so the 4x4 one is refused. The red face follows
    // another naming convention and is not mixed in: once one convention has supplied a face, side
    // 0 stays black.
    EXPECT_THAT(Printed([&] { cube = R_GetCubemap("spot"); }), HasSubstr("\"spotnegz\" (4x4) is not square"));
    EXPECT_EQ(FirstTexel(cube, 2), Pixel(green));
    EXPECT_EQ(FirstTexel(cube, 0), Pixel({0, 0, 0}));
    EXPECT_EQ(R_GetCubemap("SPOT"), cube);

    // The first failure returns null and is remembered. The image written afterwards is not looked
    // for, and the name gives the white cube until a restart clears the record.
    EXPECT_EQ(R_GetCubemap("sky"), nullptr);
    image_t face = SolidImage(2, 2, red);
    // Blue sits at (1, 0) in the file and is expected at (0, 0) of the face, which shows that this
    // convention's faces are turned or mirrored while loading.
    face.at(1, 0) = Pixel(blue);
    write_image("skyrt.tga", face);
    EXPECT_EQ(R_GetCubemap("sky"), r_tex_whitecube);
    Console("r_restart");
    EXPECT_EQ(FirstTexel(R_GetCubemap("sky")), Pixel(blue));
}

// The face is a valid image, and small on disk; six of it would be larger than any image may be.
TEST_F(Textures, ACubemapFaceTooLargeForSixIsSkipped)
{
    // The smallest side whose sixfold exceeds MAX_IMAGE_SIDE. Run-length encoding keeps the
    // single-coloured file small.
    const int side = MAX_IMAGE_SIDE / 6 + 1;
    game.write_bytes("hugepx.tga", tools::WriteTGA(tools::bitmap_t::Filled(side, side), {.run_length = true}));
    write_image("hugenx.tga", SolidImage(2, 2, green));
    start();
    render_texture_t* cube = nullptr;
    EXPECT_THAT(Printed([&] { cube = R_GetCubemap("huge"); }),
                HasSubstr(COM_Format("\"hugepx\" (%ix%i) is too large for a cubemap", side, side)));
    // The skipped face must not set the size either, or the 2x2 face after it would be refused for
    // not matching.
    EXPECT_EQ(FirstTexel(cube, 1), Pixel(green));
}

TEST_F(Textures, DynamicNamesFollowTheirProducer)
{
    start();
    // The skin is loaded before anything produces its texture and gets a grey placeholder. Linking
    // and unlinking later change its base in place, so a skin pointer obtained earlier follows the
    // producer.
    const skin_frame_t* skin = R_SkinFrame_LoadFromFiles("_dynamic/film", 0, true);
    EXPECT_EQ(skin->base, r_tex_blankgrey128);
    render_texture_t* film = Load(SolidImage(1, 1, red));
    CL_LinkDynTexture("_dynamic/film", film);
    EXPECT_EQ(skin->base, film);

    // A new map purges unused skins. The film belongs to its producer, so purging the skin that
    // shows it must leave the texture alone.
    R_Modules_NewMap();
    EXPECT_EQ(FirstTexel(CL_GetDynTexture("_dynamic/film")), Pixel(red)) << "the purge freed it";
    EXPECT_EQ(R_SkinFrame_LoadFromFiles("_dynamic/film", 0, true)->base, film);
    CL_UnlinkDynTexture("_dynamic/film");
    EXPECT_EQ(skin->base, r_tex_blankgrey128);

    CL_LinkDynTexture("_dynamic/film", film);
    // A restart drops the link, and the name falls back to the placeholder until its producer
    // links a texture again.
    Console("r_restart");
    EXPECT_EQ(CL_GetDynTexture("_dynamic/film"), r_tex_blankgrey128);
    EXPECT_THAT(Printed([] { CL_LinkDynTexture("film", nullptr); }), HasSubstr("Bad dynamic texture name 'film'"));
}

// The registry lives as long as the program, so it is filled in a child process that leaves this one's alone.
TEST_F(Textures, DynamicNamesAreExactAndAtMostSixtyFour)
{
    start();
    // Runs in the child process, so results are collected as text and passed back through stderr
    // and the exit code.
    const auto fill = [] {
        std::string failures;
        const auto check = [&](bool ok, const char* what) { failures += ok ? "" : COM_Format("%s\n", what); };
        for (const char* bad : {"_dynamic", "_DYNAMIC/film", ""}) {
            check(!CL_GetDynTexture(bad), "a name without the exact prefix is none");
            const std::string printed = Printed([&] { CL_LinkDynTexture(bad, nullptr); });
            check(printed.find("cl_finddyntexture: Bad dynamic texture name") != std::string::npos &&
                      printed.find("CL_LinkDynTexture: internal error in cl_finddyntexture!") != std::string::npos,
                  "a bad name is told of in both messages");
        }
        CL_GetDynTexture("_dynamic/film");
        int reserved = 0;
        // The film already takes one place, so at most 63 numbered names can follow. The limit of
        // 64 in the condition ends the loop even if the registry never reports that it is full.
        while (reserved <= 64 && CL_GetDynTexture(COM_Format("_dynamic/%i", reserved)) == r_tex_blankgrey128)
            reserved++;
        check(reserved > 0 && reserved < 64, "at most 64 names, the film among them, each with the placeholder");
        check(CL_GetDynTexture("_dynamic/0") == r_tex_blankgrey128, "a full registry still knows its names");
        // The name is well formed and fails only for lack of room, so the message about a bad name
        // must not appear.
        const std::string printed = Printed([] { CL_LinkDynTexture("_dynamic/one too many", nullptr); });
        check(printed == "CL_LinkDynTexture: internal error in cl_finddyntexture!\n", "a full registry says only this");
        std::fputs(failures.c_str(), stderr);
        // Leaves at once, without static destructors or exit handlers, so the child does not tear
        // down the renderer state inherited from its parent.
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(fill(), testing::ExitedWithCode(0), "");
}

} // namespace
