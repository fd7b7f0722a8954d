#include "engine/audio/sdl/SdlAudioEngine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>

namespace engine {

namespace {
int mixVolume(float v) { return static_cast<int>(std::lround(clampVolume(v) * MIX_MAX_VOLUME)); }
constexpr int kChannels = 32;
}  // namespace

SdlAudioEngine::SdlAudioEngine(FileLocator locate) : _locate(std::move(locate)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        _error = std::string("no audio: ") + SDL_GetError();
        return;
    }
    _audioInit = true;
    // A decoder that fails to load only matters when a file of its kind is played.
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        _error = std::string("no audio device: ") + Mix_GetError();
        return;
    }
    _open = true;
    Mix_AllocateChannels(kChannels);
    _channelOwner.assign(kChannels, 0);
}

SdlAudioEngine::~SdlAudioEngine() {
    if (_open) {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        for (auto& [f, c] : _chunks) Mix_FreeChunk(c);
        for (auto& [f, m] : _music) Mix_FreeMusic(m);
        Mix_CloseAudio();
    }
    if (_audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Music* SdlAudioEngine::music(const std::string& file) {
    auto it = _music.find(file);
    if (it != _music.end()) return it->second;
    Mix_Music* m = Mix_LoadMUS(file.c_str());
    if (!m) {
        _error = "cannot decode " + file + ": " + Mix_GetError();
        return nullptr;
    }
    _music[file] = m;
    return m;
}

Mix_Chunk* SdlAudioEngine::chunk(const std::string& file) {
    auto it = _chunks.find(file);
    if (it != _chunks.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV(file.c_str());
    if (!c) {
        _error = "cannot decode " + file + ": " + Mix_GetError();
        return nullptr;
    }
    _chunks[file] = c;
    return c;
}

bool SdlAudioEngine::playMusic(const std::string& path, bool loop) {
    if (_open) Mix_HaltMusic();
    _musicFile.clear();
    _musicPaused = false;
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) {
        _error = "no sound file for " + path;
        return false;
    }
    if (_open && !music(file)) return false;
    _musicFile = file;
    _musicLoop = loop;
    startMusic();
    return true;
}

void SdlAudioEngine::startMusic() {
    _musicPaused = false;
    if (!_open) return;
    Mix_VolumeMusic(mixVolume(_musicVolume));
    if (Mix_PlayMusic(_music[_musicFile], _musicLoop ? -1 : 0) != 0) _error = Mix_GetError();
}

void SdlAudioEngine::stopMusic() {
    if (_open) Mix_HaltMusic();
    _musicFile.clear();
    _musicPaused = false;
}

void SdlAudioEngine::pauseMusic() {
    if (_musicFile.empty()) return;
    if (_open) Mix_PauseMusic();
    _musicPaused = true;
}

void SdlAudioEngine::resumeMusic() {
    if (_musicFile.empty()) return;
    if (_open) Mix_ResumeMusic();
    _musicPaused = false;
}

void SdlAudioEngine::rewindMusic() {
    if (_musicFile.empty()) return;
    // Playing again from the start also covers music that has ended; a paused one stays paused.
    bool paused = _musicPaused;
    startMusic();
    if (paused) pauseMusic();
}

bool SdlAudioEngine::isMusicPlaying() const {
    if (_musicFile.empty() || _musicPaused) return false;
    return !_open || Mix_PlayingMusic() != 0;
}

void SdlAudioEngine::setMusicVolume(float volume) {
    _musicVolume = clampVolume(volume);
    if (_open) Mix_VolumeMusic(mixVolume(_musicVolume));
}

void SdlAudioEngine::preloadMusic(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    if (!file.empty() && _open) music(file);
}

void SdlAudioEngine::forgetFinished() {
    if (!_open) return;
    std::erase_if(_effects, [&](const auto& e) {
        int ch = e.second.channel;
        return _channelOwner[ch] != e.first || !Mix_Playing(ch);
    });
}

int SdlAudioEngine::playEffect(const std::string& path, bool loop) {
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) {
        _error = "no sound file for " + path;
        return 0;
    }
    forgetFinished();
    if (!_open) {
        int id = _nextId++;
        if (loop) _effects[id] = {-1, file};  // a silent one-shot is over at once
        return id;
    }
    Mix_Chunk* c = chunk(file);
    if (!c) return 0;
    int loops = loop ? -1 : 0;
    int ch = Mix_PlayChannel(-1, c, loops);
    if (ch < 0) {
        // Every channel busy: add more rather than drop the sound.
        int n = Mix_AllocateChannels(-1);
        Mix_AllocateChannels(n * 2);
        _channelOwner.resize(static_cast<size_t>(n) * 2, 0);
        ch = Mix_PlayChannel(-1, c, loops);
        if (ch < 0) {
            _error = Mix_GetError();
            return 0;
        }
    }
    Mix_Volume(ch, mixVolume(_effectsVolume));
    int id = _nextId++;
    _channelOwner[ch] = id;
    _effects[id] = {ch, file};
    return id;
}

bool SdlAudioEngine::effectPlaying(int id) const {
    auto it = _effects.find(id);
    if (it == _effects.end()) return false;
    if (!_open) return true;
    int ch = it->second.channel;
    return _channelOwner[ch] == id && Mix_Playing(ch);
}

void SdlAudioEngine::stopEffect(int id) {
    auto it = _effects.find(id);
    if (it == _effects.end()) return;
    // The channel may since have gone to a newer effect; that one keeps playing.
    if (_open && _channelOwner[it->second.channel] == id) Mix_HaltChannel(it->second.channel);
    _effects.erase(it);
}

void SdlAudioEngine::stopAllEffects() {
    if (_open) Mix_HaltChannel(-1);
    _effects.clear();
}

void SdlAudioEngine::pauseAllEffects() {
    if (_open) Mix_Pause(-1);
}

void SdlAudioEngine::resumeAllEffects() {
    if (_open) Mix_Resume(-1);
}

void SdlAudioEngine::setEffectsVolume(float volume) {
    _effectsVolume = clampVolume(volume);
    if (_open) Mix_Volume(-1, mixVolume(_effectsVolume));
}

void SdlAudioEngine::preloadEffect(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    if (!file.empty() && _open) chunk(file);
}

void SdlAudioEngine::unloadEffect(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) return;
    std::erase_if(_effects, [&](const auto& e) { return e.second.file == file; });
    auto it = _chunks.find(file);
    if (it == _chunks.end()) return;
    // Freeing a chunk that a channel still plays would leave the mixer reading freed memory.
    int n = Mix_AllocateChannels(-1);
    for (int ch = 0; ch < n; ++ch)
        if (Mix_GetChunk(ch) == it->second) Mix_HaltChannel(ch);
    Mix_FreeChunk(it->second);
    _chunks.erase(it);
}

}  // namespace engine
