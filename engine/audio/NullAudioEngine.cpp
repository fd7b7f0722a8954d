/*
 * Stands in for a sound device by logging each request in _calls and updating the state the
 * queries read. Effects live in a map from id to requested path, and stay there until stopped or
 * unloaded. With a locator, files are looked up through resolveAudioFile, so a missing one makes a
 * play call fail.
 */
#include "engine/audio/NullAudioEngine.h"

namespace engine {

void NullAudioEngine::record(AudioCall::Op op, const std::string& path, bool loop, int id, float volume) {
    _calls.push_back({op, path, loop, id, volume});
}

bool NullAudioEngine::playable(const std::string& path) const {
    if (path.empty()) return false;
    // Without a locator the lookup must be skipped, as resolveAudioFile would then search the
    // disk.
    return !_locate || !resolveAudioFile(path, _locate).empty();
}

bool NullAudioEngine::playMusic(const std::string& path, bool loop) {
    // Logged before the check, so failed requests appear in the log too. A failure still ends the
    // previous music.
    record(AudioCall::Op::PlayMusic, path, loop);
    _musicState = State::Stopped;
    if (!playable(path)) {
        _music.clear();
        return false;
    }
    _music = path;
    _musicLoop = loop;
    _musicState = State::Playing;
    return true;
}

void NullAudioEngine::stopMusic() {
    record(AudioCall::Op::StopMusic);
    _music.clear();
    _musicState = State::Stopped;
}

void NullAudioEngine::pauseMusic() {
    record(AudioCall::Op::PauseMusic);
    if (_musicState == State::Playing) _musicState = State::Paused;
}

void NullAudioEngine::resumeMusic() {
    record(AudioCall::Op::ResumeMusic);
    if (_musicState == State::Paused) _musicState = State::Playing;
}

void NullAudioEngine::rewindMusic() {
    // Recorded music never ends, so a rewind changes only the position, which is not modelled.
    record(AudioCall::Op::RewindMusic);
}

void NullAudioEngine::setMusicVolume(float volume) {
    // The log holds the clamped value: a request for 1.5 is recorded as 1.
    _musicVolume = clampVolume(volume);
    record(AudioCall::Op::MusicVolume, {}, false, 0, _musicVolume);
}

void NullAudioEngine::preloadMusic(const std::string& path) { record(AudioCall::Op::PreloadMusic, path); }

int NullAudioEngine::playEffect(const std::string& path, bool loop) {
    // A failed play gets id 0 and uses up no number. It is logged after this, so that the entry
    // carries the id.
    int id = playable(path) ? _nextId++ : 0;
    if (id) _effects[id] = path;
    record(AudioCall::Op::PlayEffect, path, loop, id);
    return id;
}

void NullAudioEngine::stopEffect(int id) {
    record(AudioCall::Op::StopEffect, {}, false, id);
    // An unknown id is logged but changes nothing.
    _effects.erase(id);
}

void NullAudioEngine::stopAllEffects() {
    record(AudioCall::Op::StopAllEffects);
    _effects.clear();
}

void NullAudioEngine::pauseAllEffects() {
    record(AudioCall::Op::PauseAllEffects);
    _effectsPaused = true;
}

void NullAudioEngine::resumeAllEffects() {
    record(AudioCall::Op::ResumeAllEffects);
    _effectsPaused = false;
}

void NullAudioEngine::setEffectsVolume(float volume) {
    _effectsVolume = clampVolume(volume);
    record(AudioCall::Op::EffectsVolume, {}, false, 0, _effectsVolume);
}

void NullAudioEngine::preloadEffect(const std::string& path) { record(AudioCall::Op::PreloadEffect, path); }

void NullAudioEngine::unloadEffect(const std::string& path) {
    record(AudioCall::Op::UnloadEffect, path);
    // Compares paths as requested, not the files they resolve to.
    std::erase_if(_effects, [&](const auto& e) { return e.second == path; });
}

std::vector<std::string> NullAudioEngine::effectsPlayed() const {
    std::vector<std::string> out;
    for (const AudioCall& c : _calls)
        if (c.op == AudioCall::Op::PlayEffect && c.id) out.push_back(c.path);
    return out;
}

}  // namespace engine
