/*
 * Turns a Look into pixels: paint picks a branch by the style name and builds the picture from
 * shapes, painting later shapes over earlier ones. A shape is a signed distance function, negative
 * inside, handed to the canvas together with a flat colour or a function that gives the colour at
 * a point. A Look with an effect takes a detour through paintMoving, which has paint draw the
 * still picture on a canvas of its own and then resamples it with light around it. Captions go
 * through a TextPainter, whose font cache is shared by the calls that are given the same painter
 * and which must be destroyed before SDL_ttf shuts down.
 */
#include "Styles.h"

#include "Pictures.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <map>
#include <vector>

namespace resgen {

namespace {
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kPi = 3.14159265f;

// In continuous coordinates, where pixel i covers i to i + 1: a picture 5 wide has its centre at
// 2.5, the middle of pixel 2.
P centre(const Canvas& c) { return {c.width() / 2.0f, c.height() / 2.0f}; }

// Vertical gradient from lighter at the top to darker at the bottom.
std::function<RGBA(P)> gradient(const Canvas& c, RGBA base, float top = 1.35f, float bottom = 0.7f) {
    // Copied out of the canvas because the returned function captures by value and outlives this
    // call. At p.y = 0 the colour is base times `top`, at p.y = h it is base times `bottom`; with
    // the defaults the middle comes out near the base colour itself, (1.35 + 0.7) / 2 = 1.025.
    float h = float(c.height());
    return [=](P p) { return mix(shade(base, top), shade(base, bottom), p.y / h); };
}
}  // namespace

// The fonts belong to the painter, so pointers handed out by font() die with it. TTF_CloseFont
// needs SDL_ttf still running, hence the painter has to go before TTF_Quit.
TextPainter::~TextPainter() {
    for (auto& [size, f] : _fonts) TTF_CloseFont(f);
}

// Looks the size up in a short list and opens the font on a miss. The pointer stays owned by the
// painter; callers must not close it.
TTF_Font* TextPainter::font(int size) {
    for (auto& [s, f] : _fonts)
        if (s == size) return f;
    TTF_Font* f = TTF_OpenFont(kFontFile, size);
    if (!f) std::fprintf(stderr, "resgen: cannot open %s: %s\n", kFontFile, TTF_GetError());
    // A failed open is stored as well, so the message appears once per size and later calls get
    // the null at once.
    _fonts.emplace_back(size, f);
    return f;
}

// Tries sizes downwards from the wanted one until the measured width fits, renders the text in
// white and uses just its alpha as a mask for the shadow and then the colour. When no font opens,
// nothing is drawn.
void TextPainter::caption(Canvas& c, const std::string& text, float cx, float cy, float size, float maxWidth,
                          RGBA colour) {
    if (text.empty()) return;
    // Six is the smallest size tried. A wanted size of 22.9 starts at 22, and one of 4 starts at
    // 6.
    int s = std::max(6, int(size));
    TTF_Font* f = nullptr;
    int w = 0, h = 0;
    // If not even size 6 fits, the loop ends with the size 6 font in `f`, and the text is drawn
    // wider than maxWidth rather than dropped.
    for (; s >= 6; --s) {
        f = font(s);
        if (!f) return;
        TTF_SizeUTF8(f, text.c_str(), &w, &h);
        if (w <= maxWidth) break;
    }
    SDL_Surface* raw = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!raw) return;
    // A known 32-bit layout lets alphaAt take the alpha from the top byte of each pixel, whatever
    // format the renderer returned.
    SDL_Surface* surf = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!surf) return;
    // Rounded to whole pixels, so that the glyphs' own smoothing is copied as it is and not
    // blurred by a second resampling.
    int x0 = int(std::lround(cx - surf->w / 2.0f)), y0 = int(std::lround(cy - surf->h / 2.0f));
    auto alphaAt = [&](int x, int y) {
        // The pitch is in bytes and can include padding at the row's end, so rows are stepped by
        // pitch / 4 and not by the width.
        auto* row = static_cast<const uint32_t*>(surf->pixels) + size_t(y) * (surf->pitch / 4);
        return float(row[x] >> 24) / 255.0f;
    };
    RGBA shadow{0, 0, 0, 0.6f};
    // The shadow's offset grows with the text: size 30 gives 30 / 14 = 2 pixels, sizes below 28
    // give 1.
    int off = std::max(1, s / 14);
    // The whole shadow goes down before the first coloured pixel. In a single pass the shadow of
    // one pixel would fall on letter pixels already painted to its upper left.
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < surf->h; ++y)
            for (int x = 0; x < surf->w; ++x) {
                float a = alphaAt(x, y);
                if (a <= 0) continue;
                if (pass == 0) c.blend(x0 + x + off, y0 + y + off, shadow, a);
                else c.blend(x0 + x, y0 + y, colour, a);
            }
    SDL_FreeSurface(surf);
}

// Returns false for an unknown form and leaves `out` untouched. Digits that std::stoul cannot read
// at all make it throw std::invalid_argument instead, so callers have to expect both.
bool parseColour(const std::string& s, RGBA& out) {
    static const std::map<std::string, uint32_t> named = {
        {"red", 0xd83a3a}, {"green", 0x3cb043}, {"blue", 0x3a6fd8}, {"gold", 0xf2c230}, {"yellow", 0xf5e04a},
        {"orange", 0xf08c2a}, {"purple", 0x8c4ad8}, {"pink", 0xf07ab0}, {"cyan", 0x3ac8d8}, {"teal", 0x2a9c8c},
        {"brown", 0x8c5a30}, {"grey", 0x8c8c8c}, {"white", 0xf4f4f4}, {"black", 0x202020}, {"navy", 0x2a3a7a},
        {"silver", 0xc0c8d0}, {"bronze", 0xb07840}, {"magenta", 0xd83ad8}, {"lime", 0x9ad83a}, {"dark", 0x303848},
    };
    auto it = named.find(s);
    // Opaque unless the text brings its own alpha: the names and "#rrggbb" keep 255.
    uint32_t v = 0, a = 255;
    if (it != named.end()) {
        v = it->second;
    } else if (s.size() == 7 && s[0] == '#') {
        v = uint32_t(std::stoul(s.substr(1), nullptr, 16));
    } else if (s.size() == 9 && s[0] == '#') {
        // Eight hex digits fill 32 bits exactly, the alpha lowest. "#3a6fd880" splits into v =
        // 0x3a6fd8 and a = 0x80, which becomes 128 / 255 = 0.50.
        uint32_t all = uint32_t(std::stoul(s.substr(1), nullptr, 16));
        v = all >> 8;
        a = all & 0xff;
    } else {
        return false;
    }
    out = {((v >> 16) & 0xff) / 255.0f, ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f, a / 255.0f};
    return true;
}

namespace {

// `pic`'s pixel at (x, y) in its own pixels, bilinear, transparent outside.
RGBA sample(const Canvas& pic, float x, float y) {
    // Pixel centres lie at half units, hence the shift by 0.5. x = 2.5 gives x0 = 2 and fx = 0,
    // pixel 2 alone; x = 3.0 gives x0 = 2 and fx = 0.5, an even mix of pixels 2 and 3.
    const int x0 = int(std::floor(x - 0.5f)), y0 = int(std::floor(y - 0.5f));
    const float fx = x - 0.5f - float(x0), fy = y - 0.5f - float(y0);
    RGBA sum;  // premultiplied, so that transparent neighbours do not darken the edge
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int px = x0 + i, py = y0 + j;
            // A neighbour outside adds neither colour nor alpha, so the picture's border fades out
            // smoothly when it is scaled.
            if (px < 0 || py < 0 || px >= pic.width() || py >= pic.height()) continue;
            const float w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const RGBA& q = pic.at(px, py);
            sum.r += q.r * q.a * w;
            sum.g += q.g * q.a * w;
            sum.b += q.b * q.a * w;
            sum.a += q.a * w;
        }
    // Without any coverage there is no colour to recover, and the division below would be by zero.
    if (sum.a <= 0) return {};
    return {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a};
}

// A still picture brought to life for a frame sequence (a winning wild or scatter): the picture
// itself breathes in size and brightness over a halo of its own colour; "shine" runs a light
// across it with two sparkles circling, "burst" turns rays behind it and sends a ring outwards.
bool paintMoving(Canvas& c, const Look& look, TextPainter& text) {
    // An unknown effect is reported like an unknown style, through paint's return value.
    if (look.effect != "shine" && look.effect != "burst") return false;
    // Clearing the effect is what ends the recursion: paint would otherwise come straight back
    // here. Phase and index go to 0 so that the style's own animation stands still under the
    // effect.
    Look still = look;
    still.effect.clear();
    still.phase = 0;
    still.index = 0;
    Canvas pic(c.width(), c.height());
    if (!paint(pic, still, text)) return false;

    const float W = float(c.width()), H = float(c.height()), side = std::min(W, H);
    const P m = centre(c);
    // One full sine per sequence. The phase stops short of 1, so the step from the last frame to
    // the first is as large as the others.
    const float turn = look.phase * 2 * kPi, wave = std::sin(turn);
    const RGBA halo = mix(look.colour, {1, 1, 1, 1}, 0.45f);
    const bool burst = look.effect == "burst";

    // Behind: the halo, breathing, and for a burst twelve turning rays.
    const float haloR = side * (0.44f + 0.05f * wave);
    c.fill([&](P p) { return sdCircle(p, m, side / 2); }, [&](P p) {
        const float d = std::hypot(p.x - m.x, p.y - m.y) / haloR;
        return withAlpha(halo, 0.9f * std::max(0.0f, 1 - d * d));
    });
    // Twelve rays turning by one ray's pitch over the sequence, so that the loop joins up.
    auto rays = [&](float strength) {
        for (int i = 0; i < 12; ++i) {
            // Rays stand 30 degrees apart and each is about 13 degrees wide (2 * 180 / 28), which
            // leaves gaps wider than the rays.
            const float a = look.phase * kPi / 6 + float(i) * kPi / 6, spread = kPi / 28;
            // The triangle's far edge lies almost a full side from the centre, beyond the corners
            // of a square picture at 0.71 of a side, so the blunt end of a ray stays out of sight
            // there.
            const P tip1{m.x + std::cos(a - spread) * side, m.y + std::sin(a - spread) * side};
            const P tip2{m.x + std::cos(a + spread) * side, m.y + std::sin(a + spread) * side};
            const std::vector<P> ray{m, tip1, tip2};
            c.fill([&](P p) { return sdPolygon(p, ray); }, [&](P p) {
                const float d = std::hypot(p.x - m.x, p.y - m.y) / (side / 2);
                return withAlpha(halo, strength * std::max(0.0f, 1 - 0.6f * d));
            });
        }
    };
    if (burst) rays(0.9f);

    // The picture, scaled about the centre and brightened with the same beat.
    const float scale = burst ? 0.86f + 0.1f * std::fabs(wave) : 0.9f + 0.06f * wave;
    // Brightens in the positive half of the wave and never dims below the still picture.
    const float bright = 1 + 0.22f * std::max(0.0f, wave);
    // The band is a diagonal where x + y equals `band`. In a 200 x 200 picture it moves from -80
    // towards 480 with a half width of 32, so it starts before the first pixel and ends past the
    // last, and the loop has no jump.
    const float band = (W + H) * (1.4f * look.phase - 0.2f), bandHalf = side * 0.16f;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // Works backwards from each target pixel to its place in the still picture, so that
            // scaling leaves no holes. With the centre at 100 and a scale of 0.9, pixel 10 reads
            // from 100 + (10.5 - 100) / 0.9 = 0.56.
            RGBA q = sample(pic, m.x + (x + 0.5f - m.x) / scale, m.y + (y + 0.5f - m.y) / scale);
            if (q.a <= 0) continue;
            q = shade(q, bright);
            if (!burst) {  // the light crossing from the top left corner
                const float d = std::fabs(float(x) + float(y) - band) / bandHalf;
                // The white carries the pixel's own alpha, so the light changes the colour and
                // leaves the outline as soft as it was.
                if (d < 1) q = mix(q, {1, 1, 1, q.a}, 0.55f * (1 - d));
            }
            c.blend(x, y, q, 1);
        }

    if (burst) {  // the rays again, faint over the picture, and a ring leaving it and fading
        rays(0.22f);
        const float r = side * (0.3f + 0.2f * look.phase), w = std::max(1.5f, side * 0.02f);
        // Taking the absolute distance and subtracting w turns a shape into a stroke of half width
        // w along its edge; the ring and frame styles use the same trick. The radius runs from 0.3
        // towards 0.5 of the side while the alpha falls towards 0.
        c.fill([&](P p) { return std::fabs(sdCircle(p, m, r)) - w; }, withAlpha(halo, 0.8f * (1 - look.phase)));
    } else {  // two sparkles circling the picture
        for (int k = 0; k < 2; ++k) {
            // The second sparkle sits half a turn from the first, and both go round once per
            // sequence.
            const float a = turn + float(k) * kPi;
            const P at{m.x + std::cos(a) * side * 0.36f, m.y + std::sin(a) * side * 0.36f};
            const float r1 = side * (0.07f + 0.03f * std::fabs(wave));
            const std::vector<P> star = starPoints(at, 4, r1 * 0.25f, r1, turn);
            c.fill([&](P p) { return sdPolygon(p, star); }, {1, 1, 0.85f, 1});
        }
    }
    return true;
}

}  // namespace

bool paint(Canvas& c, const Look& look, TextPainter& text) {
    // Has to come before the styles: paintMoving calls back in here with the effect cleared to get
    // the still picture.
    if (!look.effect.empty()) return paintMoving(c, look, text);
    const float W = float(c.width()), H = float(c.height());
    const P m = centre(c);
    const RGBA col = look.colour;
    const std::string& s = look.style;
    const float minSide = std::min(W, H);
    auto label = [&](float size) { text.caption(c, look.caption, m.x, m.y, size, W - 8, {1, 1, 1, 1}); };

    if (s == "blank") return true;
    if (s == "text") {  // a caption alone, in the colour, for texts laid over a button of their own
        text.caption(c, look.caption, m.x, m.y, H * 0.6f, W - 4, col);
        return true;
    }
    // A reel symbol's tile: its colour deepening towards the frame, the same frame on every tile.
    auto symbolTile = [&]() {
        float r = minSide * 0.14f;
        // The dark shape is inset by 2 and the face by 7, which leaves a rim 5 pixels wide; the
        // later stroke marks the border between them.
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 2, H / 2 - 2, r); }, shade(col, 0.35f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 7, H / 2 - 7, r * 0.8f); }, [&](P p) {
            // Reaches 1 at 1 / 2.2 = 0.45 of the width or height from the centre, so the face is
            // at its darkest just before it meets the frame.
            float d = std::min(1.0f, std::hypot((p.x - m.x) / W, (p.y - m.y) / H) * 2.2f);
            return mix(shade(col, 0.95f), shade(col, 0.5f), d);
        });
        c.fill([&](P p) { return std::fabs(sdRoundRect(p, m, W / 2 - 7, H / 2 - 7, r * 0.8f)) - 1.2f; }, shade(col, 1.5f));
    };
    // The picture's 100-unit box: the upper part of the tile, clear of the name below.
    auto symbolPen = [&]() { return Pen{c, text, m.x - 55 * minSide / 150, 7 * minSide / 150, 1.1f * minSide / 150}; };
    if (s == "tile") {  // a framed rounded square with its name; the WILD and SCATTER marks drawn
        if (look.caption == "WILD" || look.caption == "SCATTER") {
            symbolTile();
            // A slightly smaller box than symbolPen's, as these marks have no name printed below:
            // on a 150 pixel tile it spans x 30 to 120 and y 12 to 102.
            Pen pen{c, text, m.x - 45 * minSide / 150, 12 * minSide / 150, 0.9f * minSide / 150};
            paintSymbol(pen, look.caption);
            return true;
        }
        float r = minSide * 0.14f;
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 2, H / 2 - 2, r); }, shade(col, 0.45f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 7, H / 2 - 7, r * 0.8f); }, gradient(c, col));
        c.fill([&](P p) { return sdEllipse(p, {m.x, H * 0.3f}, W * 0.34f, H * 0.12f); }, {1, 1, 1, 0.22f});
        label(minSide * 0.2f);
        return true;
    }
    if (s == "symbol") {  // a reel symbol ("NUMBER|NAME"): the named picture, the name below
        // Without a bar the whole caption counts as the glyph and the name stays empty.
        const size_t bar = look.caption.find('|');
        const std::string glyph = bar == std::string::npos ? look.caption : look.caption.substr(0, bar);
        const std::string name = bar == std::string::npos ? std::string() : look.caption.substr(bar + 1);
        symbolTile();
        Pen pen = symbolPen();
        // When there is no picture for the name, the glyph is written large in its place, with the
        // name smaller underneath.
        if (paintSymbol(pen, name)) {
            text.caption(c, name, m.x, H * 0.87f, minSide * 0.12f, W - 24, {1, 1, 1, 1});
            return true;
        }
        text.caption(c, glyph, m.x, H * 0.42f, minSide * 0.46f, W - 16, {1, 1, 1, 1});
        if (!name.empty()) text.caption(c, name, m.x, H * 0.8f, minSide * 0.15f, W - 16, {1, 1, 1, 1});
        return true;
    }
    if (s == "card") {  // a machine's entry ("NAME|SYMBOL|SYMBOL..."): its symbols' pictures over its name
        float r = minSide * 0.12f;
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 0.4f));
        // Inset by 3 more than the shape below, with a corner radius 3 smaller, so both corners
        // share a centre and the rim keeps its width round the bend. The button, page and panel
        // styles do the same.
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 4, H / 2 - 4, r - 3); }, [&](P p) {
            float d = std::min(1.0f, std::hypot((p.x - m.x) / W, (p.y - H * 0.4f) / H) * 2);
            return mix(shade(col, 1.2f), shade(col, 0.55f), d);
        });
        std::vector<std::string> parts;
        // Yields at least one part even for an empty caption, so parts[0] exists and parts.size()
        // - 1 cannot wrap. "NAME|A|B" gives three parts and n = 2.
        for (size_t from = 0, at;; from = at + 1) {
            at = look.caption.find('|', from);
            parts.push_back(look.caption.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
        }
        const size_t n = parts.size() - 1;
        // The height limits a few pictures, the width many. The max keeps a card without symbols
        // from dividing by zero.
        const float box = std::min(H * 0.66f, (W - 16) / float(std::max<size_t>(n, 1)));
        for (size_t i = 0; i < n; ++i) {
            // Centres the row with neighbours overlapping by 8 percent of a box: for n = 3 the
            // centres lie at -0.92, 0 and 0.92 boxes from the middle.
            const float cx = m.x + (float(i) - float(n - 1) / 2) * box * 0.92f;
            Pen pen{c, text, cx - box / 2, H * 0.05f, box / 100};
            paintSymbol(pen, parts[i + 1]);
        }
        c.fill([&](P p) { return sdRoundRect(p, {m.x, H * 0.83f}, W / 2 - 8, H * 0.12f, H * 0.06f); }, RGBA{0.05f, 0.03f, 0.1f, 0.75f});
        text.caption(c, parts[0], m.x, H * 0.83f, H * 0.15f, W - 24, {1, 0.94f, 0.63f, 1});
        return true;
    }
    if (s == "block") {  // a map building or hall machine ("building", "machine")
        paintBlock(c, col, look.caption);
        return true;
    }
    if (s == "sign") {  // a name board of the map
        paintSign(c, text, look.caption);
        return true;
    }
    if (s == "balloon") {
        paintBalloon(c, col);
        return true;
    }
    if (s == "guest") {
        paintGuest(c, look.index);
        return true;
    }
    if (s == "avatar") {  // a default player picture; the caption's number picks the variant
        // An empty caption falls back on the frame number, so a sequence can run through the
        // variants without one.
        paintAvatar(c, look.caption.empty() ? look.index : std::atoi(look.caption.c_str()));
        return true;
    }
    if (s == "button" || s == "tab") {
        float r = s == "tab" ? H * 0.25f : H * 0.42f;
        // In a sequence the face brightens and dims, so that a looping title visibly pulses.
        RGBA face = look.index ? shade(col, 1 + 0.3f * std::sin(look.phase * 2 * kPi)) : col;
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 0.5f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 4, H / 2 - 4, r - 3); }, gradient(c, face));
        c.fill([&](P p) { return sdRoundRect(p, {m.x, H * 0.3f}, W / 2 - 10, H * 0.14f, H * 0.14f); }, {1, 1, 1, 0.25f});
        label(H * 0.45f);
        return true;
    }
    if (s == "page") {  // a pay-table page: a title, then rows; "|" ends a row, ">" parts its columns
        float r = std::min(24.0f, minSide * 0.2f);
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 1.5f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 4, H / 2 - 4, r - 3); }, col);
        // Keeps empty pieces, so a column left blank between two marks still holds its place, and
        // returns at least one piece.
        auto split = [](const std::string& text, char mark) {
            std::vector<std::string> parts;
            size_t from = 0;
            for (size_t at; (at = text.find(mark, from)) != std::string::npos; from = at + 1)
                parts.push_back(text.substr(from, at - from));
            parts.push_back(text.substr(from));
            return parts;
        };
        const std::vector<std::string> rows = split(look.caption, '|');
        const RGBA gold{0.95f, 0.76f, 0.19f, 1}, white{1, 1, 1, 1};
        // Room for six rows is the minimum, so a short table keeps normal spacing instead of
        // spreading out. With H = 510 and up to six rows, rowH is 420 / 6 = 70 and the first row's
        // centre is at 80 + 35 = 115.
        const float rowH = (H - 90) / float(std::max<size_t>(rows.size() - 1, 6));
        for (size_t i = 0; i < rows.size(); ++i) {
            const float y = i == 0 ? 42 : 80 + rowH * (float(i) - 0.5f);
            const std::vector<std::string> cols = split(rows[i], '>');
            if (i == 0 || cols.size() == 1) {
                text.caption(c, rows[i], m.x, y, i == 0 ? 30 : 21, W - 120, i == 0 ? gold : white);  // clear of the arrows
                continue;
            }
            // A symbol's name, then its pays for three, four and five in a line. A heading too wide
            // for its column goes on two lines rather than shrinking into its neighbours.
            text.caption(c, cols[0], W * 0.27f, y, 22, W * 0.36f, gold);
            const float colW = W * 0.12f;
            for (size_t k = 1; k < cols.size(); ++k) {
                const float cx = W * (0.52f + 0.15f * float(k - 1));
                const std::string& cell = cols[k];
                int tw = 0, th = 0;
                // Measured at the size the cell would be drawn in. If the font does not open, the
                // width stays 0 and the cell takes the one-line path.
                if (TTF_Font* f = text.font(22)) TTF_SizeUTF8(f, cell.c_str(), &tw, &th);
                // The break that makes the longer line shortest ("3 IN" over "A LINE").
                size_t cut = std::string::npos, longest = cell.size();
                // For "3 IN A LINE" the breaks at 1, 4 and 6 leave longer lines of 9, 6 and 6
                // characters. The strict comparison keeps the earlier of equals, so the cut is at
                // 4.
                for (size_t at = cell.find(' '); at != std::string::npos; at = cell.find(' ', at + 1))
                    if (std::max(at, cell.size() - at - 1) < longest) cut = at, longest = std::max(at, cell.size() - at - 1);
                if (float(tw) <= colW || cut == std::string::npos) {
                    // One word that is too wide lands here too and is left to caption to shrink.
                    text.caption(c, cell, cx, y, 22, colW, white);
                    continue;
                }
                text.caption(c, cell.substr(0, cut), cx, y - 10, 18, colW, white);
                text.caption(c, cell.substr(cut + 1), cx, y + 10, 18, colW, white);
            }
        }
        return true;
    }
    if (s == "panel") {  // for nine-slice boards: flat centre, framed edge
        // The cap of 24 keeps the corners the same size on large boards, so that they stay within
        // fixed slices.
        float r = std::min(24.0f, minSide * 0.2f);
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 1.5f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 4, H / 2 - 4, r - 3); }, col);
        label(std::min(H * 0.3f, 28.0f));
        return true;
    }
    if (s == "bar") {  // a rounded bar, lengthwise gradient
        // Half the short side, less the inset, makes the ends full half circles.
        float r = minSide / 2 - 1;
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 0.55f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 3, H / 2 - 3, r - 2); }, gradient(c, col, 1.5f, 0.8f));
        return true;
    }
    if (s == "column") {  // a reel column's backing: dark glass with bright edges
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, 10); }, withAlpha(shade(col, 1.4f), 0.9f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 5, H / 2 - 5, 7); },
               [&](P p) { return withAlpha(mix(shade(col, 0.35f), shade(col, 0.6f), std::fabs(p.x - m.x) / (W / 2)), 0.92f); });
        return true;
    }
    if (s == "star" || s == "sparkle") {
        int points = s == "star" ? 5 : 4;
        // Swings between 0.5 and 1, so at its largest the star still keeps one pixel clear of the
        // edge. For a short side of 64, r1 is 31 at phase 0.25 and 15 at 0.75.
        float pulse = 0.75f + 0.25f * std::sin(look.phase * 2 * kPi);
        float r1 = minSide / 2 * pulse - 1, r0 = r1 * (points == 5 ? 0.45f : 0.22f);
        // Turns by the angle between two points over the sequence, 72 degrees for five, after
        // which the star looks the same and the loop closes.
        auto v = starPoints(m, points, r0, r1, look.phase * 2 * kPi / points);
        c.fill([&](P p) { return sdCircle(p, m, r1 * 0.9f); },
               [&](P p) { return withAlpha(col, 0.35f * std::max(0.0f, 1 - std::hypot(p.x - m.x, p.y - m.y) / r1)); });
        c.fill([&](P p) { return sdPolygon(p, v); }, [&](P p) {
            float d = std::hypot(p.x - m.x, p.y - m.y) / r1;
            return mix({1, 1, 1, 1}, col, std::min(1.0f, d * 1.4f));
        });
        return true;
    }
    if (s == "glow") {  // a soft radial glow; its size breathes with the phase
        // Between 0.6 and 1 of the half size, so the glow shrinks from the edges but is never cut
        // off by them.
        float k = 0.8f + 0.2f * std::sin(look.phase * 2 * kPi);
        float rx = W / 2 * k, ry = H / 2 * k;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) {
                float dx = (x + 0.5f - m.x) / rx, dy = (y + 0.5f - m.y) / ry;
                float d = std::sqrt(dx * dx + dy * dy);
                if (d >= 1) continue;
                // Squared, so that it thins out gently towards the rim: halfway out the alpha is
                // 0.25. The same value whitens the middle.
                float a = (1 - d) * (1 - d);
                c.blend(x, y, mix(col, {1, 1, 1, 1}, a * 0.6f), a);
            }
        return true;
    }
    if (s == "spinner") {  // twelve dots fading round a ring, turned by the phase
        for (int i = 0; i < 12; ++i) {
            // The whole ring turns once per sequence, and dot 11, the opaque one, leads the fading
            // tail in the direction of the turn.
            float a = (float(i) / 12 + look.phase) * 2 * kPi;
            P d{m.x + std::cos(a) * minSide * 0.36f, m.y + std::sin(a) * minSide * 0.36f};
            c.fill([&](P p) { return sdCircle(p, d, minSide * 0.075f); }, withAlpha(col, 0.25f + 0.75f * float(i) / 11));
        }
        return true;
    }
    if (s == "circle" || s == "badge") {
        float r = minSide / 2 - 1;
        c.fill([&](P p) { return sdCircle(p, m, r); }, shade(col, 0.5f));
        c.fill([&](P p) { return sdCircle(p, m, r - std::max(2.0f, r * 0.1f)); }, gradient(c, col));
        label(r * (s == "badge" ? 1.1f : 0.8f));
        return true;
    }
    if (s == "coin") {  // a coin turning about its vertical axis with the phase
        // Half a turn is enough, as the absolute cosine is the same at 0 and at pi. The floor of
        // 0.12 leaves a thin edge when the coin stands side on.
        float squash = std::max(0.12f, std::fabs(std::cos(look.phase * kPi)));
        float rx = (W / 2 - 1) * squash, ry = H / 2 - 1;
        c.fill([&](P p) { return sdEllipse(p, m, rx, ry); }, shade(col, 0.55f));
        c.fill([&](P p) { return sdEllipse(p, m, rx * 0.82f, ry * 0.82f); }, gradient(c, col, 1.4f, 0.85f));
        // Left out while the coin is narrow, from phase 1/3 to 2/3, where the cosine is at most
        // 0.5.
        if (squash > 0.5f) text.caption(c, "$", m.x, m.y, ry * 0.9f, rx * 1.6f, shade(col, 0.5f));
        return true;
    }
    if (s == "heart") {
        float k = minSide / 2 - 1;
        // Two circles and a triangle joined in units of k, with y pointing down; min gives their
        // union. Multiplying by k turns the result back into pixels, the unit the other shapes
        // use.
        auto sd = [&](P p) {
            float x = (p.x - m.x) / k, y = (p.y - m.y) / k;
            float a = sdCircle({x, y}, {-0.45f, -0.25f}, 0.5f), b = sdCircle({x, y}, {0.45f, -0.25f}, 0.5f);
            float t = sdPolygon({x, y}, {{-0.93f, -0.05f}, {0.93f, -0.05f}, {0, 0.95f}});
            return std::min({a, b, t}) * k;
        };
        c.fill(sd, gradient(c, col));
        return true;
    }
    if (s == "line") {  // a segment of a pay line: a bright core in a soft glow
        // The ends are moved in by H / 2 so that the round caps fit inside the picture.
        c.fill([&](P p) { return sdSegment(p, {H / 2, m.y}, {W - H / 2, m.y}, H / 2 - 1); }, withAlpha(col, 0.45f));
        c.fill([&](P p) { return sdSegment(p, {H / 2, m.y}, {W - H / 2, m.y}, H / 5); }, mix(col, {1, 1, 1, 1}, 0.5f));
        return true;
    }
    if (s == "face") {  // an emoticon; the frame number picks the mouth and eyes
        float r = minSide / 2 - 2;
        c.fill([&](P p) { return sdCircle(p, m, r); }, shade(col, 0.55f));
        c.fill([&](P p) { return sdCircle(p, m, r - 3); }, gradient(c, col, 1.3f, 0.85f));
        RGBA ink{0.2f, 0.12f, 0.05f, 1};
        int k = look.index;
        float ey = m.y - r * 0.2f, ex = r * 0.35f;
        for (float sx : {-1.0f, 1.0f}) {
            // Frame numbers with remainder 2 by 3 get closed eyes, drawn as short strokes;
            // remainder 1 gets wide eyes and 0 small ones.
            if (k % 3 == 2) c.fill([&](P p) { return sdSegment(p, {m.x + sx * ex - r * 0.12f, ey}, {m.x + sx * ex + r * 0.12f, ey}, r * 0.05f); }, ink);
            else c.fill([&](P p) { return sdCircle(p, {m.x + sx * ex, ey}, r * (k % 3 ? 0.13f : 0.09f)); }, ink);
        }
        // Runs from -0.18 r to 0.18 r. Since y points down, remainder 0 by 4 puts the middle of
        // the mouth below its corners, a smile, and remainder 3 puts it above, a frown.
        float my = m.y + r * 0.35f, curve = ((k % 4) - 1.5f) * 0.12f * r;
        c.fill([&](P p) {
            float t = (p.x - m.x) / (r * 0.45f);
            // Past the corners the distance to a straight segment takes over. The curve meets it
            // there at height my, which rounds off the ends of the mouth.
            if (std::fabs(t) > 1) return sdSegment(p, {m.x - r * 0.45f, my}, {m.x + r * 0.45f, my}, r * 0.06f);
            return std::fabs(p.y - (my - curve * (1 - t * t))) - r * 0.06f;
        }, ink);
        return true;
    }
    if (s == "arrow") {  // pointing down
        std::vector<P> v = {{W * 0.3f, 1}, {W * 0.7f, 1}, {W * 0.7f, H * 0.5f}, {W - 1, H * 0.5f}, {m.x, H - 1}, {1, H * 0.5f}, {W * 0.3f, H * 0.5f}};
        c.fill([&](P p) { return sdPolygon(p, v); }, gradient(c, col));
        return true;
    }
    if (s == "arrowleft" || s == "arrowright") {  // turning pages, going back
        std::vector<P> v = {{W - 1, H * 0.3f}, {W - 1, H * 0.7f}, {W * 0.5f, H * 0.7f}, {W * 0.5f, H - 1},
                            {1, m.y},          {W * 0.5f, 1},      {W * 0.5f, H * 0.3f}};
        // Mirrored about the vertical middle, so the two arrows share one set of points.
        if (s == "arrowright")
            for (auto& q : v) q.x = W - q.x;
        c.fill([&](P p) { return sdPolygon(p, v); }, gradient(c, col));
        return true;
    }
    if (s == "shadow") {
        c.fill([&](P p) { return sdEllipse(p, m, W / 2 - 1, H / 2 - 1); },
               [&](P p) { return RGBA{0, 0, 0, 0.45f * std::max(0.0f, 1 - std::hypot((p.x - m.x) / (W / 2), (p.y - m.y) / (H / 2)))}; });
        return true;
    }
    if (s == "ring") {
        float r = minSide / 2 - 2, w = std::max(2.0f, minSide * 0.06f);
        // The stroke's middle lies w inside r, so its outer edge is at r exactly: a short side of
        // 100 gives r = 48 and w = 6, a ring from 36 to 48.
        c.fill([&](P p) { return std::fabs(sdCircle(p, m, r - w)) - w; }, col);
        return true;
    }
    if (s == "frame") {  // an outline only: selection marks and highlights (pulsing in a sequence)
        float r = std::min(16.0f, minSide * 0.2f), w = std::max(2.0f, minSide * 0.05f);
        // A still frame keeps its colour, and a sequence swings between full alpha and a tenth of
        // it. At phase 0 the cosine gives full alpha, so a sequence numbered from 0 starts out
        // right although its index is 0.
        RGBA k = look.index ? withAlpha(col, col.a * (0.55f + 0.45f * std::cos(look.phase * 2 * kPi))) : col;
        c.fill([&](P p) { return std::fabs(sdRoundRect(p, m, W / 2 - w - 1, H / 2 - w - 1, r)) - w; }, k);
        return true;
    }
    if (s == "icon") {  // a generic picture: a rounded square with its short name
        float r = minSide * 0.18f;
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 1, H / 2 - 1, r); }, shade(col, 0.5f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 3, H / 2 - 3, r - 2); }, gradient(c, col));
        label(std::min(H * 0.32f, 30.0f));
        return true;
    }
    if (s == "check") {
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 2, H / 2 - 2, minSide * 0.15f); }, shade(col, 0.5f));
        c.fill([&](P p) { return sdRoundRect(p, m, W / 2 - 5, H / 2 - 5, minSide * 0.12f); }, {0.95f, 0.95f, 0.95f, 1});
        // Any other caption, an empty one included, leaves the box unticked.
        if (look.caption == "on") {
            RGBA tick = shade(col, 0.8f);
            float w = minSide * 0.08f;
            c.fill([&](P p) {
                return std::min(sdSegment(p, {W * 0.25f, H * 0.5f}, {W * 0.43f, H * 0.7f}, w),
                                sdSegment(p, {W * 0.43f, H * 0.7f}, {W * 0.77f, H * 0.28f}, w));
            }, tick);
        }
        return true;
    }
    if (s == "close") {  // a round button with a cross
        float r = minSide / 2 - 1, w = minSide * 0.07f;
        c.fill([&](P p) { return sdCircle(p, m, r); }, shade(col, 0.5f));
        c.fill([&](P p) { return sdCircle(p, m, r - 3); }, gradient(c, col));
        float k = r * 0.4f;
        c.fill([&](P p) {
            return std::min(sdSegment(p, {m.x - k, m.y - k}, {m.x + k, m.y + k}, w), sdSegment(p, {m.x - k, m.y + k}, {m.x + k, m.y - k}, w));
        }, {1, 1, 1, 1});
        return true;
    }
    if (s == "flame") {  // a flickering teardrop
        // The extra factor of 2 gives two flickers per sequence. The value stays between 0.7 and
        // 1, which moves the tip between 2 and 32 pixels from the top of a picture 100 high.
        float flick = 0.85f + 0.15f * std::sin(look.phase * 2 * kPi * 2);
        float r = W * 0.36f;
        P base{m.x, H - r - 2};
        auto v = std::vector<P>{{m.x - r * 0.95f, base.y - r * 0.3f}, {m.x, (1 - flick) * H + 2}, {m.x + r * 0.95f, base.y - r * 0.3f}};
        // A round base and a triangle whose lower corners lie near the circle's sides, joined into
        // one drop.
        auto sd = [&](P p) { return std::min(sdCircle(p, base, r), sdPolygon(p, v)); };
        // Counted from the bottom of the drop: pale yellow there, and the full colour from 1 / 1.4
        // = 71 percent of the picture's height upwards.
        c.fill(sd, [&](P p) { return mix({1, 0.95f, 0.6f, 1}, col, std::min(1.0f, std::clamp((base.y + r - p.y) / H, 0.0f, 1.0f) * 1.4f)); });
        return true;
    }
    // Nothing has been drawn at this point; draw in resgen.cpp turns the false into a Failure that
    // names the style.
    return false;
}

}  // namespace resgen
