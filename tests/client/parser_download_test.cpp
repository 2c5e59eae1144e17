// Files that come over the game connection: their checks, and where they may be written.
#include "client/connection.h"
#include "client/cvars.h"
#include "client/join/loading.h"
#include "client/parse/download.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "parser_fixture.h"
#include "presentation/screen/loading.h"
#include "server/cvars.h"
#include "support/allocations.h"
#include "support/console.h"
#include "support/full_disk.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

namespace {

using namespace test;
using testing::HasSubstr;
using testing::Not;

class Download : public client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        enter_level(8);
    }

    static std::string Block(int start, std::string_view data)
    {
        return Byte(svc_downloaddata) + Long(start) + Short(static_cast<int>(data.size())) + std::string(data);
    }

    // Connected to a server whose level names a map and a sound that the game lacks, with downloads on.
    void EnterALevelThatLacksItsMapAndASound()
    {
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        enter_level(8, 1);
        EXPECT_EQ(parse(Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") +
                        String("maps/lack.bsp") + String("") + String("lack.wav") + String("")),
                  "");
        Cvar_SetValueQuick(cl_serverextension_download, 1);
    }
};

// The CRC of the nine digits, by the published check value of CRC-16/CCITT-FALSE.
constexpr int DIGITS_CRC = 10673;

// Each block lands where it belongs, whatever came before it; the file is as long as the furthest block reaches, since
// a server that went back after a loss sends again blocks that came already.
TEST_F(Download, AFileIsKeptOnlyWhenItsSizeAndCRCAgree)
{
    ASSERT_EQ(CRC_Block(AsBytes("123456789")), DIGITS_CRC);
    using blocks_t = std::vector<std::pair<int, const char*>>;
    const blocks_t in_order = {{0, "1234"}, {4, "56789"}};
    const struct {
        blocks_t blocks;
        const char* finish;
        bool kept;
    } cases[] = {
        {in_order, "cl_downloadfinished 9 10674", false},
        {in_order, "cl_downloadfinished 8 10673", false},
        {in_order, "cl_downloadfinished 9 10673", true},
        {{{4, "5678"}, {0, "1234"}, {8, "9"}}, "cl_downloadfinished 9 10673", true},
        {{{0, "12"}, {5, "6"}, {2, "345"}, {6, "789"}}, "cl_downloadfinished 9 10673", true},
        {{{6, "789"}, {0, "123456"}}, "cl_downloadfinished 9 10673", true},
        {{{0, "1234"}, {4, "56789"}, {0, "1234"}}, "cl_downloadfinished 9 10673", true},
        {{{6, "789"}}, "cl_downloadfinished 9 10673", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = COM_Format("digits%i.txt", index++);
        Console("cl_downloadbegin 9 " + name);
        std::string message;
        for (const auto& [start, data] : c.blocks)
            message += Block(start, data);
        EXPECT_EQ(parse(message), "");
        Console(c.finish);
        EXPECT_EQ(game->exists(name), c.kept) << name << ": " << c.finish;
        if (c.kept) {
            EXPECT_EQ(game->read(name), "123456789") << name;
        }
        EXPECT_TRUE(cl_static.transfer_name.empty());
    }
    cl_static.download_acks = {};
    Console("cl_downloadbegin 9 digits.txt");
    EXPECT_EQ(parse(Block(0, "1234") + Block(4, "56789")), "");
    EXPECT_EQ(cl_static.transfer_percent, 100);
    EXPECT_THAT(Console("cl_downloadfinished 9 10674"),
                HasSubstr("(9 bytes, 10673 CRC, should be 9 bytes, 10674 CRC)"));
    EXPECT_EQ(cl_static.download_acks[0].size, 4);
    EXPECT_EQ(cl_static.download_acks[1].start, 4);
}

// The announced size is the server's word: the buffer grows as the blocks come, as far as they reach.
TEST_F(Download, AnAnnouncementReservesOnlyWhatItsBlocksFill)
{
    constexpr size_t small = 1 << 20;
    EXPECT_LT(LargestAllocation([] { Console("cl_downloadbegin 1073741824 big.dat"); }), small);
    for (int start = 0; start < 4 * 65535; start += 65535)
        EXPECT_LT(LargestAllocation([&] { EXPECT_EQ(parse(Block(start, std::string(65535, 'b'))), ""); }), small);
    EXPECT_EQ(cl_static.transfer_length, 4 * 65535);
    Console("stopdownload");
}

// A block may lead the bytes that came by what a loss leaves on the way, no further: one at the far end of a gigabyte
// would have the buffer grow to all of it, and the check at the end go over all of it. It is still acknowledged, so
// that the server goes back to what it should send.
TEST_F(Download, ABlockFarBeyondWhatCameIsPassedOver)
{
    constexpr size_t small = 1 << 20;
    Console("cl_downloadbegin 1073741824 big.dat");
    const int far = 1073741824 - 1400;
    EXPECT_LT(LargestAllocation([&] { EXPECT_EQ(parse(Block(far, std::string(1400, 'z'))), ""); }), small);
    EXPECT_EQ(cl_static.transfer_length, 0);
    EXPECT_EQ(cl_static.download_acks[0].start, far);

    EXPECT_EQ(parse(Block(0, std::string(1400, 'a')) + Block(3 << 20, std::string(1400, 'c'))), "");
    EXPECT_EQ(cl_static.transfer_length, (3 << 20) + 1400);
    EXPECT_EQ(cl_static.transfer_buffer[3 << 20], 'c');
    Console("stopdownload");
}

// An empty file has the CRC of no bytes, which an abort never gives.
TEST_F(Download, AnEmptyFileIsKept)
{
    Console("cl_downloadbegin 0 empty.txt");
    EXPECT_THAT(Console("cl_downloadfinished 0 65535"), HasSubstr("Downloaded \"empty.txt\" (0 bytes, 65535 CRC)"));
    EXPECT_TRUE(game->exists("empty.txt"));
}

TEST_F(Download, BlocksOutsideTheFileAreRefused)
{
    const struct {
        int size, start, length;
        bool accepted;
    } cases[] = {{150, 100, 50, true}, {149, 100, 50, false}, {150, -1, 50, false}, {150, 0x7FFFFFF0, 50, false}};
    for (const auto& c : cases) {
        enter_level(8);
        Console(COM_Format("cl_downloadbegin %i block.dat", c.size));
        const std::string error = parse(Block(c.start, std::string(c.length, 'x')));
        EXPECT_EQ(error.empty(), c.accepted) << c.size << " " << c.start;
        if (c.accepted)
            EXPECT_EQ(cl_static.transfer_percent, 100);
        else
            EXPECT_THAT(error, HasSubstr("corrupt download message"));
        Console("stopdownload");
    }
}

TEST_F(Download, BogusAnnouncementsAreRefused)
{
    for (const char* line :
         {"cl_downloadbegin 1073741825 big.dat", "cl_downloadbegin -1 small.dat", "cl_downloadbegin 10 ../outside.txt",
          "cl_downloadbegin 10 /etc/passwd", "cl_downloadbegin 1e30 huge.dat", "cl_downloadbegin -1e30 negative.dat"}) {
        EXPECT_THAT(Console(line), HasSubstr("received bogus information")) << line;
        EXPECT_TRUE(cl_static.transfer_name.empty()) << line;
    }
    EXPECT_THAT(Console("cl_downloadbegin 1073741824 big.dat"), Not(HasSubstr("bogus")));
    EXPECT_EQ(cl_static.transfer_name, "big.dat");
    Console("stopdownload");
    EXPECT_THAT(Console("cl_downloadfinished 1"), HasSubstr("Malformed cl_downloadfinished command"));
}

TEST_F(Download, WhatMustNotReplaceOrBecomeAGameFileGoesToTheCache)
{
    game->write("present.txt", "other contents");
    game->write("same.txt", "123456789");
    game->write("empty.txt", "");
    game->write("empty.cfg", "");
    game->write("cached.txt", "other contents");
    game->write("dlcache/cached.txt.9.10673", "123456789");
    game->write("damaged.txt", "other contents");
    game->write("dlcache/damaged.txt.9.10673", "12345678X");
    const struct {
        const char* name;
        bool demo;
        std::string destination;
    } cases[] = {
        {"maps/new.bsp", false, "maps/new.bsp"},
        {"present.txt", false, "dlcache/present.txt.9.10673"},
        {"cached.txt", false, ""},
        {"damaged.txt", false, "dlcache/damaged.txt.9.10673"}, // damaged on disk, written over
        {"same.txt", false, ""},
        {"empty.txt", false, "empty.txt"},
        {"empty.cfg", false, "dlcache/empty.cfg.9.10673"},
        {"autoexec.cfg", false, "dlcache/autoexec.cfg.9.10673"},
        {"zorva.rc", false, "dlcache/zorva.rc.9.10673"},
        {"menu.dat", false, "dlcache/menu.dat.9.10673"},
        {"csprogs.dat", false, "dlcache/csprogs.dat.9.10673"},
        {"s0.sav", false, "dlcache/s0.sav.9.10673"},
        {"crash-server.dmp", false, "dlcache/crash-server.dmp.9.10673"},
        {"glsl/default.glsl", false, "dlcache/glsl/default.glsl.9.10673"},
        {"GLSL/Default.GLSL", false, "dlcache/GLSL/Default.GLSL.9.10673"},
        {"glsl/other.glsl", false, "glsl/other.glsl"},
        {"curl_urls.txt", false, "dlcache/curl_urls.txt.9.10673"},
        {"demo1.dem", false, "dlcache/demo1.dem.9.10673"},
        {"demos/Intro.DEM", false, "dlcache/demos/Intro.DEM.9.10673"},
        {"maps/start.ent", false, "dlcache/maps/start.ent.9.10673"},
        {"maps/new.bsp", true, "dlcache/maps/new.bsp.9.10673"},
        {"extra.pk3", false, "dlcache/extra.pk3"},
        {"../escape.txt", false, ""},
    };
    for (const auto& c : cases) {
        cl_static.demo_playing = c.demo;
        EXPECT_EQ(CL_DownloadDestination(c.name, 9, DIGITS_CRC), c.destination) << c.name;
    }
    cl_static.demo_playing = false;
}

// Mounted among the game's own packs, it would be mounted at every start, and its scripts run as the player's. Even
// this run, `load` would find its saved games under the names of the player's empty slots, the renderer would
// compile its shader text, and the demo loop would play its demos.
TEST_F(Download, APackServesThisRunFromTheCache)
{
    const std::string script = "bind w quit\n";
    const tools::bytes_t pack = tools::WritePk3({{"autoexec.cfg", {script.begin(), script.end()}},
                                                 {"s0.sav", {'5', '\n'}},
                                                 {"demo1.dem", {'-', '1', '\n'}},
                                                 {"glsl/default.glsl", {'x', '\n'}},
                                                 {"maps/extra.bsp", {1, 2, 3}}});
    const auto finish = COM_Format("cl_downloadfinished %zu %i", pack.size(), CRC_Block(pack));
    for (int time = 0; time < 2; time++) {
        Console(COM_Format("cl_downloadbegin %zu extra.pk3", pack.size()));
        EXPECT_EQ(parse(Block(0, AsText(pack))), "");
        Console(finish);
        EXPECT_TRUE(FS_FileExists("maps/extra.bsp")) << time;
        // Even this run, a server's pack brings no script, shader text or saved game of the player's.
        EXPECT_FALSE(FS_FileExists("autoexec.cfg")) << time;
        EXPECT_FALSE(FS_FileExists("s0.sav")) << time;
        EXPECT_FALSE(FS_FileExists("demo1.dem")) << time;
        EXPECT_FALSE(FS_FileExists("glsl/default.glsl")) << time;
        FS_Rescan();
    }
    EXPECT_EQ(game->read("dlcache/extra.pk3"), AsText(pack));
    EXPECT_FALSE(game->exists("extra.pk3"));
    EXPECT_FALSE(FS_FileExists("maps/extra.bsp"));
}

// A finish that no transfer began ends none, and loads and fetches nothing: neither before the server has asked for the
// level's files, nor with no level at all.
TEST_F(Download, AFinishWithoutADownloadGoesOnWithNoLoading)
{
    EnterALevelThatLacksItsMapAndASound();
    const std::string in_level = Console("cl_downloadfinished -1 -1");
    EXPECT_THAT(in_level, Not(HasSubstr("Map maps/lack.bsp not found")));
    EXPECT_THAT(in_level, Not(HasSubstr("checking model")));
    EXPECT_THAT(std::string(AsText(cl_static.server_connection->message.bytes())), Not(HasSubstr("download")));
    EXPECT_THAT(Console("cl_begindownloads"), HasSubstr("Map maps/lack.bsp not found"))
        << "the loading begins at its turn";
    Console("stopdownload");
    Cvar_SetValueQuick(cl_serverextension_download, 0);
    CL_Disconnect();
    EXPECT_THAT(Console("cl_downloadfinished -1 -1"), Not(HasSubstr("checking model"))) << "with no level";
}

// The acknowledgements of blocks that came just before the game ended are that server's: the next one, which may be
// of a protocol without them, is never sent them.
TEST_F(Download, BlocksOfAGameThatEndedAreNotAcknowledgedToTheNext)
{
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    Console("cl_downloadbegin 9 digits.txt");
    EXPECT_EQ(parse(Block(0, "1234")), "");
    ASSERT_EQ(cl_static.download_acks[0].size, 4);
    CL_Disconnect();
    for (const download_ack_t& ack : cl_static.download_acks)
        EXPECT_TRUE(ack.start == 0 && ack.size == 0);
}

// A file that never came is passed over; the loader then fetches the next one it lacks, of either list.
TEST_F(Download, AStoppedDownloadPassesOverOnlyItsOwnFile)
{
    EnterALevelThatLacksItsMapAndASound();
    EXPECT_THAT(Console("cl_begindownloads"), HasSubstr("Map maps/lack.bsp not found"));
    const std::string after_stop = Console("stopdownload");
    Cvar_SetValueQuick(cl_serverextension_download, 0);
    EXPECT_THAT(after_stop, HasSubstr("Sound sound/lack.wav not found"));
    EXPECT_THAT(std::string(AsText(cl_static.server_connection->message.bytes())),
                HasSubstr("download sound/lack.wav"));
}

// A stop passes over a model or sound only when the loader asked for it: not after the client-side program, nor after
// a transfer that was running when the loading began.
TEST_F(Download, AStopWhileTheLoaderAskedForNoModelOrSoundPassesOverNone)
{
    const struct {
        const char* what;
        const char* progcrc;
        const char* before;
    } cases[] = {
        {"the program's", "1234", ""},
        {"another's", "-1", "cl_downloadbegin 9 asked.txt"},
    };
    for (const auto& c : cases) {
        EnterALevelThatLacksItsMapAndASound();
        Cvar_SetQuick(cszc_progname, "csprogs.dat");
        Cvar_SetQuick(cszc_progcrc, c.progcrc);
        Console(c.before);
        EXPECT_THAT(Console("cl_begindownloads"), Not(HasSubstr("Map maps/lack.bsp not found"))) << c.what;
        const std::string after_stop = Console("stopdownload");
        Cvar_SetValueQuick(cszc_progcrc, -1);
        Cvar_SetValueQuick(cl_serverextension_download, 0);
        EXPECT_THAT(after_stop, HasSubstr("Map maps/lack.bsp not found")) << c.what;
        const netconn_t* connection = cl_static.server_connection;
        EXPECT_TRUE(connection && Contains(AsText(connection->message.bytes()), "download maps/lack.bsp")) << c.what;
        CL_Disconnect();
    }
}

// The level starts again after the loading asked for its map, and the loading of the new one asks again before the
// first request is answered: the server starts the first file, gives it up for the second request with a stop, and
// starts it again. That stop is no refusal of the new level's map, which is waited for still.
TEST_F(Download, TheStopOfAFileAskedForInTheLastLevelPassesOverNothingOfTheNext)
{
    EnterALevelThatLacksItsMapAndASound();
    EXPECT_THAT(Console("cl_begindownloads"), HasSubstr("Map maps/lack.bsp not found"));
    EXPECT_EQ(parse(Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") +
                    String("maps/lack.bsp") + String("") + String("lack.wav") + String("")),
              "");
    Cvar_SetValueQuick(cl_serverextension_download, 1);
    EXPECT_THAT(Console("cl_begindownloads"), HasSubstr("Map maps/lack.bsp not found"));

    Console("cl_downloadbegin 9 maps/lack.bsp");
    const std::string given_up = Console("stopdownload");
    EXPECT_THAT(given_up, HasSubstr("Download of maps/lack.bsp aborted"));
    EXPECT_THAT(given_up, Not(HasSubstr("Sound sound/lack.wav not found")));
    EXPECT_EQ(cl.model_download_next, 1);

    // The answer to the new level's request: a refusal this time, which passes over the map.
    Console("cl_downloadbegin 9 maps/lack.bsp");
    const std::string refused = Console("stopdownload");
    Cvar_SetValueQuick(cl_serverextension_download, 0);
    EXPECT_THAT(refused, HasSubstr("Sound sound/lack.wav not found"));
    CL_Disconnect();
}

// A server that gives no size for its client-side program asks for the checksum alone. The copy fetched for it is kept
// under its size, and is found there: at the next connect it is not fetched again.
TEST_F(Download, AClientProgramFetchedWithoutAnAnnouncedSizeIsFoundAgain)
{
    for (int connect = 0; connect < 2; connect++) {
        EnterALevelThatLacksItsMapAndASound();
        Cvar_SetQuick(cszc_progname, "csprogs.dat");
        Cvar_SetValueQuick(cszc_progcrc, DIGITS_CRC);
        const std::string begun = Console("cl_begindownloads");
        if (connect == 0) {
            EXPECT_THAT(begun, HasSubstr("Downloading new CSZC code"));
            Console("cl_downloadbegin 9 csprogs.dat");
            EXPECT_EQ(parse(Block(0, "123456789")), "");
            Console(COM_Format("cl_downloadfinished 9 %i", DIGITS_CRC));
            EXPECT_EQ(game->read("dlcache/csprogs.dat.9.10673"), "123456789");
        } else {
            EXPECT_THAT(begun, Not(HasSubstr("Downloading new CSZC code")));
            EXPECT_THAT(begun, HasSubstr("Map maps/lack.bsp not found"));
        }
        Cvar_SetValueQuick(cl_serverextension_download, 0);
        CL_Disconnect();
    }
}

// On a full disk the map that came is missing still; asked for again, it would come again and again.
TEST_F(Download, AFileThatCannotBeWrittenIsPassedOver)
{
    EnterALevelThatLacksItsMapAndASound();
    Console("cl_begindownloads");
    Console("cl_downloadbegin 9 maps/lack.bsp");
    EXPECT_EQ(parse(Block(0, "123456789")), "");
    std::string finished;
    {
        const full_disk_t full(0);
        finished = Console(COM_Format("cl_downloadfinished 9 %i", DIGITS_CRC));
    }
    Cvar_SetValueQuick(cl_serverextension_download, 0);
    EXPECT_THAT(finished, HasSubstr("FS_WriteFile: failed on maps/lack.bsp"));
    EXPECT_FALSE(game->exists("maps/lack.bsp"));
    const std::string sent(AsText(cl_static.server_connection->message.bytes()));
    EXPECT_EQ(sent.find("download maps/lack.bsp"), sent.rfind("download maps/lack.bsp")) << "asked for once";
    EXPECT_THAT(sent, HasSubstr("download sound/lack.wav"));
}

// The level's step on the loading screen is pushed once and taken off once: by the end of the loading, or by leaving
// in the middle of it. A transfer that ends after the loading (one the player asked for) has no step to take off.
TEST_F(Download, TheLevelsLoadingStepIsTakenOffOnce)
{
    CL_AbandonLoading();
    SCR_ClearLoadingScreen(false);
    Cvar_SetValueQuick(developer, 1);
    const std::string empty_stack = "Popping a loading screen item from an empty stack!";
    const auto join = [&](const char* map) {
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        enter_level(8, 1);
        EXPECT_EQ(parse(Byte(svc_serverinfo) + Long(3504) + Byte(8) + Byte(0) + String("The Keep") + String(map) +
                        String("") + String("")),
                  "");
        Cvar_SetValueQuick(cl_serverextension_download, 1);
        return Console("cl_begindownloads");
    };

    game->write("maps/here.bsp", "not a map");
    EXPECT_THAT(join("maps/here.bsp"), Not(HasSubstr(empty_stack)));
    EXPECT_THAT(Console("stopdownload"), Not(HasSubstr(empty_stack))) << "refused after the loading";
    Console("cl_downloadbegin 0 asked.txt");
    EXPECT_THAT(Console("cl_downloadfinished 0 65535"), Not(HasSubstr(empty_stack))) << "finished after the loading";
    EXPECT_THAT(Printed([] { SCR_PopLoadingScreen(false); }), HasSubstr(empty_stack)) << "the loading took it off";
    CL_Disconnect();

    EXPECT_THAT(join("maps/lack.bsp"), HasSubstr("Map maps/lack.bsp not found"));
    CL_Disconnect();
    EXPECT_THAT(Printed([] { SCR_PopLoadingScreen(false); }), HasSubstr(empty_stack)) << "leaving took it off";
    EXPECT_THAT(Console("stopdownload"), Not(HasSubstr(empty_stack)));

    Cvar_SetValueQuick(cl_serverextension_download, 0);
    Cvar_SetValueQuick(developer, 0);
}

TEST_F(Download, ZWChunksWithoutATransferArePassedOver)
{
    protocol = PROTOCOL_ZW;
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(50) + "abcd"), "");
    EXPECT_EQ(cl_static.transfer_capacity, 0);
    EXPECT_EQ(cl_static.transfer_buffer, nullptr);

    // A size with its top bit set is as long as that taken unsigned, as it is in a transfer; only -1 carries nothing.
    // Its bytes are the file's, and are never read as the server's opcodes.
    const std::string stat_update = Byte(zw_svc_updatestat) + Byte(STAT_SECRETS) + Byte(9);
    std::string chunk;
    while (chunk.size() + stat_update.size() <= 0x8000)
        chunk += stat_update;
    chunk.resize(0x8000, static_cast<char>(zw_svc_nop));
    cl.stats[STAT_SECRETS] = 0;
    const std::string after = Byte(zw_svc_updatestat) + Byte(STAT_MONSTERS) + Byte(4);
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(-0x8000) + Byte(50) + chunk + after), "");
    EXPECT_EQ(cl.stats[STAT_SECRETS], 0);
    EXPECT_EQ(cl.stats[STAT_MONSTERS], 4);
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(-1) + Byte(0) + after), "");
    EXPECT_EQ(cl_static.transfer_buffer, nullptr);
}

// A ZW server may also stuff the engine's announcement; its chunks then grow the announced buffer, even an empty one.
TEST_F(Download, ZWChunksGrowAnAnnouncedBuffer)
{
    protocol = PROTOCOL_ZW;
    for (const int announced : {0, 3}) {
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        Console(COM_Format("cl_downloadbegin %i grown%i.txt", announced, announced));
        const std::string printed = test::Printed([&] {
            EXPECT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(50) + "abcd" + Byte(zw_svc_download) + Short(5) +
                            Byte(100) + "efghi"),
                      "")
                << announced;
        });
        EXPECT_EQ(game->read(COM_Format("grown%i.txt", announced)), "abcdefghi");
        EXPECT_THAT(printed, HasSubstr(COM_Format("Downloaded \"grown%i.txt\"\n", announced)));
        EXPECT_THAT(printed, Not(HasSubstr("CRC"))) << "a ZW file is told of once, without the engine's check";
        CL_Parse_AbortTransfers();
        NetConn_Close(cl_static.server_connection);
    }
}

// A finished ZW file leaves its buffer for the next one; an engine announcement that comes instead takes it over.
TEST_F(Download, AnAnnouncementAfterAZWFileLeavesNoBufferBehind)
{
    protocol = PROTOCOL_ZW;
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    const size_t before = Mem_PoolSize(cl_static.longterm_pool);
    Console("cl_downloadbegin 0 zw.txt");
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(100) + "abcd"), "");
    ASSERT_EQ(game->read("zw.txt"), "abcd");
    ASSERT_NE(cl_static.transfer_buffer, nullptr);
    Console("cl_downloadbegin 9 engine.txt");
    Console("stopdownload");
    EXPECT_EQ(Mem_PoolSize(cl_static.longterm_pool), before);
}

// A ZW sign-on names the file it asks for before any of it has come. Should the server then turn to the engine's
// protocol, an engine block for that transfer has no buffer to go into.
TEST_F(Download, AnEngineBlockForAZWTransferIsRefused)
{
    protocol = PROTOCOL_ZW;
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    EXPECT_EQ(parse(Byte(zw_svc_soundlist) + Byte(0) + String("lack.wav") + String("") + Byte(0)), "");
    ASSERT_EQ(cl_static.transfer_name, "sound/lack.wav");
    EXPECT_EQ(
        parse(Byte(zw_svc_serverdata) + Long(3504) + Byte(8) + Byte(0) + String("Elsewhere") + String("") + String("")),
        "");
    protocol = PROTOCOL_KV7;
    EXPECT_THAT(parse(Block(0, "RIFF")), HasSubstr("corrupt download message"));
}

// A ZW chunk longer than the message that carries it ends the connection: the file would hold bytes that never came.
TEST_F(Download, AZWChunkLongerThanItsMessageIsRefused)
{
    protocol = PROTOCOL_ZW;
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    Console("cl_downloadbegin 0 cut.txt");
    ASSERT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(50) + "abcd"), "");
    EXPECT_THAT(parse(Byte(zw_svc_download) + Short(10) + Byte(100) + "efgh"), HasSubstr("corrupt download message"));
    EXPECT_FALSE(game->exists("cut.txt"));
}

TEST_F(Download, UploadsGoOutInFragments)
{
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    CL_StartUpload(AsBytes(std::string(2000, 'u')));
    for (int i = 0; i < 2; i++)
        Console("nextul");
    // A packet carries the reliable message whole: a fragment that would take it past one waits for the next.
    std::string sent_text;
    for (sz_buffer_t& message = cl_static.server_connection->message; !message.empty(); CL_SendWaitingCommands()) {
        EXPECT_LE(message.cursize, NetConn_ZWMessageCapacity(*cl_static.server_connection));
        sent_text += AsText(message.bytes());
        SZ_Clear(message);
    }
    msg_reader_t sent = MSG_BeginReading(AsBytes(sent_text));
    for (const auto& [length, percent] : {std::pair{768, 38}, {768, 76}, {464, 100}}) {
        EXPECT_EQ(MSG_ReadByte(sent), 7);
        EXPECT_EQ(MSG_ReadShort(sent), length);
        EXPECT_EQ(MSG_ReadByte(sent), percent);
        MSG_ReadBytes(sent, length);
    }
    EXPECT_TRUE(sent.at_end() && !sent.badread);
    EXPECT_EQ(cl_static.upload_data, nullptr);
}

} // namespace
