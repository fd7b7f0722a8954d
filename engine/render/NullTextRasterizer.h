#pragma once
// Text without a font engine: deterministic advances per character class and bars in place of
// glyphs, so headless runs and engine tests get plausible label sizes and visible pictures.

#include "engine/render/TextRasterizer.h"

namespace engine {

class NullTextRasterizer : public TextRasterizer {
public:
    TextMetrics measure(const std::string& utf8, const TextStyle& style) override;
    TextBitmap rasterize(const std::string& utf8, const TextStyle& style) override;

    static float advance(char32_t cp, float size);
    static float lineHeightFor(float size);
};

}  // namespace engine
