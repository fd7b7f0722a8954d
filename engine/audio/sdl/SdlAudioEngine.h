#pragma once
// Audio through SDL_mixer. It opens the audio device when there is one, at the first sound (opening
// it costs the start-up more than anything the first screen draws); without one (no device, or a
// driver that fails) it runs silently, keeping the same state and ids, so the game behaves the same
// either way. One instance at a time: SDL_mixer's channels are process-wide.

#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

class SdlAudioEngine : public AudioEngine {
public:
    explicit SdlAudioEngine(FileLocator locate = {});
    ~SdlAudioEngine() override;
    SdlAudioEngine(const SdlAudioEngine&) = delete;
    SdlAudioEngine& operator=(const SdlAudioEngine&) = delete;

    bool playMusic(const std::string& path, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    void rewindMusic() override;
    bool isMusicPlaying() const override;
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

    // True when sound really reaches a device; false in silent operation. Opens the device if
    // no sound has yet.
    bool deviceOpen();
    // The device was opened, or tried.
    bool deviceAsked() const { return _asked; }
    // Why the device could not be opened, or why the last file could not be played.
    const std::string& lastError() const { return _error; }
    // The file the current music was resolved to, "" when there is none.
    const std::string& musicFile() const { return _musicFile; }
    // Still sounding (a looping effect until it is stopped). Silent one-shot effects end at once.
    bool effectPlaying(int id) const;
    size_t loadedEffects() const { return _chunks.size(); }

private:
    Mix_Music* music(const std::string& file);
    Mix_Chunk* chunk(const std::string& file);
    void startMusic();
    void forgetFinished();

    FileLocator _locate;
    bool _asked = false;
    bool _open = false;
    bool _audioInit = false;
    std::string _error;

    std::map<std::string, Mix_Music*> _music;  // by resolved file
    std::string _musicFile;
    bool _musicLoop = false;
    bool _musicPaused = false;
    float _musicVolume = 1, _effectsVolume = 1;

    std::map<std::string, Mix_Chunk*> _chunks;  // by resolved file
    struct Effect {
        int channel;       // -1 in silent operation
        std::string file;
    };
    std::map<int, Effect> _effects;  // live ids
    std::vector<int> _channelOwner;  // the effect id last started on each channel
    int _nextId = 1;
};

}  // namespace engine
