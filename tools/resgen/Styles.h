#pragma once
// The picture styles of the placeholder art: each draws a w x h picture from a colour, an
// optional caption and a phase (0 for still pictures, i / n for frame i of an n-frame sequence).

#include <string>

#include "Canvas.h"

typedef struct _TTF_Font TTF_Font;

namespace resgen {

struct Look {
    std::string style;
    RGBA colour;
    std::string caption;
    float phase = 0;
    int index = 0;  // the frame number within a sequence, 0 for still pictures
    std::string effect;  // "shine" or "burst": the still picture above, moved by the phase
};

// Text through SDL_ttf in DejaVu Sans Bold; fonts opened once per size.
class TextPainter {
public:
    ~TextPainter();
    // Draws `text` centred at (cx, cy), shrunk to fit `maxWidth`, with a dark shadow.
    void caption(Canvas& c, const std::string& text, float cx, float cy, float size, float maxWidth, RGBA colour);
    TTF_Font* font(int size);

private:
    std::vector<std::pair<int, TTF_Font*>> _fonts;
};

// false when the style is unknown.
bool paint(Canvas& c, const Look& look, TextPainter& text);

// Named colours ("gold", "red", ...) or "#rrggbb" / "#rrggbbaa".
bool parseColour(const std::string& s, RGBA& out);

}  // namespace resgen
