#pragma once
// Headless media tests: the engine fixture plus a temporary resource folder with PNG files that
// carry only a header (the null renderer reads sizes, never pixels) and captured warnings.

#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Texture.h"
#include "engine/platform/TempDir.h"
#include "engine/support/EngineFixture.h"

namespace kvtest {

// The first 24 bytes of a PNG of w x h: signature and IHDR.
inline std::string pngHeader(int w, int h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (int v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
    s += std::string("\x08\x06\0\0\0", 5);
    return s;
}

struct MediaFixture : EngineFixture {
    testutil::TempDir dir;
    std::vector<std::string> warnings;

    MediaFixture() {
        media().setWarningHandler([this](const std::string& m) { warnings.push_back(m); });
    }
    engine::Media& media() { return director.getMedia(); }
    std::string png(const std::string& rel, int w, int h) {
        dir.put(rel, pngHeader(w, h));
        return dir / rel;
    }
    // Draws one frame of the running scene, keeping its quads.
    const std::vector<engine::NullRenderer::Drawn>& drawFrame() {
        renderer.setRecording(true);
        clock.advance(1);
        return renderer.recorded();
    }
};

}  // namespace kvtest
