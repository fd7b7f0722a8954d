#pragma once
// The headless backend: the null renderer (keeps no pixels) and the recording null audio engine.
// Input comes only from whoever holds the run loop's input bridge (tests inject touches there).

#include "engine/app/Platform.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/render/NullRenderer.h"

namespace engine {

class NullPlatform final : public Platform {
public:
    NullRenderer& renderer() override { return _renderer; }
    std::unique_ptr<AudioEngine> createAudio(FileLocator locate = {}) override {
        return std::make_unique<NullAudioEngine>(std::move(locate));
    }
    std::string kind() const override { return "null"; }

private:
    NullRenderer _renderer;
};

}  // namespace engine
