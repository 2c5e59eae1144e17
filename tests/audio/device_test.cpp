#include "sound_fixture.h"

#include "audio/music.h"
#include "core/console/history.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "platform/vid.h"
#include "support/allocations.h"

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

using test::LISTENER;
using test::MONSTER;

// The sounds that every mix below plays at once: cached, streamed and a module.
void WriteMixOfSounds(test::game_dir_t& game)
{
    tools::recording_t looped = tools::SineTone(440, 1, 22050);
    looped.loop_start = 0;
    game.write_bytes("sound/looped.wav", tools::WriteWAV(looped));
    game.write_bytes("sound/music.ogg", tools::WriteOggVorbis(tools::SineTone(330, 5, 44100)));
    game.write_bytes("sound/short.wav", tools::WriteWAV(tools::SineTone(600, 0.05, 22050)));
}

class Mixing : public test::SoundTest {};

TEST_F(Mixing, ASteadyMixAllocatesNothing)
{
    Cvar_SetValue("snd_streaming", 2);
    Start(48000);
    Listen();
    WriteMixOfSounds(*game);
    S_StartSound(LISTENER, 1, Load("looped.wav"), {}, 1, 0);
    S_StartSound(MONSTER, 1, Load("music.ogg"), {100, 50, 0}, 1, 0.5f);
    S_StaticSound(Load("looped.wav"), {0, 200, 0}, 1, 64);
    Mix(4096); // the streams have decoded their first stretch
    std::vector<int16_t> block(2048 * 2);
    const int allocations = test::CountAllocations([&] {
        const sound_lock_t lock;
        for (int i = 0; i < 20; i++)
            S_MixToBuffer(reinterpret_cast<uint8_t*>(block.data()), 2048);
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 1000);
}

// A capture in real time ends: the callback mixes again, but the channels have already moved on through what the main
// thread painted ahead. That plays first, or the sounds would jump forward by it with a click.
TEST_F(Mixing, TheCallbackPlaysWhatWasPaintedAheadBeforeItMixesAgain)
{
    Start(22050);
    Listen();
    tools::recording_t tone = tools::SineTone(441, 1, 22050);
    tone.loop_start = 0;
    Write("sound/tone.wav", tools::WriteWAV(tone));
    const sound_handle_t handle = S_StartSound(LISTENER, 1, Load("tone.wav"), {}, 1, 0);
    const test::mix_t painted = Mix(2205);
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    const size_t frame_size = ring.format.frame_size();
    std::memcpy(ring.ring + ring.end % ring.capacity * frame_size, painted.samples.data(), 2205 * frame_size);
    ring.end += 2205;

    snd_mix_in_callback = true;
    std::vector<int16_t> block(4410 * 2);
    {
        const sound_lock_t lock;
        SndSys_Callback({reinterpret_cast<uint8_t*>(block.data()), block.size() * 2});
    }
    snd_mix_in_callback = false;
    EXPECT_TRUE(std::equal(painted.samples.begin(), painted.samples.end(), block.begin()));
    EXPECT_EQ(ring.start, ring.end);
    EXPECT_EQ(channels[handle.channel].position, 4410);
    // The mixed rest goes on from the painted frames without a step.
    const test::mix_t heard{block, 2, 22050};
    EXPECT_LE(heard.largest_step(), painted.largest_step() + 2);
}

// A capture in real time takes the mixing over while the callback is in the middle of its mix: the rest of that
// block is still the device's, and none of it goes to the recording, whose writer runs on the main thread.
TEST_F(Mixing, MixingTakenOverDuringTheCallbacksMixGivesTheCaptureNothing)
{
    Start(22050);
    Listen();
    tools::recording_t tone = tools::SineTone(441, 1, 22050);
    tone.loop_start = 0;
    Write("sound/tone.wav", tools::WriteWAV(tone));
    sfx_t* sfx = Load("tone.wav");
    ASSERT_TRUE(sfx);
    static const snd_fetcher_t* cached;
    static snd_fetcher_t taken_over;
    cached = sfx->fetcher_ops;
    taken_over = *cached;
    taken_over.get_buffer = [](void* sound, void** stream, uint32_t& start, uint32_t count) {
        snd_mix_in_callback = false; // as the main thread may at this very moment
        return cached->get_buffer(sound, stream, start, count);
    };
    sfx->fetcher_ops = &taken_over;
    S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
    static int captured;
    captured = 0;
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) { captured += int(frames.size()); };

    snd_mix_in_callback = true;
    std::vector<int16_t> block(2205 * 2);
    {
        const sound_lock_t lock;
        SndSys_Callback({reinterpret_cast<uint8_t*>(block.data()), block.size() * 2});
    }
    sfx->fetcher_ops = cached;
    EXPECT_EQ(captured, 0);
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 1000);
}

// The real device, on SDL's dummy driver, with its callback on a thread of its own.
class Device : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SDL_setenv("SDL_AUDIODRIVER", "dummy", true);
        game = new test::game_dir_t();
        WriteMixOfSounds(*game);
    }
    static void TearDownTestSuite()
    {
        delete game;
        game = nullptr;
    }
    void SetUp() override
    {
        client.view_entity = LISTENER;
        audio_hooks.client_state = [] { return client; };
        test::Printed([] {
            S_Init();
            Cvar_SetValue("snd_speed", 22050);
            Cvar_SetValue("snd_mutewhenidle", 0);
            S_Startup();
        });
        ASSERT_TRUE(snd_renderbuffer);
    }
    void TearDown() override
    {
        S_Terminate();
        audio_hooks = {};
        test::Console("cvar_resettodefaults_all");
    }

    // Starts and stops sounds, and updates, for about a second, while the device plays.
    static void Exercise()
    {
        sfx_t* sounds[] = {S_PrecacheSound("looped.wav", true, false), S_PrecacheSound("music.ogg", true, false),
                           S_PrecacheSound("short.wav", true, false)};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
        for (int i = 0; std::chrono::steady_clock::now() < until; i++) {
            const sound_handle_t handle =
                S_StartSound(MONSTER + i % 7, i % 3, sounds[i % 3], {float(i % 100), 40, 0}, 1, 0.5f);
            if (i % 5 == 0)
                S_StopChannel(handle);
            if (i % 11 == 0)
                S_StopSound(MONSTER + i % 7, 1);
            if (i % 97 == 0)
                S_StopAllSounds();
            if (i % 13 == 0)
                S_StaticSound(sounds[0], {0, float(i % 50), 0}, 1, 64);
            S_SetChannelVolume(handle, 0.5f);
            S_Update(Matrix4x4_CreateTranslate({}), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Whether a looped sound moves on by itself while the main thread waits, within the time that the device's
    // thread may take on a loaded machine.
    static bool PlaysOnItsOwn()
    {
        S_StopAllSounds();
        const sound_handle_t handle = S_StartSound(LISTENER, 1, S_PrecacheSound("looped.wav", true, false), {}, 1, 0);
        S_Update(Matrix4x4_CreateTranslate({}), false);
        const float before = S_GetChannelPosition(handle);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            S_Update(Matrix4x4_CreateTranslate({}), false);
            if (S_GetChannelPosition(handle) != before)
                return true;
        }
        return false;
    }

    static inline test::game_dir_t* game;
    static inline sound_client_t client;
};

TEST_F(Device, TheCallbackMixesWhileSoundsStartAndStop)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    EXPECT_TRUE(snd_mix_in_callback);
    EXPECT_TRUE(PlaysOnItsOwn());
    Exercise();
}

TEST_F(Device, TheCallbackCopiesWhatTheMainThreadPaints)
{
    // A capture in real time keeps the mixing on the main thread.
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    S_Update(Matrix4x4_CreateTranslate({}), false);
    EXPECT_FALSE(snd_mix_in_callback);
    const uint32_t played = SndSys_GetSoundTime();
    EXPECT_TRUE(PlaysOnItsOwn());
    EXPECT_GT(SndSys_GetSoundTime(), played);
    Exercise();
}

// A window in the background mutes the output, but a recording in real time goes on hearing the game: it takes no
// picture before its first sound, so without it the recording would be empty. The device is handed silence.
TEST_F(Device, ARealTimeCaptureHearsTheGameWhileTheOutputIsMuted)
{
    static std::atomic<size_t> captured, heard;
    captured = heard = 0;
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) {
        captured += frames.size();
        heard += size_t(std::count_if(frames.begin(), frames.end(), [](const auto& frame) { return frame[0] != 0; }));
    };
    S_StartSound(LISTENER, 1, S_PrecacheSound("looped.wav", true, false), {}, 1, 0);
    S_BlockSound();
    const scope_exit_t unblock([] { S_UnblockSound(); });
    for (int i = 0; i < 30; i++) {
        S_Update(Matrix4x4_CreateTranslate({}), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(captured, 22050u / 10) << "a tenth of a second at the least";
    EXPECT_GT(heard, 0u);

    const sound_lock_t lock;
    const snd_ringbuffer_t& ring = *snd_renderbuffer;
    const auto* samples = reinterpret_cast<const int16_t*>(ring.ring);
    size_t loud = 0;
    for (uint32_t frame = ring.start; frame != ring.end; frame++)
        loud += samples[size_t(frame % ring.capacity) * ring.format.channels] != 0;
    EXPECT_EQ(loud, 0u) << "of " << ring.end - ring.start << " frames painted for the device";
}

// While a capture keeps the mixing on the main thread, the callback reports the frames that it was not given, with
// developer_insane in a focused window; the main thread changes both as it likes, also while the device runs dry.
// Under ThreadSanitizer a callback that reads them itself fails.
TEST_F(Device, TheCallbackRunsDryWhileTheMainThreadChangesWhatItReports)
{
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    const scoped_value_t focused(vid_window_focused, true);
    Cvar_SetValue("developer_insane", 1);
    S_Update(Matrix4x4_CreateTranslate({}), false);
    // Far longer than what was painted ahead.
    for (int i = 0; i < 200; i++) {
        Cvar_SetValue("developer_insane", float(i % 2));
        vid_window_focused = i % 3 != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_TRUE(PlaysOnItsOwn());
}

// The callback drops the reference of each sound that ends, while the main thread starts levels: it clears their
// flags, flags their sounds again and frees the others. Under ThreadSanitizer an unguarded count fails; a lost change
// of it frees a level's sound that the client still holds, or keeps one for good.
TEST_F(Device, SoundsEndInTheCallbackWhileLevelsStart)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_TRUE(snd_mix_in_callback);
    sfx_t* level_sound = S_PrecacheSound("short.wav", true, true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (int i = 0; std::chrono::steady_clock::now() < until; i++) {
        for (int copy = 0; copy < 4; copy++)
            S_StartSound(MONSTER + copy, 0, level_sound, {0, 40, 0}, 1, 0.5f);
        S_ClearUsage();
        EXPECT_EQ(S_PrecacheSound("short.wav", true, true), level_sound);
        S_PurgeUnused();
        S_Update(Matrix4x4_CreateTranslate({}), false);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 8)));
    }
    S_StopAllSounds();
    EXPECT_EQ(level_sound->references, 1) << "its level's alone";
}

// A script's clock asks the server thread for the music's position, while the main thread starts and stops the track.
// Under ThreadSanitizer an unguarded read of the track's channel fails.
TEST_F(Device, TheMusicsPositionIsAskedWhileTracksStartAndStop)
{
    test::Printed([] { CDAudio_Init_Commands(); });
    CDAudio_Update(); // takes up bgmvolume
    // The file lasts 5 seconds.
    EXPECT_EQ(test::AnswersOutsideTheTrackWhile(5,
                                                [](int i) {
                                                    CDAudio_Play_byName("music", false, false, float(i % 4));
                                                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                                                    CDAudio_Stop();
                                                }),
              0);
    EXPECT_EQ(CDAudio_GetPosition(), -1);
}

// A restart of the video closes the device and frees its ring, then opens both anew, while the server thread asks for
// the music's position. Under ThreadSanitizer a lock of the closed device, or a read of the ring that no lock guards,
// fails.
TEST_F(Device, TheMusicsPositionIsAskedWhileTheOutputRestarts)
{
    test::Printed([] { CDAudio_Init_Commands(); });
    CDAudio_Update();
    CDAudio_Play_byName("music", true, false, 0);
    std::atomic<bool> done = false;
    std::atomic<int> asked = 0, wrong = 0;
    std::thread server([&] {
        for (; !done; asked++) {
            const float position = CDAudio_GetPosition();
            wrong += position != -1 && (position < 0 || position >= 5);
        }
    });
    test::Printed([] {
        for (int i = 0; i < 10; i++) {
            S_Shutdown();
            S_Startup();
        }
    });
    done = true;
    server.join();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(CDAudio_GetPosition(), 0) << "the track plays on";
    CDAudio_Stop();
}

// A module learns its real length when its song ends, in the fetch on the device's thread, while soundlist shows the
// length on the main thread. Under ThreadSanitizer an unguarded read of it fails.
TEST_F(Device, AModuleEndsInTheCallbackWhileTheSoundsAreListed)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_TRUE(snd_mix_in_callback);
    game->write_bytes("sound/tune.mod", test::TrackerModule());
    sfx_t* tune = S_PrecacheSound("tune.mod", true, false);
    ASSERT_TRUE(tune);
    // The flags of the tune's line; the listing is read straight from the console, as nothing else may synchronise
    // this thread with the device's.
    static std::string listed;
    const auto flags = [] {
        listed.clear();
        const scoped_value_t listening(con_listener, [](std::string_view printed) { listed += printed; });
        S_SoundList_f();
        const size_t end = listed.find(" : tune.mod");
        return end == std::string::npos ? listed : listed.substr(listed.rfind('\n', end) + 1, 4);
    };
    std::string before, after;
    test::Printed([&] {
        before = flags();
        S_StartSound(LISTENER, 1, tune, {}, 1, 0);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < until && (after = flags()) != "LSK ";)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(before, " S  ") << "endless, without a loop";
    EXPECT_EQ(after, "LSK ") << "the song ended and loops from its start";
}

// Swapped speakers or a flipped view give the mix another layout, while the callback is mixing with the old one.
TEST_F(Device, TheSpeakerLayoutChangesWhileTheCallbackMixes)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_TRUE(snd_mix_in_callback);
    S_StartSound(MONSTER, 1, S_PrecacheSound("looped.wav", true, false), {0, 100, 0}, 1, 0.5f);
    for (int i = 0; i < 200; i++) {
        Cvar_SetValue("snd_swapstereo", float(i % 2));
        S_Update(Matrix4x4_CreateTranslate({}), i % 3 == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(PlaysOnItsOwn());
}

// A capture in real time takes the mixing over from the callback: the main thread then paints ahead by the mix-ahead
// for a quick frame, not by the most it ever paints, which would put every sound of the capture that much late.
TEST_F(Device, MixingTakenOverFromTheCallbackPaintsAheadByOneFramesShare)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_TRUE(snd_mix_in_callback);
    for (int i = 0; i < 40; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        S_Update(Matrix4x4_CreateTranslate({}), false);
    }
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_FALSE(snd_mix_in_callback);
    // 150 ms of mix-ahead; the callback may have taken a block or two of it meanwhile.
    EXPECT_LE(snd_latency_ms, 150);
    EXPECT_GT(snd_latency_ms, 100);
}

// The device plays on from the moment it opens, so a restart's reset of the ring must keep the callback out.
TEST_F(Device, ARestartResetsTheRingWhileTheCallbackThreadPlays)
{
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    for (int i = 0; i < 30; i++) {
        S_Update(Matrix4x4_CreateTranslate({}), false);
        test::Printed([] {
            S_Shutdown();
            S_Startup();
        });
        ASSERT_TRUE(snd_renderbuffer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(PlaysOnItsOwn());
}

// A setting that the sound corrects waits for the server thread to end its tick, and the callback must not wait with
// it: the server's program may ask for the music's position, under the device lock, in that very tick.
TEST_F(Device, TheCallbackPlaysOnWhileACorrectedSettingWaitsForTheServer)
{
    S_Update(Matrix4x4_CreateTranslate({}), false);
    ASSERT_TRUE(snd_mix_in_callback);
    Cvar_SetValue("snd_channellayout", 7); // none such: the next update sets it back to the standard layout

    std::promise<void> tick_begun, tick_over;
    std::thread server([&] {
        const lock_guard_t lock(server_mutex);
        tick_begun.set_value();
        tick_over.get_future().wait();
    });
    tick_begun.get_future().wait();
    std::thread update([] { S_Update(Matrix4x4_CreateTranslate({}), false); });

    // A fifth of a second, more than four of the device's blocks: a held callback gets through one at most.
    constexpr uint32_t WANTED = 22050 / 5;
    const uint32_t before = SndSys_GetSoundTime();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SndSys_GetSoundTime() - before < WANTED && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint32_t played = SndSys_GetSoundTime() - before;
    tick_over.set_value();
    server.join();
    update.join();
    EXPECT_GE(played, WANTED);
    // A change made off the main thread is stored at the main thread's next frame.
    Cvar_StoreHandedOver();
    EXPECT_EQ(Cvar_VariableValue("snd_channellayout"), 1);
}

} // namespace
