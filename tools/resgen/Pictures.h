#pragma once
// The drawn pictures of the placeholder art: reel symbols by name, the map's buildings and hall
// machines as isometric blocks, and the default player picture. All share one look: shapes with
// a dark outline, lit from the top left.

#include <functional>
#include <string>

#include "Canvas.h"

namespace resgen {

class TextPainter;

using SD = std::function<float(P)>;

// Draws in a 100 x 100 unit box placed at (ox, oy) with `s` pixels per unit.
struct Pen {
    Canvas& c;
    TextPainter& text;
    float ox, oy, s;
    RGBA ink{0.1f, 0.07f, 0.12f, 1};

    P q(float x, float y) const { return {ox + x * s, oy + y * s}; }
    float u(float v) const { return v * s; }

    SD circle(float x, float y, float r) const;
    SD ellipse(float x, float y, float rx, float ry, float turn = 0) const;
    SD box(float x, float y, float hw, float hh, float r = 0) const;
    SD seg(float x0, float y0, float x1, float y1, float w) const;
    SD poly(std::vector<P> units) const;

    // An outlined shape lit from the top left.
    void part(const SD& sd, RGBA base, float outline = 2.2f) const;
    // A plain fill, no outline or light.
    void flat(const SD& sd, RGBA colour) const;
    // A soft white gloss spot.
    void gloss(float x, float y, float rx, float ry) const;
    // Text centred at a unit point, `size` units high, at most `maxWidth` units wide.
    void word(const std::string& s, float x, float y, float size, float maxWidth, RGBA colour) const;
};

inline SD unite(SD a, SD b) { return [=](P p) { return std::min(a(p), b(p)); }; }
inline SD cut(SD a, SD b) { return [=](P p) { return std::max(a(p), -b(p)); }; }
inline SD meet(SD a, SD b) { return [=](P p) { return std::max(a(p), b(p)); }; }

// The reel symbol called `name` (the name part of a "symbol" caption), drawn in its box; false
// when no picture has that name.
bool paintSymbol(Pen& pen, const std::string& name);
bool hasSymbolPicture(const std::string& name);

// A map building or hall machine ("building" or "machine") seen from the isometric camera; the
// picture's bottom centre is the footprint's front corner.
void paintBlock(Canvas& c, RGBA colour, const std::string& kind);

// A name board facing the camera.
void paintSign(Canvas& c, TextPainter& text, const std::string& sign);

// A toy balloon on its string.
void paintBalloon(Canvas& c, RGBA colour);

// A small standing figure of the hall's guests; `variant` picks skin, hair and shirt.
void paintGuest(Canvas& c, int variant);

// A default player picture; `variant` picks skin, hair and shirt.
void paintAvatar(Canvas& c, int variant);

RGBA hex(uint32_t rgb);

}  // namespace resgen
