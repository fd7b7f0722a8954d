#pragma once
// TrueType text through SDL_ttf. Fonts are opened once per file and size; a font that cannot be
// opened falls back to DejaVu Sans, and without SDL_ttf at all the null metrics are used, so a
// label always gets a size.

#include <map>
#include <utility>

#include "engine/render/NullTextRasterizer.h"

typedef struct _TTF_Font TTF_Font;

namespace engine {

class SdlTextRasterizer : public TextRasterizer {
public:
    // `locate` maps a font name the game gives (a ".ttf" file under the search paths) to a
    // readable path, "" when there is none; without it names are tried as paths.
    explicit SdlTextRasterizer(std::function<std::string(const std::string&)> locate = {});
    ~SdlTextRasterizer() override;
    SdlTextRasterizer(const SdlTextRasterizer&) = delete;
    SdlTextRasterizer& operator=(const SdlTextRasterizer&) = delete;

    TextMetrics measure(const std::string& utf8, const TextStyle& style) override;
    TextBitmap rasterize(const std::string& utf8, const TextStyle& style) override;

    bool ready() const { return _ready; }
    // The file a style's font name resolves to.
    std::string fontFile(const std::string& name) const;

private:
    TTF_Font* font(const TextStyle& style);

    std::function<std::string(const std::string&)> _locate;
    bool _ready = false;
    std::map<std::pair<std::string, int>, TTF_Font*> _fonts;  // null entries remember failures
    NullTextRasterizer _fallback;
};

}  // namespace engine
