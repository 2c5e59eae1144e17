/*
 * Checks four menu helpers by their return values and the global state they leave, without drawing
 * anything. The resolution tests call straight in, while the key and reason tests start the core
 * first and then work on bindings or console settings. Since video_choice, the bindings and
 * utf8_enable are global, a test sets what it depends on before it calls the helper.
 */
#include "client/keys/bindings.h"
#include "progs/menu/resolutions.h"
#include "progs/menu/router.h"
#include "support/console.h"

#include <gmock/gmock.h>

using namespace testing;

TEST(MenuResolutions, ProposeA2DScreenForEachShape)
{
    // The 2560x1024 mode counts as 5x4 because its pixels are 2:1, so its 2560 columns are as wide
    // as 1280 square ones. The 1366x768 mode fits no named shape, and its height is 640 * 768 /
    // 1366 = 359.8, cut to 359 rather than rounded.
    const struct {
        display_mode_t mode;
        const char* type;
        int conwidth, conheight;
    } cases[] = {
        {{1280, 1024, 32, 60, 1, 1}, "Square Pixel (LCD) 5x4", 640, 512},
        {{2560, 1024, 32, 60, 2, 1}, "Short Pixel (CRT) 5x4", 640, 512}, // pixels twice as high as wide
        {{1440, 900, 32, 60, 1, 1}, "Widescreen 8x5", 640, 400},
        {{1920, 1080, 32, 60, 1, 1}, "Widescreen 16x9", 640, 480},
        {{1366, 768, 32, 60, 1, 1}, "Detected mode", 640, 359},
        {{320, 240, 32, 60, 1, 1}, "Standard 4x3", 640, 240},
        {{256, 224, 32, 60, 1, 1}, "NES 8x7", 256, 224},
        {{1024, 896, 32, 60, 1, 1}, "SNES 8x7", 512, 448},
        {{720, 480, 32, 60, 1, 1}, "NTSC 3x2", 720, 480},
    };
    for (const auto& c : cases) {
        const video_resolution_t row = M_Video_ResolutionForMode(c.mode);
        EXPECT_STREQ(row.type, c.type) << c.mode.width << "x" << c.mode.height;
        EXPECT_EQ(row.conwidth, c.conwidth) << c.mode.width << "x" << c.mode.height;
        EXPECT_EQ(row.conheight, c.conheight) << c.mode.width << "x" << c.mode.height;
    }
}

TEST(MenuResolutions, FindTheNearestRow)
{
    // The expected numbers are positions in video_resolutions_builtin, so a row inserted there
    // shifts those after it.
    video_choice.fullscreen = false;
    const struct {
        int width, height;
        float pixelheight;
        int row;
    } cases[] = {
        {640, 480, 1, 3},                              // exactly
        {1280, 1024, 1, 25},                           // the square one of the two 1280x1024 rows
        {1280, 1024, 0.9375f, 16}, {1300, 700, 1, 44}, // the nearest width first: 1280x720 of the 16x9 rows
        {100, 100, 1, 54},                             // NES 8x7 is the narrowest
    };
    for (const auto& c : cases) {
        M_Video_FindResolution(c.width, c.height, c.pixelheight);
        EXPECT_EQ(video_choice.selected, c.row) << c.width << "x" << c.height;
        EXPECT_EQ(video_choice.list.data(), video_resolutions_builtin);
    }
}

TEST(MenuKeys, AreTheFiveLowestBoundToTheCommand)
{
    test::StartCore();
    // Six keys are bound out of order for five places: sorted they are a, b, c, m, q, z, and z
    // drops out.
    for (const int key : {'z', 'a', 'q', 'c', 'm', 'b'})
        Key_SetBinding(key, 0, "+attack");
    // Two near misses: a longer command with the same beginning, and the same command in bind map
    // 1.
    Key_SetBinding('d', 0, "+attack2");
    Key_SetBinding('e', 1, "+attack");
    EXPECT_THAT(M_FindKeysForCommand("+attack"), ElementsAre('a', 'b', 'c', 'm', 'q'));
    // Commands are matched by case, and places without a key hold -1.
    EXPECT_THAT(M_FindKeysForCommand("+ATTACK"), Each(-1));
}

TEST(MenuReturnReason, KeepsThe127FirstCharacters)
{
    test::StartCore();
    M_Update_Return_Reason(std::string(200, 'x'));
    EXPECT_EQ(M_ReturnReason(), std::string(127, 'x'));
    M_Update_Return_Reason("");
    EXPECT_EQ(M_ReturnReason(), "");

    // The cut falls between whole UTF-8 characters.
    test::Console("utf8_enable 1");
    // The last character takes three bytes, so the text is 128 bytes, one too many, and the whole
    // character goes.
    M_Update_Return_Reason(std::string(125, 'x') + "\xE2\x82\xAC");
    EXPECT_EQ(M_ReturnReason(), std::string(125, 'x'));
    test::Console("utf8_enable 0");
}
