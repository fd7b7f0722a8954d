/*
 * Checks how a requested sound name is turned into an existing file, and how the silent audio
 * engine tracks state and records calls. Lookup goes through a locator function that returns a
 * path, or an empty string when nothing is found, so most tests replace the disk with a fixed set
 * of names. The engine is tried both without a locator, where names play unchecked, and with one,
 * where a missing file makes the play fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/audio/NullAudioEngine.h"

using namespace engine;

namespace {

// A locator over a fixed set of files below "res/", as the search paths would give them.
FileLocator fakeFiles(std::set<std::string> files) {
    // The set is moved into the closure, so the locator stays usable after this function returns.
    return [files = std::move(files)](const std::string& name) {
        std::string full = "res/" + name;
        return files.count(full) ? full : std::string();
    };
}

TEST(AudioFiles, Mp3RequestsFallBackToOggThenWav) {
    // The sets of files overlap on purpose: "a" and "b" exist in several formats to show the order
    // of preference, while "e" exists only as WAV, so asking for e.ogg finds nothing.
    FileLocator locate = fakeFiles({"res/a.mp3", "res/a.ogg", "res/b.ogg", "res/b.wav", "res/c.wav",
                                    "res/D.ogg", "res/e.wav"});
    struct Case {
        const char* request;
        const char* want;
    } cases[] = {
        {"a.mp3", "res/a.mp3"},  // present as asked
        {"b.mp3", "res/b.ogg"},  // ogg before wav
        {"c.mp3", "res/c.wav"},
        {"D.MP3", "res/D.ogg"},  // extension in any case
        {"e.ogg", ""},           // only MP3 requests are redirected
        {"missing.mp3", ""},
        {"", ""},
        {".mp3", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveAudioFile(c.request, locate), c.want) << c.request;
}

TEST(AudioFiles, DefaultLocatorUsesTheFileSystem) {
    // The process id in the folder name keeps test runs going on at the same time apart.
    auto dir = std::filesystem::temp_directory_path() / ("kv_audio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookup.
    std::ofstream(dir / "click.wav") << "x";
    std::string wav = (dir / "click.wav").string();
    // An empty locator selects the file system. Neither click.mp3 nor click.ogg exists, so the WAV
    // is found.
    EXPECT_EQ(resolveAudioFile((dir / "click.mp3").string(), {}), wav);
    EXPECT_EQ(locateExistingFile(wav), wav);
    EXPECT_EQ(locateExistingFile(dir.string()), "") << "a folder is not a sound";
    EXPECT_EQ(locateExistingFile(""), "");
    std::filesystem::remove_all(dir);
}

TEST(NullAudioEngine, RecordsWhatPlayedAndKeepsState) {
    NullAudioEngine a;
    EXPECT_TRUE(a.playMusic("Tiger_bgm.mp3", true));
    int click = a.playEffect("effect_click.mp3");
    int spin = a.playEffect("spin.mp3", true);
    EXPECT_GT(click, 0);
    EXPECT_NE(click, spin);
    EXPECT_EQ(a.effectsPlayed(), (std::vector<std::string>{"effect_click.mp3", "spin.mp3"}));
    EXPECT_EQ(a.currentMusic(), "Tiger_bgm.mp3");
    EXPECT_TRUE(a.musicLooping());
    EXPECT_TRUE(a.isMusicPlaying());

    a.pauseMusic();
    a.pauseAllEffects();
    EXPECT_FALSE(a.isMusicPlaying());
    EXPECT_TRUE(a.musicPaused());
    EXPECT_TRUE(a.effectsPaused());
    a.rewindMusic();
    EXPECT_TRUE(a.musicPaused()) << "rewinding does not resume";
    a.resumeMusic();
    a.resumeAllEffects();
    EXPECT_TRUE(a.isMusicPlaying());
    EXPECT_FALSE(a.effectsPaused());

    // Stopping by id ends that one effect and leaves the other active.
    a.stopEffect(spin);
    EXPECT_FALSE(a.effectActive(spin));
    EXPECT_TRUE(a.effectActive(click));
    // Volumes are clamped to the range 0 to 1, so 1.7 becomes 1 and -2 becomes 0.
    a.setMusicVolume(1.7f);
    a.setEffectsVolume(-2);
    EXPECT_EQ(a.musicVolume(), 1);
    EXPECT_EQ(a.effectsVolume(), 0);

    EXPECT_TRUE(a.playMusic("special_bgm.mp3", false));  // replaces the current music
    EXPECT_EQ(a.currentMusic(), "special_bgm.mp3");
    EXPECT_FALSE(a.musicLooping());
    a.stopMusic();
    EXPECT_FALSE(a.isMusicPlaying());
    a.rewindMusic();
    EXPECT_FALSE(a.isMusicPlaying()) << "nothing to rewind after a stop";

    using Op = AudioCall::Op;
    std::vector<Op> ops;
    for (const AudioCall& c : a.calls()) ops.push_back(c.op);
    // Calls are logged in order even when they change nothing, like the final rewind after the
    // stop.
    EXPECT_EQ(ops, (std::vector<Op>{Op::PlayMusic, Op::PlayEffect, Op::PlayEffect, Op::PauseMusic, Op::PauseAllEffects,
                                    Op::RewindMusic, Op::ResumeMusic, Op::ResumeAllEffects, Op::StopEffect,
                                    Op::MusicVolume, Op::EffectsVolume, Op::PlayMusic, Op::StopMusic, Op::RewindMusic}));
    // Indices follow the list above: 2 is the looping spin effect, 8 the stop that carries its id,
    // and 9 the music volume, logged as the clamped 1 rather than 1.7.
    EXPECT_TRUE(a.calls()[2].loop);
    EXPECT_EQ(a.calls()[8].id, spin);
    EXPECT_EQ(a.calls()[9].volume, 1);
}

TEST(NullAudioEngine, WithALocatorMissingFilesDoNotPlay) {
    NullAudioEngine a(fakeFiles({"res/sounds/win.wav", "res/sounds/bgm.ogg"}));
    EXPECT_TRUE(a.playMusic("sounds/bgm.mp3", true));
    EXPECT_FALSE(a.playMusic("sounds/none.mp3", true));
    EXPECT_FALSE(a.isMusicPlaying()) << "a failed play still stops the previous music";
    // An id of 0 means that nothing was played; such requests are also left out of
    // effectsPlayed().
    EXPECT_EQ(a.playEffect("sounds/none.mp3"), 0);
    EXPECT_EQ(a.playEffect(""), 0);
    int win = a.playEffect("sounds/win.mp3", true);
    int win2 = a.playEffect("sounds/win.mp3");
    EXPECT_GT(win, 0);
    // The name is recorded as requested, not as the WAV file it resolved to.
    EXPECT_EQ(a.effectsPlayed(), (std::vector<std::string>{"sounds/win.mp3", "sounds/win.mp3"}));
    // Unloading a file stops every playing instance of it, both the looping one and the single
    // one.
    a.unloadEffect("sounds/win.mp3");
    EXPECT_FALSE(a.effectActive(win));
    EXPECT_FALSE(a.effectActive(win2));
    a.playEffect("sounds/win.mp3");
    a.stopAllEffects();
    EXPECT_EQ(a.activeEffects(), 0u);
}

}  // namespace
