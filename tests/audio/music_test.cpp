/*
 * Checks background music played from sound files in place of CD tracks, driving it through the
 * CDAudio calls, the cd console command and cvars. Each test writes generated tones as track
 * files, starts one, and resolves the handle kept in the global music state into a mixer channel
 * to read its name, flags and position. A changed volume or playlist cvar is followed by
 * CDAudio_Update, which acts on it. Time passes through Mix, 22050 frames to the second, except in
 * the last test, which paints through S_Update while another thread asks for the position.
 */
#include "sound_fixture.h"

#include "audio/music_state.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/scope.h"

#include <set>

namespace {

using test::MONSTER;
using testing::HasSubstr;
using testing::Not;

class Music : public test::SoundTest {
protected:
    void SetUp() override
    {
        Start(22050);
        Listen();
        // The music state is a global, so whatever an earlier test left in it is cleared before
        // the commands are set up and the first update runs.
        music = {};
        test::Printed([] { CDAudio_Init_Commands(); });
        CDAudio_Update(); // takes up bgmvolume
        Cvar_SetValue("developer", 1);
    }
    void TearDown() override
    {
        // The track is stopped first, while the sound system that the base fixture manages is
        // still there to stop it.
        CDAudio_Stop();
        SoundTest::TearDown();
    }

    // The tone has the same rate as the output started in SetUp, so one mixed frame moves the
    // track by one frame: after Mix(1000) its position is 1000. The default two seconds make 44100
    // frames.
    static void Track(std::string_view name, double seconds = 2)
    {
        Write(name, tools::WriteOggVorbis(tools::SineTone(440, seconds, 22050)));
    }
    // Looks the handle up afresh at each call, because a track that ended or was replaced no
    // longer has a channel. The result is null then, which callers must allow for.
    static const snd_channel_t* Playing()
    {
        const sound_lock_t lock;
        return S_HandleChannel(music.fake_track);
    }
    static std::string PlayingName()
    {
        const snd_channel_t* channel = Playing();
        return channel ? std::string(channel->sound->name.view()) : "";
    }
};

TEST_F(Music, ATrackNumberPlaysItsReplacementFile)
{
    Track("sound/cdtracks/track002.ogg");
    const std::string printed = test::Printed([] { CDAudio_Play(2, true); });
    EXPECT_THAT(printed, HasSubstr("Fake CD track 2 playing...\n"));
    const snd_channel_t* channel = Playing();
    ASSERT_TRUE(channel);
    // Compares the whole set of flags, so a stray one, such as the paused flag, fails the test
    // too.
    EXPECT_EQ(channel->flags, CHANFLAG_FORCE_LOOP | CHANFLAG_FULL_VOLUME | CHANFLAG_LOCAL);
    EXPECT_EQ(channel->entity, -1);

    // Asked again, it starts afresh.
    const sound_handle_t first = music.fake_track;
    CDAudio_Play(2, true);
    // A restarted track may land on the same channel, so the channel number alone proves nothing.
    // This fails only if the first handle still plays and the new handle has the same serial.
    EXPECT_FALSE(S_IsChannelPlaying(first) && music.fake_track.serial == first.serial);
    EXPECT_TRUE(Playing());
}

TEST_F(Music, FilesAreSearchedInOrder)
{
    // Both files exist and both fit track 6, so the name that plays shows which folder is tried
    // first.
    Track("music/track06.ogg");
    Track("music/cdtracks/track06.ogg");
    CDAudio_Play(6, false);
    EXPECT_EQ(PlayingName(), "music/track06.ogg");
}

TEST_F(Music, RemappedTracks)
{
    Track("sound/cdtracks/track005.ogg");
    Track("music/cdtracks/boss.ogg");
    // The words after remap are given to tracks from 1 upwards: track 1 becomes number 5 and so
    // plays track005.ogg, while track 2 becomes the name boss and plays that file.
    test::Console("cd remap 5 boss");
    CDAudio_Play(1, false);
    EXPECT_EQ(PlayingName(), "sound/cdtracks/track005.ogg");
    CDAudio_Play(2, false);
    EXPECT_EQ(PlayingName(), "music/cdtracks/boss.ogg");
    EXPECT_THAT(test::Console("cd remap"), HasSubstr("  1 -> 5\n  2 -> boss\n"));
}

TEST_F(Music, AMissingTrackIsReported)
{
    for (const int mode : {0, 1, 3}) {
        Cvar_SetValue("cdaudio", float(mode));
        // Without a file, 0 gives up and the others look for a CD.
        EXPECT_THAT(test::Printed([] { CDAudio_Play(7, false); }),
                    HasSubstr(mode == 0 ? "Could not load BGM track.\n" : "No CD in player.\n"));
        EXPECT_FALSE(music.playing) << mode;
    }
    // For mode 4 only the outcome is checked, not the message.
    Cvar_SetValue("cdaudio", 4);
    CDAudio_Play(7, false);
    EXPECT_FALSE(music.playing);
}

// What the cd command's words do to a replacement track; its numbers are read as the console gives them.
TEST_F(Music, TheCdCommandPlaysPausesAndStopsTheReplacementTrack)
{
    Track("sound/cdtracks/track002.ogg");
    Track("music/boss.ogg");
    Track("music/music.ogg");
    // A row may hold several commands parted by semicolons, and the other columns describe the
    // state after the last one. Track numbers wrap at 256: 258 plays track 2, and 256 is refused
    // as track 0. Nothing is mixed within a row, so the position is still the starting offset, 1.5
    // for "cd play 2 1.5".
    const struct {
        const char *lines, *playing;
        bool looping;
        double position; // seconds, or -1 for none
        const char* printed;
    } cases[] = {
        {"cd play 2", "sound/cdtracks/track002.ogg", false, 0, "Fake CD track 2 playing...\n"},
        {"CD Loop 2", "sound/cdtracks/track002.ogg", true, 0, ""},
        {"cd play 258", "sound/cdtracks/track002.ogg", false, 0, "Fake CD track 2 playing...\n"},
        {"cd play boss", "music/boss.ogg", false, 0, "BGM track boss playing...\n"},
        {"cd play music", "music/music.ogg", false, 0, "BGM track music playing...\n"}, // not the folder
        {"cd play 2 1.5", "sound/cdtracks/track002.ogg", false, 1.5, ""},
        {"cd play 2 soon", "sound/cdtracks/track002.ogg", false, 0, ""},
        {"cd play 2 nan", "sound/cdtracks/track002.ogg", false, 0, ""},
        {"cd play 2 -1.5", "sound/cdtracks/track002.ogg", false, 0, ""}, // not begun yet
        {"cd play 256", "", false, -1, "CDAudio: Bad track number 0.\n"},
        {"cd play", "", false, -1, ""},
        {"cd play -2", "", false, -1, "Could not load BGM track.\n"},
        {"cd play 2; cd stop", "", false, -1, ""},
        {"cd play 2; cd off; cd play 2", "", false, -1, ""},
        {"cd off; cd on; cd play 2", "sound/cdtracks/track002.ogg", false, 0, ""},
        {"cd play 2; cd eject", "sound/cdtracks/track002.ogg", false, 0, ""},
        {"cd remap boss; cd reset; cd play 1", "", false, -1, "No CD in player.\n"},
        {"cd remap boss; cd play 1", "music/boss.ogg", false, 0, ""},
        {"cd loop 2; cd info", "sound/cdtracks/track002.ogg", true, 0, "Currently looping track 2\n"},
        {"cd play 2; cd pause; cd info", "sound/cdtracks/track002.ogg", false, 0, "Paused playing track 2\n"},
        {"cd play 2; cd pause; cd resume; cd info", "sound/cdtracks/track002.ogg", false, 0,
         "Currently playing track 2\n"},
        {"cd", "", false, -1, "CD commands:\ncd on - enables CD audio system\n"},
        {"cd spin", "", false, -1, "cd info - prints basic disc information"},
    };
    for (const auto& c : cases) {
        CDAudio_Stop();
        // The rows share one sound system. Without this, a "cd off" or "cd remap boss" from one
        // row would still hold in the next.
        test::Console("cd on; cd remap \"\"");
        const std::string printed = test::Console(c.lines);
        EXPECT_THAT(printed, HasSubstr(c.printed)) << c.lines;
        EXPECT_EQ(PlayingName(), c.playing) << c.lines;
        // Rows that end in silence have no channel to read, so they stop here and their position
        // of -1 is never compared.
        if (!Playing())
            continue;
        EXPECT_EQ(bool(Playing()->flags & CHANFLAG_FORCE_LOOP), c.looping) << c.lines;
        EXPECT_NEAR(CDAudio_GetPosition(), c.position, 0.01) << c.lines;
    }
}

// While a playlist is chosen the commands that would choose another track are ignored.
TEST_F(Music, TheCdCommandLeavesAChosenPlaylistAlone)
{
    Track("sound/cdtracks/track002.ogg");
    Track("music/one.ogg");
    // The index picks the list cvar whose name ends in the same number, so index 0 plays from
    // music_playlist_list0 once CDAudio_Update sees it.
    Cvar_Set("music_playlist_list0", "one");
    Cvar_SetValue("music_playlist_index", 0);
    CDAudio_Update();
    for (const char* line : {"cd play 2", "cd loop 2", "cd stop", "cd pause"}) {
        test::Console(line);
        EXPECT_EQ(PlayingName(), "music/one.ogg") << line;
        EXPECT_TRUE(music.playing) << line;
    }
}

TEST_F(Music, MusicVolumeZeroPausesAndRaisingItResumes)
{
    Track("sound/cdtracks/track003.ogg");
    CDAudio_Play(3, true);
    Mix(1000);
    Cvar_SetValue("bgmvolume", 0);
    CDAudio_Update();
    EXPECT_TRUE(Playing()->flags & CHANFLAG_PAUSED);
    Mix(1000);
    // The second Mix ran while the track was paused, so the position is still that of the first.
    EXPECT_EQ(Playing()->position, 1000);
    Cvar_SetValue("bgmvolume", 0.5);
    CDAudio_Update();
    EXPECT_FALSE(Playing()->flags & CHANFLAG_PAUSED);
    // Half of 255 is 127.5, which is kept as the whole number 127.
    EXPECT_EQ(Playing()->base_volume, 127);
    EXPECT_NEAR(CDAudio_GetPosition(), 1000.0 / 22050, 1e-4);
}

// A track can be held for two reasons, a pause and a volume of 0, and it may sound only when
// neither applies. Here the pause ends first and the volume must go on holding the track.
TEST_F(Music, TheGamesPauseHoldsTheTrackAndItsEndLeavesMusicVolumeZeroAlone)
{
    Track("sound/cdtracks/track003.ogg");
    CDAudio_Play(3, true);
    Mix(1000);
    CDAudio_Pause();
    S_PauseGameSounds(true);
    Mix(1000);
    EXPECT_EQ(Playing()->position, 1000);
    CDAudio_Resume();
    S_PauseGameSounds(false);
    Mix(1000);
    EXPECT_EQ(Playing()->position, 2000);

    // Silenced by its volume, the track stays silent through the game's pause and its end, in either order.
    for (const bool volume_first : {true, false}) {
        if (volume_first) {
            Cvar_SetValue("bgmvolume", 0);
            CDAudio_Update();
            CDAudio_Pause();
        } else {
            CDAudio_Pause();
            Cvar_SetValue("bgmvolume", 0);
            CDAudio_Update();
        }
        // Ending the pause must not start the track while the volume is 0, nor may the update that
        // follows.
        CDAudio_Resume();
        CDAudio_Update();
        EXPECT_TRUE(Playing()->flags & CHANFLAG_PAUSED) << volume_first;
        const int position = Playing()->position;
        Mix(1000);
        EXPECT_EQ(Playing()->position, position) << volume_first;
        // With no pause left, raising the volume is enough to start the track again. It also gives
        // the second pass the same starting state as the first.
        Cvar_SetValue("bgmvolume", 1);
        CDAudio_Update();
        EXPECT_FALSE(Playing()->flags & CHANFLAG_PAUSED) << volume_first;
    }
}

// A pause holds the track until it is resumed, also while the music volume goes to 0 and back meanwhile.
TEST_F(Music, APausedTrackStaysPausedWhileTheMusicVolumeRisesFromZero)
{
    Track("sound/cdtracks/track003.ogg");
    const auto game_pause = [] { CDAudio_Pause(); };
    const auto cd_pause = [] { test::Console("cd pause"); };
    const auto silence = [] {
        Cvar_SetValue("bgmvolume", 0);
        CDAudio_Update();
    };
    // The function pointers can take these lambdas because none of them captures anything.
    const struct {
        const char* name;
        void (*first)();
        void (*second)();
    } cases[] = {
        {"the game's pause, then volume 0", game_pause, silence},
        {"volume 0, then the game's pause", silence, game_pause},
        {"cd pause, then volume 0", cd_pause, silence},
    };
    for (const auto& c : cases) {
        CDAudio_Play(3, true);
        Mix(1000);
        c.first();
        c.second();
        // Raising the volume takes away only the hold that the volume caused. The pause remains,
        // so the next Mix must leave the position at 1000.
        Cvar_SetValue("bgmvolume", 1);
        CDAudio_Update();
        Mix(1000);
        EXPECT_TRUE(Playing()->flags & CHANFLAG_PAUSED) << c.name;
        EXPECT_EQ(Playing()->position, 1000) << c.name;
        // This one call ends a pause made by the game and one made by "cd pause" alike.
        CDAudio_Resume();
        Mix(1000);
        EXPECT_EQ(Playing()->position, 2000) << c.name;
        // The next case needs a track that starts from 0, as its expected positions of 1000 and
        // 2000 count from there.
        CDAudio_Stop();
    }
}

// The music state can still hold the handle of a track that has ended. Pausing or stopping through
// it must not touch a new sound that has taken over the channel.
TEST_F(Music, AnEndedTrackLeavesOtherSoundsAlone)
{
    Track("sound/cdtracks/track004.ogg", 0.1);
    Write("sound/roar.wav", tools::WriteWAV(tools::SineTone(300, 1, 22050)));
    CDAudio_Play(4, false);
    const int channel = music.fake_track.channel;
    // The track is 0.1 seconds long, 2205 frames, and does not loop, so mixing a full second runs
    // well past its end.
    Mix(22050); // the track ends
    EXPECT_EQ(CDAudio_GetPosition(), -1);
    const sound_handle_t roar = S_StartSound(MONSTER, 1, Load("roar.wav"), {}, 1, 0);
    // The test means something only if the channel is reused, hence an assertion that ends it
    // otherwise.
    ASSERT_EQ(roar.channel, channel); // the same channel, another sound
    CDAudio_Pause();
    CDAudio_Stop();
    EXPECT_TRUE(S_IsChannelPlaying(roar));
    EXPECT_FALSE(channels[roar.channel].flags & CHANFLAG_PAUSED);
}

// CDAudio_Update is what moves a playlist on: the first call starts the first track, and each
// later one finds the track ended and starts the next. The fourth turn shows the list going round.
TEST_F(Music, APlaylistPlaysItsTracksInTurn)
{
    Track("music/one.ogg", 0.1);
    Track("music/two.ogg", 0.1);
    Track("music/three.ogg", 0.1);
    Cvar_Set("music_playlist_list0", "one two three");
    Cvar_SetValue("music_playlist_index", 0);
    std::vector<std::string> played;
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            Mix(22050); // to the end of the track
        CDAudio_Update();
        played.push_back(PlayingName());
    }
    EXPECT_THAT(played, testing::ElementsAre("music/one.ogg", "music/two.ogg", "music/three.ogg", "music/one.ogg"));
    // Requests of the server are ignored meanwhile.
    CDAudio_Play(2, false);
    EXPECT_EQ(PlayingName(), "music/one.ogg");

    // A current index set past the list, even to the largest number there is, goes round to its start.
    Cvar_SetValue("music_playlist_current0", 2147483647.0f);
    // As a float, the index just set is 2147483648, since 2147483647 has no exact float, and that
    // is one past the largest 32-bit int. The playing track has to end before the index is used,
    // so each turn mixes first, and the picks must be entries 0 and 1.
    played.clear();
    for (int i = 0; i < 2; i++) {
        Mix(22050);
        CDAudio_Update();
        played.push_back(PlayingName());
    }
    EXPECT_THAT(played, testing::ElementsAre("music/one.ogg", "music/two.ogg"));
}

// A random playlist plays a track of its list each time, and keeps the number of the one it plays for the next turn.
TEST_F(Music, ARandomPlaylistPlaysTracksOfItsListAndKeepsTheirNumber)
{
    const std::string names[] = {"one", "two", "three"};
    for (const std::string& name : names)
        Track("music/" + name + ".ogg", 0.1);
    Cvar_Set("music_playlist_list2", "one two three");
    Cvar_SetValue("music_playlist_random2", 1);
    Cvar_SetValue("music_playlist_index", 2);
    // A fixed seed makes the picks the same on every run, which the last two checks depend on.
    Random_Seed(1);
    std::vector<int> played;
    for (int i = 0; i < 8; i++) {
        if (i > 0)
            Mix(22050); // to the end of the track
        CDAudio_Update();
        const int current = static_cast<int>(Cvar_VariableValue("music_playlist_current2"));
        // Ends the test before a number outside 0 to 2 could index past the three names.
        ASSERT_TRUE(current >= 0 && current < 3) << current;
        EXPECT_EQ(PlayingName(), "music/" + names[current] + ".ogg") << i;
        played.push_back(current);
    }
    // Neither one track again and again nor the list in turn, for this seed.
    EXPECT_GT(std::set<int>(played.begin() + 1, played.end()).size(), 1u);
    EXPECT_NE(played, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1}));
}

// Stopping a playlist track stores its position in seconds in the list's own cvar, and choosing
// that list again starts from there. The track lasts three seconds, so it is still playing when it
// is stopped after one.
TEST_F(Music, APlaylistResumesWhereItWasStopped)
{
    Track("music/long.ogg", 3);
    Cvar_Set("music_playlist_list1", "long");
    Cvar_SetValue("music_playlist_sampleposition1", 0);
    Cvar_SetValue("music_playlist_index", 1);
    CDAudio_Update();
    Mix(22050);
    CDAudio_Stop();
    EXPECT_FLOAT_EQ(Cvar_VariableValue("music_playlist_sampleposition1"), 1);
    // The update between the two changes matters: without it the index would go from 1 to -1 and
    // back unseen, and CDAudio_Update would find nothing changed.
    Cvar_SetValue("music_playlist_index", -1);
    CDAudio_Update();
    Cvar_SetValue("music_playlist_index", 1);
    CDAudio_Update();
    EXPECT_NEAR(CDAudio_GetPosition(), 1, 0.01);
}

// Simulated output has no device and no thread of its own: the main thread mixes the track as it paints, while a
// script's clock on the server thread asks where the track is. Under ThreadSanitizer a read of the track's channel
// that no lock guards fails.
TEST_F(Music, TheServerThreadAsksThePositionWhileTheSimulatedOutputPaints)
{
    Track("music/asked.ogg", 2);
    // The lambda below moves this global clock forward, so the change is confined to a scoped
    // value.
    const scoped_value_t clock(host_realtime, host_realtime);
    EXPECT_EQ(test::AnswersOutsideTheTrackWhile(2,
                                                [](int i) {
                                                    // The start offset alternates between 0 and 1
                                                    // second, both inside the two-second track. Each
                                                    // round plays, paints three frames of 0.01 seconds
                                                    // and stops, so the other thread's questions can
                                                    // fall in any of these states, and no answer may lie
                                                    // outside the track.
                                                    CDAudio_Play_byName("asked", false, false, float(i % 2));
                                                    for (int frame = 0; frame < 3; frame++) {
                                                        host_realtime += 0.01;
                                                        S_Update(Matrix4x4_CreateTranslate({}), false);
                                                    }
                                                    CDAudio_Stop();
                                                }),
              0);
}

} // namespace
