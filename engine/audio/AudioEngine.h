#pragma once
// The audio engine: one music channel and any number of sound effects. Volumes are 0..1. Paths
// are resolved by the backend's locator; a requested "x.mp3" that is missing is played from an
// "x.ogg" or "x.wav" beside it (our own resources are never MP3).

#include <functional>
#include <string>

namespace engine {

class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    // Stops the current music and plays the file; false when it cannot be found or decoded.
    virtual bool playMusic(const std::string& path, bool loop) = 0;
    virtual void stopMusic() = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    // Restarts the current music from its beginning, also after a non-looping one has ended; a
    // paused music stays paused. Nothing after stopMusic or a failed play.
    virtual void rewindMusic() = 0;
    // Playing and not paused.
    virtual bool isMusicPlaying() const = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual float musicVolume() const = 0;
    virtual void preloadMusic(const std::string& path) = 0;

    // Returns the id of the playing effect, 0 when the file cannot be found or decoded.
    virtual int playEffect(const std::string& path, bool loop = false) = 0;
    // Stopping an id that has finished, or whose channel went to a newer effect, does nothing.
    virtual void stopEffect(int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    virtual void setEffectsVolume(float volume) = 0;
    virtual float effectsVolume() const = 0;
    virtual void preloadEffect(const std::string& path) = 0;
    // Stops every effect still playing that file, then frees it.
    virtual void unloadEffect(const std::string& path) = 0;
};

// Maps a requested file name to a readable full path, "" when there is none (the file lookup's
// search paths plug in here).
using FileLocator = std::function<std::string(const std::string&)>;

// The locator used when none is given: the path itself when it names a regular file.
std::string locateExistingFile(const std::string& path);

// The file to play for a request: the request itself when the locator finds it, else for an
// ".mp3" request the ".ogg" and then the ".wav" of the same name; "" when none exists.
std::string resolveAudioFile(const std::string& requested, const FileLocator& locate);

inline float clampVolume(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace engine
