#include "core/text/string.h"
#include "fs/compress.h"
#include "fs/gamedir.h"
#include "fs/packs/pack.h"
#include "fs/search.h"
#include "fs_test.h"
#include "support/allocations.h"

#include <set>
#include <thread>

namespace {

std::string Mount(const test::game_dir_t& game, const char* name, const tools::bytes_t& pack)
{
    game.write_bytes(name, pack);
    return test::Printed(FS_Rescan);
}

tools::bytes_t Patched(tools::bytes_t bytes, size_t offset, uint32_t value)
{
    COM_PutLittleLong(&bytes[offset], value);
    return bytes;
}

TEST(Pack, Pk3NamesIgnoreCaseAndPakNamesDoNot)
{
    test::game_dir_t game;
    Mount(game, "a.pak", tools::WritePak({{"Pak", ToBytes("1")}, {"pak", ToBytes("2")}}));
    Mount(game, "a.pk3", tools::WritePk3({{"maps/", {}}, {"Maps/Zip", ToBytes("3")}}, std::string(65535, 'c')));
    EXPECT_EQ(Loaded("Pak") + Loaded("pak") + Loaded("PAK") + Loaded("mAPS/zIP") + Loaded("maps/"), "12<none>3<none>");
}

TEST(Pack, DamagedArchivesAreNamedAndSkipped)
{
    test::game_dir_t game;
    const tools::bytes_t pak = tools::WritePak({{"x", ToBytes("x")}});
    const tools::bytes_t pk3 = tools::WritePk3({{"x", ToBytes("x")}});
    const size_t end = pk3.size() - 22;
    const struct {
        const char* name;
        tools::bytes_t content;
        const char* message;
    } cases[] = {
        {"a.pak", ToBytes("PACK"), "is not a packfile"},
        {"a.pak", Patched(pak, 8, 65), "has an invalid directory size"},
        {"a.pak", Patched(pak, 8, 65537 * 64), "has 65537 files"},
        {"a.pak", Patched(pak, 4, -1), "is an incomplete PAK"},
        {"a.pk3", Noise(5000), "is not a PK3 file"},
        {"a.pk3", Patched(pk3, end + 4, 1), "is a multi-volume ZIP archive"},
        {"a.pk3", Patched(pk3, end + 8, 0x20002), "is not a valid PK3 file"},
        {"a.pk3", Patched(pk3, end + 12, -1), "is not a valid PK3 file"},
        {"a.pk3", tools::WritePk3({{std::string(160, 'n'), {}}}), "is not a valid PK3 file"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(Mount(game, c.name, c.content), AllOf(HasSubstr(c.message), HasSubstr("unable to load pak")));
        EXPECT_FALSE(FS_FileExists("x"));
        FS_RemoveRealFile(c.name);
    }
}

// What a mod may ship at the edges of the formats: packs with nothing in them, a pak of as many entries as it may hold,
// names as long as a pk3's table keeps, a zip directory that counts fewer entries than it holds, and names given twice,
// of which the later is found.
TEST(Pack, ArchivesAtTheEdgesOfTheirFormatsLoad)
{
    test::game_dir_t game;
    std::vector<tools::archive_entry_t> full;
    for (int i = 0; i < 65536; i++)
        full.push_back({COM_Format("full/%d", i), ToBytes(std::to_string(i))});
    const std::string kept(127, 'k'), cut(159, 'c');
    tools::bytes_t counted = tools::WritePk3({{"one", ToBytes("1")}, {"two", ToBytes("2")}}, "a comment");
    COM_PutLittleShort(&counted[counted.size() - 22 - 9 + 10], 1); // entries in all
    game.write_bytes("empty.pak", tools::WritePak({}));
    game.write_bytes("empty.pk3", tools::WritePk3({}));
    game.write_bytes("full.pak", tools::WritePak(full));
    game.write_bytes("names.pk3", tools::WritePk3({{kept, ToBytes("kept")}, {cut, ToBytes("cut")}}));
    game.write_bytes("counted.pk3", counted);
    // A pak's name of 56 characters fills its field, with no terminator.
    game.write_bytes("twice.pak", tools::WritePak({{"pak", ToBytes("first")},
                                                   {"pak", ToBytes("second")},
                                                   {std::string(56, 'p'), ToBytes("filled")}}));
    game.write_bytes("twice.pk3", tools::WritePk3({{"zip", ToBytes("first")}, {"ZIP", ToBytes("second"), false}}));
    const std::string printed = test::Printed(FS_Rescan);
    EXPECT_THAT(printed, HasSubstr("twice.pak contains the file pak several times\n"));
    EXPECT_THAT(printed, HasSubstr("twice.pk3 contains the file ZIP several times\n"));

    const std::string path = test::Console("path");
    for (const char* mounted : {"empty.pak (0 files)", "empty.pk3 (0 files)", "full.pak (65536 files)",
                                "names.pk3 (2 files)", "counted.pk3 (1 files)", "twice.pak (3 files)"})
        EXPECT_THAT(path, HasSubstr(mounted));
    EXPECT_EQ(Loaded("full/0") + Loaded("full/65535"), "065535");
    EXPECT_EQ(Loaded(kept) + Loaded(cut.substr(0, 127)) + Loaded(cut.substr(0, 128)), "keptcut<none>");
    EXPECT_EQ(Loaded("one") + Loaded("two"), "1<none>");
    EXPECT_EQ(Loaded("pak") + Loaded("zip") + Loaded(std::string(56, 'p')), "secondsecondfilled");
}

// A header of a few bytes that claims a directory of megabytes, or more entries than its directory holds, is refused
// before anything of that size is allocated.
TEST(Pack, ATinyArchiveThatClaimsAHugeDirectoryIsRefusedBeforeItIsAllocated)
{
    test::game_dir_t game;
    tools::bytes_t pak = ToBytes("PACK");
    pak.resize(12);
    COM_PutLittleLong(&pak[4], 12);
    COM_PutLittleLong(&pak[8], 65536 * 64);
    tools::bytes_t pk3 = ToBytes("PK\5\6");
    pk3.resize(22);
    COM_PutLittleShort(&pk3[8], 65535);  // entries on this disk
    COM_PutLittleShort(&pk3[10], 65535); // in all, with a directory of no bytes
    const struct {
        const char* name;
        tools::bytes_t content;
        pack_ptr_t (*open)(const std::string&);
        const char* message;
    } cases[] = {
        {"a.pak", pak, FS_OpenPAK, "is an incomplete PAK"},
        {"a.pk3", pk3, FS_OpenPK3, "is not a valid PK3 file"},
    };
    for (const auto& c : cases) {
        game.write_bytes(c.name, c.content);
        std::string printed;
        const size_t largest = test::LargestAllocation(
            [&] { printed = test::Printed([&] { EXPECT_FALSE(c.open(game / c.name)) << c.name; }); });
        EXPECT_THAT(printed, HasSubstr(c.message));
        EXPECT_LT(largest, size_t(2) << 20) << c.name; // the directory claimed would take 4 MB, the table 3 MB
    }
}

// Names that differ only in the bit that also tells capitals from small letters, in characters that are no letters:
// a pack of a server may hold 65,535 of them. Were they all looked up in one run of the names' table, mounting the
// pack and every lookup in it would take a time that grows with the square of its entries: for these, more than a
// minute.
TEST(Pack, NamesThatDifferOnlyWhereCaseWouldAreFoundQuickly)
{
    test::game_dir_t game;
    const auto names = [](char zero, char one) {
        std::vector<tools::archive_entry_t> entries;
        for (int i = 0; i < 65535; i++) {
            std::string name(16, zero);
            for (int bit = 0; bit < 16; bit++)
                name[bit] = i >> bit & 1 ? one : zero;
            entries.push_back({name, {}, false});
        }
        return entries;
    };
    const auto pak = names('@', '`'), pk3 = names('[', '{');
    game.write_bytes("a.pak", tools::WritePak(pak));
    game.write_bytes("a.pk3", tools::WritePk3(pk3));
    FS_Rescan();
    for (const auto* entries : {&pak, &pk3}) {
        const size_t found = std::count_if(entries->begin(), entries->end(), [](const tools::archive_entry_t& entry) {
            return FS_FileExists(entry.name);
        });
        EXPECT_EQ(found, entries->size()) << entries->front().name;
    }
}

// The same names by their slots: apart from letters in a pack that ignores their case, names that differ share a slot
// only by chance, so that no run of the table holds more than a few.
TEST(Pack, NamesThatThePackTellsApartHaveTheirOwnSlots)
{
    const auto distinct_slots = [](char zero, char one, letter_case_t letter_case) {
        std::set<uint32_t> slots;
        for (int i = 0; i < 4096; i++) {
            std::string name(12, zero);
            for (int bit = 0; bit < 12; bit++)
                name[bit] = i >> bit & 1 ? one : zero;
            slots.insert(FS_PackNameHash(name, letter_case));
        }
        return slots.size();
    };
    EXPECT_GT(distinct_slots('@', '`', letter_case_t::exact), 4000u);
    EXPECT_GT(distinct_slots('[', '{', letter_case_t::ignore), 4000u);
    EXPECT_GT(distinct_slots('a', 'A', letter_case_t::exact), 4000u);
    EXPECT_EQ(distinct_slots('a', 'A', letter_case_t::ignore), 1u);
}

TEST(Pack, Pk3EntriesThatAreSkippedAreNotRead)
{
    test::game_dir_t game;
    const tools::bytes_t pk3 = tools::WritePk3({{"x", ToBytes("x")}, {"last", {}}});
    const size_t last = AsText(pk3).rfind("PK\1\2");
    // The last entry's name claims more than is left of the directory.
    const auto overrun = [&](uint8_t flags, uint8_t attributes) {
        tools::bytes_t bytes = pk3;
        COM_PutLittleShort(&bytes[last + 28], 200);
        bytes[last + 8] = flags;
        bytes[last + 38] = attributes;
        return bytes;
    };
    const struct {
        tools::bytes_t content;
        bool loads;
    } cases[] = {
        {overrun(0, 0x10), true}, // a directory
        {overrun(0, 0x08), true}, // a volume label
        {overrun(0x01, 0), true}, // encrypted
        {overrun(0x20, 0), true}, // patched
        {overrun(0, 0), false},
    };
    for (const auto& c : cases) {
        Mount(game, "a.pk3", c.content);
        EXPECT_EQ(FS_FileExists("x"), c.loads) << int(c.content[last + 8]) << " " << int(c.content[last + 38]);
    }
}

TEST(Pack, DamagedEntryFailsAlone)
{
    test::game_dir_t game;
    const tools::bytes_t pk3 = tools::WritePk3({{"bad", Noise(9000)}, {"good", ToBytes("good")}});
    const size_t central = AsText(pk3).find("PK\1\2");
    // No deflate stream inflates to more than 1032 times its size, so a claim of more is refused before any is read.
    const uint32_t most_inflated = COM_GetLittleLong(&pk3[central + 20]) * 1032;
    const std::pair<tools::bytes_t, const char*> cases[] = {
        {Patched(pk3, 0, 0), "Can't retrieve file bad"},
        {Patched(pk3, central + 24, most_inflated + 1), "Can't retrieve file bad"},
        {Patched(pk3, central + 24, most_inflated), "unexpected end of file"},
        {Patched(pk3, central + 20, 1 << 30), "Can't retrieve file bad"},
        {Patched(pk3, central + 24, -1), "Can't retrieve file bad"},
        {Patched(pk3, central + 20, 100), "unexpected end of file"},
        {Patched(pk3, central + 24, 9001), "unexpected end of file"},
        {Patched(pk3, 33, -1), "Can't inflate file"},
    };
    for (const auto& [content, message] : cases) {
        Mount(game, "a.pk3", content);
        EXPECT_THAT(test::Printed([] { EXPECT_FALSE(FS_LoadFile("bad")); }), HasSubstr(message));
        EXPECT_EQ(Loaded("good"), "good");
    }

    // A seek through a deflated entry fails where the data gives out, and the file stays usable.
    Mount(game, "a.pk3", cases[5].first);
    fs_file_t bad = FS_OpenVirtualFile("bad");
    ASSERT_TRUE(bad);
    test::Printed([&] { EXPECT_FALSE(FS_Seek(bad, 8000)); });
    ASSERT_TRUE(FS_Seek(bad, 10));
    uint8_t bytes[4];
    ASSERT_EQ(FS_Read(bad, bytes), 4u);
    EXPECT_THAT(bytes, testing::ElementsAreArray(Noise(9000).data() + 10, 4));
}

TEST(Pack, LinksAreFollowedAndEmptyFilesMayDelete)
{
    test::game_dir_t game;
    const auto link = [](const char* name, const char* text) {
        return tools::archive_entry_t{name, ToBytes(text), false, true};
    };
    Mount(game, "a.pak", tools::WritePak({{"sounds/x", ToBytes("sound")}, {"gone", ToBytes("old")}}));
    Mount(game, "b.pk3",
          tools::WritePk3({link("maps/up", "../sounds/x"),
                           link("maps/beside", "up"),
                           link("loop", "loop"),
                           link("a/b/high", "../../../sounds/x"),
                           {"gone", {}}}));
    EXPECT_EQ(Loaded("maps/up") + Loaded("maps/beside") + Loaded("a/b/high"), "soundsoundsound");
    EXPECT_THAT(test::Printed([] { Loaded("loop"); }), HasSubstr("too many levels"));

    test::Console("fs_empty_files_in_pack_mark_deletions 1");
    EXPECT_EQ(Loaded("gone"), "<none>");
    test::Console("fs_empty_files_in_pack_mark_deletions 0");
    EXPECT_EQ(Loaded("gone"), "");
}

// A link's target is looked up in the whole search path, the player's own directory too.
TEST(Pack, LinksInAServersPackStopShortOfThePlayersFiles)
{
    test::game_dir_t game;
    game.write("autoexec.cfg", "rcon_password secret");
    game.write("s0.sav", "saved");
    game.write("notes.txt", "notes");
    // What a server had fetched from the player's local network.
    game.write("dlcache/page", "router secret");
    game.write("DLCache/Other", "router secret");
    const auto link = [](const char* name, const char* text) {
        return tools::archive_entry_t{name, ToBytes(text), false, true};
    };
    const std::vector<tools::archive_entry_t> links = {
        link("data/script", "../autoexec.cfg"), link("data/save", "../s0.sav"), link("data/notes", "../notes.txt"),
        link("data/page", "../dlcache/page"), link("data/other", "../DLCache/Other")};
    Mount(game, "own.pk3",
          tools::WritePk3({link("own/script", "../autoexec.cfg"), link("own/page", "../dlcache/page")}));
    game.write_bytes("dlcache/server.pk3", tools::WritePk3(links));
    ASSERT_EQ(FS_AddDownloadedPack("dlcache/server.pk3"), fs_addpack_t::added);

    std::string loaded;
    EXPECT_THAT(test::Printed([&] { loaded = Loaded("data/script") + Loaded("data/save") + Loaded("data/notes"); }),
                HasSubstr("symlink: data/script -> autoexec.cfg: a server's pack may not lead to the player's files"));
    EXPECT_EQ(loaded, "<none><none>notes");
    EXPECT_THAT(test::Printed([&] { loaded = Loaded("data/page") + Loaded("data/other"); }),
                HasSubstr("symlink: data/page -> dlcache/page: a server's pack may not lead to the player's files"));
    EXPECT_EQ(loaded, "<none><none>");
    EXPECT_EQ(Loaded("own/script") + Loaded("own/page"), "rcon_password secretrouter secret");
}

TEST(Pack, ThreadsReadOneArchiveWhileItIsRemounted)
{
    test::game_dir_t game;
    const tools::bytes_t content = Noise(100000);
    Mount(game, "a.pk3", tools::WritePk3({{"stored", content, false}, {"deflated", content}}));
    const auto read_often = [&](const char* name) {
        for (int i = 0; i < 100; i++)
            ASSERT_TRUE(Loaded(name) == AsText(content));
    };
    std::thread first(read_often, "stored"), second(read_often, "deflated");
    for (int i = 0; i < 100; i++)
        FS_Rescan();
    first.join();
    second.join();
}

TEST(Compress, RoundTripsAndRefusesWhatIsUselessCutOrTooLarge)
{
    test::StartCore();
    const tools::bytes_t content = Noise(70000);
    const fs_blob_t packed = FS_Deflate(content);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(FS_Inflate(packed.bytes(), tempmempool, content.size()).text() == AsText(content));

    EXPECT_FALSE(FS_Inflate(packed.bytes(), tempmempool, content.size() - 1));
    EXPECT_THAT(test::Printed([&] { EXPECT_FALSE(FS_Inflate(packed.bytes().first(500))); }), HasSubstr("buf error"));
    EXPECT_THAT(test::Printed([&] { EXPECT_FALSE(FS_Deflate(AsBytes("abc"))); }), HasSubstr("useless"));
}

} // namespace
