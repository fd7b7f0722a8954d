#pragma once
// An audio engine that plays nothing and records every call, so that tests can assert what the
// game asked to hear. It keeps the same state a real backend would (current music, paused flags,
// live effect ids, volumes). With a locator, requests for files that do not exist fail as they do
// in the SDL backend; without one every name counts as playable.

#include <map>
#include <vector>

#include "engine/audio/AudioEngine.h"

namespace engine {

struct AudioCall {
    enum class Op {
        PlayMusic, StopMusic, PauseMusic, ResumeMusic, RewindMusic, MusicVolume, PreloadMusic,
        PlayEffect, StopEffect, StopAllEffects, PauseAllEffects, ResumeAllEffects, EffectsVolume,
        PreloadEffect, UnloadEffect,
    };
    Op op;
    std::string path;  // as requested
    bool loop = false;
    int id = 0;         // the id returned by PlayEffect or passed to StopEffect
    float volume = 0;
};

class NullAudioEngine : public AudioEngine {
public:
    NullAudioEngine() = default;
    explicit NullAudioEngine(FileLocator locate) : _locate(std::move(locate)) {}

    bool playMusic(const std::string& path, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    void rewindMusic() override;
    bool isMusicPlaying() const override { return _musicState == State::Playing; }
    void setMusicVolume(float volume) override;
    float musicVolume() const override { return _musicVolume; }
    void preloadMusic(const std::string& path) override;

    int playEffect(const std::string& path, bool loop = false) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void setEffectsVolume(float volume) override;
    float effectsVolume() const override { return _effectsVolume; }
    void preloadEffect(const std::string& path) override;
    void unloadEffect(const std::string& path) override;

    const std::vector<AudioCall>& calls() const { return _calls; }
    void clearCalls() { _calls.clear(); }
    // Paths of the effects started, in order.
    std::vector<std::string> effectsPlayed() const;
    const std::string& currentMusic() const { return _music; }
    bool musicLooping() const { return _musicLoop; }
    bool musicPaused() const { return _musicState == State::Paused; }
    // Started and not stopped; recorded effects never end on their own.
    bool effectActive(int id) const { return _effects.count(id) != 0; }
    size_t activeEffects() const { return _effects.size(); }
    bool effectsPaused() const { return _effectsPaused; }

private:
    enum class State { Stopped, Playing, Paused };
    bool playable(const std::string& path) const;
    void record(AudioCall::Op op, const std::string& path = {}, bool loop = false, int id = 0, float volume = 0);

    FileLocator _locate;
    std::vector<AudioCall> _calls;
    std::string _music;
    bool _musicLoop = false;
    State _musicState = State::Stopped;
    float _musicVolume = 1, _effectsVolume = 1;
    std::map<int, std::string> _effects;
    int _nextId = 1;
    bool _effectsPaused = false;
};

}  // namespace engine
