// Atlas descriptions and bitmap-font files on arbitrary bytes (both may come from the update
// host): never a crash, and whatever is accepted keeps the readers' own rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/labels/BMFont.h"
#include "engine/sprites/SpriteFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto atlas = engine::parseAtlas(text)) {
        if (!engine::isPlainRelativeName(atlas->texture)) std::abort();
        for (const auto& f : atlas->frames) {
            if (f.name.empty() || f.rect.size.width <= 0 || f.rect.size.height <= 0) std::abort();
            if (f.sourceSize.width < f.rect.size.width || f.sourceSize.height < f.rect.size.height) std::abort();
        }
        // What was accepted writes back to the same frames.
        auto again = engine::parseAtlas(engine::writeAtlas(*atlas));
        if (!again || again->frames.size() != atlas->frames.size()) std::abort();
    }
    if (auto font = engine::parseBMFont(text)) {
        if (font->lineHeight <= 0 || font->pages.empty()) std::abort();
        for (const auto& p : font->pages)
            if (!engine::isPlainRelativeName(p)) std::abort();
        for (const auto& [id, g] : font->glyphs)
            if (g.page < 0 || size_t(g.page) >= font->pages.size() || g.width < 0 || g.height < 0) std::abort();
    }
    return 0;
}
