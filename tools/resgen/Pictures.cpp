/*
 * Paints placeholder art in code: slot symbols, map blocks, signs, balloons, hall guests and
 * avatars, each built up from signed-distance shapes filled on a Canvas. The shape makers of Pen
 * take coordinates on a board of about 100 units, turn them into pixels through q and u, and
 * return closures that part, flat and gloss then fill. A symbol is looked up by name in a static
 * table, whose entry draws on the Pen it is handed. The paint functions for blocks, signs,
 * balloons, guests and avatars work on the Canvas directly, mostly in fractions of its size. Later
 * fills cover earlier ones, so the order of calls in a picture is its depth order, back to front.
 */
#include "Pictures.h"

#include <array>
#include <cmath>
#include <tuple>
#include <map>

#include "Styles.h"

namespace resgen {

// Takes 0xRRGGBB and gives an opaque colour; bits above the low 24 are ignored. For example
// 0xf6c832 becomes 246/255, 200/255, 50/255, about 0.96, 0.78, 0.20. Translucent colours have to
// be written as RGBA values instead.
RGBA hex(uint32_t rgb) { return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, 1}; }

namespace {
constexpr float kPi = 3.14159265f;
const RGBA kWhite{1, 1, 1, 1};
}  // namespace

// ---------------------------------------------------------------- the pen

SD Pen::circle(float x, float y, float r) const {
    // The conversion to pixels is done once, here, and the closure keeps the results by value. The
    // returned shape therefore outlives these locals and costs no conversion for each pixel
    // tested.
    P c = q(x, y);
    float rr = u(r);
    return [=](P p) { return sdCircle(p, c, rr); };
}

// Turns the sample point backwards about the centre instead of turning the shape. As y points
// down, a positive `turn` looks clockwise: with a quarter turn, a point straight below the centre
// is tested against rx, so the rx axis stands upright.
SD Pen::ellipse(float x, float y, float rx, float ry, float turn) const {
    P c = q(x, y);
    float ax = u(rx), ay = u(ry), cs = std::cos(turn), sn = std::sin(turn);
    return [=](P p) {
        float dx = p.x - c.x, dy = p.y - c.y;
        return sdEllipse({c.x + dx * cs + dy * sn, c.y - dx * sn + dy * cs}, c, ax, ay);
    };
}

// `hw` and `hh` are half sizes: box(50, 50, 30, 42, 10) covers x 20 to 80 and y 8 to 92. A corner
// radius larger than a half size is cut down to it by sdRoundRect.
SD Pen::box(float x, float y, float hw, float hh, float r) const {
    P c = q(x, y);
    float w = u(hw), h = u(hh), rr = u(r);
    return [=](P p) { return sdRoundRect(p, c, w, h, rr); };
}

// `w` is half the stroke's thickness, and the round ends reach that far past both points: seg(50,
// 30, 50, 94, 4) is 8 units wide and covers y 26 to 98.
SD Pen::seg(float x0, float y0, float x1, float y1, float w) const {
    P a = q(x0, y0), b = q(x1, y1);
    float r = u(w);
    return [=](P p) { return sdSegment(p, a, b, r); };
}

// Taken by value so the corners can be overwritten with pixel positions and then moved into the
// closure. The outline closes itself from the last corner to the first. At least one corner is
// needed, because sdPolygon starts from v[0].
SD Pen::poly(std::vector<P> units) const {
    for (auto& v : units) v = q(v.x, v.y);
    return [v = std::move(units)](P p) { return sdPolygon(p, v); };
}

// Fills a copy of the shape grown by the outline's width with ink, then the shaded body over it,
// so just the rim of ink stays visible. An outline of 0 leaves the ink out, which suits details
// laid on top of another part.
void Pen::part(const SD& sd, RGBA base, float outline) const {
    const float w = u(outline);
    if (w > 0) c.fill([&](P p) { return sd(p) - w; }, ink);
    const RGBA light = shade(base, 1.35f), dark = shade(base, 0.62f);
    const float span = u(100);
    c.fill(sd, [&](P p) {
        // Light falls from the upper left: t grows with y and, at about a third of the rate, with
        // x. A point 50 units right of and below (ox, oy) gives (17.5 + 50) / 110, about 0.61; at
        // 100 and 100 the sum passes 1 and is clamped to the dark colour.
        float t = std::clamp(((p.x - ox) * 0.35f + (p.y - oy)) / (span * 1.1f), 0.0f, 1.0f);
        RGBA k = mix(light, dark, t);
        // A darker rim gives the shape its roundness.
        float depth = std::clamp(-sd(p) / u(5), 0.0f, 1.0f);
        // `depth` is 0 at the edge and 1 from 5 units inward, so the rim starts at 0.78 of the
        // brightness and fades into the plain gradient. Shapes thinner than 10 units never reach
        // the full colour.
        return mix(shade(k, 0.78f), k, depth);
    });
}

void Pen::flat(const SD& sd, RGBA colour) const { c.fill(sd, colour); }

void Pen::gloss(float x, float y, float rx, float ry) const {
    P m = q(x, y);
    float ax = u(rx), ay = u(ry);
    // White whose alpha runs from 0.65 in the middle to 0.1 at the rim. `d` is the distance
    // measured in radii, so the fade follows the ellipse: halfway out the alpha is 0.375.
    c.fill([&](P p) { return sdEllipse(p, m, ax, ay); }, [&](P p) {
        float d = std::hypot((p.x - m.x) / ax, (p.y - m.y) / ay);
        return RGBA{1, 1, 1, 0.55f * std::clamp(1 - d, 0.0f, 1.0f) + 0.1f};
    });
}

void Pen::word(const std::string& s, float x, float y, float size, float maxWidth, RGBA colour) const {
    // Position, size and maximum width come in pen units like the shapes do; the text painter is
    // given pixels.
    P m = q(x, y);
    text.caption(c, s, m.x, m.y, u(size), u(maxWidth), colour);
}

// ---------------------------------------------------------------- symbols

namespace {

using Draw = void (*)(Pen&);

// Shared shapes: several machines have a bird, a rock or a star.
void bird(Pen& p, RGBA body, RGBA wing, bool olive) {
    // The tail goes first so that the body hides the place where they join, and the head, beak and
    // wing then lie over the body. The white glint has to come after the ink circle of the eye or
    // it would be covered.
    p.part(p.poly({{18, 62}, {4, 50}, {6, 72}}), shade(body, 0.9f));                  // tail
    p.part(p.ellipse(44, 60, 30, 19, -0.15f), body);                                  // body
    p.part(p.circle(70, 40, 14), body);                                               // head
    p.part(p.poly({{82, 37}, {97, 43}, {82, 47}}), hex(0xf0a020));                    // beak
    p.flat(p.circle(73, 37, 3.2f), p.ink);                                            // eye
    p.flat(p.circle(74, 36, 1.1f), kWhite);
    p.part(p.ellipse(38, 55, 22, 11, -0.5f), wing);                                   // wing
    p.part(p.seg(40, 78, 38, 90, 1.6f), hex(0xf0a020), 1.2f);                         // legs
    p.part(p.seg(52, 78, 54, 90, 1.6f), hex(0xf0a020), 1.2f);
    // A stem and two leaves just below the beak's tip at (97, 43). DOVE asks for them, PIGEON does
    // not.
    if (olive) {
        p.part(p.seg(90, 48, 96, 62, 1.2f), hex(0x6a8a2a), 1);
        p.part(p.ellipse(92, 60, 5, 2.5f, 1.0f), hex(0x7ab03a), 1.2f);
        p.part(p.ellipse(97, 56, 5, 2.5f, 0.4f), hex(0x7ab03a), 1.2f);
    }
}

void rock(Pen& p, RGBA colour, bool cracks) {
    p.part(p.poly({{12, 78}, {18, 44}, {38, 24}, {66, 20}, {86, 38}, {92, 70}, {80, 88}, {26, 90}}), colour, 2.5f);
    p.gloss(40, 38, 14, 8);
    if (cracks) {
        // The three cracks meet at (56, 50), so they read as one forked line. They are flat
        // strokes in a darker shade of the rock's own colour and need no outline.
        p.flat(p.seg(50, 30, 56, 50, 1.2f), shade(colour, 0.4f));
        p.flat(p.seg(56, 50, 48, 66, 1.2f), shade(colour, 0.4f));
        p.flat(p.seg(56, 50, 72, 58, 1.0f), shade(colour, 0.4f));
    }
}

// A crown whose band's top is at y, `k` times the full 80-unit width.
void crown(Pen& p, RGBA gold, float y, float k = 1) {
    // Scales about x = 50, so the crown stays centred at any `k`; heights scale from `y`. With k =
    // 0.62 and y = 14, as KING uses it, the outer tips at 10 and 90 move to 25.2 and 74.8, and the
    // foot at 34 lands on 35.08.
    auto X = [&](float x) { return 50 + (x - 50) * k; };
    auto Y = [&](float dy) { return y + dy * k; };
    p.part(p.poly({{X(14), Y(34)}, {X(10), Y(0)}, {X(30), Y(18)}, {X(50), Y(-6)}, {X(70), Y(18)}, {X(90), Y(0)}, {X(86), Y(34)}}), gold);
    p.part(p.box(50, Y(38), 37 * k, 6 * k, 2 * k), shade(gold, 0.85f));
    // Each ball is centred 2 units (times k) above its tip: the middle tip is at -6 and gets -8,
    // the outer ones are at 0 and get -2.
    for (float x : {10.0f, 50.0f, 90.0f}) p.part(p.circle(X(x), Y(x == 50 ? -8 : -2), 5 * k), hex(0xfff0a0), 1.5f);
    p.part(p.circle(50, Y(22), 7 * k), hex(0xd02040), 1.5f);
    p.part(p.circle(X(28), Y(26), 5 * k), hex(0x2a7ad8), 1.5f);
    p.part(p.circle(X(72), Y(26), 5 * k), hex(0x2aa050), 1.5f);
    p.gloss(X(36), Y(14), 8 * k, 3 * k);
}

void heart(Pen& p, float x, float y, float k, RGBA colour, float outline = 2.2f) {
    // Two circles for the lobes and a triangle for the point, joined before painting so the
    // outline runs round the whole heart and not round its pieces. `k` is roughly half the width:
    // at (50, 50) with k = 36 the lobes span x 15.8 to 84.2 and the point is at y 84.2.
    SD sd = unite(unite(p.circle(x - 0.45f * k, y - 0.25f * k, 0.5f * k), p.circle(x + 0.45f * k, y - 0.25f * k, 0.5f * k)),
                  p.poly({{x - 0.93f * k, y - 0.05f * k}, {x + 0.93f * k, y - 0.05f * k}, {x, y + 0.95f * k}}));
    p.part(sd, colour, outline);
    p.gloss(x - 0.45f * k, y - 0.35f * k, 0.2f * k, 0.12f * k);
}

void flame(Pen& p, float x, float y, float k) {
    // One drop is a circle with a triangle above it, from y - 26sk at the tip to y + 24sk at the
    // foot. The tip's sideways shift of 2k leaves `s` out, so the nested drops all lean by the
    // same amount. Just the outer drop, s = 1, passes the 0.9 test and gets an outline.
    auto drop = [&](float s, RGBA c) {
        p.part(unite(p.circle(x, y + 10 * s * k, 14 * s * k),
                     p.poly({{x - 13.5f * s * k, y + 6 * s * k}, {x + 2 * k, y - 26 * s * k}, {x + 13.5f * s * k, y + 6 * s * k}})),
               c, s > 0.9f ? 2.0f : 0);
    };
    // Largest first, since a bigger drop painted later would hide the smaller ones inside it.
    drop(1, hex(0xe8401a));
    drop(0.7f, hex(0xf8a020));
    drop(0.4f, hex(0xfff080));
}

// A big mark word on a ribbon, the WILD, FREE and SCATTER symbols.
void markWord(Pen& p, const std::string& word, RGBA ribbon, RGBA letters, float y = 66) {
    // The ribbon is 26 units high, centred on `y`, with a notch 6 units deep at each end. At the
    // default y = 66 it covers 53 to 79; FREE passes 80 and JACKPOT 84 to keep it clear of more of
    // the picture above.
    p.part(p.poly({{2, y - 13}, {98, y - 13}, {92, y}, {98, y + 13}, {2, y + 13}, {8, y}}), ribbon, 2.2f);
    p.word(word, 50, y, 22, 88, letters);
}

// The table is built on the first call and kept for the life of the program, so iterators into it
// stay valid. The entries must not capture anything, as only captureless lambdas convert to the
// plain function pointer Draw. Names must be unique: of two equal keys the map silently keeps one.
const std::map<std::string, Draw>& pictures() {
    static const std::map<std::string, Draw> all = {
        // ---- shared marks
        {"WILD", [](Pen& p) {
             // starPoints begins with an outer tip and, with no turn, that tip points straight up,
             // here at y = 38 - 36 = 2. The two lower tips end near y 67, behind the ribbon, which
             // is why the ribbon comes last.
             p.part(p.poly(starPoints({50, 38}, 5, 17, 36, 0)), hex(0xf6c832), 2.5f);
             p.gloss(44, 28, 9, 5);
             markWord(p, "WILD", hex(0x2f9a3a), hex(0xfff3a0));
         }},
        {"FREE", [](Pen& p) {
             p.part(p.box(50, 38, 32, 26, 7), hex(0xd8302a), 2.5f);  // a ticket
             // The ink circles sit on the ticket's side edges, x = 50 - 32 and 50 + 32, so they
             // look like punched notches.
             p.flat(p.circle(18, 38, 6), p.ink);
             p.flat(p.circle(82, 38, 6), p.ink);
             p.word("SPINS", 50, 38, 15, 50, hex(0xfff3a0));
             markWord(p, "FREE", hex(0xf0b020), hex(0x801010), 80);
         }},
        {"SCATTER", [](Pen& p) {
             for (int i = 0; i < 3; ++i) {
                 // Stars at x 24, 50 and 76, the middle one 10 units higher. The turns of -0.2, 0
                 // and 0.2 make the outer two lean away from it.
                 float x = 24 + 26 * float(i), y = i == 1 ? 26 : 36;
                 p.part(p.poly(starPoints({x, y}, 5, 7, 15, 0.2f * float(i - 1))), hex(0xf6c832), 2);
             }
             markWord(p, "SCATTER", hex(0xc0286a), hex(0xfff3a0));
         }},
        {"JACKPOT", [](Pen& p) {
             p.part(p.box(50, 60, 38, 24, 5), hex(0x8a4a1a), 2.5f);  // a chest full of gold
             p.part(p.ellipse(50, 38, 36, 12), hex(0xf6c832));
             for (float x : {30.0f, 50.0f, 70.0f}) p.part(p.circle(x, 32, 8), hex(0xf8d040), 1.5f);
             p.part(p.box(50, 62, 8, 9, 2), hex(0xe0b030), 1.5f);
             // This ribbon covers y 71 to 97, which hides the chest's lower edge and begins right
             // where the lock, 53 to 71, ends.
             markWord(p, "JACKPOT", hex(0xb01818), hex(0xfff3a0), 84);
         }},
        {"SPEC", [](Pen& p) {  // a glowing orb
             p.part(p.circle(50, 48, 34), hex(0x8a3ad8), 2.5f);
             p.part(p.poly(starPoints({50, 48}, 4, 6, 26, 0)), hex(0xf0e0ff), 0);
             p.gloss(38, 34, 12, 7);
         }},
        {"TRITON", [](Pen& p) {  // a trident
             p.part(p.seg(50, 30, 50, 94, 4), hex(0xc89a30));
             p.part(p.poly({{20, 8}, {28, 30}, {72, 30}, {80, 8}, {74, 12}, {66, 26}, {56, 26}, {56, 6}, {50, 0}, {44, 6}, {44, 26}, {34, 26}, {26, 12}}),
                    hex(0xf6c832));
             // Covers y 29 to 39, hiding the seam at 30 between the shaft and the prongs.
             p.part(p.box(50, 34, 16, 5, 2), hex(0xe0a830));
         }},
        {"SPACE", [](Pen& p) {  // an empty place: a faint ring of stars
             for (int i = 0; i < 6; ++i) {
                 float a = float(i) * kPi / 3;
                 p.flat(p.poly(starPoints({50 + 28 * std::cos(a), 50 + 28 * std::sin(a)}, 4, 2, 6, 0)), RGBA{1, 1, 1, 0.6f});
             }
             // Subtracting from the absolute distance turns a disc into a ring: a point counts as
             // inside when it is less than 1.5 pixels from the circle's edge, on either side.
             p.flat([f = p.circle(50, 50, 18)](P q) { return std::fabs(f(q)) - 1.5f; }, RGBA{1, 1, 1, 0.4f});
         }},
        // ---- machine 1: the white tiger's old kingdom
        {"COIN", [](Pen& p) {
             p.part(p.circle(50, 50, 40), hex(0xe8b020), 2.5f);
             p.part(p.circle(50, 50, 31), hex(0xf8d040), 1.5f);
             p.word("$", 50, 50, 44, 40, hex(0x8a5a00));
             p.gloss(36, 32, 12, 7);
         }},
        {"RUNE", [](Pen& p) {  // a stone tablet with a glowing rune
             p.part(p.box(50, 50, 30, 42, 10), hex(0x6a7a8a), 2.5f);
             const RGBA glow = hex(0x40f0e0);
             // Each row is one stroke: x0, y0, x1, y1. The first row names its type and the bare
             // rows take theirs from it; without it the compiler could not deduce the list's
             // element type. The same form is used in the loops of other pictures.
             for (auto [a, b, c, d] : {std::array<float, 4>{42, 20, 42, 80}, {42, 22, 62, 36}, {62, 36, 42, 50}, {44, 50, 64, 78}})
                 p.part(p.seg(a, b, c, d, 3.2f), glow, 1.2f);
             p.gloss(36, 18, 10, 5);
         }},
        {"HARP", [](Pen& p) {
             const RGBA gold = hex(0xe0a830);
             for (int i = 0; i < 5; ++i) {
                 float x = 34 + 9 * float(i);
                 // The tops step down by 5 units for each string, 22 to 42, to follow the sloping
                 // neck. The strings come first so that the frame covers their ends.
                 p.flat(p.seg(x, 22 + 10 * float(i) * 0.5f, x, 84, 0.9f), hex(0xfff0c0));
             }
             p.part(p.seg(26, 16, 26, 88, 5), gold);                                          // pillar
             p.part(p.poly({{24, 12}, {50, 10}, {80, 30}, {84, 40}, {76, 42}, {50, 24}, {28, 24}}), gold);  // neck
             p.part(p.seg(80, 38, 38, 88, 5), shade(gold, 0.9f));                             // sound box
             p.part(p.box(48, 90, 30, 4, 2), shade(gold, 0.8f));
             p.part(p.circle(26, 12, 6), hex(0xf8d060), 1.5f);
         }},
        {"STONE", [](Pen& p) { rock(p, hex(0x9a8a7a), true); }},
        {"PIGEON", [](Pen& p) { bird(p, hex(0xb8bcc8), hex(0x8a90a0), false); }},
        {"BOKEN", [](Pen& p) {  // a wooden sword
             p.part(p.poly({{84, 8}, {92, 16}, {40, 68}, {32, 60}}), hex(0xc08a50));
             p.part(p.ellipse(34, 66, 16, 5, -kPi / 4), hex(0x5a3a20));
             p.part(p.seg(30, 70, 14, 86, 5), hex(0x303040));
             // Two bindings at 30% and 60% of the way down the handle. The handle runs along (-16,
             // 16) and each stroke along (8, 8), so they cross at a right angle: the first is
             // centred on (25.2, 74.8).
             for (float t : {0.3f, 0.6f}) p.flat(p.seg(30 - 16 * t - 4, 70 + 16 * t - 4, 30 - 16 * t + 4, 70 + 16 * t + 4, 1), hex(0xc0c0d0));
             p.gloss(70, 24, 10, 3);
         }},
        {"SAND", [](Pen& p) {  // an hourglass
             const RGBA wood = hex(0x8a5a30), glass = RGBA{0.75f, 0.9f, 1, 0.55f}, sand = hex(0xf0c060);
             // The glass has an alpha of 0.55, and part fills ink beneath the whole shape, not
             // just along its rim, so the ink shows through. The sand is laid on top, and the
             // wooden frame comes last to cover the glass's ends.
             p.part(p.poly({{28, 16}, {72, 16}, {54, 50}, {72, 84}, {28, 84}, {46, 50}}), glass, 1.5f);
             p.part(p.poly({{38, 30}, {62, 30}, {52, 46}, {48, 46}}), sand, 0);
             p.part(p.poly({{50, 60}, {68, 82}, {32, 82}}), sand, 0);
             p.flat(p.seg(50, 48, 50, 70, 1), sand);
             p.part(p.box(50, 12, 30, 5, 2), wood);
             p.part(p.box(50, 88, 30, 5, 2), wood);
             p.part(p.seg(24, 14, 24, 86, 2.5f), wood);
             p.part(p.seg(76, 14, 76, 86, 2.5f), wood);
         }},
        {"HELMET", [](Pen& p) {
             const RGBA steel = hex(0xb8c0cc);
             p.part(p.poly({{50, 2}, {60, 10}, {56, 30}, {44, 30}, {40, 10}}), hex(0xd03030));       // crest
             // The dome and the skirt are joined and then a box, x 38 to 62 and y 58 to 90, is cut
             // out. The box runs past the skirt's bottom at 88, which leaves the face open below
             // and lets the outline follow the opening.
             p.part(cut(unite(p.circle(50, 50, 34), p.box(50, 70, 34, 18, 6)), p.box(50, 74, 12, 16, 3)), steel, 2.5f);
             p.part(p.box(50, 50, 34, 5, 2), hex(0xe0b040));
             p.flat(p.box(50, 60, 22, 3, 1.5f), p.ink);  // eye slit
             p.gloss(36, 30, 10, 7);
         }},
        {"BOAT", [](Pen& p) {
             p.part(p.poly({{48, 8}, {48, 62}, {84, 62}}), hex(0xf4f0e4));    // sail
             p.part(p.poly({{44, 16}, {44, 62}, {20, 62}}), hex(0xe0d8c8));
             // The mast is 4 units wide, x 44 to 48, exactly the gap between the two sails, so it
             // covers both of their inner edges.
             p.part(p.seg(46, 4, 46, 66, 2), hex(0x6a4020));
             p.part(p.poly({{6, 64}, {94, 64}, {80, 82}, {20, 82}}), hex(0x9a5a2a), 2.5f);  // hull
             p.flat(p.box(50, 70, 36, 1.5f), hex(0xe8c050));
             // Painted after the hull: the crests at y 80 lap over the hull's bottom at 82, so the
             // boat sits in the water.
             p.part(p.poly({{0, 86}, {16, 80}, {32, 86}, {50, 80}, {68, 86}, {84, 80}, {100, 86}, {100, 96}, {0, 96}}), hex(0x2a80d0), 1.5f);
         }},
        {"UNICORN", [](Pen& p) {
             const RGBA white = hex(0xf4f0f8);
             p.part(p.poly({{30, 96}, {34, 56}, {52, 34}, {66, 44}, {60, 96}}), white);          // neck
             p.part(p.ellipse(58, 40, 24, 14, 0.55f), white);                                   // head
             p.part(p.ellipse(74, 58, 11, 9, 0.55f), hex(0xf0d8e0));                            // muzzle
             p.part(p.poly({{44, 22}, {46, 6}, {54, 20}}), white);                             // ear
             p.part(p.poly({{56, 22}, {76, 0}, {64, 26}}), hex(0xf6c832));                      // horn
             for (auto [x, y, c] : {std::tuple<float, float, uint32_t>{34, 34, 0xd050c0}, {28, 50, 0x8a50e0}, {26, 68, 0x40a0e0}, {26, 84, 0xd050c0}})
                 p.part(p.circle(x, y, 10), hex(c), 1.8f);                                       // mane
             p.flat(p.circle(60, 38, 3.5f), p.ink);
             p.flat(p.circle(61, 37, 1.2f), kWhite);
             // A factor above 1 moves a colour toward white; 1.5 takes the ink halfway there.
             p.flat(p.circle(78, 60, 1.8f), shade(p.ink, 1.5f));
         }},
        // ---- machine 2: the dolphin's sea
        {"SHELL", [](Pen& p) {
             const RGBA shell = hex(0xf0a888);
             // Keeps the overlap of the circle and the box: the circle gives the arch, from y 28,
             // and the box cuts it off straight at 76.
             p.part(meet(p.circle(50, 70, 42), p.box(50, 50, 48, 26, 0)), shell, 2.5f);
             for (int i = 0; i < 7; ++i) {
                 // Spreads seven ribs from 0.12 to 0.88 of a half turn, left to right. The middle
                 // one, i = 3, comes to a quarter turn and points straight up to (50, 32).
                 float a = kPi * (0.12f + 0.76f * float(i) / 6);
                 p.flat(p.seg(50, 72, 50 - 40 * std::cos(a), 72 - 40 * std::sin(a), 1.2f), shade(shell, 0.6f));
             }
             p.part(p.poly({{38, 74}, {62, 74}, {56, 86}, {44, 86}}), shade(shell, 0.85f));
             p.gloss(40, 40, 12, 5);
         }},
        {"STAR", [](Pen& p) {  // a starfish
             auto v = starPoints({50, 52}, 5, 17, 44, 0);
             // Subtracting a radius grows the star by 4 units and rounds its tips. The distances
             // are in pixels, hence u(4) rather than a plain 4.
             p.part([f = p.poly(v), r = p.u(4)](P q) { return f(q) - r; }, hex(0xf08a30), 2.2f);
             for (int i = 0; i < 5; ++i) {
                 // The same angles at which starPoints puts the outer tips, so the dots run along
                 // the middle of each arm.
                 float a = -kPi / 2 + float(i) * 2 * kPi / 5;
                 for (float r : {14.0f, 26.0f}) p.flat(p.circle(50 + r * std::cos(a), 52 + r * std::sin(a), 2.5f), hex(0xffe0a0));
             }
         }},
        {"CORAL", [](Pen& p) {
             const RGBA coral = hex(0xf0506a);
             p.part(unite(unite(p.seg(50, 92, 50, 40, 6), p.seg(50, 62, 26, 40, 5)), unite(p.seg(26, 40, 22, 18, 4.5f), p.seg(50, 58, 76, 36, 5))),
                    coral);
             // A separate part, so these branches have their own outline and seem to stand in
             // front of the first group. Joined into one shape, the lines between them would
             // vanish.
             p.part(unite(unite(p.seg(76, 36, 80, 14, 4), p.seg(50, 40, 44, 12, 4.5f)), unite(p.seg(50, 44, 62, 20, 4), p.seg(26, 48, 12, 38, 4))), coral);
             p.part(p.ellipse(50, 92, 28, 5), hex(0xe0c890), 1.5f);
         }},
        {"PEARL", [](Pen& p) {
             const RGBA shell = hex(0x7a8aa0);
             // Each half is an ellipse cut by a box: the lid keeps y 14 to 50 and the lower shell
             // 58 to 90. The pink ellipse, 52 to 72, then covers most of the gap between them and
             // the lower shell's straight edge.
             p.part(meet(p.ellipse(50, 48, 42, 34), p.box(50, 30, 48, 20, 0)), shade(shell, 1.1f), 2.2f);   // lid
             p.part(meet(p.ellipse(50, 60, 44, 30), p.box(50, 78, 48, 20, 0)), shell, 2.2f);
             p.part(p.ellipse(50, 62, 34, 10), hex(0xe8a0b0), 1.5f);
             p.part(p.circle(50, 56, 14), hex(0xf4f4ff), 2);
             p.gloss(45, 51, 6, 4);
         }},
        {"FISH", [](Pen& p) {
             const RGBA fish = hex(0xf8c030);
             p.part(p.poly({{22, 50}, {4, 30}, {8, 50}, {4, 70}}), hex(0xf08020));          // tail
             p.part(p.poly({{40, 30}, {56, 14}, {66, 30}}), hex(0xf08020));                // fin
             p.part(p.ellipse(52, 50, 34, 22), fish, 2.5f);
             // The stripes are flat and not clipped, so their height matters: 18 units each way
             // stays within the body, which is over 19 units tall each way at x = 37, the stripe
             // edge furthest from its middle.
             for (float x : {40.0f, 52.0f}) p.flat(p.box(x, 50, 3, 18, 3), hex(0xf08020));
             p.flat(p.circle(72, 44, 6), kWhite);
             p.flat(p.circle(73, 44, 3.2f), p.ink);
             p.gloss(60, 36, 10, 5);
         }},
        {"CRAB", [](Pen& p) {
             const RGBA red = hex(0xe04030);
             // `s` mirrors the offsets about x = 50, -1 for the left side and 1 for the right. The
             // legs and arms are drawn before the body, which then hides their inner ends.
             for (float s : {-1.0f, 1.0f}) {
                 for (int i = 0; i < 3; ++i) p.part(p.seg(50 + s * 22, 62 + 6 * float(i), 50 + s * 44, 70 + 8 * float(i), 2.5f), shade(red, 0.8f), 1.5f);
                 p.part(p.seg(50 + s * 24, 50, 50 + s * 34, 30, 3), red, 1.5f);
                 // A disc with a wedge cut from its centre, open upward and outward; the factor
                 // `s` in the wedge's corners keeps both claws facing away from the body.
                 p.part(cut(p.circle(50 + s * 36, 22, 13), p.poly({{50 + s * 36, 22}, {50 + s * 50, 6}, {50 + s * 52, 20}})), red);  // claw
                 p.part(p.seg(50 + s * 8, 46, 50 + s * 10, 34, 1.5f), red, 1.2f);                 // eye stalks
                 p.flat(p.circle(50 + s * 10, 32, 4.5f), kWhite);
                 p.flat(p.circle(50 + s * 10, 32, 2.2f), p.ink);
             }
             p.part(p.ellipse(50, 62, 28, 18), red, 2.5f);
             p.gloss(42, 54, 10, 5);
         }},
        {"TURTLE", [](Pen& p) {
             const RGBA skin = hex(0x8ac060), shell = hex(0x3a8a3a);
             for (auto [x, y] : {std::pair<float, float>{22, 36}, {78, 36}, {24, 74}, {76, 74}}) p.part(p.ellipse(x, y, 12, 7, x < 50 ? 0.6f : -0.6f), skin);
             p.part(p.circle(50, 14, 11), skin);
             p.part(p.ellipse(50, 56, 30, 34), shell, 2.5f);
             p.flat(p.poly({{50, 40}, {62, 48}, {62, 62}, {50, 70}, {38, 62}, {38, 48}}), shade(shell, 1.4f));
             for (float a = 0; a < 6; ++a) {
                 // Starts at 30 degrees and steps by 60, so the seams leave from near the corners
                 // of the plate: the first begins at about (62.1, 63), next to the corner (62,
                 // 62). They stop at radii 28 and 32, inside the shell's 30 and 34.
                 float t = a * kPi / 3 + kPi / 6;
                 p.flat(p.seg(50 + 14 * std::cos(t), 55 + 16 * std::sin(t), 50 + 28 * std::cos(t), 56 + 32 * std::sin(t), 1.2f), shade(shell, 0.6f));
             }
             for (float s : {-1.0f, 1.0f}) p.flat(p.circle(50 + s * 5, 10, 2.2f), p.ink);
         }},
        {"SEAL", [](Pen& p) {
             const RGBA grey = hex(0x8a98a8);
             p.part(p.circle(50, 12, 10), hex(0xe03030), 2);  // the ball it balances
             p.part(p.poly({{12, 92}, {30, 62}, {46, 40}, {60, 44}, {62, 92}}), grey, 2.5f);
             p.part(p.ellipse(58, 36, 18, 13, 0.3f), grey, 2.5f);
             p.part(p.poly({{60, 70}, {86, 84}, {60, 86}}), shade(grey, 0.8f));
             p.flat(p.circle(62, 32, 3), p.ink);
             p.flat(p.circle(74, 40, 3), p.ink);
             // The factor 3 fans the whiskers out: they start 4 units apart at x 76 and end 12
             // apart at x 90.
             for (float dy : {-2.0f, 2.0f}) p.flat(p.seg(76, 41 + dy, 90, 38 + 3 * dy, 0.6f), p.ink);
             p.gloss(48, 30, 8, 4);
         }},
        {"WAVE", [](Pen& p) {
             const RGBA sea = hex(0x2a80d8);
             // The hole is off-centre to the right, so the curl is 26 units thick on the left and
             // thins to 10 on the right. The box painted next covers its lower part from y 72
             // down.
             p.part(cut(p.circle(54, 56, 40), p.circle(62, 56, 22)), sea, 2.5f);
             p.part(p.box(50, 84, 48, 12, 4), shade(sea, 0.85f), 2.5f);
             for (int i = 0; i < 4; ++i) p.part(p.circle(84 - 10 * float(i), 30 + float(i) * 2 - (i == 0 ? 6 : 0), 6), kWhite, 1.5f);
             p.flat(p.seg(18, 76, 38, 76, 1.5f), RGBA{1, 1, 1, 0.7f});
             p.flat(p.seg(56, 80, 84, 80, 1.5f), RGBA{1, 1, 1, 0.7f});
         }},
        {"ORCA", [](Pen& p) {
             const RGBA black = hex(0x283040);
             p.part(p.poly({{40, 36}, {50, 6}, {60, 38}}), black);                           // dorsal fin
             p.part(p.poly({{10, 50}, {0, 30}, {18, 44}, {8, 68}}), black);                  // tail
             p.part(p.ellipse(52, 54, 40, 20, 0.1f), black, 2.5f);
             // Only the part of the ellipse below y 62 is kept, which gives the white belly a
             // straight upper edge.
             p.flat(meet(p.ellipse(56, 62, 36, 12, 0.1f), p.box(56, 72, 40, 10, 0)), hex(0xf4f4f8));
             p.flat(p.ellipse(70, 46, 6, 3, 0.3f), hex(0xf4f4f8));
             p.part(p.ellipse(50, 72, 10, 4, 0.6f), black, 1.5f);                              // flipper
             p.gloss(48, 42, 14, 4);
         }},
        // ---- machine 3: the volcano
        {"EMBER", [](Pen& p) {
             // Cracks are switched off because the glowing lines below take their place.
             rock(p, hex(0x5a1a10), false);
             for (auto [a, b, c, d] : {std::array<float, 4>{30, 60, 50, 50}, {50, 50, 70, 62}, {50, 50, 54, 32}, {40, 74, 58, 80}})
                 p.flat(p.seg(a, b, c, d, 2.4f), hex(0xffa020));
             flame(p, 52, 18, 0.6f);
         }},
        {"ROCK", [](Pen& p) { rock(p, hex(0x8a5040), true); }},
        {"ASH", [](Pen& p) {
             const RGBA ash = hex(0x9a9aa0);
             // The ellipse reaches far below the picture; the box cuts it at y 92, leaving a mound
             // with a flat base.
             p.part(meet(p.ellipse(50, 88, 44, 40), p.box(50, 70, 48, 22, 0)), ash, 2.5f);
             p.part(meet(p.ellipse(50, 88, 26, 24), p.box(50, 76, 30, 14, 0)), shade(ash, 1.2f), 0);
             for (auto [x, y] : {std::pair<float, float>{24, 30}, {44, 18}, {66, 26}, {80, 40}, {36, 42}})
                 p.part(p.circle(x, y, 3), hex(0xffa040), 1.2f);
         }},
        {"BASALT", [](Pen& p) {  // hexagonal columns
             const RGBA stone = hex(0x4a5260);
             // The middle column comes last because it overlaps both neighbours: it covers x 34 to
             // 66, they cover 14 to 46 and 54 to 86.
             for (auto [x, top] : {std::pair<float, float>{30, 40}, {70, 30}, {50, 20}}) {
                 p.part(p.poly({{x - 16, top}, {x + 16, top}, {x + 16, 92}, {x - 16, 92}}), stone, 2.2f);
                 p.part(p.poly({{x - 16, top}, {x - 8, top - 8}, {x + 8, top - 8}, {x + 16, top}, {x + 8, top + 8}, {x - 8, top + 8}}),
                        shade(stone, 1.6f), 2.2f);
                 p.flat(p.seg(x, top + 10, x, 90, 0.8f), shade(stone, 0.6f));
             }
         }},
        {"SMOKE", [](Pen& p) {
             const RGBA smoke = hex(0x808890);
             for (auto [x, y, r] : {std::tuple<float, float, float>{34, 74, 18}, {60, 70, 20}, {46, 48, 18}, {66, 36, 14}, {50, 18, 11}})
                 p.part(p.circle(x, y, r), shade(smoke, 1.0f + 0.1f * (80 - y) / 20), 2);
             p.gloss(44, 40, 8, 4);
         }},
        {"MASK", [](Pen& p) {
             const RGBA wood = hex(0xa0602a);
             p.part(p.ellipse(50, 50, 30, 44), wood, 2.5f);
             for (float s : {-1.0f, 1.0f}) {
                 // The turn changes sign with the side, so both eyes slope down toward the outer
                 // edge of the mask.
                 p.part(p.ellipse(50 + s * 13, 38, 9, 6, s * 0.3f), hex(0xf8e0a0), 1.8f);
                 p.flat(p.circle(50 + s * 13, 38, 3), p.ink);
                 p.flat(p.seg(50 + s * 24, 56, 50 + s * 16, 66, 2), hex(0xe03020));
             }
             p.part(p.poly({{46, 44}, {54, 44}, {56, 62}, {44, 62}}), shade(wood, 1.2f), 1.5f);
             p.part(p.ellipse(50, 76, 14, 6), hex(0x501808), 1.8f);
             p.flat(p.seg(36, 22, 64, 22, 2), hex(0xf8e0a0));
         }},
        {"TORCH", [](Pen& p) {
             p.part(p.poly({{42, 40}, {58, 40}, {54, 96}, {46, 96}}), hex(0x8a5a30));
             p.part(p.box(50, 44, 12, 5, 2), hex(0x707880));
             // At this size the flame covers y -4 to 46, so its foot laps over the collar, 39 to
             // 49. It has to be drawn after it.
             flame(p, 50, 22, 1.0f);
         }},
        {"DRUM", [](Pen& p) {
             const RGBA body = hex(0xb04a20);
             // The ellipse rounds off the bottom. The box's straight top at y 32 is later hidden
             // by the drumhead, which covers 22 to 42 and also the upper ends of the lacing at 36.
             p.part(unite(p.box(50, 58, 34, 26, 0), p.ellipse(50, 84, 34, 9)), body, 2.5f);
             for (int i = 0; i < 6; ++i) {
                 float x = 20 + 12 * float(i);
                 p.flat(p.seg(x, 36, x + 6, 84, 1.2f), hex(0xf0d890));
                 p.flat(p.seg(x + 12, 36, x + 6, 84, 1.2f), hex(0xf0d890));
             }
             p.part(p.ellipse(50, 32, 34, 10), hex(0xf0dcb0), 2.2f);
             p.part(p.seg(62, 20, 86, 4, 2.5f), hex(0x8a5a30), 1.5f);
             p.part(p.circle(62, 20, 4), hex(0xf0dcb0), 1.5f);
         }},
        {"LAVA", [](Pen& p) {  // an erupting volcano
             p.part(p.poly({{2, 94}, {36, 34}, {64, 34}, {98, 94}}), hex(0x5a3a30), 2.5f);
             p.part(p.poly({{38, 34}, {62, 34}, {58, 52}, {66, 74}, {54, 66}, {48, 84}, {44, 60}, {36, 70}, {42, 50}}), hex(0xf05018), 1.5f);
             // The flame covers y -6.8 to 33.2, so its foot comes to rest at the crater's rim at
             // 34.
             flame(p, 50, 14, 0.8f);
             for (auto [x, y] : {std::pair<float, float>{26, 14}, {76, 12}, {20, 28}}) p.part(p.circle(x, y, 3.5f), hex(0xf88020), 1.2f);
         }},
        {"KING", [](Pen& p) {  // the fire king: a crowned face with a flaming beard
             const RGBA skin = hex(0xe0a070), fire = hex(0xd83a18);
             p.part(p.poly({{24, 62}, {76, 62}, {70, 92}, {50, 100}, {30, 92}}), fire, 2.2f);
             p.part(p.ellipse(50, 60, 22, 24), skin, 2.5f);
             // The box keeps only the part below y 74. The beard is thus painted twice, once
             // behind the face for its outer shape and once here, in front of the chin.
             p.part(meet(p.ellipse(50, 76, 22, 16), p.box(50, 86, 24, 12, 0)), fire, 2.2f);   // beard over the chin
             for (float s : {-1.0f, 1.0f}) {
                 p.flat(p.circle(50 + s * 9, 56, 3.2f), p.ink);
                 p.flat(p.seg(50 + s * 4, 48, 50 + s * 15, 45, 1.6f), shade(fire, 0.6f));
                 p.part(p.ellipse(50 + s * 8, 72, 9, 3.5f, s * -0.3f), shade(fire, 1.2f), 1.2f);  // moustache
             }
             p.part(p.ellipse(50, 66, 4, 5), shade(skin, 0.9f), 1.2f);
             // Last, so that the band, whose lower edge is at about y 41, covers the top of the
             // head at 36.
             crown(p, hex(0xf0b828), 14, 0.62f);
         }},
        // ---- machine 4: the lovers
        {"ROSE", [](Pen& p) {
             const RGBA red = hex(0xd81e40);
             p.part(p.seg(50, 56, 46, 96, 2.5f), hex(0x3a8a3a), 1.8f);
             p.part(p.ellipse(34, 78, 12, 5, -0.5f), hex(0x4aa040), 1.8f);
             p.part(p.ellipse(50, 36, 30, 26), red, 2.5f);
             for (auto [x, y, r] : {std::tuple<float, float, float>{42, 34, 12}, {58, 36, 11}, {50, 28, 9}}) p.part(p.circle(x, y, r), shade(red, 1.1f), 1.5f);
             p.flat([f = p.circle(50, 30, 5)](P q) { return std::fabs(f(q)) - 1; }, shade(red, 0.55f));
         }},
        {"RING", [](Pen& p) {
             // A band round the ellipse instead of a filled one. sdEllipse scales its result by
             // the smaller radius, so the band comes out 34/28, about 1.2 times, as thick at the
             // sides as at the top and bottom.
             p.part([f = p.ellipse(50, 64, 34, 28)](P q) { return std::fabs(f(q)) - 5; }, hex(0xf0c030), 2.2f);
             p.part(p.poly({{36, 30}, {44, 20}, {56, 20}, {64, 30}, {50, 46}}), hex(0x90e0ff), 2.2f);
             p.flat(p.seg(36, 30, 64, 30, 0.6f), hex(0x3a80c0));
             p.flat(p.seg(50, 46, 44, 30, 0.6f), hex(0x3a80c0));
             p.flat(p.seg(50, 46, 56, 30, 0.6f), hex(0x3a80c0));
             p.gloss(44, 24, 5, 2);
             p.gloss(26, 56, 4, 8);
         }},
        {"LIPS", [](Pen& p) {
             const RGBA red = hex(0xe02848);
             p.part(unite(p.ellipse(36, 46, 22, 12, -0.25f), p.ellipse(64, 46, 22, 12, 0.25f)), red, 2.5f);
             p.part(p.ellipse(50, 60, 36, 14), shade(red, 0.9f), 2.5f);
             p.flat(p.seg(16, 52, 84, 52, 1.2f), shade(red, 0.45f));
             p.gloss(40, 62, 10, 4);
         }},
        {"CAKE", [](Pen& p) {
             p.part(p.box(50, 76, 38, 14, 4), hex(0xf0a0c0), 2.2f);
             p.part(p.box(50, 52, 26, 12, 4), hex(0xf8c8d8), 2.2f);
             // Seven beads, at x 16, 27 and so on to 82, laid over the line at y 64 where the
             // upper tier stands on the lower one.
             for (float x = 16; x <= 84; x += 11) p.flat(p.circle(x, 64, 3.5f), kWhite);
             p.part(p.box(50, 36, 3, 8, 1), hex(0xf4f0e0), 1.5f);
             flame(p, 50, 22, 0.32f);
             heart(p, 50, 76, 8, hex(0xd81e40), 1.5f);
         }},
        {"BELL", [](Pen& p) {
             const RGBA gold = hex(0xf0c030);
             p.part(p.circle(50, 82, 8), shade(gold, 0.8f));  // clapper
             // Joining the flared body and the dome gives a single outline. The clapper is drawn
             // before them so that its upper half disappears behind the bell.
             p.part(unite(p.poly({{18, 78}, {30, 40}, {70, 40}, {82, 78}}), p.circle(50, 40, 20)), gold, 2.5f);
             p.part(p.box(50, 78, 36, 5, 3), shade(gold, 0.9f));
             p.part(p.ellipse(40, 14, 10, 6, 0.4f), hex(0xd02040), 1.8f);  // bow
             p.part(p.ellipse(60, 14, 10, 6, -0.4f), hex(0xd02040), 1.8f);
             p.part(p.circle(50, 16, 4), hex(0xe03050), 1.5f);
             p.gloss(38, 46, 6, 12);
         }},
        {"DOVE", [](Pen& p) { bird(p, hex(0xf8f8ff), hex(0xd8dcf0), true); }},
        {"CUPID", [](Pen& p) {  // a heart shot by cupid's arrow
             p.part(p.seg(10, 80, 86, 18, 2), hex(0x9a6a30), 1.5f);
             p.part(p.poly({{86, 18}, {74, 20}, {82, 28}}), hex(0xc0c8d0), 1.5f);
             heart(p, 50, 50, 36, hex(0xe8304a));
             p.part(p.poly({{14, 78}, {4, 74}, {6, 86}, {16, 84}}), hex(0xf4f0f0), 1.5f);  // feathers
             // The shaft went in before the heart and so seems to pass through it. This piece lies
             // on the same line and repeats the tail end over the feathers, without an outline so
             // it merges with the rest.
             p.part(p.seg(10, 80, 24, 69, 2), hex(0x9a6a30), 0);
         }},
        {"KEY", [](Pen& p) {
             const RGBA gold = hex(0xf0c030);
             p.part(p.seg(50, 44, 50, 94, 5), gold);
             p.part(p.box(60, 80, 8, 4, 1), gold);
             p.part(p.box(60, 90, 8, 4, 1), gold);
             // The hole is really cut out, so what lies behind the key shows round the small
             // heart. The ring comes after the shaft and hides its upper end.
             p.part(cut(p.circle(50, 28, 22), p.circle(50, 28, 10)), gold, 2.5f);
             heart(p, 50, 28, 9, hex(0xd81e40), 1.5f);
             p.gloss(40, 16, 6, 3);
         }},
        {"SWAN", [](Pen& p) {
             const RGBA white = hex(0xf8f8ff);
             p.part(p.box(50, 90, 48, 7, 4), hex(0x4a9ad8), 1.5f);
             // The box removes what is above y 54, which flattens the swan's back. The water was
             // painted earlier and stays behind the body.
             p.part(cut(p.ellipse(44, 68, 38, 20), p.box(40, 40, 40, 14, 0)), white, 2.5f);
             p.part(p.poly({{10, 56}, {50, 60}, {24, 72}}), hex(0xe8e8f4));                   // wing
             p.part(unite(p.seg(66, 70, 76, 40, 5.5f), p.seg(76, 40, 68, 18, 5.5f)), white);    // neck
             p.part(p.circle(70, 16, 8), white);
             p.part(p.poly({{76, 12}, {92, 20}, {76, 22}}), hex(0xf08020), 1.5f);
             p.flat(p.circle(71, 14, 2), p.ink);
         }},
        {"GEM", [](Pen& p) {
             const RGBA gem = hex(0x9a4ae8);
             p.part(p.poly({{22, 34}, {36, 16}, {64, 16}, {78, 34}, {50, 88}}), gem, 2.5f);
             // Reuses the outline's four upper corners, so the lighter facet fits the gem's edge
             // without a gap.
             p.flat(p.poly({{22, 34}, {78, 34}, {64, 16}, {36, 16}}), shade(gem, 1.5f));
             for (auto [a, b, c, d] : {std::array<float, 4>{22, 34, 78, 34}, {36, 34, 50, 88}, {64, 34, 50, 88}, {36, 34, 44, 16}, {64, 34, 56, 16}})
                 p.flat(p.seg(a, b, c, d, 0.8f), shade(gem, 0.55f));
             p.gloss(40, 26, 8, 4);
         }},
        {"CROWN", [](Pen& p) { crown(p, hex(0xf0c030), 34); }},
    };
    return all;
}

}  // namespace

bool hasSymbolPicture(const std::string& name) { return pictures().count(name) != 0; }

// Looks the name up exactly, case included, in the table that hasSymbolPicture asks, so the two
// agree. For an unknown name nothing is drawn and the caller gets false.
bool paintSymbol(Pen& pen, const std::string& name) {
    auto it = pictures().find(name);
    if (it == pictures().end()) return false;
    it->second(pen);
    return true;
}

// ---------------------------------------------------------------- map blocks

void paintBlock(Canvas& c, RGBA col, const std::string& caption) {
    // "building" (a house with a roof) or "machine" (a slot cabinet).
    const std::string& kind = caption;
    const float W = float(c.width()), H = float(c.height());
    const RGBA ink{0.08f, 0.06f, 0.1f, 1};
    // Only the exact caption "machine" gives the cabinet; any other text, the empty one included,
    // gives the building.
    const bool machine = kind == "machine";
    // The footprint is a 2:1 diamond as wide as the picture; its front corner is the bottom centre.
    const float hw = W / 2 - 1, hh = hw / 2;
    const float wall = machine ? H * 0.42f : H * 0.34f;
    // On a picture 128 wide and 160 high, hw is 63 and hh 31.5: front is (64, 159), left (1,
    // 127.5), right (127, 127.5) and back (64, 96). The 1 taken off keeps the corners a pixel
    // inside the canvas.
    const P front{W / 2, H - 1}, left{W / 2 - hw, H - 1 - hh}, right{W / 2 + hw, H - 1 - hh}, back{W / 2, H - 1 - 2 * hh};
    auto up = [](P p, float h) { return P{p.x, p.y - h}; };
    // Ink goes 1.2 pixels beyond the quad, then the colour over it. The gradient runs over the
    // height of the picture, not of the face, so neighbouring faces shade evenly. Faces cover one
    // another, so they have to be drawn from back to front.
    auto face = [&](std::vector<P> v, RGBA k) {
        c.fill([&](P p) { return sdPolygon(p, v) - 1.2f; }, ink);
        c.fill([&](P p) { return sdPolygon(p, v); }, [&](P p) { return mix(shade(k, 1.1f), shade(k, 0.9f), p.y / H); });
    };
    const RGBA top = shade(col, 1.45f), lit = col, dim = shade(col, 0.62f);
    face({left, front, up(front, wall), up(left, wall)}, lit);
    face({front, right, up(right, wall), up(front, wall)}, dim);
    // The front corner's windows or the cabinet's screens: darker panes on both walls.
    auto pane = [&](P a, P b, float y0, float y1, RGBA k) {  // a quad on the wall from a to b, y0..y1 above the ground
        // Both ends are raised by the same heights, so the pane keeps the slant of the wall it
        // lies on.
        face({up(a, y0), up(b, y0), up(b, y1), up(a, y1)}, k);
    };
    auto lerp = [](P a, P b, float t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    if (machine) {
        pane(lerp(left, front, 0.18f), lerp(left, front, 0.82f), wall * 0.45f, wall * 0.9f, hex(0x1a2440));
        pane(lerp(front, right, 0.18f), lerp(front, right, 0.82f), wall * 0.45f, wall * 0.9f, hex(0x141a30));
        // Three reels' worth of symbols on the lit screen.
        for (int i = 0; i < 3; ++i) {
            // The discs sit 30%, 50% and 70% along the left wall, at 0.67 of its height,
            // practically the middle of the screen that runs from 0.45 to 0.9.
            P m = up(lerp(left, front, 0.3f + 0.2f * float(i)), wall * 0.67f);
            const RGBA sym[] = {hex(0xf6c832), hex(0xe8304a), hex(0x40c0f0)};
            c.fill([&](P p) { return sdCircle(p, m, W * 0.045f); }, sym[i]);
        }
        P lever = up(lerp(front, right, 0.9f), wall * 0.6f);
        c.fill([&](P p) { return sdSegment(p, lever, {lever.x + W * 0.06f, lever.y - H * 0.14f}, 1.6f); }, hex(0xc0c8d0));
        // The knob's centre repeats the end point of the lever above; the two have to be changed
        // together.
        c.fill([&](P p) { return sdCircle(p, {lever.x + W * 0.06f, lever.y - H * 0.14f}, W * 0.04f); }, hex(0xe03030));
    } else {
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 3; ++i) {
                // Windows begin at 0.12, 0.40 and 0.68 of the wall and are 0.18 wide, so the last
                // ends at 0.86, just where the door on the left wall begins. The rows cover 0.2 to
                // 0.46 and 0.6 to 0.86 of the wall's height.
                float t0 = 0.12f + 0.28f * float(i), y0 = wall * (0.2f + 0.4f * float(row));
                pane(lerp(left, front, t0), lerp(left, front, t0 + 0.18f), y0, y0 + wall * 0.26f, hex(0xf8e090));
                pane(lerp(front, right, t0), lerp(front, right, t0 + 0.18f), y0, y0 + wall * 0.26f, hex(0xd8b860));
            }
        // The door on the front corner.
        pane(lerp(left, front, 0.86f), front, 0, wall * 0.45f, hex(0x3a2010));
        // The other half of the door, 0.14 of the right wall, darker like that wall, so the door
        // wraps round the corner.
        pane(front, lerp(front, right, 0.14f), 0, wall * 0.45f, hex(0x2a1808));
    }
    // The flat top follows the walls so that it covers the ink along their upper edges.
    face({up(left, wall), up(front, wall), up(right, wall), up(back, wall)}, top);
    if (!machine) {  // a stepped roof: a smaller block on top
        const float k = 0.6f, h2 = wall * 0.35f;
        // Halfway between left and right is the centre of the diamond; raised by the wall's height
        // it is the centre of the roof. `in` pulls the roof's corners toward it, to 0.6 of their
        // distance, which keeps the 2:1 slant.
        const P m = up(lerp(left, right, 0.5f), wall);
        auto in = [&](P p) { return P{m.x + (p.x - m.x) * k, m.y + (p.y - m.y) * k}; };
        P l2 = in(up(left, wall)), f2 = in(up(front, wall)), r2 = in(up(right, wall)), b2 = in(up(back, wall));
        face({l2, f2, up(f2, h2), up(l2, h2)}, lit);
        face({f2, r2, up(r2, h2), up(f2, h2)}, dim);
        face({up(l2, h2), up(f2, h2), up(r2, h2), up(b2, h2)}, top);
    }
}

void paintSign(Canvas& c, TextPainter& text, const std::string& sign) {
    const float W = float(c.width()), H = float(c.height());
    const RGBA ink{0.08f, 0.06f, 0.1f, 1};
    const P m{W / 2, H / 2};
    const float bw = W - 2, bh = H - 2;
    c.fill([&](P p) { return sdRoundRect(p, m, bw / 2, bh / 2, bh * 0.3f); }, ink);
    c.fill([&](P p) { return sdRoundRect(p, m, bw / 2 - 2.5f, bh / 2 - 2.5f, bh * 0.25f); },
           [&](P p) { return mix(hex(0x3a2a5a), hex(0x1a1030), (p.y - m.y + bh / 2) / bh); });
    c.fill([&](P p) { return std::fabs(sdRoundRect(p, m, bw / 2 - 4.5f, bh / 2 - 4.5f, bh * 0.2f)) - 0.8f; }, hex(0xf6c832));
    // A long name on a narrow board takes two lines.
    const size_t space = sign.size() > 10 ? sign.find(' ', sign.size() / 2 - 1) : std::string::npos;
    // The split is at the first space from one before the middle onward: "Golden Tiger Hall"
    // searches from index 7, finds 12 and gives "Golden Tiger" over "Hall". A name of ten
    // characters or fewer, or with no space that late, stays on one line, as does a name on a
    // board at least four times as wide as high.
    if (W < 4 * H && space != std::string::npos) {
        text.caption(c, sign.substr(0, space), m.x, m.y - bh * 0.2f, bh * 0.34f, bw - 12, hex(0xfff0a0));
        text.caption(c, sign.substr(space + 1), m.x, m.y + bh * 0.2f, bh * 0.34f, bw - 12, hex(0xfff0a0));
    } else {
        text.caption(c, sign, m.x, m.y, bh * 0.5f, bw - 16, hex(0xfff0a0));
    }
}

void paintBalloon(Canvas& c, RGBA col) {
    const float W = float(c.width()), H = float(c.height());
    const RGBA ink{0.08f, 0.06f, 0.1f, 1};
    const P m{W / 2, H * 0.36f};
    const float rx = W * 0.42f, ry = H * 0.33f;
    // String, knot, then balloon: on a picture 100 high the balloon ends at y 69 and the knot's
    // tip is at 67, so the balloon has to come later to hide the tip.
    c.fill([&](P p) { return sdSegment(p, {m.x, m.y + ry + 3}, {m.x + W * 0.08f, H - 2}, 0.7f); }, ink);
    c.fill([&](P p) { return sdPolygon(p, {{m.x - 3, m.y + ry + 4}, {m.x + 3, m.y + ry + 4}, {m.x, m.y + ry - 2}}) - 1; }, shade(col, 0.6f));
    c.fill([&](P p) { return sdEllipse(p, m, rx, ry) - 1.2f; }, ink);
    c.fill([&](P p) { return sdEllipse(p, m, rx, ry); }, [&](P p) {
        // Measures from a point shifted up and left by 0.35 of the radii, where the colour is
        // lightest. Toward the lower right edge d reaches about 1.5, and 0.7 of that is clamped to
        // 1, the darkest.
        float d = std::hypot((p.x - m.x + rx * 0.35f) / rx, (p.y - m.y + ry * 0.35f) / ry);
        return mix(shade(col, 1.35f), shade(col, 0.7f), std::clamp(d * 0.7f, 0.0f, 1.0f));
    });
    c.fill([&](P p) { return sdEllipse(p, {m.x - rx * 0.4f, m.y - ry * 0.45f}, rx * 0.18f, ry * 0.22f); }, RGBA{1, 1, 1, 0.6f});
}

// ---------------------------------------------------------------- guests of the hall

void paintGuest(Canvas& c, int variant) {
    const float W = float(c.width()), H = float(c.height());
    const uint32_t skins[] = {0xf2c8a0, 0xa86a40, 0xd8a070, 0x6a4028, 0xe8b890};
    const uint32_t shirts[] = {0xd83a3a, 0x3a6fd8, 0x3cb043, 0x8c4ad8, 0xf0a020};
    const uint32_t hairs[] = {0x3a2410, 0x1a1a1a, 0xe0b040, 0x1a1a1a, 0xb04020};
    // One index picks from the three tables, so skin, shirt and hair form five fixed sets: -7
    // gives 2. The tables must each keep five entries to match the 5 here.
    const int v = std::abs(variant) % 5;
    const RGBA ink{0.08f, 0.06f, 0.08f, 1};
    auto part = [&](const SD& sd, RGBA k) {
        c.fill([&](P p) { return sd(p) - 1.0f; }, ink);
        c.fill(sd, [&](P p) { return mix(shade(k, 1.2f), shade(k, 0.8f), p.y / H); });
    };
    const float cx = W / 2;
    // The smaller of two distances is the union of the shapes, so both legs share one fill and
    // outline. They start at 0.7 of the height, and the shirt, which reaches 0.76, then covers
    // their tops.
    part([&](P p) { return std::min(sdSegment(p, {cx - 4, H * 0.7f}, {cx - 4, H - 2}, 2.6f), sdSegment(p, {cx + 4, H * 0.7f}, {cx + 4, H - 2}, 2.6f)); },
         hex(0x2a3050));
    part([&](P p) { return sdRoundRect(p, {cx, H * 0.56f}, W * 0.36f, H * 0.2f, 4); }, hex(shirts[v]));
    part([&](P p) { return sdCircle(p, {cx, H * 0.22f}, W * 0.27f); }, hex(skins[v]));
    // The larger of two distances is the overlap: a circle slightly bigger than the head, kept
    // only above 0.17 of the height, makes a cap of hair.
    part([&](P p) { return std::max(sdCircle(p, {cx, H * 0.2f}, W * 0.29f), p.y - H * 0.17f); }, hex(hairs[v]));
}

// ---------------------------------------------------------------- default player pictures

void paintAvatar(Canvas& c, int variant) {
    const float W = float(c.width()), H = float(c.height());
    const uint32_t skins[] = {0xf2c8a0, 0xd8a070, 0xa86a40, 0x6a4028};
    const uint32_t hairs[] = {0x3a2410, 0xe0b040, 0x1a1a1a, 0xb04020, 0x6a4020};
    const uint32_t backs[] = {0x3a6fd8, 0x2a9c8c, 0x8c4ad8, 0xd85a3a, 0x3cb043, 0xd8a030};
    // Each index wraps at its table's length, so the mix of colours repeats after 60 variants, the
    // least common multiple of 4, 5 and 6. Variant 7 takes skin 3, hair 22 % 5 = 2 and backdrop 1.
    const RGBA skin = hex(skins[variant % 4]), hair = hex(hairs[(variant * 3 + 1) % 5]), back = hex(backs[variant % 6]);
    const RGBA ink{0.1f, 0.07f, 0.06f, 1};
    const P m{W / 2, H / 2};
    const float k = std::min(W, H) / 100;
    // Maps a 100 by 100 board onto the largest centred square: on a 200 by 100 picture k is 1 and
    // (50, 50) lands on (100, 50).
    auto at = [&](float x, float y) { return P{x * k + (W - 100 * k) / 2, y * k + (H - 100 * k) / 2}; };
    auto outlined = [&](const SD& sd, RGBA col, float w = 2) {
        c.fill([&](P p) { return sd(p) - w * k; }, ink);
        c.fill(sd, [&](P p) { return mix(shade(col, 1.2f), shade(col, 0.85f), p.y / H); });
    };
    // A round backdrop, the shoulders, the head, hair on top.
    c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, 14 * k); }, shade(back, 0.5f));
    c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 3 * k, H / 2 - 3 * k, 12 * k); },
           [&](P p) { return mix(shade(back, 1.3f), back, p.y / H); });
    outlined([&](P p) { return sdEllipse(p, at(50, 100), 38 * k, 24 * k); }, shade(back, 0.7f));
    outlined([&](P p) { return sdRoundRect(p, at(50, 76), 8 * k, 8 * k, 3 * k); }, shade(skin, 0.9f));
    const bool longHair = variant % 2 == 1;
    // Drawn before the face, so it shows only round the sides of the head.
    if (longHair) outlined([&](P p) { return sdRoundRect(p, at(50, 52), 26 * k, 28 * k, 14 * k); }, hair);
    outlined([&](P p) { return sdEllipse(p, at(50, 46), 22 * k, 25 * k); }, skin);
    // Keeps the part of the ellipse above 34 on the board, which leaves a straight fringe over the
    // forehead.
    outlined([&](P p) { return std::max(sdEllipse(p, at(50, 36), 24 * k, 18 * k), p.y - at(0, 34).y); }, hair);
    for (float s : {-1.0f, 1.0f}) {
        c.fill([&](P p) { return sdCircle(p, at(50 + s * 9, 48), 3 * k); }, ink);
        // The glint is shifted right by 1 for both eyes instead of being mirrored, as if one light
        // shone on them.
        c.fill([&](P p) { return sdCircle(p, at(51 + s * 9, 47), 1 * k); }, {1, 1, 1, 1});
        c.fill([&](P p) { return sdCircle(p, at(50 + s * 15, 56), 4 * k); }, RGBA{0.95f, 0.4f, 0.4f, 0.35f});
    }
    // A smile: the lower half of a thin ring.
    c.fill([&](P p) { return std::max(std::fabs(sdCircle(p, at(50, 54), 9 * k)) - 1.4f * k, at(0, 57).y - p.y); }, ink);
}

}  // namespace resgen
