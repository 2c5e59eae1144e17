/*
 * Runs small script programs in the menu's virtual machine and checks what they print, what engine
 * state they change, and what takes over when they fail. Source text goes in through
 * start_program, directly or by way of output, which wraps bare statements in a main function.
 * Control then enters the program by call, by a console command or by an engine function such as
 * Menu_KeyEvent, and the captured console text is compared. Key destination, server list, server
 * buffers and key bindings are globals shared by the whole process, so several tests set them to
 * known values first and put them back afterwards.
 */
#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "core/host_state.h"
#include "core/system.h"
#include "menu_fixture.h"
#include "net/browser/list.h"
#include "net/http/downloads.h"
#include "progs/menu/builtin/menu.h"
#include "progs/menu/builtins.h"
#include "progs/menu/resolutions.h"
#include "progs/shared/draw_builtins.h"
#include "progs/shared/media.h"
#include "render/refresh.h"
#include "server/server.h"
#include "support/downloads.h"
#include "support/http_server.h"
#include "vm/builtins/shared.h"
#include "writers/media.h"

using namespace testing;

namespace {

class MenuProgram : public test::menu_test_t {
protected:
    // Starts a program whose main() runs the statements, and returns what main printed.
    std::string output(const std::string& statements, const std::string& declarations = "")
    {
        // The shared empty functions do not include m_keydown, which a program must have, so it
        // and m_init are added here. Declarations passed in should therefore leave those two names
        // and main alone.
        const std::string started =
            start_program(declarations + std::string(test::empty_menu_functions) +
                          "fn m_init() {} fn m_keydown(k: float, c: float) {}\n" + "fn main() {" + statements + "}");
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
        // cannot stand in a function that returns a string.
        EXPECT_THAT(started, Not(HasSubstr("Menu_Error")));
        return call("main");
    }
};

} // namespace

TEST(MenuBuiltinTable, HasItsSlotsFilled)
{
    // Fatal on purpose: the checks below index the table directly, up to slot 633, and a shorter
    // table would be read past its end.
    ASSERT_EQ(vm_m_builtins.size(), 634u);
    // The total catches a slot filled or emptied by accident that the spot checks below do not
    // name. Adding or removing a builtin means changing this number.
    EXPECT_EQ(std::count_if(vm_m_builtins.begin(), vm_m_builtins.end(), [](prvm_builtin_t b) { return b != nullptr; }),
              201);
    EXPECT_EQ(vm_m_builtins[0], nullptr);
    // Programs call builtins by number, so each function must stay in its slot. Some sit in two:
    // 79 and 81 share one function, as do 229 and 230.
    const struct {
        size_t slot;
        prvm_builtin_t builtin;
    } cases[] = {
        {79, VM_itof},
        {81, VM_itof},
        {229, VM_strncasecmp},
        {230, VM_strncasecmp},
        {468, VM_textwidth},
        {485, VM_strreplace_nocase},
        {514, VM_tokenize_asconsole},
        {515, VM_argv_startpos},
        {614, VM_keystringtonum},
        {492, VM_gecko_setsize},
        {493, VM_gecko_textureextent},
        {601, VM_M_setkeydest},
        {630, VM_CL_setkeybind},
        {47, VM_M_copyentity},
        {401, VM_M_WriteByte},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vm_m_builtins[c.slot], c.builtin) << c.slot;
    // Gaps must be null, the last slot included, so that a number without a builtin is not taken
    // for one.
    for (const size_t empty : {90u, 220u, 350u, 450u, 482u, 600u, 628u, 633u})
        EXPECT_EQ(vm_m_builtins[empty], nullptr) << empty;
}

TEST_F(MenuProgram, RunsItsEntriesWithTheirArguments)
{
    // Defines each entry itself instead of using the shared empty functions, so that each one but
    // m_draw leaves a trace in the output.
    const std::string program = R"(
        fn m_init() { print("init\n"); }
        fn m_keydown(key: float, character: float) { print("down ", ftos(key), " ", ftos(character), "\n"); }
        fn m_keyup(key: float, character: float) { print("up ", ftos(key), "\n"); }
        fn m_toggle(mode: float) { print("toggle ", ftos(mode), "\n"); }
        fn m_draw() {}
        fn m_shutdown() { print("shutdown\n"); }
    )";
    EXPECT_THAT(start_program(program), HasSubstr("init\n"));
    // Without an argument the program is told -1, which keeps a plain toggle apart from an
    // explicit 0 or 1. In the last case 4294967296 is 2^32, whose low 32 bits are all zero; it is
    // held to 2147483647, which a 32-bit float can only store as 2147483648.
    const struct {
        const char* line;
        const char* printed;
    } toggles[] = {
        {"togglemenu", "toggle -1\n"},
        {"togglemenu 0", "toggle 0\n"},
        {"togglemenu 1", "toggle 1\n"},
        // Beyond any integer: the largest, not what is left of the number's low bits (here 0, to close).
        {"togglemenu 4294967296", "toggle 2147483648.000000\n"},
    };
    for (const auto& c : toggles)
        EXPECT_EQ(test::Console(c.line), c.printed) << c.line;
    EXPECT_EQ(test::Printed([] { Menu_KeyEvent('a', 'a', true); }), "down 97 97\n");
    EXPECT_EQ(test::Printed([] { Menu_KeyEvent('a', 'a', false); }), "up 97\n");
    // No program may stay selected once an entry has returned to the engine.
    EXPECT_EQ(prog, nullptr);
    // The old program must shut down before the new one starts. Matching only both ends leaves
    // room for what loading prints in between.
    EXPECT_THAT(test::Console("menu_restart"), AllOf(StartsWith("shutdown\n"), EndsWith("init\n")));
}

TEST_F(MenuProgram, WithoutKeyUpIgnoresReleases)
{
    start_program(std::string(test::empty_menu_functions) +
                  "fn m_init() {} fn m_keydown(k: float, c: float) { print(\"down\\n\"); }");
    // The release comes first, so that the key press after it also shows that the absent m_keyup
    // did not stop the program.
    EXPECT_EQ(test::Printed([] { Menu_KeyEvent('a', 'a', false); }), "");
    EXPECT_EQ(test::Printed([] { Menu_KeyEvent('a', 'a', true); }), "down\n");
}

TEST_F(MenuProgram, ABrokenProgramGivesWayToTheBuiltInMenu)
{
    const std::string lacks_keydown = std::string(test::empty_menu_functions) + "fn m_init() {}";
    const std::string printed = start_program(lacks_keydown);
    EXPECT_THAT(printed, HasSubstr("Menu_Error: menu: m_keydown not found in menu.dat"));
    EXPECT_THAT(printed, HasSubstr("Falling back to normal menu"));
    // With the program gone, the same toggle must reach the built-in menu, which opens its main
    // page and takes the keys.
    Menu_Toggle(MENU_OPEN);
    EXPECT_EQ(m_state, m_main);
    EXPECT_EQ(key_dest, key_menu);
}

TEST_F(MenuProgram, AnErrorWhileRunningGivesWayToo)
{
    // Destination 1 is not one a program may choose; 0, 2 and 3 are accepted. The mistake sits in
    // m_keydown, so the program loads well and fails only when a key arrives.
    start_program(std::string(test::empty_menu_functions) +
                  "fn m_init() {} fn m_keydown(k: float, c: float) { setkeydest(1); }");
    std::string error;
    // The failure shows in two places: the inner helper catches the host error that ends the call,
    // the outer one collects the console text printed on the way.
    const std::string printed = test::Printed([&] { error = test::HostErrorOf([] { Menu_KeyEvent('a', 0, true); }); });
    EXPECT_THAT(printed, HasSubstr("VM_M_setkeydest: wrong destination 1.000000 !"));
    EXPECT_THAT(printed, HasSubstr("Falling back to normal menu"));
    EXPECT_NE(error, "");
    // The error leaves the program midway, so the selection has to be undone on that path as well
    // as on a normal return.
    EXPECT_EQ(prog, nullptr);
    test::Console("menu_main");
    EXPECT_EQ(m_state, m_main);
}

// The built-in menu has no use for the mouse's motion: in the program's place, after an error or a restart, it leaves
// the pointer to the player, whatever the program had asked for.
TEST_F(MenuProgram, TheBuiltInMenuInItsPlaceLeavesThePointerFree)
{
    // Asks for mouse motion as soon as it starts and fails on the first key, so one source serves
    // both the error and the restart.
    const std::string takes_motion =
        std::string(test::empty_menu_functions) +
        "fn m_init() { setmousetarget(1); } fn m_keydown(k: float, c: float) { error(\"x\"); }";
    start_program(takes_motion);
    // Without this the check after the error would pass even if the program had never taken the
    // pointer.
    ASSERT_FALSE(menu_wants_pointer);
    test::Printed([] { test::HostErrorOf([] { Menu_KeyEvent('a', 0, true); }); });
    EXPECT_TRUE(menu_wants_pointer);

    start_program(takes_motion);
    ASSERT_FALSE(menu_wants_pointer);
    // The setting has to come before the restart, since it is the restart that then leaves the
    // program unloaded.
    test::Console("forcezmenu 1; menu_restart");
    EXPECT_FALSE(PRVM_ProgLoaded(PRVM_MENUPROG));
    EXPECT_TRUE(menu_wants_pointer);
}

TEST_F(MenuProgram, AFailedProgramTakesNoCommandsUntilRestarted)
{
    // GameCommand changes the key destination as well as printing, so that running it when it
    // should be asleep would show in key_dest too.
    start_program(std::string(test::empty_menu_functions) + R"(
        fn m_init() {}
        fn m_keydown(k: float, c: float) { error("broken"); }
        fn GameCommand(line: string) { setkeydest(2); print("command ", line, "\n"); }
    )");
    EXPECT_EQ(test::Console("menu_cmd one"), "command one\n");
    // The first command has just moved the keys to the menu. Starting again from the game makes a
    // second move visible.
    key_dest = key_game;
    EXPECT_THAT(test::Printed([] { test::HostErrorOf([] { Menu_KeyEvent('a', 0, true); }); }),
                HasSubstr("Falling back to normal menu"));
    // Still there to be looked at, but asleep: it would take the keys from the built-in menu, which is closed.
    EXPECT_TRUE(PRVM_ProgLoaded(PRVM_MENUPROG));
    EXPECT_EQ(test::Console("menu_cmd two"), "menu program stopped after an error.\n");
    EXPECT_EQ(key_dest, key_game);
    test::Console("menu_restart");
    EXPECT_THAT(test::Console("menu_cmd three"), EndsWith("command three\n"));
}

TEST_F(MenuProgram, AFailedProgramIsNotHandedThePageItAskedFor)
{
    test::StartDownloadsOverLoopback();
    test::http_server_t http;
    http.body = "page";
    // The server's address is known only at run time and replaces the %s. The script text is a
    // format string here, so any other percent sign in it would need doubling.
    start_program(std::string(test::empty_menu_functions) + COM_Format(R"(
        fn m_init() { uri_get("%s", 7); }
        fn m_keydown(k: float, c: float) { error("broken"); }
        fn URI_Get_Callback(id: float, status: float, text: string) { print("answer ", text, "\n"); }
    )",
                                                                       http.url("a").c_str()));
    // The program fails before FinishDownloads is called, so the answer finds its callback still
    // defined but its program stopped.
    test::Printed([] { test::HostErrorOf([] { Menu_KeyEvent('a', 0, true); }); });
    const std::string printed = test::Printed([&] { test::FinishDownloads(http); });
    // Shows that a transfer did take place; otherwise the missing answer below would prove
    // nothing.
    EXPECT_THAT(printed, HasSubstr("Downloading")) << "it was asked for";
    EXPECT_THAT(printed, Not(HasSubstr("answer")));
    Curl_Shutdown();
}

TEST_F(MenuProgram, IsNotRunWhenTheBuiltInMenuIsForced)
{
    Cvar_SetValueQuick(forcezmenu, 1);
    // The empty result shows that m_init did not run, as it would have printed.
    EXPECT_EQ(start_program(std::string(test::empty_menu_functions) +
                            "fn m_init() { print(\"init\\n\"); } fn m_keydown(k: float, c: float) {}"),
              "");
    EXPECT_FALSE(PRVM_ProgLoaded(PRVM_MENUPROG));
    Cvar_SetValueQuick(forcezmenu, 0);
}

TEST_F(MenuProgram, SetsAndReadsTheKeyDestination)
{
    // Reading gives back the number that was set: 2, 3 and 0 for the keys, then 1 for motion and 2
    // for the pointer.
    EXPECT_EQ(output(R"(
        setkeydest(KEY_MENU); print(ftos(getkeydest()), " ");
        setkeydest(KEY_MENU_GRABBED); print(ftos(getkeydest()), " ");
        setkeydest(KEY_GAME); print(ftos(getkeydest()), " ");
        setmousetarget(MOUSE_MOTION); print(ftos(getmousetarget()), " ");
        setmousetarget(MOUSE_POINTER); print(ftos(getmousetarget()));
    )"),
              "2 3 0 1 2");
    // A destination that is neither game nor menu, here the console, reads as -1.
    key_dest = key_console;
    EXPECT_EQ(output("print(ftos(getkeydest()));"), "-1");

    // The open console has the keys, whatever the menu's destination.
    for (const int flag : {CON_OPEN_USER, CON_OPEN_FORCED}) {
        const scoped_value_t console(con_open_flags, flag);
        EXPECT_EQ(output("setkeydest(KEY_MENU); print(ftos(getkeydest()));"), "-1") << flag;
        EXPECT_EQ(output("setkeydest(KEY_MENU_GRABBED); print(ftos(getkeydest()));"), "-1") << flag;
    }
    // The console hides the destination only from reading. The last value set under it, 3, was
    // kept and shows again once the console is closed, even to a newly started program.
    EXPECT_EQ(output("print(ftos(getkeydest()));"), "3");
    key_dest = key_game;
}

TEST_F(MenuProgram, LooksUpServerListFields)
{
    // A name that matches no field, here one with a capital letter, gives -1, while an empty name
    // is an error and not a failed lookup.
    EXPECT_EQ(output(R"(
        print(ftos(getserverlistindexforkey("numbots")), " ");
        print(ftos(getserverlistindexforkey("cname")), " ");
        print(ftos(getserverlistindexforkey("Ping")));
    )"),
              "9 0 -1");
    EXPECT_THAT(output("getserverlistindexforkey(\"\");"), HasSubstr("Bad string"));
}

TEST_F(MenuProgram, SetsOnlyValidMasks)
{
    ServerList_ResetMasks();
    // Numbers from 512 up address the second set of masks, so 528 is 512 + 16 and as far out of
    // range as 16. -3000000000 does not fit a 32-bit integer and must be refused without being
    // wrapped. The last two name good masks but the wrong kind of field: a string for field 6, for
    // instance, which holds a number.
    output(R"(
        setserverlistmasknumber(16, 6, 4, 5);
        setserverlistmasknumber(528, 6, 4, 5);
        setserverlistmasknumber(-3000000000, 6, 4, 5);
        setserverlistmaskstring(-3000000000, 4, "x", 0);
        setserverlistmasknumber(1, 2, 4, 5);
        setserverlistmaskstring(2, 6, "x", 0);
    )");
    for (size_t i = 0; i < SERVERLIST_MASKCOUNT; i++)
        EXPECT_FALSE(serverlist.and_masks[i].active || serverlist.or_masks[i].active) << i;

    // 515 is 512 + 3, so it fills or_masks[3] while plain 3 fills and_masks[3]: the same index in
    // two separate sets.
    output(R"(
        setserverlistmasknumber(3, 6, 4, 5);
        setserverlistmaskstring(515, 4, "start", 8);
        setserverlistmasknumber(0, 14, 7, 4);
    )");
    EXPECT_TRUE(serverlist.and_masks[3].active);
    EXPECT_EQ(serverlist.and_masks[3].info.maxplayers, 4);
    EXPECT_EQ(serverlist.and_masks[3].operators[SLIF_MAXPLAYERS], 5);
    EXPECT_EQ(serverlist.or_masks[3].info.map, "start");
    EXPECT_EQ(serverlist.or_masks[3].operators[SLIF_MAP], 8);
    // Field 14 is a yes or no value, so the 7 passed in is stored as 1.
    EXPECT_EQ(serverlist.and_masks[0].info.isfavorite, 1);
    ServerList_ResetMasks();
}

TEST_F(MenuProgram, ReadsEntriesOfTheView)
{
    serverlist.cache.clear();
    serverlist.view.clear();
    serverlist_entry_t entry;
    entry.info.name = "The Pit";
    entry.info.maxplayers = 8;
    entry.line1 = "first line";
    serverlist.cache.push_back(entry);
    // The view holds positions in the cache, not entries, so 0 refers to the entry just added.
    // Host numbers given to the builtins count along the view.
    serverlist.view.push_back(0);
    EXPECT_EQ(output(R"(
        print(getserverliststring(5, 0), "|", getserverliststring(1024, 0), "|");
        print(ftos(getserverlistnumber(6, 0)), "|", ftos(getserverliststat(0)));
    )"),
              "The Pit|first line|8|1");
    // The string and number getters each refuse a field of the other's kind, as with 5, the name,
    // asked for as a number. Host 1 is refused because the view holds one entry, number 0.
    EXPECT_EQ(output("getserverliststring(1, 0);"), "VM_M_getserverliststring: bad field number passed!\n");
    EXPECT_EQ(output("getserverliststring(5, 1);"), "VM_M_getserverliststring: bad hostnr passed!\n");
    EXPECT_EQ(output("getserverlistnumber(5, 0);"), "VM_M_getserverlistnumber: bad field number passed!\n");
    serverlist.cache.clear();
    serverlist.view.clear();
}

// The counters in their order; the sort field is read as unsigned, the sort flags as they are.
TEST_F(MenuProgram, GivesTheServerListStatistics)
{
    // The counters are all given different values, so that two of them swapped would show.
    serverlist.cache.resize(3);
    serverlist.view = {0, 2};
    serverlist.master_queries = 4;
    serverlist.master_replies = 5;
    serverlist.server_queries = 6;
    serverlist.server_replies = 7;
    serverlist.sortbyfield = -1;
    serverlist.sortflags = -2;
    std::string statements;
    for (int type = 0; type <= 7; type++)
        statements += "print(ftos(getserverliststat(" + std::to_string(type) + ")), \"|\");";
    // -1 read as unsigned is 4294967295, which a 32-bit float rounds to 4294967296.
    EXPECT_EQ(output(statements), "2|3|4|5|6|7|4294967296.000000|-2|");
    // A bad type is a warning and not an error: the program goes on and prints the 0 it was given.
    EXPECT_EQ(output("print(ftos(getserverliststat(8)));"), "VM_M_getserverliststat: bad type 8!\n0");
    EXPECT_EQ(output("print(ftos(getserverliststat(-1)));"), "VM_M_getserverliststat: bad type -1!\n0");
    serverlist.cache.clear();
    serverlist.view.clear();
    serverlist.master_queries = serverlist.master_replies = serverlist.server_queries = serverlist.server_replies = 0;
    serverlist.sortbyfield = SLIF_PING;
    serverlist.sortflags = 0;
}

TEST_F(MenuProgram, WritesOnlyToARunningServer)
{
    EXPECT_THAT(output("WriteByte(7);"), HasSubstr("VM_M_WriteDest: game is not server (menu)"));
    sv.active = true;
    // Both buffers are emptied first, because the checks compare their whole contents.
    SZ_Clear(sv.reliablebroadcast);
    SZ_Clear(sv.broadcast);
    EXPECT_EQ(output("WriteByte(7); WriteShort(258, MSG_BROADCAST); WriteString(\"hi\", MSG_ALL);"), "");
    // WriteByte without a destination lands in the same reliable buffer as MSG_ALL, hence the 7
    // ahead of the string and its closing zero.
    EXPECT_THAT(std::vector<uint8_t>(sv.reliablebroadcast.bytes().begin(), sv.reliablebroadcast.bytes().end()),
                ElementsAre(7, 'h', 'i', 0));
    // Shorts go out low byte first: 258 is 1 * 256 + 2, so 2 precedes 1.
    EXPECT_THAT(std::vector<uint8_t>(sv.broadcast.bytes().begin(), sv.broadcast.bytes().end()), ElementsAre(2, 1));
    EXPECT_THAT(output("WriteByte(1, MSG_ONE, 5);"), HasSubstr("invalid client 5"));
    EXPECT_THAT(output("WriteByte(1, 9);"), HasSubstr("WriteDest: bad destination"));
    sv.active = false;
}

TEST_F(MenuProgram, GivesResolutionsOfBothLists)
{
    const display_mode_t modes[] = {{1920, 1080, 32, 60, 1, 1}};
    M_Video_SetDetectedModes(modes, zonemempool);
    // One argument reads the detected modes, and a second argument of 0 reads the built-in list,
    // which starts at 320 by 240. An index past the end of either, 56 or 1 here, gives a zero
    // vector.
    EXPECT_EQ(output(R"(
        var r = getresolution(0); print(ftos(r.x), " ", ftos(r.y), " ", ftos(r.z), "|");
        r = getresolution(0, 0); print(ftos(r.x), " ", ftos(r.y), "|");
        r = getresolution(56, 0); print(ftos(r.x), " ", ftos(r.y), " ", ftos(r.z), "|");
        r = getresolution(1); print(ftos(r.x));
    )"),
              "1920 1080 1|320 240|0 0 0|0");
    M_Video_SetDetectedModes({}, zonemempool);
}

TEST_F(MenuProgram, FindsTheKeysOfACommand)
{
    Key_SetBinding(K_SPACE, 0, "+jump");
    Key_SetBinding('j', 0, "+jump");
    Key_SetBinding('k', 1, "+jump");
    // The result has five places, the unused ones filled with -1. Space is 32 and j is 106; k is
    // bound too, but under map 1, and is not listed.
    EXPECT_EQ(output("print(findkeysforcommand(\"+jump\"), \"|\", findkeysforcommand(\"+back\"));"),
              " '32' '106' '-1' '-1' '-1'| '-1' '-1' '-1' '-1' '-1'");
    EXPECT_THAT(output("findkeysforcommand(\" +jump\");"), HasSubstr("Bad string"));
    for (const int key : {int(K_SPACE), int('j')})
        Key_SetBinding(key, 0, "");
    Key_SetBinding('k', 1, "");
}

TEST_F(MenuProgram, CopiesEveryFieldOfAnEntity)
{
    // a.chain points at b, so after the copy b's chain must be b itself, and its own classname is
    // gone. The copy to entity 70000 comes after the print, and the loose match allows for
    // whatever that copy adds to the output.
    EXPECT_THAT(output(R"(
        var a = spawn(); var b = spawn();
        a.classname = "lamp"; a.chain = b; b.classname = "other";
        copyentity(a, b);
        print(b.classname, " ", etos(b.chain) == etos(b) ? "same" : "not");
        copyentity(a, ftoe(70000));
    )"),
                HasSubstr("lamp same"));
}

TEST_F(MenuProgram, AnErrorWhileDrawingLeavesTheViewAsItWas)
{
    start_program(R"(
        fn m_init() {} fn m_keydown(k: float, c: float) {} fn m_toggle(mode: float) {} fn m_shutdown() {}
        fn m_draw() { error("no more drawing"); }
    )");
    // A recognisable value, so that anything the interrupted drawing left behind in the view would
    // show afterwards.
    r_refresh.view.quality = 0.5f;
    const std::string printed = test::Printed([] { test::HostErrorOf([] { Menu_Draw(); }); });
    EXPECT_THAT(printed, HasSubstr("Falling back to normal menu"));
    EXPECT_EQ(r_refresh.view.quality, 0.5f);
    EXPECT_EQ(prog, nullptr);
    Menu_Toggle(MENU_OPEN);
    EXPECT_EQ(m_state, m_main);
}

// A state outside 1..5 is no state a program may set: 0 would leave a slot that holds its file but that no name finds.
TEST_F(MenuProgram, CinematicBuiltinsGoByNameAndSetOnlyTheStatesAProgramMay)
{
    game.write_bytes("video/clip.kvv", tools::WriteCinematic({tools::bitmap_t::Filled(8, 8, {200, 0, 0})}, 10));
    // Each step is a function of its own, because the test calls them one at a time and reads the
    // state between them.
    start_program(std::string(test::empty_menu_functions) + R"(
        fn m_init() {} fn m_keydown(k: float, c: float) {}
        fn open() { print(ftos(cin_open("video/clip.kvv", "_dynamic/video/menu")), "\n"); }
        fn state() { print(ftos(cin_getstate("_dynamic/video/menu")), "\n"); }
        fn other() { print(ftos(cin_getstate("_dynamic/video/other")), "\n"); }
        fn set0() { cin_netstate("_dynamic/video/menu", 0); }
        fn set2() { cin_netstate("_dynamic/video/menu", 2); }
        fn set5() { cin_netstate("_dynamic/video/menu", 5); }
        fn set6() { cin_netstate("_dynamic/video/menu", 6); }
        fn restart() { cin_restart("_dynamic/video/menu"); }
        fn close() { cin_close("_dynamic/video/menu"); }
    )");
    EXPECT_EQ(call("open"), "1\n");
    // A name that was not opened reads as 0, the same as one that has been closed.
    EXPECT_EQ(call("other"), "0\n");
    // The steps act on one cinematic in turn, so their order matters. Opening leaves it in state
    // 4, and the refused 0 and 6 keep it there; 2 and 5 are taken, restart leaves the 5 alone, and
    // closing gives 0.
    const std::pair<const char*, const char*> steps[] = {
        {"set0", "4\n"}, {"set6", "4\n"}, {"set2", "2\n"}, {"set5", "5\n"}, {"restart", "5\n"}, {"close", "0\n"},
    };
    for (const auto& [step, state] : steps) {
        call(step);
        EXPECT_EQ(call("state"), state) << step;
    }
}

// Only the menu's program opens cinematics: the client program's reset, at each level it loads, leaves them open.
TEST_F(MenuProgram, KeepsItsCinematicsWhenAnotherProgramIsReset)
{
    game.write_bytes("video/clip.kvv", tools::WriteCinematic({tools::bitmap_t::Filled(8, 8, {200, 0, 0})}, 10));
    start_program(std::string(test::empty_menu_functions) + R"(
        fn m_init() {} fn m_keydown(k: float, c: float) {}
        fn open() { print(ftos(cin_open("video/clip.kvv", "_dynamic/video/menu")), "\n"); }
        fn state() { print(ftos(cin_getstate("_dynamic/video/menu")), "\n"); }
    )");
    EXPECT_EQ(call("open"), "1\n");
    VM_CloseMedia(PRVM_CLIENTPROG);
    VM_CloseMedia(PRVM_SERVERPROG);
    EXPECT_EQ(call("state"), "4\n");
    // Closing on behalf of the menu's own program does take effect, which shows that the unchanged
    // 4 before it was not merely a call that does nothing.
    VM_CloseMedia(PRVM_MENUPROG);
    EXPECT_EQ(call("state"), "0\n");
}
