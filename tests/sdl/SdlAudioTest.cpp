/*
 * Exercises SdlAudioEngine through its public calls, with SDL's dummy audio driver standing in for
 * a sound card. Before each test the fixture writes two tone files into a temporary directory and
 * selects the driver through the environment; the directory goes away afterwards. Both files are
 * .wav, so asking for an .mp3 name checks that the engine falls back to the file that exists. Each
 * test builds its own engine after that setup, since SDL reads the driver name when audio is
 * opened. Some tests also ask SDL or SDL_mixer directly, so that the engine's answers are compared
 * with the real device state.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/sdl/SdlAudioEngine.h"

using namespace engine;

namespace {

// A short 16-bit mono PCM tone.
void writeWav(const std::filesystem::path& p, int samples = 11025) {
    std::ofstream f(p, std::ios::binary);
    // Writes the bytes in the host's order, which matches WAV's little-endian fields on a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: the default 11025 samples make 22050 bytes, half a second at this
    // rate.
    const uint32_t rate = 22050, bytes = static_cast<uint32_t>(samples) * 2;
    // The RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data header give 36, plus the samples.
    f.write("RIFF", 4), u32(36 + bytes), f.write("WAVE", 4);
    f.write("fmt ", 4), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    f.write("data", 4), u32(bytes);
    // A step of 0.1 radian gives about 351 Hz. The value passes through int16_t first so that
    // negative samples keep their two's complement bits.
    for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1))));
}

class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("kv_sdl_audio_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        writeWav(dir / "beep.wav");
        writeWav(dir / "song.wav", 44100);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that plays into nothing, no sound card needed
    }
    // The engine is local to the test body, so it is already destroyed when the files are removed.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(SdlAudioTest, EffectsPlayStopAndResolveMp3Names) {
    SdlAudioEngine a;
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    int loop = a.playEffect(path("beep.mp3"), true);  // only beep.wav exists
    ASSERT_GT(loop, 0) << a.lastError();
    EXPECT_TRUE(a.effectPlaying(loop));
    EXPECT_EQ(a.loadedEffects(), 1u);
    // The .wav name resolves to the same file as the .mp3 name above, so the second play gets its
    // own id but shares the loaded chunk.
    int other = a.playEffect(path("beep.wav"), true);
    EXPECT_NE(other, loop);
    EXPECT_EQ(a.loadedEffects(), 1u) << "one chunk per file";
    a.stopEffect(loop);
    EXPECT_FALSE(a.effectPlaying(loop));
    EXPECT_TRUE(a.effectPlaying(other));
    // Zero is the failure id, and the error names the file as it was requested.
    EXPECT_EQ(a.playEffect(path("missing.mp3")), 0);
    EXPECT_NE(a.lastError().find("missing.mp3"), std::string::npos);
    a.stopAllEffects();
    EXPECT_FALSE(a.effectPlaying(other));
}

// Nothing opens the device before the first sound; what was set before it holds after it.
TEST_F(SdlAudioTest, TheDeviceOpensAtTheFirstSound) {
    // Holds only if engines of earlier tests in this process have shut SDL audio down again.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    SdlAudioEngine a;
    a.setMusicVolume(0.5f);
    a.stopMusic();
    a.pauseAllEffects();
    a.resumeAllEffects();
    a.preloadEffect(path("beep.wav"));
    EXPECT_FALSE(a.deviceAsked());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no audio before a sound";
    EXPECT_EQ(a.loadedEffects(), 0u) << "a preload waits for the device";
    ASSERT_TRUE(a.playMusic(path("song.wav"), true)) << a.lastError();
    EXPECT_TRUE(a.deviceAsked());
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    EXPECT_TRUE(a.isMusicPlaying());
    // Passing -1 reads the volume without changing it: 0.5 of 128 is 64, so the value set before
    // opening was applied.
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    const int id = a.playEffect(path("beep.wav"), true);
    ASSERT_GT(id, 0) << a.lastError();
    EXPECT_TRUE(a.effectPlaying(id));
}

// An id whose channel has gone to a newer effect does not stop that effect.
TEST_F(SdlAudioTest, StaleIdsDoNotStopNewerEffects) {
    SdlAudioEngine a;
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    int first = a.playEffect(path("beep.wav"));
    ASSERT_GT(first, 0);
    // Halts every channel behind the engine's back, leaving the first id stale and its channel
    // free for reuse.
    Mix_HaltChannel(-1);  // as if it had finished
    int second = a.playEffect(path("beep.wav"), true);
    ASSERT_GT(second, 0);
    a.stopEffect(first);
    EXPECT_TRUE(a.effectPlaying(second));
}

TEST_F(SdlAudioTest, UnloadStopsWhatStillPlaysTheFile) {
    SdlAudioEngine a;
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    a.preloadEffect(path("beep.mp3"));
    EXPECT_EQ(a.loadedEffects(), 1u);
    // Looped, so the effect cannot end by itself and only the unload can explain the silence.
    int id = a.playEffect(path("beep.mp3"), true);
    a.unloadEffect(path("beep.mp3"));
    EXPECT_EQ(a.loadedEffects(), 0u);
    EXPECT_FALSE(a.effectPlaying(id));
    EXPECT_GT(a.playEffect(path("beep.mp3"), true), 0) << "loads again after an unload";
}

TEST_F(SdlAudioTest, MoreEffectsThanChannelsStillPlay) {
    SdlAudioEngine a;
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    std::vector<int> ids;
    // SDL_mixer starts with 8 channels, so 40 endless loops pass only if the engine gets more and
    // takes none from a running effect.
    for (int i = 0; i < 40; ++i) ids.push_back(a.playEffect(path("beep.wav"), true));
    for (int id : ids) EXPECT_TRUE(a.effectPlaying(id)) << id;
}

TEST_F(SdlAudioTest, MusicChannel) {
    SdlAudioEngine a;
    ASSERT_TRUE(a.deviceOpen()) << a.lastError();
    ASSERT_TRUE(a.playMusic(path("song.mp3"), true)) << a.lastError();
    // Reports the resolved file, not the name that was asked for.
    EXPECT_EQ(a.musicFile(), path("song.wav"));
    EXPECT_TRUE(a.isMusicPlaying());
    a.pauseMusic();
    EXPECT_FALSE(a.isMusicPlaying());
    a.rewindMusic();
    EXPECT_FALSE(a.isMusicPlaying()) << "a paused music stays paused when rewound";
    a.resumeMusic();
    EXPECT_TRUE(a.isMusicPlaying());
    a.setMusicVolume(0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    EXPECT_TRUE(a.isMusicPlaying()) << "silenced, not stopped";
    a.setMusicVolume(0.5f);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    // A failed start still ends the song that was playing; the old music does not carry on.
    EXPECT_FALSE(a.playMusic(path("none.mp3"), true));
    EXPECT_FALSE(a.isMusicPlaying()) << "the previous music was stopped";
    ASSERT_TRUE(a.playMusic(path("song.wav"), true));
    a.stopMusic();
    EXPECT_FALSE(a.isMusicPlaying());
    // Rewinding after a stop must not start the music again.
    a.rewindMusic();
    EXPECT_FALSE(a.isMusicPlaying());
}

// Without a usable device the engine runs silently: same answers, nothing fails.
TEST_F(SdlAudioTest, NoDeviceMeansSilentOperation) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudioEngine a;
    EXPECT_FALSE(a.deviceOpen());
    EXPECT_FALSE(a.lastError().empty());
    // Succeeds because the file exists; playing and paused are tracked even though nothing is
    // heard.
    EXPECT_TRUE(a.playMusic(path("song.mp3"), true));
    EXPECT_TRUE(a.isMusicPlaying());
    a.pauseMusic();
    EXPECT_FALSE(a.isMusicPlaying());
    a.resumeMusic();
    EXPECT_FALSE(a.playMusic(path("none.mp3"), false));
    EXPECT_FALSE(a.isMusicPlaying());
    int loop = a.playEffect(path("beep.mp3"), true);
    int once = a.playEffect(path("beep.mp3"));
    EXPECT_GT(loop, 0);
    // Ids keep growing without a device, so the two plays stay distinguishable.
    EXPECT_GT(once, loop);
    EXPECT_TRUE(a.effectPlaying(loop));
    // With no device to play it out, a one-shot effect counts as finished at once, while a loop
    // lasts until it is stopped.
    EXPECT_FALSE(a.effectPlaying(once));
    EXPECT_EQ(a.playEffect(path("none.mp3")), 0);
    a.setEffectsVolume(0.3f);
    EXPECT_FLOAT_EQ(a.effectsVolume(), 0.3f);
    a.stopEffect(loop);
    EXPECT_FALSE(a.effectPlaying(loop));
    a.unloadEffect(path("beep.mp3"));
    a.pauseAllEffects();
    a.resumeAllEffects();
}

}  // namespace
