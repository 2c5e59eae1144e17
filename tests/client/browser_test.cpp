/*
 * Tests the in-game browser against a table of functions that notes calls as text and renders
 * nothing. The fixture installs the table with CL_Gecko_UseRuntime, and entries such as create,
 * resize and move add lines like "create 512 512" to the current test's list, which the tests
 * compare with what they expect. Control enters through console commands, through direct CL_Gecko_
 * calls, or through registered_query, the callback that the code under test hands to the table.
 * Browsers outlive a test unless they are destroyed, so the fixture's destructor clears them while
 * its table is still installed.
 */
#include "client/browser/browser.h"

#include "client/browser/runtime.h"
#include "compiler/compile.h"
#include "platform/keys.h"
#include "progs/menu/builtins.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "vm/prog.h"

#include <climits>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::HasSubstr;

// The table below gives out this one type as embedding, options, browser, script type and string
// handles alike. The set and get entries for a browser's user data keep the pointer here.
struct gecko_object_t {
    int width = 0, height = 0;
    void* user_data = nullptr;
};

namespace {

// A runtime that remembers what it was asked to do.
struct stand_in_t {
    std::vector<std::string> calls;
    // Held by pointer, so that a handle already given out stays valid when the vector grows. A
    // release is noted but frees nothing; the objects go with the test's fixture.
    std::vector<std::unique_ptr<gecko_object_t>> objects;

    gecko_object_t* make()
    {
        objects.push_back(std::make_unique<gecko_object_t>());
        return objects.back().get();
    }
    void note(const std::string& call) { calls.push_back(call); }
};
// The running test's own recorder. The table's entries are plain function pointers, which cannot
// capture it, so they reach it through this global, and the fixture sets it before it installs the
// table.
stand_in_t* stand_in;
gecko_function_t registered_query; // the embedding, and with it the scripted object, is made once

template <typename... Args>
std::string Joined(const char* name, Args... args)
{
    // Folds the numbers onto the name, each after one space: Joined("move", 250, 125) gives "move
    // 250 125", the exact form in which the expectations are written.
    std::string text = name;
    ((text += " " + std::to_string(args)), ...);
    return text;
}

// No picture ever arrives: a page is never dirty and its data is null. The text of a string is
// "question" whichever string is asked for, and a variant converts to itself, so tests can pass
// bare objects as arguments.
const gecko_runtime_t stand_in_runtime = {
    .osgk_addref = [](gecko_object_t*) {},
    .osgk_release = [](gecko_object_t*) { stand_in->note("release"); },
    .osgk_embedding_create2 = [](uint32_t, gecko_options_t*, gecko_result_t*) { return stand_in->make(); },
    .osgk_embedding_options_create = [] { return stand_in->make(); },
    .osgk_embedding_options_add_search_path = [](gecko_options_t*, const char*) {},
    .osgk_embedding_options_set_profile_dir = [](gecko_options_t*, const char*, int) {},
    .osgk_browser_create =
        [](gecko_embedding_t*, int width, int height) {
            stand_in->note(Joined("create", width, height));
            return stand_in->make();
        },
    .osgk_browser_query_dirty = [](gecko_browser_t*) { return 0; },
    .osgk_browser_navigate = [](gecko_browser_t*, const char* uri) { stand_in->note(std::string("navigate ") + uri); },
    .osgk_browser_lock_data = [](gecko_browser_t*, int*) -> const uint8_t* { return nullptr; },
    .osgk_browser_unlock_data = [](gecko_browser_t*, const uint8_t*) {},
    .osgk_browser_resize = [](gecko_browser_t*, int width,
                              int height) { stand_in->note(Joined("resize", width, height)); },
    .osgk_browser_event_mouse_move = [](gecko_browser_t*, int x, int y) { stand_in->note(Joined("move", x, y)); },
    .osgk_browser_event_mouse_button = [](gecko_browser_t*, int button,
                                          int state) { stand_in->note(Joined("button", button, state)); },
    .osgk_browser_event_mouse_wheel = [](gecko_browser_t*, int axis,
                                         int direction) { stand_in->note(Joined("wheel", axis, direction)); },
    .osgk_browser_event_key =
        [](gecko_browser_t*, uint32_t key, int state) {
            stand_in->note(Joined("key", key, state));
            return 1;
        },
    .osgk_browser_set_user_data = [](gecko_browser_t* browser, uint32_t, void* data,
                                     void (*)(void*)) { browser->user_data = data; },
    .osgk_browser_get_user_data =
        [](gecko_browser_t* browser, uint32_t, void** data) {
            *data = browser->user_data;
            return 1;
        },
    .osgk_sot_create = [](gecko_embedding_t*, gecko_getinstance_t, void*, void*) { return stand_in->make(); },
    .osgk_sot_register = [](gecko_script_type_t*, gecko_embedding_t*, const char* name,
                            int) { stand_in->note(std::string("register ") + name); },
    .osgk_sot_add_function = [](gecko_script_type_t*, const char*, int,
                                gecko_function_t function) { registered_query = function; },
    .osgk_string_get = [](gecko_string_t*) { return "question"; },
    .osgk_string_create =
        [](const char* text) {
            // The object made here holds no text, so the answer is noted for a test to see.
            stand_in->note(std::string("answer ") + text);
            return stand_in->make();
        },
    .osgk_variant_convert = [](gecko_variant_t* variant, int) { return variant; },
    .osgk_variant_get_string = [](gecko_variant_t*, gecko_string_t**) { return GECKO_OK; },
    .osgk_variant_create_string = [](gecko_embedding_t*, gecko_string_t* string) { return string; },
};

// A new fixture is built for each test, so the list of calls starts empty, while registered_query
// and the work of CL_Gecko_Init last for the whole process.
class Browser : public testing::Test {
protected:
    Browser()
    {
        test::StartCore();
        static bool registered = false;
        // exchange returns the old value, so the first test of the process runs CL_Gecko_Init and
        // later ones skip it.
        if (!std::exchange(registered, true))
            CL_Gecko_Init();
        stand_in = &runtime;
        CL_Gecko_UseRuntime(&stand_in_runtime);
    }
    ~Browser() override
    {
        // Covers more numbers than the sixteen browsers that can exist, so that a failed test
        // leaves no slot taken for the next one. A name not in use is looked up as null, and that
        // null goes straight to CL_Gecko_DestroyBrowser.
        for (int i = 0; i < 20; i++)
            CL_Gecko_DestroyBrowser(CL_Gecko_FindBrowser(COM_Format("_dynamic/gecko/%d", i)));
        CL_Gecko_DestroyBrowser(CL_Gecko_FindBrowser("_dynamic/gecko/page"));
        // Comes last, so that the releases above still go through the table. They are noted in
        // runtime, a member, which outlives this body.
        CL_Gecko_UseRuntime(nullptr);
    }

    gecko_instance_t* Page()
    {
        // The command takes the bare name and puts it in the browsers' folder, hence the longer
        // name in the lookup. The result is null if no browser could be made.
        test::Console("gecko_create page");
        return CL_Gecko_FindBrowser("_dynamic/gecko/page");
    }

    stand_in_t runtime;
};

TEST_F(Browser, WithoutARuntimeThereIsNone)
{
    // Takes away the table that the constructor installed. Creation must then give null, and the
    // commands and key events must cope with a browser that is not there.
    CL_Gecko_UseRuntime(nullptr);
    EXPECT_EQ(CL_Gecko_CreateBrowser("_dynamic/gecko/x", std::nullopt), nullptr);
    EXPECT_EQ(Page(), nullptr);
    EXPECT_THAT(test::Console("gecko_injecttext page text"),
                HasSubstr("cl_gecko_injecttext_f: gecko instance '_dynamic/gecko/page' couldn't be found!"));
    EXPECT_THAT(test::Console("gecko_movecursor page"), HasSubstr("usage: gecko_movecursor <name> <x> <y>"));
    EXPECT_FALSE(CL_Gecko_Event_Key(nullptr, 'a', gecko_button_event_t::press));
}

TEST_F(Browser, PageCoversAShareOfItsTexture)
{
    gecko_instance_t* page = Page();
    ASSERT_TRUE(page);
    EXPECT_THAT(runtime.calls, testing::Contains("create 512 512"));
    EXPECT_EQ(CL_Gecko_GetTextureExtent(page), (vec2_t{1, 1}));

    // The texture's sides are the next powers of two, 512 x 256, so the page covers 300 / 512 =
    // 0.5859375 by 200 / 256 = 0.78125 of it.
    CL_Gecko_Resize(page, 300, 200);
    EXPECT_EQ(CL_Gecko_GetTextureExtent(page), (vec2_t{0.5859375f, 0.78125f})) << "of 512 x 256";
    CL_Gecko_Resize(page, 500, 500);
    EXPECT_EQ(CL_Gecko_GetTextureExtent(page), (vec2_t{500 / 512.0f, 500 / 512.0f}));
    EXPECT_EQ(runtime.calls.back(), "resize 500 500");

    // A script program may ask for any size: none that no picture could have reaches the page or its texture.
    const std::string resized = runtime.calls.back();
    // A zero side, a negative one, one at INT_MAX, two whose product overflows an int, and an
    // overlong side with few pixels. Both the last call noted and the extent must stay those of
    // 500 x 500.
    for (const auto& [width, height] :
         {std::pair{0, 100}, {-5, 100}, {100, INT_MAX}, {INT_MAX, INT_MAX}, {40000, 10}}) {
        CL_Gecko_Resize(page, width, height);
        EXPECT_EQ(runtime.calls.back(), resized) << width << " x " << height;
        EXPECT_EQ(CL_Gecko_GetTextureExtent(page), (vec2_t{500 / 512.0f, 500 / 512.0f})) << width << " x " << height;
    }

    // The cursor is given as a share of the page: on 500 x 500, the shares 0.5 and 0.25 land on
    // 250 and 125.
    test::Console("gecko_navigate page http://example.invalid/\ngecko_movecursor page 0.5 0.25");
    EXPECT_THAT(runtime.calls, testing::IsSupersetOf({"navigate http://example.invalid/", "move 250 125"}));
    // Converting NaN or a float beyond the range of int is undefined in C++, so the position has
    // to be limited before it becomes one: 1e12 ends at INT_MAX and nan at 0.
    test::Console("gecko_movecursor page 1e12 nan");
    EXPECT_EQ(runtime.calls.back(), "move 2147483647 0") << "far off the page, and no number";

    test::Console("gecko_destroy page");
    EXPECT_EQ(runtime.calls.back(), "release");
    EXPECT_EQ(CL_Gecko_FindBrowser("_dynamic/gecko/page"), nullptr);
}

TEST_F(Browser, KeysAndButtonsAreTranslated)
{
    gecko_instance_t* page = Page();
    ASSERT_TRUE(page);
    using enum gecko_button_event_t;
    // The last number sent is 0 for down, 1 for up and 2 for press. A double click sends a down
    // and an up. The wheel turns on down, and its up is taken without a call. Named keys such as
    // Backspace get numbers from 1114112 on, just past the last Unicode code point, so they cannot
    // be mistaken for a character, while 'q' stays 113. Key 600 has no translation and is not
    // taken.
    const struct {
        unsigned key;
        gecko_button_event_t event;
        bool taken;
        std::vector<std::string> calls;
    } cases[] = {
        {K_MOUSE1 + 1, double_click, true, {"button 1 0", "button 1 1"}},
        {K_MOUSE1, press, true, {"button 0 2"}},
        {K_MWHEELDOWN, up, true, {}},
        {K_MWHEELUP, down, true, {"wheel 0 1"}},
        {600, down, false, {}},
        {K_BACKSPACE, down, true, {"key 1114112 0"}},
        {K_ENTER, up, true, {"key 1114114 1"}},
        {K_F1, press, true, {"key 1114131 2"}},
        {K_SCROLLOCK, press, true, {"key 1114144 2"}},
        {'q', press, true, {"key 113 2"}},
    };
    for (const auto& c : cases) {
        // The whole list is compared, so the calls of the page's creation and of the case before
        // must be gone.
        runtime.calls.clear();
        EXPECT_EQ(CL_Gecko_Event_Key(page, c.key, c.event), c.taken) << c.key;
        EXPECT_EQ(runtime.calls, c.calls) << c.key;
    }

    runtime.calls.clear();
    // The raw string keeps the backslash and the n as two characters of the command, yet the page
    // gets a single Enter, 1114114, between the letters.
    test::Console(R"(gecko_injecttext page a\nb)");
    EXPECT_THAT(runtime.calls, ElementsAre("key 97 2", "key 1114114 2", "key 98 2"));
}

TEST_F(Browser, ConsoleBrowsersAnswerNoQueries)
{
    gecko_instance_t* page = Page();
    ASSERT_TRUE(page && registered_query);
    gecko_variant_t* argument = runtime.make();
    gecko_variant_t* result = nullptr;
    // A browser made by command has no owning program to ask, so the query fails and result keeps
    // its null.
    EXPECT_EQ(registered_query(page, 1, &argument, &result), GECKO_FAILURE);
    EXPECT_EQ(result, nullptr);

    gecko_instance_t* owned = CL_Gecko_CreateBrowser("_dynamic/gecko/0", PRVM_MENUPROG);
    EXPECT_EQ(registered_query(owned, 2, &argument, &result), GECKO_FAILURE) << "one argument only";
    EXPECT_EQ(registered_query(owned, 1, &argument, &result), GECKO_FAILURE) << "no program loaded";
}

TEST_F(Browser, AQueryGetsTheTextThatTheOwnerBuilt)
{
    test::game_dir_t game;
    const zorvac::result_t compiled = zorvac::Compile({{"test.zc", R"(include "defs/menu.zc";
        fn Gecko_Query(name: string, query: string) -> string { return strcat(name, " was asked ", query); }
    )"}},
                                                      {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    game.write_bytes("menu.dat", compiled.program);
    {
        // The scope ends with this block, so no program is current when the query arrives below,
        // and the callback has to select the menu program itself.
        const prvm_scope_t scope;
        // 10020: the checksum of the menu's system variables.
        PRVM_InitProg(PRVM_MENUPROG, {.name = "menu", .builtins = vm_m_builtins, .headercrc = 10020});
        ASSERT_EQ(test::HostErrorOf([] { PRVM_LoadProgs("menu.dat"); }), "");
    }

    gecko_instance_t* owned = CL_Gecko_CreateBrowser("_dynamic/gecko/0", PRVM_MENUPROG);
    ASSERT_TRUE(owned && registered_query);
    gecko_variant_t* argument = runtime.make();
    gecko_variant_t* result = nullptr;
    EXPECT_EQ(registered_query(owned, 1, &argument, &result), GECKO_OK);
    // The script got the browser's full name and the table's fixed "question", and its strcat
    // joined them.
    EXPECT_THAT(runtime.calls, testing::Contains("answer _dynamic/gecko/0 was asked question"));
    // The callback must also leave no program selected once it has answered.
    EXPECT_EQ(prog, nullptr);

    // The loaded program would outlast this test, and ConsoleBrowsersAnswerNoQueries needs the
    // menu to have none, whatever the order of the tests.
    const prvm_scope_t scope(PRVM_MENUPROG);
    PRVM_Prog_Reset();
}

// A program names its browsers: only a whole name of their own folder, which it can find again. Another would take
// over the picture of a video or of anything else named so, and one cut to fit could never be found and destroyed.
TEST_F(Browser, ABrowserIsMadeOnlyUnderANameOfItsOwnFolder)
{
    for (const std::string& name : {std::string("_dynamic/video/intro"), std::string("gfx/conback"), std::string(""),
                                    "_dynamic/gecko/" + std::string(150, 'n')}) {
        EXPECT_FALSE(CL_Gecko_CreateBrowser(name, PRVM_MENUPROG)) << name;
        EXPECT_THAT(runtime.calls, testing::Not(testing::Contains("create 512 512"))) << name;
    }
    // The folder takes 15 characters, so this name has 159 and must be kept whole; the one refused
    // above has 165.
    const std::string longest = "_dynamic/gecko/" + std::string(144, 'n');
    gecko_instance_t* page = CL_Gecko_CreateBrowser(longest, PRVM_MENUPROG);
    EXPECT_TRUE(page);
    EXPECT_EQ(CL_Gecko_FindBrowser(longest), page);
    // The fixture's destructor knows only the numbered names and "page", so this browser has to be
    // destroyed here.
    CL_Gecko_DestroyBrowser(page);
}

TEST_F(Browser, SixteenAtMost)
{
    // Relies on earlier tests having freed their slots: the names 0 to 15 fill all sixteen, and
    // one more gives null.
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(CL_Gecko_CreateBrowser(COM_Format("_dynamic/gecko/%d", i), std::nullopt)) << i;
    EXPECT_FALSE(CL_Gecko_CreateBrowser("_dynamic/gecko/16", std::nullopt));
}

} // namespace
