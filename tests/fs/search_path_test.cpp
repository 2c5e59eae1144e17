#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/system.h"
#include "core/text/string.h"
#include "fs/hooks.h"
#include "fs/search.h"
#include "fs_test.h"
#include "support/allocations.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string InBase(std::string_view directory, std::string_view name = "")
{
    return std::string(directory) + "/" + std::string(name);
}

TEST(SearchPath, RootsRankLooseThenPk3ThenPakAndLaterNamesFirst)
{
    test::game_dir_t game;
    for (const char* pak : {"pak0.pak", "pak1.PAK"})
        game.write_bytes(pak, tools::WritePak({{"x", ToBytes(pak)}}));
    for (const std::string pk3 : {"a.pk3", "Z.pk3"}) {
        game.write("x", pk3);
        ASSERT_TRUE(Shell(game / "", "zip -q " + pk3 + " x"));
    }
    game.write("m.pk3dir/x", "m.pk3dir");
    game.write("x", "x");

    for (const char* winner : {"x", "Z.pk3", "m.pk3dir", "a.pk3", "pak1.PAK", "pak0.pak"}) {
        FS_Rescan();
        EXPECT_EQ(Loaded("x"), winner);
        ASSERT_TRUE(Shell(game / "", std::string("rm -r ") + winner));
    }
}

TEST(SearchPath, UserAndModDirectoriesWinAndTakeTheWrites)
{
    test::game_dir_t game;
    game.write("a", "base");
    game.write("b", "base");
    game.write("c", "base");
    game.base.write(InBase(InBase("home", gamedirname1), "b"), "user");
    game.base.write(InBase(InBase("home", gamedirname1), "c"), "user");
    game.base.write("mod/c", "mod");
    game.base.write("mod/modinfo.txt", "A mod");
    game.restart({"-userdir", game.base / "home", "-game", "mod", "-modname", "shown"});

    EXPECT_EQ(Loaded("a") + Loaded("b") + Loaded("c"), "baseusermod");
    EXPECT_TRUE(FS_WriteFile("deep/er/out.txt", "written"));
    EXPECT_EQ(game.base.read("home/mod/deep/er/out.txt"), "written");
    EXPECT_EQ(fs_modname, "shown");
    EXPECT_EQ(scr_screenshot_name.string, "mod");
    ASSERT_EQ(fs_gamedir_list.size(), 1u);
    EXPECT_EQ(fs_gamedir_list[0].description, "A mod");
}

// Wherever a player keeps the user directory, what the engine writes there is found again: through blanks, letters
// beyond ASCII, quotes and shell characters, far down a deep tree, and where no directory was yet.
TEST(SearchPath, AUserDirectoryOnAnyPathGivesBackWhatWasWritten)
{
    std::string deep = "deep";
    while (deep.size() < 1200)
        deep += "/a folder of forty-odd characters, ever down";
    const std::string places[] = {"Mes Jeux/Grimh\xc3\xb6llow \xc3\xbc/it's \"q\" $HOME; -x", deep, "not/made/yet"};
    test::game_dir_t game;
    for (const std::string& place : places) {
        game.restart({"-userdir", game.base / place});
        EXPECT_TRUE(FS_WriteFile("config.cfg", "bind x jump\n")) << place;
        EXPECT_TRUE(FS_WriteFile("saves/s1.sav", "saved\n")) << place;
        EXPECT_EQ(Loaded("config.cfg"), "bind x jump\n") << place;
        EXPECT_EQ(Loaded("saves/s1.sav"), "saved\n") << place;
        EXPECT_THAT(test::Console("which config.cfg"), HasSubstr("is file " + game.base / place)) << place;
    }
}

TEST(SearchPath, PackAppendedToTheProgramWinsAndExtendsTheCommandLine)
{
    test::game_dir_t game;
    game.base.write("x", "appended");
    game.base.write("grimhollow.opt", "-modname \"two words\"");
    ASSERT_TRUE(Shell(game.base.path(), "zip -q self.zip x grimhollow.opt && cat /bin/sh self.zip > program"));
    game.write("x", "loose");

    const scoped_value_t self(com_selffd, open((game.base / "program").c_str(), O_RDONLY));
    game.restart();
    close(com_selffd);
    FS_Rescan();
    EXPECT_EQ(Loaded("x"), "appended");
    EXPECT_EQ(fs_modname, "two words");
    EXPECT_EQ(test::Console("which x"), "x is in package grimhollow\n");
    EXPECT_EQ(FS_WhichPack("x"), "grimhollow");
    EXPECT_TRUE(FS_IsInProgramPack("x"));
}

TEST(SearchPath, GamedirCommandChecksEverythingBeforeItChangesAnything)
{
    test::game_dir_t game;
    game.base.write("a/x", "a");
    game.base.write("b/x", "b");
    const scoped_value_t hooks(fs_hooks, {.gamedir_changing = [] { Con_Printf("[%s>", Loaded("x").c_str()); },
                                          .gamedir_changed = [] { Con_Printf("%s]\n", Loaded("x").c_str()); }});

    EXPECT_THAT(test::Console("gamedir a ../b"), HasSubstr("Nasty gamedir name rejected: ../b"));
    EXPECT_THAT(test::Console("gamedir a c"), HasSubstr("Gamedir missing"));
    EXPECT_EQ(test::Console("gamedir a b"), "[<none>>b]\n");
    EXPECT_EQ(test::Console("gamedir A B; gamedir"), "gamedirs active: a b\n");
    EXPECT_EQ(fs_gamedir.string, "a b");
    fs_hooks.game_in_progress = [] { return true; };
    EXPECT_THAT(test::Console("gamedir a"), HasSubstr("Can not change gamedir"));
}

// A remote server that has let the player go, or a demo, does not choose his game: the new game's configs would run
// as its lines, and quitting would write the last game's settings into that game's config.cfg.
TEST(SearchPath, ARemoteServersLinesChangeNoGamedir)
{
    test::game_dir_t game;
    game.base.write("a/x", "a");
    const scoped_value_t hooks(fs_hooks, {.gamedir_changing = [] { Con_Print("changing\n"); }});
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("gamedir a\n");
        Cbuf_Execute();
    });
    EXPECT_THAT(printed, HasSubstr("gamedir: refused, since the server asked for it"));
    EXPECT_EQ(Loaded("x"), "<none>");
    EXPECT_EQ(test::Console("gamedir a"), "changing\n");
    EXPECT_EQ(Loaded("x"), "a");
}

// A mod may be under the user directory alone; one that is in neither place is said to be missing from both.
TEST(SearchPath, GamedirCommandLooksUnderTheUserDirectoryToo)
{
    test::game_dir_t game;
    game.base.write("home/usermod/x", "user's mod");
    game.restart({"-userdir", game.base / "home"});

    EXPECT_EQ(test::Console("gamedir nosuchmod"), COM_Format("Gamedir missing: %s/nosuchmod/\n"
                                                             "Gamedir missing: %s/nosuchmod/\n",
                                                             game.base.path().c_str(), (game.base / "home").c_str()));
    EXPECT_THAT(test::Console("gamedir usermod"), testing::Not(HasSubstr("missing")));
    EXPECT_EQ(Loaded("x"), "user's mod");
}

// A game directory reached twice keeps its place: named again as a mod, the base game would put its loose files
// before the user directory's packs; a user directory that is the base directory is the same directory.
TEST(SearchPath, ADirectoryReachedTwiceIsMountedOnce)
{
    test::game_dir_t game;
    game.write("x", "base");
    game.base.write_bytes(InBase(InBase("home", gamedirname1), "u.pak"), tools::WritePak({{"x", ToBytes("user's")}}));
    game.restart({"-userdir", game.base / "home"});
    const std::string path = test::Console("path");
    EXPECT_EQ(test::CountOf(path, game / "\n"), 1u) << path;
    EXPECT_EQ(Loaded("x"), "user's");

    EXPECT_THAT(test::Console(std::string("gamedir ") + gamedirname1 + "; path"), testing::EndsWith(path));
    EXPECT_EQ(Loaded("x"), "user's");

    game.restart({"-userdir", game.base.path()});
    EXPECT_EQ(test::CountOf(test::Console("path"), game / "\n"), 1u);
}

// A server names the game directory of those who join it, and the packs it had them fetch are kept in a folder of the
// game directory: mounted as a game directory, that folder's packs would be the player's own, their scripts run.
TEST(SearchPath, TheDownloadCacheIsNoGameDirectory)
{
    test::game_dir_t game;
    game.write_bytes("dlcache/server.pk3", tools::WritePk3({{"x", ToBytes("server's")}}));
    game.base.write("mod/dlcache/x", "a mod's own");

    for (const std::string& name : {std::string(gamedirname1) + "/dlcache", std::string(gamedirname1) + "/DLCache"}) {
        EXPECT_EQ(FS_CheckGameDir(name).status, fs_gamedir_check_t::refused) << name;
        EXPECT_FALSE(FS_ChangeGameDirs(std::span(&name, 1), false, false)) << name;
    }
    EXPECT_EQ(Loaded("x"), "<none>");
    EXPECT_EQ(FS_CheckGameDir("dlcache").status, fs_gamedir_check_t::missing);
    EXPECT_THAT(test::Console("gamedir mod/dlcache"), HasSubstr("Nasty gamedir name rejected"));
}

TEST(SearchPath, OnlyTheFirstScanDeletesTheDebugLog)
{
    test::game_dir_t game;
    game.write("zconsole.log", "old");
    game.restart({"-condebug"});
    EXPECT_FALSE(game.exists("zconsole.log"));
    game.write("zconsole.log", "new");
    FS_Rescan();
    EXPECT_TRUE(game.exists("zconsole.log"));
}

TEST(SearchPath, DownloadedPackGoesInFrontOrBehindTheLooseFiles)
{
    test::game_dir_t game;
    game.write("x", "loose");
    game.write_bytes("dl/a.pk3", tools::WritePk3({{"x", ToBytes("a")}, {"y", ToBytes("a")}}));
    game.write_bytes("dl/b.pk3", tools::WritePk3({{"x", ToBytes("b")}}));

    EXPECT_EQ(FS_AddPack("dl/a.pk3", true), fs_addpack_t::added);
    EXPECT_EQ(FS_AddPack("dl/a.pk3", true), fs_addpack_t::already_loaded);
    EXPECT_EQ(Loaded("x") + Loaded("y"), "loosea");
    EXPECT_EQ(FS_WhichPack("y"), "dl/a.pk3");
    EXPECT_EQ(FS_AddPack("dl/b.pk3", false), fs_addpack_t::added);
    EXPECT_EQ(Loaded("x"), "b");
    EXPECT_EQ(FS_AddPack("dl/c.pk3", false), fs_addpack_t::failed);
}

// Each pack keeps its archive open. A server that had the player fetch hundreds of small packs would take every
// descriptor the process may hold: nothing more could be opened, and the player's settings could not be saved.
TEST(SearchPath, ServersPacksLeaveFilesToOpen)
{
    test::game_dir_t game;
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const scope_exit_t restore([&] { setrlimit(RLIMIT_NOFILE, &before); });

    const tools::bytes_t pack = tools::WritePk3({});
    size_t added = 0;
    std::string printed;
    for (int i = 0; i < 300; i++) {
        const std::string name = COM_Format("dlcache/%d.pk3", i);
        game.write_bytes(name, pack);
        printed += test::Printed([&] { added += FS_AddDownloadedPack(name) == fs_addpack_t::added; });
    }
    EXPECT_EQ(added, low.rlim_cur / 2);
    EXPECT_THAT(printed, HasSubstr("dlcache/299.pk3\": servers' packs hold as many open files as they may\n"));
    EXPECT_TRUE(FS_WriteFile("config.cfg", "saved"));
    EXPECT_EQ(Loaded("config.cfg"), "saved");
    // The player's own packs are not counted.
    game.write_bytes("own.pk3", tools::WritePk3({{"own", ToBytes("own")}}));
    EXPECT_EQ(FS_AddPack("own.pk3", true), fs_addpack_t::added);
    EXPECT_EQ(Loaded("own"), "own");
}

TEST(SearchPath, NoNameReachesOutside)
{
    test::game_dir_t game;
    game.write("maps/a", "");
    game.base.write_bytes("secret.pk3", tools::WritePk3({}));
    game.write_bytes("links.pk3", tools::WritePk3({{"out", ToBytes("x/../../secret.pk3"), false, true}}));
    FS_Rescan();

    for (const std::string& name : {std::string("../secret.pk3"), std::string("maps/../../secret.pk3"),
                                    game.base / "secret.pk3", std::string("maps/a\0.bsp", 11)}) {
        EXPECT_FALSE(FS_FileExists(name)) << name;
        EXPECT_FALSE(FS_LoadFile(name));
        EXPECT_FALSE(FS_WriteFile(name, "x"));
        EXPECT_FALSE(FS_RemoveRealFile(name));
        EXPECT_EQ(FS_AddPack(name, false), fs_addpack_t::failed);
    }
    EXPECT_FALSE(FS_LoadFile("out"));
    EXPECT_THAT(FS_Search("maps/../../*"), IsEmpty());
    EXPECT_THAT(FS_Search("maps/*/*"), IsEmpty());
}

TEST(SearchPath, NamesAreRated)
{
    const struct {
        const char* name;
        int as_file, as_gamedir;
    } cases[] = {{"", 2, 2},        {"/maps/x", 2, 2}, {"a\\x", 1, 1},       {"c:x", 1, 1},
                 {"a//b", 1, 1},    {"maps/.x", 2, 2}, {"dir.d/file", 2, 2}, {"a/b.tar.gz", 0, 2},
                 {".hidden", 0, 2}, {"mod/", 0, 2},    {"a/mod", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FS_CheckNastyPath(c.name), c.as_file) << c.name;
        EXPECT_EQ(FS_CheckNastyPath(c.name, true), c.as_gamedir) << c.name;
    }
}

TEST(SearchPath, PacksHoldTheDirectoriesAboveTheirEntriesInTheirOwnLetterCase)
{
    test::game_dir_t game;
    game.write_bytes("a.pk3", tools::WritePk3({{"Maps/Deep/x.bsp", {}}, {"maps/y.bsp", {}}, {"/lead", {}}}));
    game.write_bytes("b.pak", tools::WritePak({{"PROGS/Inner/z.dat", {}}}));
    FS_Rescan();

    using enum fs_filetype_t;
    const struct {
        const char* name;
        fs_filetype_t type;
    } cases[] = {
        {"Maps", directory},  {"maps", directory},        {"MAPS/deep", directory}, {"Maps/Deep/x.bsp", file},
        {"Maps/De", none},    {"Maps/Deep/x", none},      {"Maps/Deep/", none},     {"", none},
        {"PROGS", directory}, {"PROGS/Inner", directory}, {"progs", none},          {"PROGS/inner", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FS_FileType(c.name), c.type) << c.name;

    // A pack mounted later is asked afresh.
    game.write_bytes("c.pk3", tools::WritePk3({{"later/w.txt", {}}}));
    FS_Rescan();
    EXPECT_EQ(FS_FileType("later"), directory);
}

// Each entry lies under as many directories as its name has slashes, and entries that take turns between two deep
// folders share none with the one before. Were the directories above every entry gathered, these 4,096 would stand
// for a quarter of a million, and 65,535 of them for 67 MB and seconds of sorting; the entries are enough.
TEST(SearchPath, AskingForAPacksDirectoriesTakesNoMoreThanItsEntries)
{
    test::game_dir_t game;
    std::string left, right;
    for (int depth = 0; depth < 60; depth++)
        left += "a/", right += "b/";
    std::vector<tools::archive_entry_t> entries;
    for (int i = 0; i < 4096; i++)
        entries.push_back({(i % 2 ? left : right) + std::to_string(i), {}, false});
    game.write_bytes("deep.pk3", tools::WritePk3(entries));
    FS_Rescan();

    const size_t largest = test::LargestAllocation([&] {
        EXPECT_EQ(FS_FileType("nothing"), fs_filetype_t::none);
        EXPECT_EQ(FS_FileType("A/a/A"), fs_filetype_t::directory);
        EXPECT_EQ(FS_FileType(right + "0"), fs_filetype_t::file);
    });
    EXPECT_LT(largest, size_t(1) << 20);
}

TEST(SearchPath, SearchMergesEveryRootAndOffersDirectories)
{
    test::game_dir_t game;
    game.write_bytes("a.pk3", tools::WritePk3({{"maps/b.bsp", {}}, {"maps/x/y.bsp", {}}, {"maps/C.BSP", {}}}));
    game.write("maps/b.bsp", "");
    game.write("maps/a.txt", "");
    game.write("v.pk3dir/maps/z/sub/d.bsp", "");
    FS_Rescan();

    EXPECT_THAT(FS_Search("maps/*.bsp"), ElementsAre("maps/b.bsp", "maps/C.BSP"));
    EXPECT_THAT(FS_Search("m?ps/*"), ElementsAre("maps/a.txt", "maps/b.bsp", "maps/C.BSP", "maps/x", "maps/z"));
    EXPECT_THAT(FS_Search("maps/*/sub/*"), ElementsAre("maps/z/sub/d.bsp"));
    EXPECT_THAT(FS_Search("maps/a.txt"), ElementsAre("maps/a.txt"));
    EXPECT_EQ(FS_FileType("maps/z"), fs_filetype_t::directory);

    const scoped_value_t width(con_linewidth, 35);
    EXPECT_EQ(test::Console("ls maps/*"), "maps/a.txt maps/b.bsp maps/C.BSP\nmaps/x     maps/z\n");
    EXPECT_THAT(test::Console("dir .*"), HasSubstr("pattern!\nNo files found.\n"));
    EXPECT_THAT(test::Console("which maps/z/sub/d.bsp"), HasSubstr("is in virtual package v.pk3dir\n"));
    EXPECT_THAT(test::Console("path"), HasSubstr("v.pk3dir (virtual pack)\n" + game / "a.pk3 (3 files)\n"));
}

// Which stored file a name reads is known without reading it: any spelling that a pack answers to, or a link, is its
// entry; a loose file is the one the disk holds, which a name of other letters finds only on a disk that ignores case
// (a hard link stands in for one here), and a file of the same size and time under another name is not it.
TEST(SearchPath, StoredFilesAreKnownWithoutReadingThem)
{
    test::game_dir_t game;
    const auto link = [](const char* name, const char* text) {
        return tools::archive_entry_t{name, ToBytes(text), false, true};
    };
    game.write_bytes("a.pk3", tools::WritePk3({{"maps/Box.bsp", ToBytes("box")}, link("maps/alias", "BOX.bsp")}));
    game.write_bytes("b.pak", tools::WritePak({{"Pak", ToBytes("1")}, {"pak", ToBytes("2")}}));
    game.write("maps/loose.dat", "same");
    game.write("maps/LOOSE.DAT", "size");
    ASSERT_TRUE(Shell(game / "maps", "touch -d '2020-01-01 00:00:00' loose.dat LOOSE.DAT && ln loose.dat Hard.dat"));
    game.write("maps/sub/x", "");
    FS_Rescan();

    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"maps/Box.bsp", "MAPS/box.BSP", true},    {"maps/alias", "maps/box.bsp", true},        {"Pak", "pak", false},
        {"maps/loose.dat", "maps/Hard.dat", true}, {"maps/loose.dat", "maps/LOOSE.DAT", false},
    };
    for (const auto& c : cases) {
        const std::optional<fs_stored_file_t> a = FS_StoredFile(c.a), b = FS_StoredFile(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->is_same_file(*b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(b->is_same_file(*a), c.same) << c.a << " " << c.b;
    }
    const std::optional<fs_stored_file_t> box = FS_StoredFile("MAPS/BOX.BSP"), loose = FS_StoredFile("maps/loose.dat");
    ASSERT_TRUE(box && loose);
    EXPECT_EQ(box->path, game / "a.pk3");
    EXPECT_EQ(box->size, 3u);
    EXPECT_EQ(loose->path, game / "maps/loose.dat");
    EXPECT_EQ(loose->size, 4u);
    for (const char* nothing : {"maps/none", "maps/sub", "maps/../maps/Box.bsp", "maps\\loose.dat"})
        EXPECT_FALSE(FS_StoredFile(nothing)) << nothing;

    // A loose file written again is another file.
    game.write("maps/loose.dat", "other");
    const std::optional<fs_stored_file_t> written = FS_StoredFile("maps/loose.dat");
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->is_same_file(*loose));
}

} // namespace

// Script programs and the console hand in patterns of any length. Against a pack of 30,000 names these take a moment
// only when a pattern costs its length once, not again at every name.
TEST(SearchPath, PatternsOfWildLengthFindWhatTheirShortFormsFind)
{
    test::game_dir_t game;
    std::vector<tools::archive_entry_t> entries;
    for (int i = 0; i < 30000; i++)
        entries.push_back({COM_Format("dir%d/sub%d/file%05d.txt", i % 50, i % 7, i), {}, false});
    game.write_bytes("big.pk3", tools::WritePk3(entries));
    game.write("dir1/sub1/file00040.cfg", "");
    FS_Rescan();

    const std::string stars(1 << 20, '*');
    std::string alternating;
    for (int i = 0; i < 1 << 19; i++)
        alternating += "*a";
    // Ten names of the pack and the loose file; the pack's names of dir1 with a sub*1 and the loose file.
    const struct {
        std::string pattern;
        const char* short_form;
        size_t count;
    } cases[] = {
        {stars + "/" + stars + "/file0004" + stars, "*/*/file0004*", 11},
        {"dir1/" + stars + "1/" + stars + ".?" + stars, "dir1/*1/*.?*", 87},
        {std::string(1 << 20, '?'), "", 0},
        {alternating, "", 0},
        {stars + "/" + alternating, "", 0},
    };
    for (const auto& c : cases) {
        const fs_search_t found = FS_Search(c.pattern);
        EXPECT_EQ(found.size(), c.count) << c.short_form;
        EXPECT_EQ(found, FS_Search(c.short_form)) << c.short_form;
    }
}
