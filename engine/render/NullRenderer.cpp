/*
 * Does a renderer's bookkeeping without pixels: textures are table entries of id and size, clips
 * are a stack, and draws are counted. beginFrame() empties the clip stack and the recording, and a
 * quad drawn while recording is stored with the top of that stack. loadTexture() gets its size
 * from readPngSize(), which reads only the start of the file.
 */
#include "engine/render/NullRenderer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace engine {

namespace {
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

Rect intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    float x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that do not overlap get size zero, not a negative one: x 0 to 10 against 20 to 30
    // gives x0 = 20, x1 = 10, width 0.
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}
}  // namespace

bool NullRenderer::readPngSize(const std::string& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24];
    // A file shorter than 24 bytes fails here, and the outputs stay untouched.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(h, sig, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0 || be32(h + 8) != 13) return false;
    uint32_t w = be32(h + 16), hh = be32(h + 20);
    // The format caps dimensions at 2^31 - 1; zero is invalid.
    if (w == 0 || hh == 0 || w > 0x7fffffffu || hh > 0x7fffffffu) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(hh);
    return true;
}

void NullRenderer::beginFrame(Color4B) {
    _clips.clear();
    _recorded.clear();
    _wantFrame = false;
}

void NullRenderer::endFrame() { ++_frames; }

TextureInfo NullRenderer::loadTexture(const std::string& path) {
    int w = 0, h = 0;
    if (!readPngSize(path, w, h)) return {};
    // Ids count up from 1, which leaves 0 to mean "no texture".
    TextureInfo t{_nextId++, w, h};
    _textures[t.id] = t;
    return t;
}

TextureInfo NullRenderer::createTexture(const uint8_t*, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    TextureInfo t{_nextId++, width, height};
    _textures[t.id] = t;
    return t;
}

void NullRenderer::releaseTexture(uint32_t id) { _textures.erase(id); }

const TextureInfo* NullRenderer::texture(uint32_t id) const {
    auto it = _textures.find(id);
    return it == _textures.end() ? nullptr : &it->second;
}

void NullRenderer::drawQuad(const Quad& q) {
    ++_quads;
    if (_recording) _recorded.push_back({q, !_clips.empty(), _clips.empty() ? Rect() : _clips.back()});
}

void NullRenderer::drawLine(Vec2, Vec2, Color4B, float) { ++_lines; }

// Each entry is already cut to the one below, so back() alone is the clip in force and a pop
// restores the outer one.
void NullRenderer::pushClip(const Rect& r) { _clips.push_back(_clips.empty() ? r : intersect(_clips.back(), r)); }

void NullRenderer::popClip() {
    if (!_clips.empty()) _clips.pop_back();
}

}  // namespace engine
