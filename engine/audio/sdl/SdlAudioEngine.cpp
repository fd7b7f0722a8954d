/*
 * Plays music and effects through SDL_mixer, which is loaded at run time when the first play
 * request opens the device. Requests are resolved to files, decoded once and cached by file name
 * until unloaded or destroyed. _effects maps an id to its channel and _channelOwner maps a channel
 * back to its latest id; the two must agree before a channel is touched, because channels are
 * reused. Without a device the engine still keeps its state and hands out ids, so callers get
 * plausible answers in silence.
 */
#include "engine/audio/sdl/SdlAudioEngine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>

#include "engine/base/StartupTimes.h"
#include "engine/platform/LibrarySymbols.h"

namespace engine {

namespace {

// Scales 0..1 to the mixer's 0..128, so 0.5 becomes 64.
int mixVolume(float v) { return static_cast<int>(std::lround(clampVolume(v) * MIX_MAX_VOLUME)); }
// The starting number; playEffect doubles it when all are busy.
constexpr int kChannels = 32;

// SDL_mixer is opened with the device, not linked: with its decoders and sound-server libraries
// it cost the start-up more than the first screen's drawing, for sound the first screen never makes.
struct MixLib {
    // decltype takes each type from the SDL_mixer header without using the function, so a pointer
    // always matches its declaration and no link dependency arises.
    decltype(&Mix_Init) Init = nullptr;
    decltype(&Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&Mix_LoadMUS) LoadMUS = nullptr;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&Mix_PauseMusic) PauseMusic = nullptr;
    decltype(&Mix_PlayChannelTimed) PlayChannelTimed = nullptr;
    decltype(&Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&Mix_Playing) Playing = nullptr;
    decltype(&Mix_PlayingMusic) PlayingMusic = nullptr;
    decltype(&Mix_Pause) Pause = nullptr;
    decltype(&Mix_Resume) Resume = nullptr;
    decltype(&Mix_ResumeMusic) ResumeMusic = nullptr;
    decltype(&Mix_Volume) Volume = nullptr;
    decltype(&Mix_VolumeMusic) VolumeMusic = nullptr;
    decltype(&Mix_GetChunk) GetChunk = nullptr;
};

// Null when SDL_mixer cannot be opened: the engine then runs silently.
const MixLib* mix() {
    // Runs once; a failure is remembered as well, so the library is not searched for again.
    static const MixLib* lib = []() -> const MixLib* {
        static MixLib m;
        LibrarySymbols get(KV_SDL_MIXER_SONAME);
        get(m.Init, "Mix_Init");
        get(m.OpenAudio, "Mix_OpenAudio");
        get(m.AllocateChannels, "Mix_AllocateChannels");
        get(m.HaltChannel, "Mix_HaltChannel");
        get(m.HaltMusic, "Mix_HaltMusic");
        get(m.FreeChunk, "Mix_FreeChunk");
        get(m.FreeMusic, "Mix_FreeMusic");
        get(m.CloseAudio, "Mix_CloseAudio");
        get(m.LoadMUS, "Mix_LoadMUS");
        get(m.LoadWAV_RW, "Mix_LoadWAV_RW");
        get(m.PauseMusic, "Mix_PauseMusic");
        get(m.PlayChannelTimed, "Mix_PlayChannelTimed");
        get(m.PlayMusic, "Mix_PlayMusic");
        get(m.Playing, "Mix_Playing");
        get(m.PlayingMusic, "Mix_PlayingMusic");
        get(m.Pause, "Mix_Pause");
        get(m.Resume, "Mix_Resume");
        get(m.ResumeMusic, "Mix_ResumeMusic");
        get(m.Volume, "Mix_Volume");
        get(m.VolumeMusic, "Mix_VolumeMusic");
        get(m.GetChunk, "Mix_GetChunk");
        return get.done() ? &m : nullptr;
    }();
    return lib;
}

}  // namespace

SdlAudioEngine::SdlAudioEngine(FileLocator locate) : _locate(std::move(locate)) {}

bool SdlAudioEngine::deviceOpen() {
    // One attempt is made for the life of the engine. Later calls return its outcome, so a machine
    // without sound does not pay for a retry at each effect.
    if (_asked) return _open;
    _asked = true;
    if (!mix()) {
        _error = std::string("no audio: cannot open ") + KV_SDL_MIXER_SONAME;
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        _error = std::string("no audio: ") + SDL_GetError();
        return false;
    }
    // Kept apart from _open: if opening the device fails below, the destructor must still shut the
    // subsystem down.
    _audioInit = true;
    // A decoder that fails to load only matters when a file of its kind is played.
    mix()->Init(MIX_INIT_OGG | MIX_INIT_MP3);
    if (mix()->OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        _error = std::string("no audio device: ") + SDL_GetError();
        return false;
    }
    _open = true;
    mix()->AllocateChannels(kChannels);
    // Owner 0 means that no effect has used the channel yet. The vector must be as long as the
    // mixer's channel count.
    _channelOwner.assign(kChannels, 0);
    startupMark("audio device");
    return true;
}

SdlAudioEngine::~SdlAudioEngine() {
    // Playback stops before the data it reads is freed, and the data is freed before the mixer
    // closes. SDL's audio subsystem goes last.
    if (_open) {
        mix()->HaltChannel(-1);
        mix()->HaltMusic();
        for (auto& [f, c] : _chunks) mix()->FreeChunk(c);
        for (auto& [f, m] : _music) mix()->FreeMusic(m);
        mix()->CloseAudio();
    }
    if (_audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Needs an open device, since mix() may be null otherwise. The cache owns the result, so callers
// must not free it. A failed decode is not cached and is tried again on the next request.
Mix_Music* SdlAudioEngine::music(const std::string& file) {
    auto it = _music.find(file);
    if (it != _music.end()) return it->second;
    Mix_Music* m = mix()->LoadMUS(file.c_str());
    if (!m) {
        _error = "cannot decode " + file + ": " + SDL_GetError();
        return nullptr;
    }
    _music[file] = m;
    return m;
}

Mix_Chunk* SdlAudioEngine::chunk(const std::string& file) {
    auto it = _chunks.find(file);
    if (it != _chunks.end()) return it->second;
    // The final 1 has SDL_mixer close the file handle, whether or not decoding succeeds.
    Mix_Chunk* c = mix()->LoadWAV_RW(SDL_RWFromFile(file.c_str(), "rb"), 1);
    if (!c) {
        _error = "cannot decode " + file + ": " + SDL_GetError();
        return nullptr;
    }
    _chunks[file] = c;
    return c;
}

bool SdlAudioEngine::playMusic(const std::string& path, bool loop) {
    // The old music ends and is forgotten even if the new file then fails, which leaves
    // rewindMusic() with nothing to restart.
    if (deviceOpen()) mix()->HaltMusic();
    _musicFile.clear();
    _musicPaused = false;
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) {
        _error = "no sound file for " + path;
        return false;
    }
    // Decoding is checked only with a device; in silence a file that exists is enough.
    if (_open && !music(file)) return false;
    _musicFile = file;
    _musicLoop = loop;
    startMusic();
    return true;
}

void SdlAudioEngine::startMusic() {
    _musicPaused = false;
    if (!_open) return;
    mix()->VolumeMusic(mixVolume(_musicVolume));
    // Relies on playMusic() having put the file in the cache through music(). A loop count of -1
    // repeats without end.
    if (mix()->PlayMusic(_music[_musicFile], _musicLoop ? -1 : 0) != 0) _error = SDL_GetError();
}

void SdlAudioEngine::stopMusic() {
    if (_open) mix()->HaltMusic();
    _musicFile.clear();
    _musicPaused = false;
}

void SdlAudioEngine::pauseMusic() {
    // With no current music there is nothing to pause, so the flag stays false.
    if (_musicFile.empty()) return;
    if (_open) mix()->PauseMusic();
    _musicPaused = true;
}

void SdlAudioEngine::resumeMusic() {
    if (_musicFile.empty()) return;
    if (_open) mix()->ResumeMusic();
    _musicPaused = false;
}

void SdlAudioEngine::rewindMusic() {
    if (_musicFile.empty()) return;
    // Playing again from the start also covers music that has ended; a paused one stays paused.
    bool paused = _musicPaused;
    // Clears the paused flag, which is why it was copied first.
    startMusic();
    if (paused) pauseMusic();
}

bool SdlAudioEngine::isMusicPlaying() const {
    if (_musicFile.empty() || _musicPaused) return false;
    // Without a device nothing can report the end, so music counts as playing until it is paused,
    // stopped or replaced.
    return !_open || mix()->PlayingMusic() != 0;
}

void SdlAudioEngine::setMusicVolume(float volume) {
    _musicVolume = clampVolume(volume);
    if (_open) mix()->VolumeMusic(mixVolume(_musicVolume));
}

void SdlAudioEngine::preloadMusic(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    // Preloading does not open the device. Before the first play it decodes nothing, though the
    // lookup above still reports a missing file.
    if (!file.empty() && _open) music(file);
}

void SdlAudioEngine::forgetFinished() {
    // Silent loops are stored with channel -1, which must not be used as an index below.
    if (!_open) return;
    std::erase_if(_effects, [&](const auto& e) {
        int ch = e.second.channel;
        // An entry is stale if a newer effect took its channel or the channel has gone quiet.
        // Mix_Playing counts paused channels as playing, so paused effects are kept.
        return _channelOwner[ch] != e.first || !mix()->Playing(ch);
    });
}

int SdlAudioEngine::playEffect(const std::string& path, bool loop) {
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) {
        _error = "no sound file for " + path;
        return 0;
    }
    // Clears out ended effects before adding one, so the map does not grow with each sound played.
    forgetFinished();
    if (!deviceOpen()) {
        int id = _nextId++;
        if (loop) _effects[id] = {-1, file};  // a silent one-shot is over at once
        return id;
    }
    Mix_Chunk* c = chunk(file);
    if (!c) return 0;
    int loops = loop ? -1 : 0;
    // The first -1 picks any free channel, the last sets no time limit.
    int ch = mix()->PlayChannelTimed(-1, c, loops, -1);
    if (ch < 0) {
        // Every channel busy: add more rather than drop the sound.
        int n = mix()->AllocateChannels(-1);
        // Goes from 32 to 64, then 128. The owner list grows with it, since the new channel number
        // is used as an index below.
        mix()->AllocateChannels(n * 2);
        _channelOwner.resize(static_cast<size_t>(n) * 2, 0);
        ch = mix()->PlayChannelTimed(-1, c, loops, -1);
        if (ch < 0) {
            _error = SDL_GetError();
            return 0;
        }
    }
    // Volume belongs to the channel, so it is set for each effect; a freshly added channel has not
    // had setEffectsVolume applied.
    mix()->Volume(ch, mixVolume(_effectsVolume));
    int id = _nextId++;
    // Taking over the channel is what makes an older effect's id stale.
    _channelOwner[ch] = id;
    _effects[id] = {ch, file};
    return id;
}

bool SdlAudioEngine::effectPlaying(int id) const {
    auto it = _effects.find(id);
    if (it == _effects.end()) return false;
    // Without a device the map holds silent loops alone, and those last until stopped.
    if (!_open) return true;
    int ch = it->second.channel;
    return _channelOwner[ch] == id && mix()->Playing(ch);
}

void SdlAudioEngine::stopEffect(int id) {
    auto it = _effects.find(id);
    if (it == _effects.end()) return;
    // The channel may since have gone to a newer effect; that one keeps playing.
    if (_open && _channelOwner[it->second.channel] == id) mix()->HaltChannel(it->second.channel);
    _effects.erase(it);
}

void SdlAudioEngine::stopAllEffects() {
    // Channel -1 addresses all channels.
    if (_open) mix()->HaltChannel(-1);
    _effects.clear();
}

void SdlAudioEngine::pauseAllEffects() {
    if (_open) mix()->Pause(-1);
}

void SdlAudioEngine::resumeAllEffects() {
    if (_open) mix()->Resume(-1);
}

void SdlAudioEngine::setEffectsVolume(float volume) {
    _effectsVolume = clampVolume(volume);
    // Reaches the channels that exist now, including effects already playing.
    if (_open) mix()->Volume(-1, mixVolume(_effectsVolume));
}

void SdlAudioEngine::preloadEffect(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    if (!file.empty() && _open) chunk(file);
}

void SdlAudioEngine::unloadEffect(const std::string& path) {
    std::string file = resolveAudioFile(path, _locate);
    if (file.empty()) return;
    // Compares resolved files, so an effect started as "x.mp3" also matches "x.ogg" if both led to
    // the same file.
    std::erase_if(_effects, [&](const auto& e) { return e.second.file == file; });
    auto it = _chunks.find(file);
    // A cached chunk means the device was opened, so mix() can be used from here on.
    if (it == _chunks.end()) return;
    // Freeing a chunk that a channel still plays would leave the mixer reading freed memory.
    int n = mix()->AllocateChannels(-1);
    // Asks the mixer rather than _effects, whose matching entries are already gone. GetChunk may
    // also name a channel's last, finished chunk; halting that idle channel does no harm.
    for (int ch = 0; ch < n; ++ch)
        if (mix()->GetChunk(ch) == it->second) mix()->HaltChannel(ch);
    mix()->FreeChunk(it->second);
    _chunks.erase(it);
}

}  // namespace engine
