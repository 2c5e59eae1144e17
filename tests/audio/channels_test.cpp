#include "sound_fixture.h"

#include "audio/spatial.h"
#include "core/cvar.h"
#include "models/model.h"

#include <climits>
#include <cmath>

namespace {

using test::LISTENER;
using test::MONSTER;
using testing::HasSubstr;

class Channels : public test::SoundTest {
protected:
    void SetUp() override
    {
        Start(22050);
        Listen();
        Write("sound/long.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
        Write("sound/short.wav", tools::WriteWAV(tools::SineTone(440, 0.1, 22050)));
        long_sound = Load("long.wav");
        short_sound = Load("short.wav");
        ASSERT_TRUE(long_sound && short_sound);
    }

    static int Busy()
    {
        int busy = 0;
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++)
            busy += channels[i].sound != nullptr;
        return busy;
    }

    sfx_t* long_sound = nullptr;
    sfx_t* short_sound = nullptr;
};

TEST_F(Channels, EntityChannelsReplaceTheirOwnSoundOnly)
{
    const sound_handle_t weapon = S_StartSound(MONSTER, 1, long_sound, {}, 1, 1);
    const sound_handle_t voice = S_StartSound(MONSTER, 2, long_sound, {}, 1, 1);
    // The same entity channel replaces; channel 0 never does.
    const sound_handle_t again = S_StartSound(MONSTER, 1, short_sound, {}, 1, 1);
    EXPECT_EQ(again.channel, weapon.channel);
    EXPECT_FALSE(S_IsChannelPlaying(weapon));
    EXPECT_TRUE(S_IsChannelPlaying(voice));
    const sound_handle_t automatic = S_StartSound(MONSTER, 0, short_sound, {}, 1, 1);
    EXPECT_TRUE(S_IsChannelPlaying(again) && S_IsChannelPlaying(voice) && S_IsChannelPlaying(automatic));
    // -1 replaces whatever the entity plays first.
    const sound_handle_t any = S_StartSound(MONSTER, -1, short_sound, {}, 1, 1);
    EXPECT_EQ(any.channel, again.channel);
    EXPECT_EQ(long_sound->references, 1);
}

TEST_F(Channels, WhenAllAreBusyThePlayersOwnSoundsAreKept)
{
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) {
        const sound_handle_t handle = S_StartSound(LISTENER, 0, long_sound, {}, 1, 1);
        ASSERT_TRUE(handle);
        channels[handle.channel].position = i; // the last one is closest to its end
    }
    EXPECT_FALSE(S_StartSound(MONSTER, 0, short_sound, {}, 1, 1));
    const sound_handle_t mine = S_StartSound(LISTENER, 0, short_sound, {}, 1, 1);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine.channel, FIRST_STATIC_CHANNEL - 1);
    EXPECT_EQ(Busy(), MAX_DYNAMIC_CHANNELS);
}

// A flood of sounds takes the place of the one closest to its end, the first of equals, but never of a looping one
// (music, a lift's hum), however close it is to its end.
TEST_F(Channels, WhenAllAreBusyLoopingSoundsAreKept)
{
    tools::recording_t hum = tools::SineTone(440, 1, 22050);
    hum.loop_start = 0;
    Write("sound/hum.wav", tools::WriteWAV(hum));
    sfx_t* looped = Load("hum.wav");
    ASSERT_TRUE(looped);
    constexpr int FIRST_OF_EQUALS = 508, LOOPED = 510, FORCED = 511;
    std::vector<sound_handle_t> handles;
    for (int n = 0; n < MAX_DYNAMIC_CHANNELS; n++) {
        const sound_handle_t handle = S_StartSound(MONSTER, 0, n == LOOPED ? looped : long_sound, {}, 1, 1);
        ASSERT_EQ(handle.channel, FIRST_DYNAMIC_CHANNEL + n);
        channels[handle.channel].position = n < FIRST_OF_EQUALS ? n : n < LOOPED ? 1000 : n == LOOPED ? 2000 : 3000;
        handles.push_back(handle);
    }
    ASSERT_TRUE(S_SetChannelFlag(handles[FORCED], CHANFLAG_FORCE_LOOP, true));
    const sound_handle_t flood = S_StartSound(MONSTER, 0, short_sound, {}, 1, 1);
    EXPECT_EQ(flood.channel, FIRST_DYNAMIC_CHANNEL + FIRST_OF_EQUALS);
    for (const int n : {FIRST_OF_EQUALS + 1, LOOPED, FORCED})
        EXPECT_TRUE(S_IsChannelPlaying(handles[n])) << n;
}

TEST_F(Channels, CopiesStartedTogetherAreSpreadOverATenthOfASecond)
{
    const sound_handle_t first = S_StartSound(MONSTER, 0, long_sound, {}, 1, 1);
    EXPECT_EQ(channels[first.channel].position, 0);
    // Once the first has begun to play, another starts at once, as a repeated shot must.
    Mix(100);
    EXPECT_EQ(channels[S_StartSound(MONSTER, 0, long_sound, {}, 1, 1).channel].position, 0);
    for (int copy = 0; copy < 2; copy++) {
        const int position = channels[S_StartSound(MONSTER, 0, long_sound, {}, 1, 1).channel].position;
        EXPECT_LE(position, 0);
        EXPECT_GE(position, -2205);
    }
    // A start position in seconds is never delayed.
    EXPECT_EQ(channels[S_StartSoundAtPosition(MONSTER, 0, long_sound, {}, 1, 1, 0.5f).channel].position, 11025);
}

// A start position from a console line (cd play 2 nan) that is no number starts at the beginning; one past any end
// ends the sound at once, as a start past its length does.
TEST_F(Channels, AStartPositionThatIsNoNumberOrPastTheEndStillGivesASound)
{
    const sound_handle_t nan = S_StartSoundAtPosition(MONSTER, 1, long_sound, {}, 1, 0, NAN);
    EXPECT_EQ(channels[nan.channel].position, 0);
    const sound_handle_t far = S_StartSoundAtPosition(MONSTER, 2, long_sound, {}, 1, 0, 1e30f);
    ASSERT_TRUE(far);
    Mix(100);
    EXPECT_TRUE(S_IsChannelPlaying(nan));
    EXPECT_FALSE(S_IsChannelPlaying(far));
}

// Attenuation 0 means heard everywhere at full strength; a sound radius of 0 only makes attenuated sounds vanish.
TEST_F(Channels, SoundsHeardEverywhereStayHeardWhateverTheSoundRadius)
{
    Cvar_SetValue("snd_soundradius", 0);
    const sound_handle_t playing = S_StartSound(MONSTER, 1, long_sound, {500, 0, 0}, 1, 0);
    const sound_handle_t attenuated = S_StartSound(MONSTER, 2, long_sound, {500, 0, 0}, 1, 1);
    S_StaticSound(short_sound, {500, 0, 0}, 1, 0);
    Listen();
    EXPECT_EQ(channels[playing.channel].speaker_volume[0], 255);
    EXPECT_EQ(channels[attenuated.channel].speaker_volume[0], 0);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].speaker_volume[1], 255);
    // A change of volume through the empty-named sound keeps it heard.
    S_StartSound(MONSTER, 1, S_FindName(""), {}, 0.5f, 0);
    Listen();
    EXPECT_EQ(channels[playing.channel].speaker_volume[1], 127);
    Cvar_SetValue("snd_soundradius", 1200);
}

TEST_F(Channels, TheEmptyNamedSoundChangesAPlayingChannelsVolume)
{
    sfx_t* change = S_FindName("");
    EXPECT_TRUE(S_IsSoundPrecached(change));
    const sound_handle_t playing = S_StartSound(MONSTER, 3, long_sound, {0, 100, 0}, 1, 1);
    // Entity channel 0 names no channel, not even one chosen automatically.
    const sound_handle_t automatic = S_StartSound(MONSTER, 0, short_sound, {}, 1, 1);
    EXPECT_FALSE(S_StartSound(MONSTER, 0, change, {}, 0.5f, 0));
    EXPECT_EQ(channels[automatic.channel].base_volume, 255);
    // The change is heard at once, before the next frame places the sounds: this one is on the left, and is now
    // heard everywhere alike.
    EXPECT_EQ(channels[playing.channel].speaker_volume[1], 0);
    const sound_handle_t changed = S_StartSound(MONSTER, 3, change, {}, 0.5f, 0);
    EXPECT_EQ(changed.channel, playing.channel);
    EXPECT_EQ(channels[playing.channel].base_volume, 127);
    EXPECT_EQ(channels[playing.channel].distance_fade, 0);
    EXPECT_EQ(channels[playing.channel].sound, long_sound);
    EXPECT_EQ(channels[playing.channel].speaker_volume[1], 127);
}

TEST_F(Channels, AStaleHandleTouchesNothing)
{
    const sound_handle_t old = S_StartSound(MONSTER, 1, short_sound, {}, 1, 1);
    Mix(22050); // it ends
    const sound_handle_t next = S_StartSound(MONSTER, 1, long_sound, {}, 1, 1);
    ASSERT_EQ(next.channel, old.channel);
    S_SetChannelVolume(old, 0.1f);
    EXPECT_FALSE(S_SetChannelFlag(old, CHANFLAG_PAUSED, true));
    S_StopChannel(old);
    EXPECT_EQ(S_GetChannelPosition(old), -1);
    EXPECT_TRUE(S_IsChannelPlaying(next));
    EXPECT_EQ(channels[next.channel].base_volume, 255);
    EXPECT_FALSE(S_SetChannelFlag(next, 3, true)); // not one flag
}

TEST_F(Channels, StaticSoundsFillTheirOwnChannelsUntilStopped)
{
    std::string printed = test::Printed([&] {
        for (int i = 0; i < MAX_CHANNELS - FIRST_STATIC_CHANNEL + 1; i++)
            S_StaticSound(long_sound, {float(i), 0, 0}, 1, 64);
    });
    EXPECT_THAT(printed, HasSubstr("S_StaticSound: total_channels == MAX_CHANNELS\n"));
    EXPECT_EQ(total_channels, MAX_CHANNELS);
    EXPECT_TRUE(channels[FIRST_STATIC_CHANNEL].flags & CHANFLAG_FORCE_LOOP);
    EXPECT_FLOAT_EQ(channels[FIRST_STATIC_CHANNEL].distance_fade, 1.0f / 1200);
    S_StopAllSounds();
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);
    EXPECT_EQ(long_sound->references, 0);
    S_StaticSound(long_sound, {}, 1, 64);
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL + 1);
}

// A sound whose decoder cannot start plays on no channel: a level of many such torches does not use up the statics.
TEST_F(Channels, AStaticSoundThatCannotStartTakesNoChannel)
{
    static snd_fetcher_t failing;
    failing = *long_sound->fetcher_ops;
    failing.start_channel = [](void*, void**) { return false; };
    const snd_fetcher_t* working = std::exchange(long_sound->fetcher_ops, &failing);
    for (int i = 0; i < MAX_CHANNELS; i++)
        S_StaticSound(long_sound, {}, 1, 64);
    long_sound->fetcher_ops = working;
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);
    S_StaticSound(long_sound, {}, 1, 64);
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL + 1);
    EXPECT_TRUE(channels[FIRST_STATIC_CHANNEL].sound);
}

// A level left while the output is closed (the device lost at a video restart) takes its sounds with it: found again,
// the output must not bring back the last level's torches in the next level or in the menu.
TEST_F(Channels, SoundsStoppedWhileTheOutputIsClosedStayStopped)
{
    S_StaticSound(long_sound, {}, 1, 64);
    ASSERT_TRUE(S_StartSound(MONSTER, 1, long_sound, {}, 1, 1));
    S_Shutdown();
    S_StopAllSounds();
    S_Startup();
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);
    EXPECT_EQ(Busy(), 0);
    EXPECT_EQ(long_sound->references, 0);
}

TEST_F(Channels, IdenticalStaticSoundsAreHeardThroughTheFirst)
{
    // Near enough to be heard at full volume; so many that the sum passes what 16 bits hold.
    for (int i = 0; i < 300; i++)
        S_StaticSound(long_sound, {1, 0, 0}, 1, 0);
    S_StaticSound(short_sound, {1, 0, 0}, 1, 0);
    const sound_stats_t stats = S_Update(Matrix4x4_CreateTranslate({}), false);
    EXPECT_EQ(stats.holding, 301);
    EXPECT_EQ(stats.audible, 2);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].speaker_volume[0], 32767);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + 1].speaker_volume[0], 0);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + 300].speaker_volume[0], 255);
    // The merged channel plays at full scale, not at a volume wrapped negative: two half-scale tones add up.
    const test::mix_t mix = Mix(2205);
    EXPECT_EQ(mix.peak(0), 16384 + (16384 * 255 * 256 >> 16));
    EXPECT_GT(mix.at(10, 0), 0);
}

// A torch's sound that an entity also plays on a channel of its own is heard twice: the statics add up among
// themselves only.
TEST_F(Channels, StaticSoundsAddUpAmongThemselvesOnly)
{
    const sound_handle_t dynamic = S_StartSound(MONSTER, 1, long_sound, {}, 1, 0);
    S_StaticSound(long_sound, {}, 1, 0);
    S_StaticSound(long_sound, {}, 1, 0);
    Listen();
    EXPECT_EQ(channels[dynamic.channel].speaker_volume[0], 255);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].speaker_volume[0], 510);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + 1].speaker_volume[0], 0);
}

// Each entity channel of each kind of owner has a volume of its own: the world, the players (up to the client's
// number of them, eight here), the client program's entities, and every other entity.
TEST_F(Channels, EachOwnersEntityChannelHasItsOwnVolume)
{
    const struct {
        int entity, entity_channel;
        const char* group;
    } cases[] = {
        {0, 3, "world"},
        {1, 3, "player"},
        {8, 7, "player"},
        {9, 3, "ent"},
        {-1, 0, "ent"},
        {MONSTER, 1, "ent"},
        {SOUND_PROGRAM_ENTITIES, 2, "cszc"},
        {SOUND_PROGRAM_ENTITIES + 5, 3, "cszc"},
    };
    const char* groups[] = {"world", "player", "ent", "cszc"};
    const auto set_all = [&](float value) {
        for (const char* group : groups) {
            for (int c = 0; c < 8; c++)
                Cvar_SetValue(COM_Format("snd_%schannel%ivolume", group, c), value);
        }
    };
    for (const auto& c : cases) {
        const std::string own = COM_Format("snd_%schannel%ivolume", c.group, c.entity_channel);
        const sound_handle_t handle = S_StartSound(c.entity, c.entity_channel, long_sound, {}, 1, 0);
        ASSERT_TRUE(handle);
        Cvar_SetValue(own, 0.5f);
        Listen();
        EXPECT_EQ(channels[handle.channel].speaker_volume[0], 127) << own;
        set_all(0.5f);
        Cvar_SetValue(own, 1);
        Listen();
        EXPECT_EQ(channels[handle.channel].speaker_volume[0], 255) << own << " alone is 1";
        // Music and the like ignore them.
        S_SetChannelFlag(handle, CHANFLAG_FULL_VOLUME, true);
        set_all(0);
        Listen();
        EXPECT_EQ(channels[handle.channel].speaker_volume[0], 255) << own << " at full volume";
        set_all(1);
        S_StopChannel(handle);
    }
    // Entity channels past 7 have none; static sounds have their own.
    set_all(0);
    const sound_handle_t high = S_StartSound(MONSTER, 8, long_sound, {}, 1, 0);
    S_StaticSound(long_sound, {}, 1, 0);
    Cvar_SetValue("snd_staticvolume", 0.5f);
    Listen();
    EXPECT_EQ(channels[high.channel].speaker_volume[0], 255);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].speaker_volume[0], 127);
}

TEST_F(Channels, StoppingASoundStopsThatEntityChannelOnly)
{
    const sound_handle_t weapon = S_StartSound(MONSTER, 1, long_sound, {}, 1, 1);
    const sound_handle_t voice = S_StartSound(MONSTER, 2, long_sound, {}, 1, 1);
    const sound_handle_t other = S_StartSound(MONSTER + 1, 2, long_sound, {}, 1, 1);
    S_StopSound(MONSTER, 2);
    EXPECT_TRUE(S_IsChannelPlaying(weapon));
    EXPECT_FALSE(S_IsChannelPlaying(voice));
    EXPECT_TRUE(S_IsChannelPlaying(other));
}

TEST_F(Channels, ThePlayCommandsStartLocalSoundsAtTheListener)
{
    const auto playing = [](std::string_view name) -> const snd_channel_t* {
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
            if (channels[i].sound && channels[i].sound->name.view() == name)
                return &channels[i];
        }
        return nullptr;
    };
    Listen(Matrix4x4_CreateTranslate({300, 0, 0}));
    const struct {
        const char* line;
        const char* name;
        int volume;
        float fade;
    } cases[] = {
        {"play short", "short.wav", 255, 1.0f / 1200},
        {"play2 short.wav", "short.wav", 255, 0},
        {"playvol long 0.5", "long.wav", 127, 0},
    };
    for (const auto& c : cases) {
        test::Console(c.line);
        const snd_channel_t* channel = playing(c.name);
        ASSERT_TRUE(channel) << c.line;
        EXPECT_EQ(channel->entity, -1) << c.line;
        EXPECT_EQ(channel->origin, (vec3_t{300, 0, 0})) << c.line;
        EXPECT_EQ(channel->base_volume, c.volume) << c.line;
        EXPECT_FLOAT_EQ(channel->distance_fade, c.fade) << c.line;
        EXPECT_TRUE(channel->flags & CHANFLAG_LOCAL) << c.line;
        S_StopAllSounds();
    }
    // Each name of playvol has its own volume after it, which names no sound.
    test::Console("playvol long 0.5 short 0.25");
    ASSERT_TRUE(playing("long.wav") && playing("short.wav"));
    EXPECT_EQ(playing("long.wav")->base_volume, 127);
    EXPECT_EQ(playing("short.wav")->base_volume, 63);
    for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next)
        EXPECT_FALSE(sfx->name.view().starts_with("0.")) << "a volume taken for a name";
}

TEST_F(Channels, PausingLeavesLocalSoundsAlone)
{
    const sound_handle_t game_sound = S_StartSound(MONSTER, 1, long_sound, {}, 1, 0);
    EXPECT_TRUE(S_LocalSound("short.wav"));
    S_PauseGameSounds(true);
    Mix(100);
    EXPECT_EQ(channels[game_sound.channel].position, 0);
    EXPECT_EQ(Busy(), 2);
    const int local = game_sound.channel + 1;
    EXPECT_EQ(channels[local].position, 100);
    EXPECT_TRUE(channels[local].sound->flags & SFXFLAG_LOCKED);
    S_PauseGameSounds(false);
    Mix(100);
    EXPECT_EQ(channels[game_sound.channel].position, 100);
}

TEST_F(Channels, SoundsPlayEvenWhenNotLoadedBeforehand)
{
    Cvar_SetValue("snd_precache", 0);
    Write("sound/late.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
    sfx_t* late = S_PrecacheSound("late.wav", true, true);
    EXPECT_FALSE(S_IsSoundPrecached(late));
    EXPECT_TRUE(S_StartSound(MONSTER, 1, late, {}, 1, 0));
    EXPECT_GT(Mix(1000).peak(0), 1000);

    Cvar_SetValue("nosound", 1);
    EXPECT_TRUE(S_LocalSound("short.wav"));
    EXPECT_FALSE(S_StartSound(MONSTER, 1, late, {}, 1, 0));
}

TEST_F(Channels, ALevelKeepsItsOwnAndLockedSounds)
{
    S_LocalSound("menu.wav"); // locked, though it has no file
    S_PrecacheSound("long.wav", false, true);
    S_ClearUsage();
    S_PrecacheSound("long.wav", false, true); // the new level has it too
    S_PurgeUnused();
    EXPECT_TRUE(S_IsSoundPrecached(S_FindName("long.wav")));
    std::vector<std::string> left;
    for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next) {
        if (!sfx->name.view().starts_with("sound/ambience/")) // kept while they play
            left.emplace_back(sfx->name.view());
    }
    EXPECT_THAT(left, testing::UnorderedElementsAre("long.wav", "menu.wav"));

    const std::string listed = test::Console("soundlist");
    EXPECT_THAT(listed, HasSubstr("    (  unknown  ) unloaded : menu.wav\n"));
    EXPECT_THAT(listed,
                HasSubstr(COM_Format("  K (16b,   mono) %8i : long.wav\n", int(S_FindName("long.wav")->memory_size))));
    EXPECT_THAT(listed, HasSubstr(COM_Format("Total resident: %i\n", int(S_FindName("long.wav")->memory_size))));
}

// A program may ask for a sound by any name, each frame another: the names it makes up are not kept beyond a level's
// worth many times over, even those it holds for the level, and go at the next level.
TEST_F(Channels, NamesMadeUpWithoutEndAreKeptOnlyUpToALimit)
{
    ASSERT_TRUE(S_StartSound(LISTENER, 0, long_sound, {}, 1, 1));
    const std::string printed = test::Printed([] {
        for (int i = 0; i < MAX_KNOWN_SOUNDS + 100; i++) {
            S_StartSound(MONSTER, 1, S_FindName(COM_Format("made/%i.wav", i)), {}, 1, 0);
            S_PrecacheSound(COM_Format("held/%i.wav", i), false, true);
        }
    });
    int known = 0;
    for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next)
        known++;
    EXPECT_EQ(known, MAX_KNOWN_SOUNDS);
    EXPECT_NE(printed.find("S_FindName: too many sounds, made/"), std::string::npos);
    EXPECT_EQ(S_FindName("long.wav"), long_sound);
    EXPECT_FALSE(S_FindName("one.more.wav"));

    S_ClearUsage();
    S_PurgeUnused();
    EXPECT_TRUE(S_FindName("one.more.wav"));
}

// The next level's sounds are asked for before the last level's that it does not name are let go: those made up
// without end must not keep the new level silent.
TEST_F(Channels, TheNextLevelGetsItsSoundsAfterNamesMadeUpWithoutEnd)
{
    Write("sound/next.wav", tools::WriteWAV(tools::SineTone(330, 0.1, 22050)));
    ASSERT_TRUE(S_StartSound(LISTENER, 0, long_sound, {}, 1, 1));
    test::Printed([] {
        for (int i = 0; i < MAX_KNOWN_SOUNDS; i++)
            S_StartSound(MONSTER, 1, S_FindName(COM_Format("made/%i.wav", i)), {}, 1, 0);
    });
    S_ClearUsage();
    const sfx_t* next = S_PrecacheSound("next.wav", true, true);
    EXPECT_TRUE(S_IsSoundPrecached(next));
    EXPECT_EQ(S_FindName("long.wav"), long_sound) << "one that plays stays";
}

// A menu program's local sounds are kept for good, but those without a file give way once the list is full: names
// made up without end would fill it for the rest of the game and keep every later level silent.
TEST_F(Channels, LocalSoundsWithoutAFileGiveWayToALevelsSounds)
{
    Write("sound/menu.wav", tools::WriteWAV(tools::SineTone(330, 0.1, 22050)));
    Write("sound/next.wav", tools::WriteWAV(tools::SineTone(330, 0.1, 22050)));
    EXPECT_TRUE(S_LocalSound("menu.wav"));
    test::Printed([] {
        for (int i = 0; i < MAX_KNOWN_SOUNDS; i++)
            S_LocalSound(COM_Format("made/%i.wav", i));
    });
    S_ClearUsage();
    EXPECT_TRUE(S_IsSoundPrecached(S_PrecacheSound("next.wav", true, true)));
    S_PurgeUnused();
    const sfx_t* menu = S_FindName("menu.wav");
    EXPECT_TRUE(menu && (menu->flags & SFXFLAG_LOCKED) && S_IsSoundPrecached(menu));
}

TEST_F(Channels, StoppingTheWorldsSoundsLeavesTheAmbients)
{
    Write("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(200, 1, 22050)));
    S_ClearUsage();
    ASSERT_TRUE(channels[0].sound);
    S_StartSound(0, 0, long_sound, {}, 1, 1);
    S_StopSound(0, 0);
    EXPECT_TRUE(channels[0].sound);
    EXPECT_EQ(Busy(), 0);
}

// A level can begin while the last one's water still plays, when nothing stopped the sounds in between.
TEST_F(Channels, ANewLevelFadesAPlayingAmbientInAgain)
{
    Write("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(200, 1, 22050)));
    S_ClearUsage();
    snd_channel_t& water = channels[0];
    ASSERT_TRUE(water.sound);
    water.base_volume = 128;
    water.flags = 0;
    const int references = water.sound->references;
    S_ClearUsage();
    EXPECT_EQ(water.base_volume, 0);
    EXPECT_EQ(water.flags, CHANFLAG_FORCE_LOOP);
    EXPECT_EQ(water.sound->references, references);
}

TEST_F(Channels, AmbientSoundsFadeInAtAnyFrameRate)
{
    Write("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(200, 1, 22050)));
    model_t world;
    world.ops.ambient_sound_levels = [](const model_t&, vec3_t) { return std::array<uint8_t, 4>{128, 0, 0, 0}; };
    client.world_model = &world;
    S_ClearUsage();
    // 200 frames a second fade by half a step each.
    for (int frame = 1; frame <= 100; frame++) {
        client.old_time = client.time;
        client.time = frame * 0.005;
        Listen();
    }
    EXPECT_EQ(channels[0].base_volume, 50);
    EXPECT_EQ(channels[0].speaker_volume[0], int(50 * 0.3f));
    client.world_model = nullptr;
}

// Water and wind each fade toward the level of the listener's leaf, a level below 8 being none, by at most
// ambient_fade a second, and stop there.
TEST_F(Channels, AmbientSoundsFadeTowardTheirLevelsAndStopThere)
{
    Write("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(200, 1, 22050)));
    Write("sound/ambience/wind2.wav", tools::WriteWAV(tools::SineTone(300, 1, 22050)));
    static std::array<uint8_t, 4> levels;
    model_t world;
    world.ops.ambient_sound_levels = [](const model_t&, vec3_t) { return levels; };
    client.world_model = &world;
    S_ClearUsage();
    ASSERT_TRUE(channels[0].sound && channels[1].sound);
    const struct {
        uint8_t water, wind;
        int water_volume, wind_volume; // after a second
    } steps[] = {
        {50, 8, 50, 8},      // up, not past the level
        {200, 7, 150, 0},    // up by 100; 7 is none
        {200, 7, 200, 0},    // there
        {30, 130, 100, 100}, // down by 100
        {30, 130, 30, 130},  // down, not past the level
    };
    for (const auto& step : steps) {
        levels = {step.water, step.wind, 0, 0};
        client.old_time = client.time;
        client.time += 1;
        Listen();
        EXPECT_EQ(channels[0].base_volume, step.water_volume) << int(step.water);
        EXPECT_EQ(channels[1].base_volume, step.wind_volume) << int(step.wind);
        EXPECT_EQ(channels[1].speaker_volume[1], int(step.wind_volume * 0.3f)) << int(step.wind);
    }
    client.world_model = nullptr;
}

TEST_F(Channels, HostileAmbientSettingsLeaveTheVolumesDefined)
{
    Write("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(200, 1, 22050)));
    model_t world;
    world.ops.ambient_sound_levels = [](const model_t&, vec3_t) { return std::array<uint8_t, 4>{128, 0, 0, 0}; };
    client.world_model = &world;
    S_ClearUsage();
    int frame = 0;
    const auto run = [&](int frames) {
        for (int end = frame + frames; frame < end;) {
            client.old_time = client.time;
            client.time = ++frame * 0.005;
            Listen();
        }
    };
    // A fade rate that is not a number holds the volume, rather than leaving it not a number once mended.
    Cvar_SetQuick(ambient_fade, "nan");
    run(10);
    EXPECT_EQ(channels[0].base_volume, 0);
    Cvar_SetQuick(ambient_fade, ambient_fade.default_string);
    run(100);
    EXPECT_EQ(channels[0].base_volume, 50);
    // A negative rate holds it too, rather than driving it away from its level for as long as it lasts, beyond where
    // the rate mended could ever bring it back.
    Cvar_SetQuick(ambient_fade, "-1e30");
    run(10);
    EXPECT_EQ(channels[0].base_volume, 50);
    Cvar_SetQuick(ambient_fade, ambient_fade.default_string);
    run(100);
    EXPECT_EQ(channels[0].base_volume, 100);
    // A level out of range gives the nearest 16-bit volume; one that is not a number, silence.
    const struct {
        const char* level;
        int16_t volume;
    } cases[] = {{"1e30", INT16_MAX}, {"-1e30", INT16_MIN}, {"nan", 0}, {"inf", INT16_MAX}};
    for (const auto& c : cases) {
        Cvar_SetQuick(ambient_level, c.level);
        run(1);
        EXPECT_EQ(channels[0].speaker_volume[0], c.volume) << c.level;
    }
    Cvar_SetQuick(ambient_level, ambient_level.default_string);
    client.world_model = nullptr;
}

TEST_F(Channels, ALoudnessOutOfRangeGivesTheNearestVolume)
{
    const sound_handle_t handle = S_StartSound(MONSTER, 1, long_sound, {}, 1, 1);
    const struct {
        float loudness;
        int volume;
        int16_t speaker; // at the listener, half on each side
    } cases[] = {{0.5f, 127, 63}, {NAN, 0, 0}, {INFINITY, INT_MAX, 255}, {-1e30f, INT_MIN, 0}};
    for (const auto& c : cases) {
        S_SetChannelVolume(handle, c.loudness);
        EXPECT_EQ(channels[handle.channel].base_volume, c.volume) << c.loudness;
        Listen();
        EXPECT_EQ(channels[handle.channel].speaker_volume[0], c.speaker) << c.loudness;
    }
}

TEST_F(Channels, SoundsFollowTheirEntities)
{
    client.connected = client.sounds_follow_entities = true;
    static vec3_t monster_origin{0, 100, 0};
    static bool program_entity_exists = true;
    audio_hooks.entity_origin = [](int) { return std::optional(monster_origin); };
    audio_hooks.program_entity_origin = [](int) {
        return program_entity_exists ? std::optional(vec3_t{0, -100, 0}) : std::nullopt;
    };
    const sound_handle_t monster = S_StartSound(MONSTER, 1, long_sound, {0, -100, 0}, 1, 0.5f);
    const sound_handle_t program = S_StartSound(SOUND_PROGRAM_ENTITIES + 5, 1, long_sound, {0, 100, 0}, 1, 0.5f);
    Listen();
    EXPECT_EQ(channels[monster.channel].origin, monster_origin);
    EXPECT_GT(channels[monster.channel].speaker_volume[0], channels[monster.channel].speaker_volume[1]);
    EXPECT_LT(channels[program.channel].speaker_volume[0], channels[program.channel].speaker_volume[1]);

    // Once gone, a program's entity no longer moves its sound, even when its number comes back.
    program_entity_exists = false;
    Listen();
    EXPECT_EQ(channels[program.channel].entity, SOUND_PROGRAM_ENTITIES);
    program_entity_exists = true;
    audio_hooks.program_entity_origin = [](int) { return std::optional(vec3_t{500, 0, 0}); };
    Listen();
    EXPECT_EQ(channels[program.channel].origin, (vec3_t{0, -100, 0}));
}

} // namespace
