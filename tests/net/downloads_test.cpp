#include "fixture.h"

#include "core/cmd.h"
#include "core/error.h"
#include "core/system.h"
#include "core/thread.h"
#include "fs/gamedir.h"
#include "fs/hooks.h"
#include "fs/search.h"
#include "net/hooks.h"
#include "net/http/downloads.h"
#include "net/protocol/limits.h"
#include "support/downloads.h"
#include "support/full_disk.h"
#include "support/game_dir.h"
#include "support/http_server.h"
#include "writers/archives.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using test::Console;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

class Downloads : public test::net_test_t {
protected:
    test::game_dir_t game;
    test::http_server_t http;

    void SetUp() override
    {
        net_test_t::SetUp();
        test::StartDownloadsOverLoopback();
        http.body = AsText(tools::WritePk3({{"maps/far.bsp", {1, 2, 3}}}));
    }

    void TearDown() override
    {
        Curl_Shutdown();
        Curl_ClearForThisMap();
        fs_hooks.checked_before_running = fs_hooks_t{}.checked_before_running;
        net_test_t::TearDown();
    }

    template <typename... Others>
    void Finish(Others&... others)
    {
        test::FinishDownloads(http, others...);
        ASSERT_FALSE(Curl_AnyDownloads());
    }

    // What runs afterwards.
    std::string FetchPackForMap()
    {
        Console("curl --clear_autodownload");
        Console("curl --pak --forthismap --as far.pk3 --for maps/far.bsp \"" + http.url("x") + '"');
        Curl_SetDoneCommand("echo done");
        Curl_SetErrorCommand("echo error");
        Finish();
        Curl_Run();
        return Console("");
    }
};

TEST_F(Downloads, APackIsFetchedOnceAndMounted)
{
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_EQ(FS_WhichPack("maps/far.bsp"), "dlcache/far.pk3");

    http.last_request.clear();
    EXPECT_EQ(FetchPackForMap(), "");
    game.restart();
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_TRUE(FS_FileExists("maps/far.bsp"));
    EXPECT_EQ(http.last_request, "");
}

// The server's line for a pack that the player is fetching already, by hand and not as a pack: the one download
// serves both, and the level gets its pack.
TEST_F(Downloads, APackThatIsBeingFetchedAlreadyIsMountedForTheLevel)
{
    Console("curl --as far.pk3 \"" + http.url("x") + '"');
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_EQ(FS_WhichPack("maps/far.bsp"), "dlcache/far.pk3");
    EXPECT_EQ(http.connections, 1);
}

TEST_F(Downloads, ACutTransferIsResumedAndNeverTakenForWhole)
{
    http.cut_after = 40;
    EXPECT_EQ(FetchPackForMap(), "error \n");
    EXPECT_FALSE(game.exists("dlcache/far.pk3"));

    http.cut_after = SIZE_MAX;
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_THAT(http.last_request, HasSubstr("Range: bytes=40-"));
    EXPECT_EQ(game.read("dlcache/far.pk3"), http.body);
}

TEST_F(Downloads, AFullDiskIsReportedAndWhatFitIsResumedLater)
{
    tools::bytes_t padding(20000);
    for (size_t i = 0; i < padding.size(); i++)
        padding[i] = uint8_t(i * 7);
    http.body = AsText(tools::WritePk3({{"maps/far.bsp", {1, 2, 3}}, {"padding", padding, false}}));
    std::string printed;
    {
        const test::full_disk_t disk(5000);
        printed = test::Printed([&] { EXPECT_EQ(FetchPackForMap(), "error \n"); });
    }
    EXPECT_THAT(printed, HasSubstr("FAILED: Could not write output file dlcache/far.pk3\n"));
    EXPECT_FALSE(game.exists("dlcache/far.pk3"));

    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_THAT(http.last_request, HasSubstr("Range: bytes=5000-"));
    EXPECT_EQ(game.read("dlcache/far.pk3"), http.body);
}

// However large a file the server announces, or however long it sends one without a length, no more of it is kept
// than a download may be. What came of it is no beginning to resume.
TEST_F(Downloads, NoFileGrowsBeyondTheLargestDownload)
{
    const std::string refusal = "FAILED: dlcache/far.pk3 would be larger than 1073741824 bytes\n";
    http.content_length = MAX_DOWNLOAD_SIZE + 1;
    EXPECT_THAT(test::Printed([&] { EXPECT_EQ(FetchPackForMap(), "error \n"); }), HasSubstr(refusal));
    EXPECT_FALSE(game.exists("dlcache/far.pk3.part"));

    // A file that has nearly all that a download may hold, resumed, takes only the few bytes that are left.
    http.content_length = -1;
    http.endless = true;
    const int64_t nearly_full = MAX_DOWNLOAD_SIZE - 10;
    game.write("dlcache/far.pk3.part", "PK\x03\x04");
    std::filesystem::resize_file(game / "dlcache/far.pk3.part", nearly_full); // sparse: it takes no room
    EXPECT_THAT(test::Printed([&] { EXPECT_EQ(FetchPackForMap(), "error \n"); }), HasSubstr(refusal));
    EXPECT_THAT(http.last_request, HasSubstr(COM_Format("Range: bytes=%lld-", static_cast<long long>(nearly_full))));
    EXPECT_FALSE(game.exists("dlcache/far.pk3.part"));
}

// A server that ignores the range asked for answers with the whole file: it takes the place of the beginning that was
// here, in the same attempt. A beginning that is no pack is not even asked to be resumed.
TEST_F(Downloads, BeginningsThatCannotBeResumedAreReplacedAtOnce)
{
    game.write("dlcache/far.pk3", http.body.substr(0, 40));
    http.honour_ranges = false;
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_EQ(game.read("dlcache/far.pk3"), http.body);
    EXPECT_THAT(http.last_request, Not(HasSubstr("Range:")));
    EXPECT_EQ(http.connections, 2) << "asked for a range once, then for the whole";

    game.restart();
    game.write("dlcache/far.pk3", "<html>");
    EXPECT_EQ(FetchPackForMap(), "done \n");
    EXPECT_EQ(game.read("dlcache/far.pk3"), http.body);
    EXPECT_EQ(http.connections, 3);
}

TEST_F(Downloads, ErrorPagesAndBrokenPacksLeaveNothing)
{
    http.body = "PK\x03\x04 but no more";
    for (const int status : {404, 200}) {
        http.status = status;
        EXPECT_EQ(FetchPackForMap(), "error \n");
        EXPECT_FALSE(game.exists("dlcache/far.pk3") || game.exists("dlcache/far.pk3.part"));
    }
}

TEST_F(Downloads, AServersPackBringsNoScriptOrProgramThatWouldRunAsThePlayers)
{
    // The client program is checked against the server's checksum before it runs.
    const std::vector<std::pair<std::string, bool>> names = {
        {"maps/far.bsp", true},       {"gfx/conback.lmp", true}, {"autoexec.cfg", false}, {"CONFIG.CFG", false},
        {"default.cfg", false},       {"zorva.rc", false},       {"menu.dat", false},     {"progs.dat", false},
        {"glsl/default.glsl", false}, {"curl_urls.txt", false},  {"csprogs.dat", true},
    };
    std::vector<tools::archive_entry_t> entries;
    for (const auto& [name, seen] : names)
        entries.push_back({name, {'e', 'c', 'h', 'o', ' ', 'x', '\n'}});
    http.body = AsText(tools::WritePk3(entries));
    // As when the server names a script or its shader text as its client program, too: nothing checks those.
    fs_hooks.checked_before_running = [](std::string_view name) {
        return name == "csprogs.dat" || name == "glsl/default.glsl" || name == "autoexec.cfg";
    };
    EXPECT_EQ(FetchPackForMap(), "done \n");

    for (const auto& [name, seen] : names)
        EXPECT_EQ(FS_FileExists(name), seen) << name;
    EXPECT_THAT(FS_Search("*"), Not(Contains("autoexec.cfg")));
    EXPECT_THAT(Console("exec autoexec.cfg"), HasSubstr("couldn't exec autoexec.cfg"));

    // The game's own packs are not the server's.
    game.write_bytes("pak0.pk3", tools::WritePk3(entries));
    FS_Rescan();
    EXPECT_TRUE(FS_FileExists("autoexec.cfg"));
    EXPECT_TRUE(FS_FileExists("glsl/default.glsl"));
}

// The pause that keeps downloads to a speed is theirs: once they are gone, it must not hold up others.
TEST_F(Downloads, NoPauseOutlastsTheDownloadsThatCausedIt)
{
    http.cut_after = 10;
    http.stall_after_cut = true;
    Console("curl --maxspeed=0.000000001 --as slow.txt \"" + http.url("x") + '"');
    for (int frame = 0; frame < 200 && Curl_GetDownloadInfo().downloads.at(0).progress == 0; frame++) {
        host_realtime++;
        Curl_Run();
        http.serve();
        Sys_Sleep(500);
    }
    ASSERT_GT(Curl_GetDownloadInfo().downloads.at(0).progress, 0);
    Console("curl --cancel");
    http.cut_after = SIZE_MAX;
    http.stall_after_cut = false;
    EXPECT_EQ(FetchPackForMap(), "done \n");
}

// A limit far below a byte a second, as a server may send for its packs, slows its own download to the slowest that a
// transfer is kept at, and holds up no other download meanwhile.
TEST_F(Downloads, ALimitOfAFractionOfAByteASecondHoldsNoOtherDownloadUp)
{
    http.cut_after = 10;
    http.stall_after_cut = true;
    test::http_server_t other;
    other.body = "whole";
    Console("cl_curl_maxdownloads 2");
    Console("curl --maxspeed=0.000000001 --as slow.txt \"" + http.url("x") + '"');
    const auto run_until = [&](auto done) {
        for (int frame = 0; frame < 200 && !done(); frame++) {
            host_realtime++;
            Curl_Run();
            http.serve();
            other.serve();
            Sys_Sleep(500);
        }
    };
    run_until([] { return Curl_GetDownloadInfo().downloads.at(0).progress > 0; });
    ASSERT_GT(Curl_GetDownloadInfo().downloads.at(0).progress, 0);

    Console("curl --as other.txt \"" + other.url("y") + '"');
    run_until([&] { return game.exists("dlcache/other.txt"); });
    EXPECT_EQ(game.read("dlcache/other.txt"), "whole");
    Console("curl --cancel; cl_curl_maxdownloads 1");
}

// A player who leaves a server for another must not wait for the packs of the first: they end, kept to be resumed, as
// the player's own downloads go on. A client that leaves only to come back with its packs keeps them.
TEST_F(Downloads, TheServersDownloadsEndWhenTheClientLeavesIt)
{
    http.cut_after = 10;
    http.stall_after_cut = true;
    test::http_server_t mine;
    mine.body = "mine";
    Console("cl_curl_maxdownloads 2");
    Cbuf_AddServerText("curl --pak --forthismap --as slow.pk3 --for maps/slow.bsp \"" + http.url("x") + "\"\n");
    Cbuf_Execute();
    Console("curl --as mine.txt \"" + mine.url("y") + '"');
    const auto slow_progress = [] {
        for (const curl_download_info_t& download : Curl_GetDownloadInfo().downloads) {
            if (download.filename == "dlcache/slow.pk3")
                return download.progress;
        }
        return 0.0;
    };
    for (int frame = 0; frame < 200 && slow_progress() == 0; frame++) {
        host_realtime++;
        Curl_Run();
        http.serve();
        Sys_Sleep(500);
    }
    ASSERT_GT(slow_progress(), 0);
    net_hooks.server_address = [] { return VQNET_StringToAddress("1.2.3.4", 5); };
    net_hooks.level_load_begun = [] { return true; };
    net_hooks.disconnect = Curl_LeaveServer;
    Console("curl --finish_autodownload");
    EXPECT_EQ(Curl_GetDownloadInfo().downloads.size(), 2u);

    Curl_LeaveServer();
    const curl_summary_t left = Curl_GetDownloadInfo();
    ASSERT_EQ(left.downloads.size(), 1u);
    EXPECT_EQ(left.downloads[0].filename, "dlcache/mine.txt");
    EXPECT_EQ(left.when_done, "");
    test::FinishDownloads(mine);
    EXPECT_EQ(game.read("dlcache/mine.txt"), "mine");
    EXPECT_EQ(game.read("dlcache/slow.pk3.part"), http.body.substr(0, 10));

    // The next server's pack, and a file that the player asked for as the server did too.
    http.cut_after = SIZE_MAX;
    http.stall_after_cut = false;
    EXPECT_EQ(FetchPackForMap(), "done \n");
    Cbuf_AddServerText("curl --as again.txt \"" + mine.url("z") + "\"\n");
    Cbuf_Execute();
    Console("curl --as again.txt \"" + mine.url("z") + '"');
    Curl_LeaveServer();
    EXPECT_TRUE(Curl_AnyDownloads());
    test::FinishDownloads(mine);
    EXPECT_EQ(game.read("dlcache/again.txt"), "mine");
    Console("cl_curl_maxdownloads 1");
}

TEST_F(Downloads, CommandQueuesListsAndCancels)
{
    EXPECT_THAT(Console("curl \"file:///etc/passwd\""), HasSubstr("nasty URL scheme rejected"));
    net_hooks.server_ip = [] { return std::string("127.0.0.1:26000"); };
    Console("curl \"http://:81/dir/a.txt?v=1\"");
    EXPECT_THAT(Console("curl \"http://other/A.txt\""), HasSubstr("already getting it"));
    EXPECT_THAT(Console("curl --info"), HasSubstr("  http://127.0.0.1:81/dir/a.txt?v=1 -> dlcache/a.txt (queued)\n"));
    EXPECT_THAT(Console("curl --cancel b"), HasSubstr("download not found"));
    Console("curl --cancel");
    EXPECT_FALSE(Curl_AnyDownloads());

    Console("curl --as ../escape.cfg \"" + http.url("x") + '"');
    Finish();
    EXPECT_FALSE(game.exists("escape.cfg"));
}

TEST_F(Downloads, AClientThatIsAlreadyLoadingLeavesAndComesBack)
{
    net_hooks.server_address = [] { return VQNET_StringToAddress("1.2.3.4", 5); };
    net_hooks.level_load_begun = [] { return true; };
    net_hooks.disconnect = Curl_ClearForThisMap;
    Console("curl --pak --forthismap \"" + http.url("far.pk3") + "\"; curl --finish_autodownload");
    EXPECT_EQ(Curl_GetDownloadInfo().when_done, "(will join 1.2.3.4:5 when done)");
}

TEST_F(Downloads, MemoryDownloadsReportOnceEvenIfTheCallbackAbandonsTheFrame)
{
    http.body = "12345";
    std::string reports;
    const curl_callback_t report = [](int status, bytes_t received, void* data) {
        *static_cast<std::string*>(data) += std::to_string(status).append(":").append(AsText(received)) + " ";
        if (status == CURLCBSTATUS_FAILED)
            Host_Error("script error");
    };
    uint8_t buffer[5];
    Curl_Begin_ToMemory(http.url(""), std::span(buffer).first(4), report, &reports);
    EXPECT_THAT(test::HostErrorOf([&] { Finish(); }), HasSubstr("script error"));
    Curl_Begin_ToMemory(http.url(""), buffer, report, &reports);
    Finish();
    Curl_Begin_ToMemory(http.url(""), buffer, report, &reports);
    Curl_CancelByCallback(report, &reports);
    Curl_Begin_ToMemory(http.url(""), buffer, report, &reports);
    Curl_CancelAll();
    EXPECT_EQ(reports, "-1: 0:12345 -2: ");
}

// Appends "status:text " to the string.
void NoteOutcome(int status, bytes_t received, void* notes)
{
    *static_cast<std::string*>(notes) += std::to_string(status).append(":").append(AsText(received)) + " ";
}

// What a remote server's program asks for: nothing from this machine or its local network, whether named by address,
// by host name or by a redirection, except from the game server's own address.
TEST_F(Downloads, RestrictedMemoryDownloadsReachNoLocalHostButTheGameServer)
{
    http.body = "page";
    test::http_server_t other("127.0.0.2");
    other.body = "secret";
    std::string reports;
    uint8_t buffer[16];
    const auto begin = [&](const std::string& url) {
        return Curl_Begin_ToMemory(url, buffer, NoteOutcome, &reports, curl_reach_t::public_hosts);
    };

    const std::string by_address = http.url("a");
    EXPECT_EQ(test::Printed([&] { EXPECT_FALSE(begin(by_address)); }),
              "Refused to download " + by_address +
                  " from 127.0.0.1: the address is of this machine or of its local network\n");
    const std::string by_name = COM_Format("http://localhost:%d/b", http.port);
    const std::string printed = test::Printed([&] {
        EXPECT_TRUE(begin(by_name));
        Finish(other);
    });
    EXPECT_THAT(printed, HasSubstr("Refused to download " + by_name + " from "));
    http.serve(); // takes a connection that came after the last look
    EXPECT_EQ(http.connections, 0) << "no connection is even made";
    EXPECT_EQ(reports, "-1: ");

    net_hooks.server_address = [] { return VQNET_StringToAddress("127.0.0.1", 26000); };
    EXPECT_TRUE(begin(http.url("c")));
    Finish(other);
    EXPECT_THAT(http.last_request, HasSubstr("GET /c "));
    http.status = 302;
    http.location = other.url("d");
    const std::string redirected = test::Printed([&] {
        EXPECT_TRUE(begin(http.url("e")));
        Finish(other);
    });
    EXPECT_THAT(redirected, HasSubstr("Refused to download " + other.url("d") + " from 127.0.0.2"));
    other.serve();
    EXPECT_EQ(other.connections, 0);
    EXPECT_EQ(reports, "-1: 0:page -1: ");
}

// The server's own thread asks for pages for its program while the client's frame may drop or make its connection:
// what the client holds is not read there.
TEST_F(Downloads, APageForTheServerThreadReadsNothingOfTheClient)
{
    static std::atomic<bool> read_elsewhere;
    read_elsewhere = false;
    net_hooks.server_address = [] {
        if (!Thread_IsMain())
            read_elsewhere = true;
        return VQNET_StringToAddress("1.2.3.4", 5);
    };
    net_hooks.server_ip = [] {
        if (!Thread_IsMain())
            read_elsewhere = true;
        return std::string("1.2.3.4:5");
    };
    http.body = "page";
    std::string reports;
    uint8_t buffer[16];
    std::thread([&] { EXPECT_TRUE(Curl_Begin_ToMemory(http.url("p"), buffer, NoteOutcome, &reports)); }).join();
    Finish();
    EXPECT_FALSE(read_elsewhere);
    EXPECT_EQ(reports, "0:page ");
    EXPECT_THAT(http.last_request, HasSubstr("Referer: kv://offline.invalid/"));
}

// A redirection may lead to a host to which another download has kept a connection open.
TEST_F(Downloads, RestrictedMemoryDownloadsTakeOverNoConnectionToALocalHost)
{
    test::http_server_t other("127.0.0.2");
    other.body = "secret";
    other.keep_alive = true;
    std::string reports;
    uint8_t buffer[16];
    EXPECT_TRUE(Curl_Begin_ToMemory(other.url("kept"), buffer, NoteOutcome, &reports));
    Finish(other);

    net_hooks.server_address = [] { return VQNET_StringToAddress("127.0.0.1", 26000); };
    http.status = 302;
    http.location = other.url("taken");
    EXPECT_TRUE(Curl_Begin_ToMemory(http.url("e"), buffer, NoteOutcome, &reports, curl_reach_t::public_hosts));
    Finish(other);
    EXPECT_THAT(other.last_request, Not(HasSubstr("GET /taken ")));
    EXPECT_EQ(reports, "0:secret -1: ");
}

} // namespace
