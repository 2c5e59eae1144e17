#include "client/demo.h"

#include "client/client.h"
#include "client/hooks.h"
#include "client/keys/keys.h"
#include "client/parse/parser.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "net/protocol/opcodes.h"
#include "net/rcon/authenticate.h"
#include "parser_fixture.h"
#include "support/console.h"
#include "support/full_disk.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

// A record as the file holds it: the length, three angles and the message, all little-endian.
std::string Record(const std::string& message, vec3_t angles = {}, uint32_t length_field = 0)
{
    std::string bytes(16, '\0');
    const uint32_t length = length_field ? length_field : static_cast<uint32_t>(message.size());
    COM_PutLittleLong(reinterpret_cast<uint8_t*>(bytes.data()), length);
    for (int i = 0; i < 3; i++)
        COM_PutLittleLong(reinterpret_cast<uint8_t*>(bytes.data()) + 4 + 4 * i, std::bit_cast<uint32_t>(angles[i]));
    return bytes + message;
}

const std::string disconnect_record = Record(std::string(1, char(svc_disconnect)));

class Demo : public testing::Test {
protected:
    Demo()
    {
        CL_Demo_Init();
        test::ClearClientStatic();
        cl = {};
    }
    ~Demo() override
    {
        if (cl_static.demo_recording)
            CL_Stop_f();
        CL_StopPlayback();
    }

    void Write(std::string_view message) { CL_WriteDemoMessage(AsBytes(message)); }

    test::game_dir_t game;
};

TEST_F(Demo, RecordingHoldsTheTrackLineTheMessagesAndTheClosingDisconnect)
{
    EXPECT_THAT(test::Printed([] { CL_StartRecording("one.dem", 5); }), HasSubstr("recording to one.dem."));
    cl.viewangles = {10, 20, 30};
    Write("ab");
    EXPECT_THAT(test::Printed(CL_Stop_f), HasSubstr("Completed demo"));
    EXPECT_EQ(game.read("one.dem"), "5\n" + Record("ab", {10, 20, 30}) + Record("\x02", {10, 20, 30}));

    cl.viewangles = {};
    CL_StartRecording("empty.dem");
    CL_Stop_f();
    EXPECT_EQ(game.read("empty.dem"), "-1\n" + disconnect_record) << "a 17-byte record after the line";
    EXPECT_THAT(test::Printed(CL_Stop_f), HasSubstr("Not recording a demo."));
}

// Writing on after a record that did not fit would leave a torn record in the middle, which hides all later ones.
TEST_F(Demo, RecordingStopsAtTheFirstWriteThatFailsAndSaysSo)
{
    const std::string kept = "-1\n" + Record("kept");
    const struct {
        const char* name;
        void (*failing)();
    } cases[] = {
        {"message.dem", [] { CL_WriteDemoMessage(AsBytes(std::string_view("more than fits"))); }},
        {"closing.dem", CL_Stop_f},
    };
    for (const auto& [name, failing] : cases) {
        SCOPED_TRACE(name);
        CL_StartRecording(name);
        Write("kept");
        {
            const test::full_disk_t disk(kept.size() + 5);
            const std::string printed = test::Printed(failing);
            EXPECT_THAT(printed, HasSubstr(std::string("ERROR: couldn't write ") + name));
            EXPECT_THAT(printed, Not(HasSubstr("Completed demo")));
            EXPECT_FALSE(cl_static.demo_recording);
        }
        Write("after");
        EXPECT_THAT(test::Printed(CL_Stop_f), HasSubstr("Not recording a demo."));
        EXPECT_EQ(game.read(name).size(), kept.size() + 5);
        EXPECT_TRUE(game.read(name).starts_with(kept));
    }

    const test::full_disk_t disk(0);
    EXPECT_THAT(test::Printed([] { CL_StartRecording("nothing.dem"); }), HasSubstr("couldn't write nothing.dem"));
    EXPECT_FALSE(cl_static.demo_recording);
}

TEST_F(Demo, PausedRecordingKeepsNothingAndClosesWithoutTheDisconnect)
{
    CL_StartRecording("paused.dem");
    cl_static.demo_paused = true;
    Write("lost");
    CL_Stop_f();
    EXPECT_EQ(game.read("paused.dem"), "-1\n");
}

TEST_F(Demo, PlaybackGivesBackEachMessageWithItsAngles)
{
    CL_StartRecording("walk.dem", 3);
    const std::vector<std::pair<vec3_t, std::string>> recorded = {
        {{0, 90, 0}, "first"}, {{-12.5f, 180.25f, 3}, std::string("\0\x01\xFF", 3)}, {{45, 359.5f, 0}, "last"}};
    for (const auto& [angles, message] : recorded) {
        cl.viewangles = angles;
        Write(message);
    }
    CL_Stop_f();

    ASSERT_TRUE(CL_BeginPlayback("walk.dem"));
    EXPECT_EQ(cl_static.demo_cd_track, 3);
    EXPECT_TRUE(cl_static.demo_playing);
    for (const auto& [angles, message] : recorded) {
        const auto record = CL_ReadDemoRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->viewangles, angles);
        EXPECT_EQ(AsText(record->message), message);
    }
    const auto last = CL_ReadDemoRecord();
    ASSERT_TRUE(last);
    EXPECT_EQ(AsText(last->message), "\x02");
    EXPECT_FALSE(CL_ReadDemoRecord());
}

TEST_F(Demo, CutAndSkippedRecordsEndPlaybackOrArePassed)
{
    // The length and the 28 bytes that it skips.
    const std::string skip_length = Record("", {}, 0x80000000u | 16).substr(0, 4);
    const std::string skip = skip_length + std::string(16 + 12, 'x');
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> messages;
        const char* message;
    } cases[] = {
        {"a skipped record", "1\n" + skip + Record("kept"), {"kept"}, "cut.dem ends early"},
        {"the end at a record", "1\n" + Record("a"), {"a"}, "cut.dem ends early"},
        {"a disconnect before the end", "1\n" + disconnect_record + Record("a"), {"\x02", "a"}, "cut.dem ends early"},
        {"only the line", "1\n", {}, "cut.dem ends early"},
        {"a line without its end", "7", {}, "cut.dem ends early"},
        {"a short length", "1\n" + Record("a") + "\x05\x00", {"a"}, "cut.dem is cut short"},
        {"short angles", "1\n" + Record("abc").substr(0, 10), {}, "cut.dem is cut short"},
        {"a short message", "1\n" + Record("abcdef").substr(0, 19), {}, "cut.dem is cut short"},
        {"a skip past the end", "1\n" + skip.substr(0, 20), {}, "cut.dem is cut short"},
    };
    for (const auto& c : cases) {
        game.write("cut.dem", c.file);
        ASSERT_TRUE(CL_BeginPlayback("cut.dem")) << c.what;
        std::vector<std::string> messages;
        const std::string printed = test::Printed([&] {
            while (const auto record = CL_ReadDemoRecord())
                messages.emplace_back(AsText(record->message));
        });
        EXPECT_EQ(messages, c.messages) << c.what;
        EXPECT_THAT(printed, HasSubstr(c.message)) << c.what;
        CL_StopPlayback();
    }
}

TEST_F(Demo, WholeDemoReadToItsEndSaysNothing)
{
    // In the demo loop the closing disconnect queues the next demo, and the playback reads on to the end of the file.
    game.write("whole.dem", "1\n" + Record("a") + disconnect_record);
    ASSERT_TRUE(CL_BeginPlayback("whole.dem"));
    const std::string printed = test::Printed([] {
        while (CL_ReadDemoRecord()) {
        }
    });
    EXPECT_THAT(printed, Not(HasSubstr("whole.dem")));
}

TEST_F(Demo, OversizedRecordIsAnError)
{
    game.write("huge.dem", "1\n" + Record("", {}, 70000));
    ASSERT_TRUE(CL_BeginPlayback("huge.dem"));
    EXPECT_EQ(test::HostErrorOf([] { CL_ReadDemoRecord(); }), "Demo message (70000) > net_message.maxsize (65536)");

    game.write("largest.dem", "1\n" + Record(std::string(65536, 'x')));
    ASSERT_TRUE(CL_BeginPlayback("largest.dem"));
    std::optional<demo_record_t> record;
    EXPECT_EQ(test::HostErrorOf([&] { record = CL_ReadDemoRecord(); }), "");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->message.size(), 65536u);
}

TEST_F(Demo, TrackLineOfTheFirstLine)
{
    const struct {
        const char* line;
        int track;
    } cases[] = {{"5\n", 5},          {"-1\n", -1},   {"12\n", 12},  {"1-2\n", -12},
                 {"4294967301\n", 5}, {"12\r\n", 12}, {"-1\r\n", -1}};
    for (const auto& c : cases) {
        game.write("track.dem", std::string(c.line) + disconnect_record);
        ASSERT_TRUE(CL_BeginPlayback("track.dem"));
        EXPECT_EQ(cl_static.demo_cd_track, c.track) << c.line;
        CL_StopPlayback();
    }
}

TEST_F(Demo, MissingDemoStopsTheLoop)
{
    cl_static.demo_list_next = 3;
    EXPECT_THAT(test::Printed([] { EXPECT_FALSE(CL_BeginPlayback("none.dem")); }), HasSubstr("ERROR: couldn't open."));
    EXPECT_EQ(cl_static.demo_list_next, -1);
    EXPECT_FALSE(cl_static.demo_playing);
}

TEST_F(Demo, PlayingADemoTakesTheMenuAwayUnlessTheLoopPlaysIt)
{
    game.write("menu.dem", "-1\n" + disconnect_record);
    const struct {
        int loop_next;
        keydest_t after;
    } cases[] = {{-1, key_game}, {0, key_game}, {2, key_menu}}; // off, idle, running
    for (const auto& c : cases) {
        key_dest = key_menu;
        cl_static.demo_list_next = c.loop_next;
        test::Console("playdemo menu");
        EXPECT_TRUE(cl_static.demo_playing) << c.loop_next;
        EXPECT_EQ(key_dest, c.after) << c.loop_next;
        CL_StopPlayback();
    }
    key_dest = key_game;
    cl_static.demo_list_next = -1;
}

TEST_F(Demo, NewRecordingFinishesTheOneRunning)
{
    CL_StartRecording("first.dem");
    Write("a");
    CL_StartRecording("second.dem");
    EXPECT_EQ(game.read("first.dem"), "-1\n" + Record("a") + disconnect_record);
    EXPECT_TRUE(cl_static.demo_recording);
    EXPECT_EQ(cl_static.demo_name.view(), "second.dem");
}

TEST_F(Demo, PlayingADemoFinishesTheRecordingArmedBeforeIt)
{
    game.write("other.dem", "-1\n" + disconnect_record);
    CL_StartRecording("armed.dem");
    Write("a");
    test::Console("playdemo other");
    EXPECT_TRUE(cl_static.demo_playing);
    EXPECT_FALSE(cl_static.demo_recording);
    EXPECT_EQ(game.read("armed.dem"), "-1\n" + Record("a") + disconnect_record);
}

TEST_F(Demo, RecordWithAMapForcesItsTrackAndLeavesOnlyAGameThatRuns)
{
    Cvar_SetQuick(*Cvar_FindVar("developer"), "1");
    const std::string printed = test::Console("record forced nomap 5");
    EXPECT_THAT(printed, HasSubstr("Forcing CD track to 5"));
    EXPECT_THAT(printed, Not(HasSubstr("CL_Disconnect"))) << "not connected, so nothing to leave";
    CL_Stop_f();
    EXPECT_EQ(game.read("forced.dem").substr(0, 2), "5\n");
    // A track beyond any int is the largest.
    EXPECT_THAT(test::Console("record forced nomap 99999999999"), HasSubstr("Forcing CD track to 2147483647"));
    CL_Stop_f();
    EXPECT_EQ(game.read("forced.dem").substr(0, 11), "2147483647\n");

    cl_static.state = ca_connected;
    EXPECT_THAT(test::Console("record left nomap"), HasSubstr("CL_Disconnect"));
    EXPECT_EQ(cl_static.state, ca_disconnected);
    Cvar_SetQuick(*Cvar_FindVar("developer"), "0");
}

TEST_F(Demo, RecordRefusesRelativeNames)
{
    EXPECT_THAT(test::Console("record ../outside"), HasSubstr("Relative pathnames are not allowed."));
    for (const char* line : {"record", "record a b c d"})
        EXPECT_THAT(test::Console(line), HasSubstr("record <demoname> [<map> [cd track]]")) << line;
    EXPECT_FALSE(cl_static.demo_recording);
}

TEST_F(Demo, SpliceWritesNewRecordsBeforeTheOldOnes)
{
    CL_StartRecording("splice.dem", 4);
    Write("old1");
    Write("old2");
    const fs_blob_t cut = CL_CutDemo();
    Write("new");
    CL_PasteDemo(cut);
    CL_Stop_f();
    EXPECT_EQ(game.read("splice.dem"), "4\n" + Record("new") + Record("old1") + Record("old2") + disconnect_record);

    // A name longer than the one the client keeps.
    const std::string long_name = std::string(200, 'n') + ".dem";
    CL_StartRecording(long_name);
    Write("old");
    const fs_blob_t long_cut = CL_CutDemo();
    Write("new");
    CL_PasteDemo(long_cut);
    CL_Stop_f();
    EXPECT_EQ(game.read(long_name), "-1\n" + Record("new") + Record("old") + disconnect_record);

    // New records that do not fit end the recording; nothing more is written, and the old ones stay in memory.
    CL_StartRecording("full.dem", 4);
    Write("old");
    const test::full_disk_t disk(20);
    const fs_blob_t held = CL_CutDemo();
    EXPECT_THAT(test::Printed([this] { Write("new"); }), HasSubstr("couldn't write full.dem"));
    CL_PasteDemo(held);
    EXPECT_FALSE(cl_static.demo_recording);
    EXPECT_EQ(held.text(), "4\n" + Record("old"));
}

TEST_F(Demo, NextDemoWrapsAroundTheList)
{
    cl_static.demo_list[0] = "intro";
    cl_static.demo_list[1] = "demo2";
    cl_static.demo_list_next = 2;
    CL_NextDemo();
    EXPECT_EQ(cl_static.demo_list_next, 1) << "played entry 0";
    Cbuf_InsertText("//"); // the queued playdemo becomes a comment, which later tests may run

    cl_static.demo_list = {};
    cl_static.demo_list_next = 0;
    EXPECT_THAT(test::Printed(CL_NextDemo), HasSubstr("No demos listed with startdemos"));
    EXPECT_EQ(cl_static.demo_list_next, -1);
}

// The names of the loop may come from a server's text, and a demo that ends starts the next as the player's own line:
// each name is one argument to playdemo, never more commands.
TEST_F(Demo, ALoopedDemoNameStaysOneName)
{
    cl_static.demo_list[0] = "x;playdemo y";
    cl_static.demo_list_next = 0;
    CL_NextDemo();
    const std::string printed = test::Printed(Cbuf_Execute);
    EXPECT_THAT(printed, HasSubstr("Playing demo x;playdemo y.dem.\n"));
    EXPECT_THAT(printed, Not(HasSubstr("Playing demo y.dem")));
}

// Stands in for the parser: each message is a line of text that moves the client on.
std::vector<std::string> parsed;
void ParseScript(msg_reader_t& in)
{
    const std::string line(AsText(in.rest()));
    parsed.push_back(line);
    if (line.starts_with("signon "))
        cl_static.signon = std::stoi(line.substr(7));
    else if (line.starts_with("time "))
        cl.mtime = {std::stod(line.substr(5)), cl.mtime[0]};
    else if (line.starts_with("pause ")) // the server's pause comes with the time of its frame
        cl.paused = true, cl.mtime = {std::stod(line.substr(6)), cl.mtime[0]};
    else if (line == "unpause")
        cl.paused = false;
    else if (line == "end")
        CL_StopPlayback();
    else if (line.starts_with("stuff ")) // as the server's text does
        Cbuf_AddText(line.substr(6) + "\n");
}

void RecordScript(const std::vector<std::string>& lines)
{
    CL_StartRecording("script.dem");
    for (const std::string& line : lines)
        CL_WriteDemoMessage(AsBytes(line));
    CL_Stop_f();
    cl_static.signon = 0;
    ASSERT_TRUE(CL_BeginPlayback("script.dem"));
}

size_t ReadAt(double time)
{
    cl.time = time;
    const size_t before = parsed.size();
    CL_ReadDemoMessages(ParseScript);
    return parsed.size() - before;
}

TEST_F(Demo, RecordsAreReadOnceTheClockHasPassedTheNewest)
{
    parsed.clear();
    RecordScript({"signon 1", "signon 4", "time 1", "time 2", "end"});
    EXPECT_EQ(ReadAt(0), 2u) << "all of the sign-on at once";
    EXPECT_EQ(ReadAt(0), 0u);
    EXPECT_EQ(ReadAt(0.5), 1u);
    EXPECT_EQ(ReadAt(1), 0u) << "not beyond the newest message";
    EXPECT_EQ(ReadAt(1.5), 1u);
    EXPECT_EQ(ReadAt(2.5), 1u);
    EXPECT_FALSE(cl_static.demo_playing);
}

// However a file is cut, playback hands the parser only the records that are whole, ends, and leaves the client
// free to play the next demo.
// What the server stuffs during the sign-on is run before the next record; each record's angles become the newest
// the client received, and the ones before them the previous.
TEST_F(Demo, SignOnTextRunsBeforeTheNextRecordAndEachRecordBringsItsAngles)
{
    static cvar_t stuffed{0, "demo_test_stuffed", "0", "set by a demo's text"};
    Cvar_RegisterVariable(stuffed);
    std::vector<std::string> stuffed_at;
    const auto parse = [&](msg_reader_t& in) {
        stuffed_at.push_back(stuffed.string.c_str());
        ParseScript(in);
    };
    CL_StartRecording("stuffed.dem");
    const std::pair<vec3_t, const char*> records[] = {
        {{1, 2, 3}, "signon 1"}, {{4, 5, 6}, "stuff demo_test_stuffed 1"}, {{7, 8, 9}, "signon 2"}};
    for (const auto& [angles, line] : records) {
        cl.viewangles = angles;
        Write(line);
    }
    cl.viewangles = {10, 11, 12};
    CL_Stop_f();
    cl_static.signon = 0;
    ASSERT_TRUE(CL_BeginPlayback("stuffed.dem"));
    cl.time = 0;
    CL_ReadDemoMessages(parse);
    EXPECT_EQ(stuffed_at, (std::vector<std::string>{"0", "0", "1", "1"}));
    EXPECT_EQ(cl.received_viewangles[0], (vec3_t{10, 11, 12})) << "the closing record's";
    EXPECT_EQ(cl.received_viewangles[1], (vec3_t{7, 8, 9}));
    Cvar_SetQuick(stuffed, "0");
}

TEST_F(Demo, EveryCutOfADemoPlaysItsWholeRecordsAndEnds)
{
    const std::string skip = Record("", {}, 0x80000000u | 3).substr(0, 4) + std::string(3 + 12, 'x');
    const std::vector<std::string> messages = {"signon 1", "", std::string(300, 'm'), "signon 2"};
    const std::string line = "-1\n";
    std::string whole = line;
    std::vector<size_t> ends; // where each message's record ends in the file
    for (const std::string& message : messages) {
        whole += Record(message);
        ends.push_back(whole.size());
        if (message.empty())
            whole += skip;
    }
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        game.write("cut.dem", whole.substr(0, cut));
        cl_static.signon = 0;
        ASSERT_TRUE(CL_BeginPlayback("cut.dem"));
        parsed.clear();
        std::string error;
        test::Printed([&] { error = test::HostErrorOf([] { ReadAt(0); }); });
        const size_t whole_records = std::count_if(ends.begin(), ends.end(), [&](size_t end) { return end <= cut; });
        EXPECT_EQ(parsed, std::vector(messages.begin(), messages.begin() + whole_records)) << cut;
        EXPECT_EQ(error, "") << cut;
        EXPECT_FALSE(cl_static.demo_playing) << cut;
        EXPECT_FALSE(cl_static.demo_file) << cut;
    }
}

TEST_F(Demo, PausedGamePlaysARecordAFrameWhileTheClockStands)
{
    parsed.clear();
    RecordScript({"signon 4", "time 1", "pause 2", "held", "unpause", "time 3", "end"});
    EXPECT_EQ(ReadAt(0), 1u);
    EXPECT_EQ(ReadAt(0.5), 1u);
    EXPECT_EQ(ReadAt(1.5), 2u) << "the pause, then a record for this frame";
    EXPECT_TRUE(cl.paused);
    // The host gives a paused client no time.
    EXPECT_EQ(ReadAt(1.5), 1u);
    EXPECT_FALSE(cl.paused);
    EXPECT_EQ(ReadAt(1.5), 0u) << "the clock paces the records again";
    EXPECT_EQ(ReadAt(2.5), 1u);
    EXPECT_EQ(ReadAt(3.5), 1u);
    EXPECT_FALSE(cl_static.demo_playing);
}

TEST_F(Demo, PauseEndsWithTheDemoItWasGivenFor)
{
    parsed.clear();
    RecordScript({"watched"});
    test::Console("pausedemo");
    CL_StopPlayback();

    // A recording started later keeps what it is given.
    CL_StartRecording("next.dem");
    Write("kept");
    CL_Stop_f();
    EXPECT_EQ(game.read("next.dem"), "-1\n" + Record("kept") + disconnect_record);

    // And a playback started later plays.
    test::Console("pausedemo");
    ASSERT_TRUE(CL_BeginPlayback("next.dem"));
    EXPECT_EQ(ReadAt(0), 2u);
}

TEST_F(Demo, TimeDemoTakesARecordAFrameAndCountsFromTheSecondFrame)
{
    parsed.clear();
    std::vector<std::string> lines = {"signon 4"};
    lines.insert(lines.end(), 30, "frame");
    lines.push_back("end");
    RecordScript(lines);
    cl_static.timedemo = true;
    cl_static.timedemo_frames = -2;

    // The demo's clock goes 1/8 s a frame, the host's 1/128 s: 128 frames a second in every second of the demo.
    std::string printed;
    for (int frame = 1; cl_static.demo_playing; frame++) {
        host_realtime = 100 + frame / 128.0;
        printed += test::Printed([&] { EXPECT_EQ(ReadAt(frame / 8.0), 1u) << frame; });
    }
    EXPECT_EQ(parsed.size(), 32u);
    EXPECT_THAT(printed, HasSubstr("29 frames 0.2265625 seconds 128.0000000 fps, one-second fps min/avg/max: 128 128 "
                                   "128 (3 seconds)"));

    // The clock starts at frame 3, and its seconds of the demo end at frames 11, 19 and 27. The host takes twice as
    // long over frames 12 to 19: 64 frames a second in the second of them.
    RecordScript(lines);
    cl_static.timedemo = true;
    cl_static.timedemo_frames = -2;
    printed.clear();
    for (int frame = 1; cl_static.demo_playing; frame++) {
        host_realtime = 100 + (frame + std::clamp(frame - 11, 0, 8)) / 128.0;
        printed += test::Printed([&] { ReadAt(frame / 8.0); });
    }
    EXPECT_THAT(printed, HasSubstr("29 frames 0.2890625 seconds 100.3243243 fps, one-second fps min/avg/max: 64 107 "
                                   "128 (3 seconds)"));
}

// A demo recorded across a level change: the second level's clock starts again from 0, and its seconds are timed too.
TEST_F(Demo, TimeDemoTimesTheSecondsOfEachLevel)
{
    parsed.clear();
    std::vector<std::string> lines = {"signon 4"};
    lines.insert(lines.end(), 24, "frame");
    lines.insert(lines.end(), {"signon 1", "signon 4"});
    lines.insert(lines.end(), 24, "frame");
    lines.push_back("end");
    RecordScript(lines);
    cl_static.timedemo = true;
    cl_static.timedemo_frames = -2;

    // Record f is read in frame f, the host's clock going 1/128 s a frame and the demo's 1/8 s. The first level's
    // seconds end at frames 11 and 19 (8 frames each, 128 a second). Frame 27 reads the second level's sign-on and is
    // not counted; its clock starts again at frame 27, so its seconds end at frames 36 (the 16 frames since 19, over
    // 17/128 s: 120 a second), 44 and 52.
    std::string printed;
    for (int frame = 1; cl_static.demo_playing; frame++) {
        host_realtime = 100 + frame / 128.0;
        printed += test::Printed([&] { ReadAt((frame > 26 ? frame - 26 : frame) / 8.0); });
    }
    EXPECT_EQ(parsed.size(), lines.size());
    EXPECT_THAT(printed, HasSubstr("48 frames 0.3828125 seconds 125.3877551 fps, one-second fps min/avg/max: 120 126 "
                                   "128 (5 seconds)"));
}

TEST_F(Demo, TimeDemoCountsASkippedRecordAsAFrame)
{
    parsed.clear();
    const std::string skip = Record("", {}, 0x80000000u | 4).substr(0, 4) + std::string(4 + 12, 'x');
    game.write("skip.dem", "1\n" + Record("signon 4") + Record("a") + skip + Record("b") + Record("end"));
    cl_static.signon = 0;
    ASSERT_TRUE(CL_BeginPlayback("skip.dem"));
    cl_static.timedemo = true;
    cl_static.timedemo_frames = -2;
    for (int frame = 1; cl_static.demo_playing; frame++) {
        host_realtime = 100 + frame / 128.0;
        test::Printed([&] { ReadAt(frame / 8.0); });
    }
    EXPECT_EQ(parsed, (std::vector<std::string>{"signon 4", "a", "b", "end"}));
    EXPECT_EQ(cl_static.timedemo_frames, 2) << "the frames of a, the skip, b and end, from -2";
}

TEST_F(Demo, TimeDemoThatEndsBeforeItsCountStartsTimedNothing)
{
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {{"ended in the sign-on", {"end"}}, {"ended in the first signed-on frame", {"signon 4", "end"}}};
    for (const auto& c : cases) {
        RecordScript(c.lines);
        cl_static.timedemo = true;
        cl_static.timedemo_frames = -2;
        // Left by an earlier time demo, whose last second ended long ago.
        cl_static.timedemo_start_time = 20;
        cl_static.timedemo_second_start = 30;
        cl_static.timedemo_second_end = 0;
        cl_static.timedemo_second_min_fps = 40;
        cl_static.timedemo_second_max_fps = 60;
        cl_static.timedemo_second_avg_sum = 100;
        cl_static.timedemo_second_avg_count = 2;
        std::string printed;
        for (int frame = 1; cl_static.demo_playing; frame++) {
            host_realtime = 100 + frame / 128.0;
            printed += test::Printed([&] { ReadAt(frame / 8.0); });
        }
        EXPECT_THAT(printed, HasSubstr("0 frames 0.0000000 seconds 0.0000000 fps, one-second fps min/avg/max: 0 0 0 "
                                       "(0 seconds)"))
            << c.what;
        EXPECT_THAT(printed, Not(HasSubstr(" -"))) << c.what;
    }
    EXPECT_THAT(game.read("benchmark.log"), Not(HasSubstr("result -")));
}

bool quit_asked;

TEST_F(Demo, TimeDemoReportsItsFiguresWithoutPrivateValues)
{
    Cvar_RegisterVariable(rcon_password);
    const char* const words[] = {"grimhollow", "-benchmark", "demo1", "+rcon_password", "hidden"};
    COM_SetCommandLine(words);
    quit_asked = false;
    client_hooks.quit = [] { quit_asked = true; };
    game.write("short.dem", "1\n" + disconnect_record);
    ASSERT_TRUE(CL_BeginPlayback("short.dem"));
    cl_static.timedemo = true;
    cl_static.timedemo_frames = 30;
    cl_static.timedemo_start_time = host_realtime - 0.5;

    const std::string printed = test::Printed(CL_StopPlayback);
    EXPECT_THAT(printed, HasSubstr("30 frames 0.5"));
    EXPECT_THAT(printed, HasSubstr("one-second fps min/avg/max: 0 0 0 (0 seconds)"));
    const std::string log = game.read("benchmark.log");
    EXPECT_THAT(log, HasSubstr("| demo short.dem | commandline "));
    EXPECT_THAT(log, HasSubstr("result 30 frames"));
    EXPECT_THAT(log, Not(HasSubstr("hidden")));
    EXPECT_TRUE(quit_asked) << "-benchmark ends the program";
    EXPECT_FALSE(cl_static.timedemo);
    client_hooks = {};
    COM_SetCommandLine(std::span(words).first(1));
}

TEST_F(Demo, TimeDemoOfAMissingFileTimesNothingAndLeavesABenchmarkRunning)
{
    const char* const words[] = {"grimhollow", "-benchmark", "none"};
    COM_SetCommandLine(words);
    quit_asked = false;
    client_hooks.quit = [] { quit_asked = true; };
    Random_Seed(5);
    EXPECT_THAT(test::Console("timedemo none"), HasSubstr("ERROR: couldn't open."));
    const int drawn = Random_Int();
    Random_Seed(0);
    EXPECT_EQ(drawn, Random_Int()) << "a time demo starts the effects' chances afresh, to play alike every time";
    EXPECT_FALSE(cl_static.timedemo) << "a frame cap lifted for nothing";
    EXPECT_FALSE(quit_asked) << "as a demo that cannot be opened leaves the program to the player";
    client_hooks = {};
    COM_SetCommandLine(std::span(words).first(1));
}

// A demo whose sign-on text plays a demo, itself or the next of the loop, is read from its start again: once a frame,
// so that the player can still reach the console and leave, where it held the client in one frame for good.
TEST_F(Demo, ADemoThatPlaysADemoDuringItsSignOnStartsItInTheNextFrame)
{
    const std::string stuffed = test::Byte(svc_stufftext) + test::String("playdemo again\n");
    game.write("again.dem", "-1\n" + Record(stuffed));
    game.write("loop.dem", "-1\n" + disconnect_record);
    const struct {
        const char* name;
        int loop_next;
    } cases[] = {{"again", -1}, {"loop", 1}};
    for (const auto& c : cases) {
        cl_static.demo_list = {};
        cl_static.demo_list[0] = c.name;
        cl_static.demo_list_next = c.loop_next;
        test::Console(std::string("playdemo ") + c.name);
        int parsed_records = 0;
        const auto parse = [&](msg_reader_t& in) {
            if (++parsed_records > 10)
                return CL_StopPlayback();
            CL_ParseServerMessage(in);
        };
        for (int frame = 1; frame <= 3; frame++) {
            test::Printed([&] { CL_ReadDemoMessages(parse); });
            EXPECT_EQ(parsed_records, frame) << c.name;
            EXPECT_TRUE(cl_static.demo_playing) << c.name;
        }
        CL_StopPlayback();
    }
    cl_static.demo_list = {};
    cl_static.demo_list_next = -1;
}

class DemoOfLevels : public test::client_test_t {};

// A level's information ends the reading of the frame, as a server's does; the level loads in it, and what follows
// waits for the next frame. A demo of level after level no longer loads them all in one frame.
TEST_F(DemoOfLevels, ALevelsInformationEndsTheReadingOfItsFrame)
{
    const std::string information = test::Byte(svc_serverinfo) + test::Long(3504) + test::Byte(1) + test::Byte(0) +
                                    test::String("The Keep") + test::String("maps/none.bsp") + test::String("") +
                                    test::String("");
    const std::string secrets = test::Byte(svc_updatestat) + test::Byte(STAT_SECRETS) + test::Long(99);
    game->write("levels.dem", "-1\n" + Record(information) + Record(secrets));
    cl_static.signon = 0;
    ASSERT_TRUE(CL_BeginPlayback("levels.dem"));
    test::Printed(CL_ReadDemoMessage);
    EXPECT_EQ(cl.levelname, "The Keep");
    EXPECT_EQ(cl.stats[STAT_SECRETS], 0);
    test::Printed(CL_ReadDemoMessage);
    EXPECT_EQ(cl.stats[STAT_SECRETS], 99);
    EXPECT_FALSE(cl_static.demo_playing);
}

} // namespace
