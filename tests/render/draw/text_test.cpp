/*
 * Measures and draws text with bitmap and scalable fonts, and checks widths, consumed bytes,
 * colours, pixels and console messages. A test writes font files to the game directory, has
 * loadfont fill a slot of draw_fonts, and then compares what the text functions return with what
 * lands on the screen. Scalable fonts are attached either by loadfont itself, once
 * r_font_disable_freetype is 0, or by a direct call of Font_LoadScalable on the slot. The slots
 * are global and outlast a test, so the fixture's base class loads the usual default font again at
 * the end. Glyph effects are tested on plain images, without a renderer.
 */
#include "core/text/utf8.h"
#include "render/draw/builtin_pictures.h"
#include "render/draw/scalable/font.h"
#include "render/draw/scalable/postprocess.h"
#include "render/textures/texture.h"
#include "screen_2d.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_OWNS_MEMORY
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_OWNS_MEMORY
#endif
#endif

using namespace testing;
using test::IsNear;

namespace {

class Text : public test::screen_2d_t {
protected:
    // Every character is a solid white cell. Gives what loading the font printed.
    std::string use_block_font(const char* widths = "")
    {
        // With solid cells the number of lit pixels is the area of the text, which lets tests
        // compare it with the measured width.
        write_image("gfx/blocks.tga", test::SolidImage(128, 128, {255, 255, 255}));
        game.write("gfx/blocks.width", widths);
        // The first name has no file, so the block font, with its width file, is reached as a
        // fallback.
        return test::Console("loadfont default gfx/nosuch,gfx/blocks");
    }

    // The arguments give the slot its names and sizes; the direct call then loads the face even
    // while loadfont is barred from doing so. Gives whether a face was attached.
    bool use_scalable_font(const char* name, const std::string& arguments)
    {
        // A test may call this several times, and copying onto an existing file would otherwise
        // throw.
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game / "sans.ttf",
                                   std::filesystem::copy_options::skip_existing);
        test::Console("loadfont default " + arguments);
        return Font_LoadScalable(name, draw_fonts[FONT_DEFAULT]);
    }

    // The sans face with lines `gap` units of its 2048 apart: a gap of 8000 makes a line five times the size, so that
    // no character size fits a line below 5 pixels.
    void write_spaced_font(const char* name, int16_t gap) const { write_changed_font(name, {{"hhea", 8, gap}}); }

    // The sans face with 16-bit fields changed: each at an offset in a table.
    struct font_field_t {
        const char* tag;
        size_t offset;
        int16_t value;
    };
    void write_changed_font(const char* name, std::initializer_list<font_field_t> fields) const
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::string file{std::istreambuf_iterator<char>(in), {}};
        // Font files store numbers with the high byte first. The casts keep bytes above 127 from
        // turning negative as chars.
        const auto u16 = [&](size_t at) { return uint8_t(file[at]) << 8 | uint8_t(file[at + 1]); };
        const auto u32 = [&](size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
        // The table directory starts at byte 12, with 16 bytes to an entry and the number of
        // entries at byte 4. An entry begins with the tag and has the table's place in the file at
        // its byte 8.
        for (size_t entry = 12; entry < 12 + 16 * size_t(u16(4)); entry += 16) {
            for (const font_field_t& field : fields) {
                if (file.compare(entry, 4, field.tag) != 0)
                    continue;
                const size_t at = u32(entry + 8) + field.offset;
                file[at] = char(field.value >> 8);
                file[at + 1] = char(field.value & 255);
            }
        }
        game.write(name, file);
    }

    // Takes a plain function pointer, so a lambda passed here cannot capture anything.
    int count_pixels(bool (*matches)(bgra_t)) const
    {
        const image_t image = screen();
        return std::count_if(image.pixels.begin(), image.pixels.end(), matches);
    }
};

// For the length of a scope, the process may map only `room` bytes more than it has.
class scarce_memory_t {
public:
    explicit scarce_memory_t(rlim_t room)
    {
        // Read first, since the destructor puts this limit back and the new one borrows its hard
        // limit.
        getrlimit(RLIMIT_AS, &usual);
        size_t pages = 0;
        // The first number in statm is the whole mapped size, in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // Only the soft limit drops. A lowered hard limit could not be raised again without
        // privileges.
        const rlimit limited{pages * sysconf(_SC_PAGESIZE) + room, usual.rlim_max};
        setrlimit(RLIMIT_AS, &limited);
    }
    ~scarce_memory_t() { setrlimit(RLIMIT_AS, &usual); }
    scarce_memory_t(const scarce_memory_t&) = delete;
    scarce_memory_t& operator=(const scarce_memory_t&) = delete;

private:
    rlimit usual;
};

} // namespace

TEST_F(Text, BuiltinCharactersAreDistinctAndCopiedAbove128)
{
    const image_t image = Draw_BuiltinCharacters();
    // Collects the alphas of one 16 by 16 cell: code 65 is column 1 of row 4, so its cell starts
    // at (16, 64).
    const auto shape = [&](int code) {
        std::string alphas;
        for (int i = 0; i < 256; i++)
            alphas += image.at(code % 16 * 16 + i % 16, code / 16 * 16 + i / 16).a;
        return alphas;
    };
    std::set<std::string> shapes;
    for (int code = 32; code < 127; code++) {
        // insert() reports false for a shape already in the set, which is how two characters that
        // look the same are found.
        EXPECT_TRUE(shapes.insert(shape(code)).second) << code;
        EXPECT_EQ(shape(code), shape(code + 128)) << code;
    }
    // These codes lie outside the printable range and must at least not be blank.
    for (int code : {11, 12, 13, 16, 17, 18, 27, 128, 129, 130, 131, 141})
        EXPECT_NE(shape(code), shape(' ')) << code;
}

TEST_F(Text, IsDrawnWithoutAnyData)
{
    open({.width = 800, .height = 480});
    // This grey is a level of about 20, well below the 90 that counts as text further down.
    clear(0.08f);
    float y = 4;
    for (const float size : {16, 8, 12}) {
        for (const char* line :
             {"The quick brown fox jumps over the lazy dog.", "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! QWZ",
              "]map keep; echo \"^3gold^7\" 0123456789 Illegal 1O0", "!\"#$%&'()*+,-./:;<=>?@[\\]^^_`{|}~",
              "\x80\x81\x81\x83\x81\x82 \x0b \x0c\x0d\x8d \x10\x12\x13\x1b\x11 \x1d\x1e\x1f \xc7\xf2\xe9\xed"}) {
            Draw_String({4, y}, line, {.size = {size, size}});
            y += size;
        }
        y += 8;
    }
    Draw_String({4, y}, "Grimhollow & Saves 48%", {.size = {32, 32}});
    save_picture("builtin_font");
    EXPECT_GT(count_pixels([](bgra_t pixel) { return pixel.g > 90; }), 10000);
}

TEST_F(Text, MeasuresCodesCaretsAndLimits)
{
    open();
    const struct {
        std::string_view text;
        // 1000 is never reached, and 25 has room for three characters of 8. A limit of -1 takes a
        // single step, either one character or one colour code: "word" gives width 8, "^1word"
        // gives 0.
        float limit, width;
        // Counts bytes read, colour codes included. "abc^3d" at a limit of 25 stops at 5: the code
        // takes no room and is still read, the d no longer fits.
        size_t length;
        // The colour in force at the end, 7 if no code came. The digits of ^xF80 are kept between
        // a 1 and an F, as 0x1F80F.
        int color;
    } cases[] = {
        {"^1Red^2Green", 1000, 64, 12, 2},
        {"a^^1", 1000, 24, 4, 7},
        {"a^", 1000, 16, 2, 7},
        {"^a^xF8", 1000, 48, 6, 7},
        {"^xF80", 1000, 0, 5, 0x1F80F},
        {"abc^3d", 25, 24, 5, 3},
        {"word", -1, 8, 1, 7},
        {"word", 1, 0, 0, 7},
        {"^1word", -1, 0, 2, 1},
        {{"ab\0cd", 5}, 1000, 16, 2, 7},
        {"", 1000, 0, 0, 7},
    };
    for (const auto& c : cases) {
        // Goes in as -1, and the cases without a code show that measuring then starts from colour
        // 7.
        int color = -1;
        const text_extent_t extent = Draw_TextWidth(c.text, {}, c.limit, &color);
        EXPECT_THAT(extent, FieldsAre(c.width, c.length)) << c.text;
        EXPECT_EQ(color, c.color) << c.text;
    }
    // With codes ignored all four characters are drawn as they are: 4 * 8 = 32.
    EXPECT_EQ(Draw_StringWidth("^1^^", {.ignore_color_codes = true}), 32);

    Cvar_SetValueQuick(utf8_enable, 1);
    EXPECT_EQ(Draw_StringWidth("é\uE00BЖ"), 16);
    // Bytes that begin no character take no room, end nothing, and are measured with what comes before them.
    EXPECT_THAT(Draw_TextWidth("a" + std::string(10, '\xff') + "b", {}, 1000, nullptr), FieldsAre(16, 12));
    EXPECT_THAT(Draw_TextWidth("a" + std::string(5, '\xff'), {}, 1000, nullptr), FieldsAre(8, 6));
    // Colour codes after a few such bytes are codes still, as after many.
    for (const size_t stray : {1, 3, 9}) {
        int color = -1;
        const std::string text = std::string(stray, '\xff') + "^1a^^b";
        // Only a, one caret and b take room, 3 * 8 = 24, while the length covers every byte, the
        // stray ones too.
        EXPECT_THAT(Draw_TextWidth(text, {}, 1000, &color), FieldsAre(24, text.size())) << stray;
        EXPECT_EQ(color, 1) << stray;
    }
    Cvar_SetValueQuick(utf8_enable, 0);
    // Without UTF-8 each byte is a character: 2 + 3 + 2 bytes of 8 units make 56.
    EXPECT_EQ(Draw_StringWidth("é\uE00BЖ"), 56);
}

TEST_F(Text, ColorsAndShadowOnEveryPath)
{
    for (const gl_path_t path : test::all_gl_paths) {
        open({.path = path});
        use_block_font();
        Cvar_SetValueQuick(r_textshadow, 2);
        // Mid grey, since a black shadow could not be told from a black screen.
        clear(0.5f);
        // Goes in as the starting colour, so the first letter is green, until ^1 turns the next
        // one red.
        int color = 2;
        // Gives where the text ends: 8 plus four shown characters of 8.
        EXPECT_EQ(Draw_ColoredString({8, 8}, "a^1b ^xF80c", {}, &color), 40);
        EXPECT_TRUE(IsNear(pixel(8, 8), {0, 255, 0}));
        EXPECT_TRUE(IsNear(pixel(16, 15), {255, 0, 0}));
        // The space. Its cell in the sheet is solid too, so the bare background shows that spaces
        // are not drawn.
        EXPECT_TRUE(IsNear(pixel(28, 12), {128, 128, 128}));
        EXPECT_TRUE(IsNear(pixel(39, 12), {255, 136, 0}));
        // The shadow lies 2 pixels right and down, so that of the last letter covers x 34 to 41
        // and y 10 to 17. This is its far corner.
        EXPECT_TRUE(IsNear(pixel(41, 17), {0, 0, 0}));

        // More than one batch.
        Draw_String({-8 * 299, 40}, std::string(300, 'x'));
        // 299 characters lie left of the screen and the last covers x 0 to 7, so it shows only if
        // the batches after the first are drawn as well.
        EXPECT_TRUE(IsNear(pixel(4, 44), {255, 255, 255}));
    }
}

TEST_F(Text, WidthFileAndLoadfont)
{
    open();
    // An unknown key is skipped along with its value. The bare numbers are the widths of
    // characters 0, 1 and 2, each with the extra 0.25 added: 0.25, 0.75 and 2. Characters not
    // listed keep the width 1.
    use_block_font("scale 2 extraspacing 0.25 odd 9 0 .5 1.75");
    EXPECT_EQ(Draw_StringWidth("\1\2\3"), (0.75f + 2 + 1) * 16);
    // The widest character, 2, times the scale of 2.
    EXPECT_EQ(draw_fonts[FONT_DEFAULT].maxcharwidth, 4);
    Draw_String({0, 20}, "a");
    EXPECT_EQ(count_pixels([](bgra_t pixel) { return pixel.r == 255; }), 256);
    // The text was placed at y = 20. A scaled letter grows about the middle of its line, which
    // runs from 20 to 28, so 16 pixels of height reach from 16 to 32.
    EXPECT_TRUE(IsNear(pixel(0, 16), {255, 255, 255}));

    // A script may free the picture of a font.
    Draw_FreePic("gfx/blocks");
    Draw_String({0, 0}, "a");

    test::Console("loadfont chat gfx/a:2,gfx/b,gfx/c:1 8 12 2000 16");
    const draw_font_t& chat = draw_fonts[FONT_CHAT];
    EXPECT_EQ(chat.texpath, "gfx/a");
    EXPECT_EQ(chat.req_face, 2);
    EXPECT_EQ(chat.fallbacks[1], "gfx/c");
    // One face for each fallback, with 0 where no number is given or no fallback exists.
    EXPECT_THAT(chat.fallback_faces, ElementsAre(0, 1, 0));
    // The size of 2000 is refused but keeps its place as -1, so that 16 stays fourth.
    EXPECT_THAT(chat.req_sizes, ElementsAre(8, 12, -1, 16, -1, -1, -1, -1));
    // None of the named files exists, so the picture is that of the default characters.
    EXPECT_EQ(chat.pic->name, "gfx/conchars");
    EXPECT_EQ(test::Console("loadfont nosuch gfx/a"), "font function not found\n");
}

TEST_F(Text, WidthFileValuesThatWouldHideTheTextAreSkipped)
{
    open();
    const struct {
        const char* widths;
        // A skipped width still uses up its character: in "1 -nan 0.5" character 1 keeps its width
        // of 1 and the 0.5 goes to character 2, so the three measure (1 + 0.5 + 1) * 8 = 20.
        float width, scale;
        const char* warning;
    } cases[] = {
        {"scale 0", 24, 1, "scale 0: a scale must be a number above 0\n"},
        {"scale 2 scale -1", 48, 2, "scale -1: a scale must be a number above 0\n"},
        {"scale nan", 24, 1, "scale nan: a scale must be a number above 0\n"},
        {"scale 1e39", 24, 1, "scale 1e39: a scale must be a number above 0\n"},
        {"1 -nan 0.5", 20, 1, "width -nan: not a finite number\n"},
        {"0 1 1e39 1", 24, 1, "width 1e39: not a finite number\n"},
        {"extraspacing nan 0 0.5 0.5 0.5", 12, 1, "extraspacing nan: not a finite number\n"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(use_block_font(c.widths), HasSubstr(std::string("Warning: skipped font ") + c.warning)) << c.widths;
        // Each load starts again from a scale of 1; the 2 of an earlier case must not carry over.
        EXPECT_EQ(draw_fonts[FONT_DEFAULT].scale, c.scale) << c.widths;
        EXPECT_EQ(Draw_StringWidth("\1\2\3", {.size = {8, 8}}), c.width) << c.widths;
        clear();
        Draw_String({8, 8}, "\1\2\3", {.size = {8, 8}});
        // The measured width already has the scale in it, so only the height is multiplied: with a
        // scale of 2, 48 * 8 * 2 = 768 pixels.
        EXPECT_EQ(count_pixels([](bgra_t pixel) { return pixel.r > 100; }), c.width * 8 * c.scale) << c.widths;
    }
}

// The file's 256 widths are the font's: what follows them is not read.
TEST_F(Text, WidthFileStopsAfterTheLastCharacter)
{
    open();
    std::string widths;
    for (int character = 0; character < 256; character++)
        widths += character == 255 ? "0.5 " : "1 ";
    // Both kinds of entry follow the last width: a bare number, which has no character left to
    // belong to, and a key with its value.
    widths += "5 scale 3";
    use_block_font(widths.c_str());
    EXPECT_EQ(draw_fonts[FONT_DEFAULT].scale, 1);
    EXPECT_EQ(draw_fonts[FONT_DEFAULT].width_of[255], 0.5f);
}

TEST_F(Text, ScalableFontKernsSnapsAndGrows)
{
    open({.width = 400, .height = 100});
    Cvar_SetValueQuick(utf8_enable, 1);
    // Face 7 is not in the file, 16 comes twice and 999 is too large, yet the font loads. Two
    // sizes remain, as the empty third slot shows.
    EXPECT_THAT(test::Printed([&] { ASSERT_TRUE(use_scalable_font("sans", "sans:7 16 32 16 999")); }),
                AllOf(HasSubstr("Falling back to face 0"), HasSubstr("too large")));
    freetype_font_t& font = *draw_fonts[FONT_DEFAULT].ft2;
    EXPECT_EQ(R_TextureWidth(Font_SizeMap(font, 0)->texture), 512);
    EXPECT_EQ(Font_SizeMap(font, 2), nullptr);
    EXPECT_FALSE(Font_LoadSize(font, 1.5f));

    const auto width = [](const char* text, float size = 32) { return Draw_StringWidth(text, {.size = {size, size}}); };
    EXPECT_LT(width("iii"), width("WWW") / 2);
    // The pair is kerned across the colour code between its letters.
    EXPECT_LT(width("A^1V"), width("A") + width("V"));
    // 33 is close enough to the loaded 32 to be drawn at that size, while 40 is scaled up from it.
    EXPECT_EQ(width("word", 33), width("word", 32));
    EXPECT_GT(width("word", 40), width("word", 32));

    const char* line = "Wavy AV → Жук \uE00D";
    // The text starts at x = 0, so the end that drawing returns must equal the measured width.
    EXPECT_FLOAT_EQ(Draw_String({0, 8}, line, {.size = {32, 32}}), width(line));
    // Maps of 256 characters are made as text needs them and chained by their first character. The
    // arrow, U+2192, comes before the Cyrillic letters in the text, yet its map stands after
    // theirs.
    EXPECT_EQ(Font_SizeMap(font, 1)->next->start, 0x400u);
    EXPECT_EQ(Font_SizeMap(font, 1)->next->next->start, 0x2100u);
    EXPECT_GT(count_pixels([](bgra_t pixel) { return pixel.r > 200; }), 500);
    save_picture("scalable_font");
}

// With every size loaded, text of a size between or beyond them takes the nearest.
TEST_F(Text, ASizeIsPickedFromAFullSetOfSizes)
{
    open();
    ASSERT_TRUE(use_scalable_font("sans", "sans 8 10 12 14 16 18 20 22"));
    const freetype_font_t& font = *draw_fonts[FONT_DEFAULT].ft2;
    float largest = 0;
    for (int i = 0; i < MAX_FONT_SIZES; i++) {
        ASSERT_NE(Font_SizeMap(font, i), nullptr) << i;
        // Found by going through all slots, so the test does not depend on the order in which
        // sizes are stored.
        largest = std::max(largest, Font_SizeMap(font, i)->size);
    }
    EXPECT_EQ(Font_SizeMap(font, Font_PickSizeIndex(font, 1000, nullptr))->size, largest);
}

TEST_F(Text, ScalableFontFallsBack)
{
    open();
    Cvar_SetValueQuick(utf8_enable, 1);
    game.write("broken.ttf", "no font at all");
    EXPECT_FALSE(use_scalable_font("broken", "broken"));
    EXPECT_FALSE(use_scalable_font("nosuch", "nosuch,broken"));

    test::Console("r_font_antialias 0; r_font_use_alpha_textures 1");
    ASSERT_TRUE(use_scalable_font("nosuch", "nosuch,sans"));
    // The face is only a fallback here, so plain letters still come from the bitmap font, a full
    // 16 units each. The accented ones below come from the face and are narrower.
    EXPECT_EQ(Draw_StringWidth("ii", {.size = {16, 16}}), 32);
    EXPECT_LT(Draw_StringWidth("íí", {.size = {16, 16}}), 16);
    Draw_String({8, 8}, "Ж", {.size = {16, 16}});
    EXPECT_GT(count_pixels([](bgra_t pixel) { return pixel.r == 255; }), 20);
    // With antialiasing off a pixel is either text or background, and nothing may lie between.
    EXPECT_EQ(count_pixels([](bgra_t pixel) { return pixel.r > 8 && pixel.r < 247; }), 0);
}

TEST_F(Text, AFontThatLosesItsSizesIsNotAttached)
{
    open();
    write_spaced_font("spaced.ttf", 8000);
    const draw_font_t& slot = draw_fonts[FONT_DEFAULT];
    const struct {
        const char* arguments;
        // Tried with the bad size last, first and in the middle: a good size after it must not
        // bring the released font back.
        bool attached;
        float first_size;
    } cases[] = {
        {"spaced 16 32", true, 16},
        // A size whose first map cannot be made releases the font, and with it the sizes loaded before.
        {"spaced 16 4", false, 0},
        {"spaced 4 16", false, 0},
        {"spaced 16 4 32", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(use_scalable_font("spaced", c.arguments), c.attached) << c.arguments;
        // The slot has to be empty after a failure, or later text would be drawn from a released
        // font.
        EXPECT_EQ(slot.ft2 != nullptr, c.attached) << c.arguments;
        const font_map_t* first = slot.ft2 ? Font_SizeMap(*slot.ft2, 0) : nullptr;
        EXPECT_EQ(first ? first->size : 0, c.first_size) << c.arguments;
    }

    // A mod that asks for such sizes gets the bitmap font, and is told why.
    test::Console("r_font_disable_freetype 0");
    EXPECT_THAT(test::Console("loadfont default spaced 16 4"),
                AllOf(HasSubstr("ERROR: no appropriate size found for font spaced: 4.000000\n"),
                      HasSubstr("ERROR: can't load the first character map for spaced\nThis is fatal\n")));
    EXPECT_EQ(slot.ft2, nullptr);
    EXPECT_EQ(Draw_StringWidth("iii", {.size = {16, 16}}), 48);
}

// A face of 64 units to the em whose lines claim a unit draws its glyphs 32 times the size asked for: each is cut to
// its cell.
TEST_F(Text, GlyphsLargerThanTheirCellAreCutToIt)
{
    open();
    // Offset 18 of head is the number of units to the em. Offsets 4, 6 and 8 of hhea are the
    // ascender, the descender and the line gap, which together make the height of a line.
    write_changed_font("huge.ttf", {{"head", 18, 64}, {"hhea", 4, 1}, {"hhea", 6, 0}, {"hhea", 8, 0}});
    std::string printed;
    printed = test::Printed([&] { EXPECT_TRUE(use_scalable_font("huge", "huge 16")); });
    EXPECT_THAT(printed, HasSubstr("WARNING: Glyph 65 is too big in font huge, size 16"));
    Draw_String({0, 0}, "AW", {.size = {16, 16}});
}

TEST_F(Text, LoadfontAttachesAScalableFontOnlyWhenEnabled)
{
    open();
    set_units(32, 32); // two pixels to a unit
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game / "sans.ttf");
    game.write("broken.ttf", "no font at all");
    const draw_font_t& font = draw_fonts[FONT_DEFAULT];
    const auto width = [] { return Draw_StringWidth("iii", {.size = {8, 8}}); };

    // While scalable fonts are disabled, loadfont does not even mention the face, and the text
    // keeps its cells of 8 units.
    EXPECT_EQ(test::Console("loadfont default sans 8"), "");
    EXPECT_EQ(font.ft2, nullptr);
    EXPECT_EQ(width(), 24);

    test::Console("r_font_disable_freetype 0");
    EXPECT_THAT(test::Console("loadfont default sans 8"), HasSubstr("Loading font sans.ttf face 0...\n"));
    ASSERT_NE(font.ft2, nullptr);
    // Sizes are asked for in units and loaded in pixels: 8 units at two pixels each make 16.
    EXPECT_EQ(Font_SizeMap(*font.ft2, 0)->size, 16);
    EXPECT_LT(width(), 12);
    EXPECT_FLOAT_EQ(Draw_String({0, 0}, "Wavy AV", {.size = {8, 8}}), Draw_StringWidth("Wavy AV", {.size = {8, 8}}));
    test::Console("r_restart");
    EXPECT_NE(font.ft2, nullptr);

    // The setting is applied as fonts are loaded, and the restart loads them again.
    test::Console("r_font_disable_freetype 1; r_restart");
    EXPECT_EQ(font.ft2, nullptr);
    EXPECT_EQ(width(), 24);

    // A damaged or missing file leaves the bitmap font.
    test::Console("r_font_disable_freetype 0");
    EXPECT_THAT(test::Console("loadfont default broken 8"), HasSubstr("ERROR: can't create face for broken\n"));
    EXPECT_EQ(font.ft2, nullptr);
    // A missing file gives no message, unlike the damaged one above.
    EXPECT_EQ(test::Console("loadfont default nosuch 8"), "");
    EXPECT_EQ(font.ft2, nullptr);
    EXPECT_EQ(width(), 24);
}

TEST_F(Text, GlyphMapsThatTextAsksForHaveABudget)
{
    open({.width = 200, .height = 40});
    Cvar_SetValueQuick(utf8_enable, 1);
    ASSERT_TRUE(use_scalable_font("sans", "sans 16"));
    const auto width = [](std::string_view text) { return Draw_StringWidth(text, {.size = {16, 16}}); };
    // Looks the font up in its slot on each call and follows the chain of its only size.
    const auto maps = [] {
        int count = 0;
        for (const font_map_t* map = Font_SizeMap(*draw_fonts[FONT_DEFAULT].ft2, 0); map; map = map->next.get())
            count++;
        return count;
    };

    // At 16 pixels a map is 512 texels square, so that 256 of them fill the budget of 64M: the map of Ж, and one for
    // each character of the filling.
    const float one = width("Ж");
    std::string filling;
    // Steps of 256 put each character in a map of its own: 255 of them, which with the map of Ж
    // makes 256.
    for (char32_t character = 0x10041; character < 0x1FF41; character += 256)
        filling += UTF8_EncodeChar(character).view();
    EXPECT_GT(width(filling), 0);
    // The 256 maps that text asked for, and the one that was loaded with the size and does not
    // count against the budget.
    EXPECT_EQ(maps(), 257);

    const std::string printed = test::Printed([&] {
        // The sum sign, U+2211, would need one more map. It is left out and takes no width, so
        // only the letter before it is measured.
        EXPECT_EQ(width("Ж∑"), one);
        EXPECT_EQ(width("∑Ж∑Ж"), 2 * one);
        // The rest of the text is drawn.
        EXPECT_FLOAT_EQ(Draw_String({0, 0}, "∑Ж", {.size = {16, 16}}), one);
    });
    EXPECT_EQ(maps(), 257);
    const std::string warning = "WARNING: no room for more glyph maps of font sans size 16: text leaves out the "
                                "characters that they would hold\n";
    EXPECT_THAT(printed, HasSubstr(warning));
    // Three texts ran into the full budget inside the block, but the first and the last place of
    // the warning are the same.
    EXPECT_EQ(printed.find(warning), printed.rfind(warning)) << "once";
    EXPECT_GT(count_pixels([](bgra_t pixel) { return pixel.r > 200; }), 20);

    // A font loaded again starts with the room that the old one gave back.
    ASSERT_TRUE(use_scalable_font("sans", "sans 16"));
    EXPECT_GT(width("∑"), 0);
}

TEST_F(Text, ASizeThatFindsNoMemoryIsRefusedWithAMessage)
{
#ifdef SANITIZER_OWNS_MEMORY
    GTEST_SKIP() << "the sanitizer reserves the address space";
#endif
    open();
    // Declared outside the block, so that the output is compared only after the memory limit has
    // been lifted.
    std::string printed;
    {
        // The glyph sheet of size 400 is 16384 pixels square: a gigabyte.
        const scarce_memory_t scarce(256 << 20);
        printed = test::Printed([&] { EXPECT_FALSE(use_scalable_font("sans", "sans 400")); });
    }
    EXPECT_THAT(printed, HasSubstr("ERROR: Failed to allocate memory for font sans size 400\n"));
    EXPECT_EQ(draw_fonts[FONT_DEFAULT].ft2, nullptr);
    // The bitmap font serves instead: two cells of 400.
    EXPECT_EQ(Draw_StringWidth("ab", {.size = {400, 400}}), 800);
}

TEST(GlyphEffects, FollowTheLatestSettings)
{
    // Sets the effects up afresh on each call and applies them to a single opaque pixel in the
    // middle of a 9 by 9 image, which itself has to come through unchanged.
    const auto around_a_dot = [](const font_settings_t& settings) {
        image_t glyph(9, 9);
        glyph.at(4, 4) = {255, 255, 255, 255};
        Font_PostprocessSetup(settings);
        Font_Postprocess(glyph);
        EXPECT_EQ(glyph.at(4, 4), (bgra_t{255, 255, 255, 255}));
        return glyph;
    };
    // The room needed around a glyph: an outline of 2 on each side, moved by the shadow's 1,
    // leaves 2 - 1 = 1 before the glyph and 2 + 1 = 3 after it.
    EXPECT_THAT(Font_PostprocessSetup({.outline = 2, .shadowx = 1, .shadowy = 1}), FieldsAre(1, 3, 1, 3));

    const image_t outlined = around_a_dot({.outline = 1});
    EXPECT_EQ(outlined.at(3, 4), (bgra_t{0, 0, 0, 255}));
    EXPECT_EQ(outlined.at(2, 4).a, 0);

    const image_t shadowed = around_a_dot({.shadowx = 2, .shadowz = 1});
    // The shadow's centre is moved 2 to the right, to (6, 4), and widened by 1 each way, so (7, 5)
    // is its corner.
    EXPECT_EQ(shadowed.at(7, 5).a, 255);
    // This pixel was black under the outline before, so it also shows that the earlier settings
    // are gone.
    EXPECT_EQ(shadowed.at(3, 4).a, 0);

    // Taps of 0.274, 0.452 and 0.274.
    EXPECT_NEAR(around_a_dot({.blur = 1}).at(5, 4).a, 0.274 * 0.452 * 255, 1.5);
}

// Control characters are no letters of any face: with UTF-8 they stand for the bitmap font's glyphs of their numbers,
// as without it and as U+E000 on do. Among them are the status bar's small digits and the scoreboard's arrow.
TEST_F(Text, ControlCharactersOfAScalableFontAreTheBitmapFontsGlyphs)
{
    open({.width = 96, .height = 32});
    Cvar_SetValueQuick(utf8_enable, 1);
    ASSERT_TRUE(use_scalable_font("sans", "sans 16"));
    const text_style_t style{.size = {16, 16}};
    // Clears first, so that two results differ only by their text.
    const auto drawn = [&](std::string_view text) {
        clear();
        Draw_String({8, 8}, text, style);
        return screen().pixels;
    };
    for (const char32_t control : {0x01, 0x0d, 0x10, 0x11, 0x12, 0x1b, 0x1f, 0x7f, 0x80, 0x8d, 0x9f}) {
        const std::string text = "a" + std::string(UTF8_EncodeChar(control).view()) + "b";
        // The same number counted from U+E000, where the bitmap font's glyphs can be asked for
        // directly. The letters on both sides show whether the glyph also moves its neighbours.
        const std::string glyph = "a" + std::string(UTF8_EncodeChar(UTF8_FONT_BASE + control).view()) + "b";
        EXPECT_EQ(Draw_StringWidth(text, style), Draw_StringWidth(glyph, style)) << int(control);
        // Compared inside EXPECT_TRUE, so that a failure names the character and does not print
        // thousands of pixels.
        EXPECT_TRUE(drawn(text) == drawn(glyph)) << int(control);
    }
    // The letters after them are the face's.
    EXPECT_FALSE(drawn("\u00e9b") == drawn("\uE0E9b"));
    // Drawn only for the saved picture; the returned pixels are not needed.
    drawn("\x12\x13 \x0d\x10\x11 \u0085");
    save_picture("scalable_font_controls");
}
