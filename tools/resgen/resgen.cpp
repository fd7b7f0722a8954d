// Makes the placeholder art, bitmap fonts and sounds of res/ from the table tools/resgen/resources.txt.
//
//   resgen TABLE ROOT          writes every output under ROOT (the repository root)
//   resgen --check TABLE ROOT  writes nothing; fails when a committed output differs from what the
//                              table makes (pictures compared by pixels, other files by bytes)
//
// Everything is drawn here from shapes and DejaVu glyphs; nothing comes from elsewhere. The table
// format is described at the top of resources.txt.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Pictures.h"
#include "Sound.h"
#include "Styles.h"
#include "engine/sprites/SpriteFrame.h"

using namespace resgen;

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Empty pixels between packed pictures and along the sheet's border, so that smooth scaling does
// not pull in a neighbour's colour. The font file states the same number as its spacing.
constexpr int kPad = 2;

// The 32-bit FNV-1a hash. It depends on the bytes alone, so the number derived from a sound's path
// is the same on each run and machine, which --check relies on. The loop variable is unsigned so
// that bytes above 127 are not sign-extended.
uint32_t hashOf(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Carries a message meant for the user up to main. It derives from runtime_error so that readTable
// can tell it from the logic_error thrown by number parsing.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- table

struct FrameSpec {
    // The frame's key within its atlas, which "anim" searches for. An image's frame holds the
    // output path here.
    std::string name;
    int w = 0, h = 0;
    Look look;
};

struct AtlasJob {
    // Also the key of the description among the outputs and the base of the texture's name.
    std::string plist;  // relative to the root
    // In pixels, with the padding on both sides included.
    int maxWidth = 1024;
    std::vector<FrameSpec> frames;
};

struct ImageJob {
    std::string path;
    FrameSpec frame;
};

struct FontJob {
    std::string path;
    int size = 32;
    // `top` blends into `bottom` down the height of the line; `outline` counts when outlineWidth
    // is above 0.
    RGBA top, bottom, outline;
    int outlineWidth = 0;
};

struct SoundJob {
    std::string path;
    std::string kind;
    double seconds = 0.3, hz = 0;
};

// Jobs keep the order of the table. A "frame" or "seq" line belongs to the last atlas opened, and
// "anim" finds just the frames read before it.
struct Table {
    std::vector<AtlasJob> atlases;
    std::vector<ImageJob> images;
    std::vector<FontJob> fonts;
    std::vector<SoundJob> sounds;
};

// Splits at blanks and tabs. Double quotes hold a token together, so captions can contain spaces,
// and "" gives an empty token that still takes its place in the argument count.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A '#' starts a comment only as the first thing on the line; later it begins a colour
        // such as #d83a3a.
        if (i >= line.size() || (out.empty() && line[i] == '#')) break;  // comments fill whole lines
        if (line[i] == '"') {
            size_t e = line.find('"', i + 1);
            if (e == std::string::npos) throw Failure("unclosed quote: " + line);
            out.push_back(line.substr(i + 1, e - i - 1));
            i = e + 1;
        } else {
            size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            out.push_back(line.substr(b, i - b));
        }
    }
    return out;
}

// Takes sizes such as "64x32", each side from 1 to 2048.
void sizeOf(const std::string& s, int& w, int& h) {
    if (std::sscanf(s.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 2048 || h > 2048)
        throw Failure("bad size " + s);
}

// Makes an unknown colour a Failure. A '#' followed by something other than hex digits leaves
// parseColour as std::invalid_argument, which readTable reports as a bad number.
RGBA colourOf(const std::string& s) {
    RGBA c;
    if (!parseColour(s, c)) throw Failure("bad colour " + s);
    return c;
}

// Reads the table into jobs line by line and draws nothing yet. The first bad line ends the run.
Table readTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure("cannot read " + path);
    Table t;
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        auto tk = tokens(line);
        if (tk.empty()) continue;
        // Gives messages a place the user can jump to, as in "resources.txt:12: ".
        const std::string at = path + ":" + std::to_string(no) + ": ";
        try {
            const std::string& cmd = tk[0];
            if (cmd == "atlas") {
                if (tk.size() < 2) throw Failure("atlas needs a path");
                AtlasJob a;
                a.plist = tk[1];
                // The width may be left out, in which case the default of 1024 stands.
                if (tk.size() > 2) a.maxWidth = std::stoi(tk[2]);
                t.atlases.push_back(a);
            } else if (cmd == "frame" || cmd == "image") {
                if (tk.size() < 5) throw Failure(cmd + " needs a name, a size, a style and a colour");
                FrameSpec f;
                f.name = tk[1];
                sizeOf(tk[2], f.w, f.h);
                f.look.style = tk[3];
                f.look.colour = colourOf(tk[4]);
                if (tk.size() > 5) f.look.caption = tk[5];
                if (cmd == "image") {
                    // An image is drawn like a frame, but its name is a path and it goes to a file
                    // of its own.
                    t.images.push_back({tk[1], f});
                } else {
                    if (t.atlases.empty()) throw Failure("frame outside an atlas");
                    t.atlases.back().frames.push_back(f);
                }
            } else if (cmd == "seq") {
                if (tk.size() < 7) throw Failure("seq needs a base, first, last, a size, a style and a colour");
                if (t.atlases.empty()) throw Failure("seq outside an atlas");
                int first = std::stoi(tk[2]), last = std::stoi(tk[3]);
                // The limit admits 201 frames and catches a mistyped number before it fills the
                // sheet.
                if (last < first || last - first > 200) throw Failure("bad range");
                // "%d" in the base or caption stands for the number; a base without it gets the number
                // appended (then ".png").
                auto number = [](std::string text, int n, bool append) {
                    // Replaces the first mark alone. For n = 3, "walk" becomes "walk3" and
                    // "walk%d_b" becomes "walk3_b"; a caption without a mark stays as it is.
                    auto mark = text.find("%d");
                    if (mark != std::string::npos) return text.replace(mark, 2, std::to_string(n));
                    return append ? text + std::to_string(n) : text;
                };
                for (int n = first; n <= last; ++n) {
                    FrameSpec f;
                    f.name = number(tk[1], n, true) + ".png";
                    sizeOf(tk[4], f.w, f.h);
                    f.look.style = tk[5];
                    f.look.colour = colourOf(tk[6]);
                    if (tk.size() > 7) f.look.caption = number(tk[7], n, false);
                    // Divided by the count and not by count - 1: frames 1 to 4 get 0, 0.25, 0.5
                    // and 0.75. Phase 1 would look like phase 0 and hold the loop for one frame.
                    f.look.phase = float(n - first) / float(last - first + 1);
                    // The number from the table, not the position in the sequence: a sequence from
                    // 1 to 4 has no frame with index 0.
                    f.look.index = n;
                    t.atlases.back().frames.push_back(f);
                }
            } else if (cmd == "anim") {
                // anim BASE FIRST LAST [ATLAS:]FRAME EFFECT: frames BASE + n + ".png" that show the
                // frame FRAME (of this atlas, or of the earlier atlas ATLAS) drawn as its own line
                // says, moved by EFFECT.
                if (tk.size() != 6) throw Failure("anim needs a base, first, last, a frame and an effect");
                if (t.atlases.empty()) throw Failure("anim outside an atlas");
                int first = std::stoi(tk[2]), last = std::stoi(tk[3]);
                if (last < first || last - first > 200) throw Failure("bad range");
                // Split at the last colon, so the part after it is the frame's name. Without a
                // colon the current atlas is searched.
                const auto colon = tk[4].rfind(':');
                const std::string from = colon == std::string::npos ? t.atlases.back().plist : tk[4].substr(0, colon);
                const std::string still = colon == std::string::npos ? tk[4] : tk[4].substr(colon + 1);
                // The search runs through to the end, so of several frames with the same name the
                // last one read is taken.
                const FrameSpec* source = nullptr;
                for (const auto& a : t.atlases)
                    if (a.plist == from)
                        for (const auto& f : a.frames)
                            if (f.name == still) source = &f;
                if (!source) throw Failure("no frame " + still + " in " + from + " above");
                // A copy is needed because the source may sit in the very vector that grows below,
                // and push_back can move its elements and leave the pointer dangling.
                const FrameSpec base = *source;
                for (int n = first; n <= last; ++n) {
                    // Size, style, colour and caption come from the source; the effect, the phase
                    // and the index are set anew.
                    FrameSpec f = base;
                    f.name = tk[1] + std::to_string(n) + ".png";
                    f.look.effect = tk[5];
                    f.look.phase = float(n - first) / float(last - first + 1);
                    f.look.index = n;
                    t.atlases.back().frames.push_back(f);
                }
            } else if (cmd == "font") {
                if (tk.size() < 4) throw Failure("font needs a path, a size and a colour");
                FontJob f;
                f.path = tk[1];
                f.size = std::stoi(tk[2]);
                f.top = colourOf(tk[3]);
                // With a single colour both ends are equal and the gradient is flat.
                f.bottom = tk.size() > 4 ? colourOf(tk[4]) : f.top;
                // The keyword is looked for after both colours, so an outlined font has to give
                // the bottom colour too. The outline is 2 pixels wide unless a number follows.
                if (tk.size() > 6 && tk[5] == "outline") {
                    f.outline = colourOf(tk[6]);
                    f.outlineWidth = tk.size() > 7 ? std::stoi(tk[7]) : 2;
                }
                if (f.size < 8 || f.size > 128) throw Failure("bad font size");
                t.fonts.push_back(f);
            } else if (cmd == "sound") {
                if (tk.size() < 4) throw Failure("sound needs a path, a kind and seconds");
                SoundJob s;
                s.path = tk[1];
                s.kind = tk[2];
                s.seconds = std::stod(tk[3]);
                if (tk.size() > 4) s.hz = std::stod(tk[4]);
                // Written as a negated range so that a NaN, which std::stod accepts, fails the
                // test as well.
                if (!(s.seconds > 0 && s.seconds <= 20)) throw Failure("bad length");
                t.sounds.push_back(s);
            } else {
                throw Failure("unknown command " + cmd);
            }
        } catch (const std::logic_error&) {  // stoi and friends
            // std::invalid_argument and std::out_of_range are both logic errors, so this catches
            // text that is no number as well as numbers too large for their type.
            throw Failure(at + "bad number in: " + line);
        } catch (const Failure& e) {
            // Puts the file and line in front of messages thrown further down, such as those of
            // sizeOf and colourOf, which do not know where they are.
            throw Failure(at + e.what());
        }
    }
    return t;
}

// ---------------------------------------------------------------- outputs

struct Output {
    // Tells which fields count: the size and `rgba` for a picture, `bytes` for other files.
    bool picture = false;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // pictures
    std::string bytes;          // everything else
};

using Outputs = std::map<std::string, Output>;

Output picture(const Canvas& c) {
    Output o;
    o.picture = true;
    o.w = c.width();
    o.h = c.height();
    o.rgba = c.bytes();
    return o;
}

// Draws on a fresh canvas of the frame's size. paint's false becomes an error here, where the
// frame's name is known.
Canvas draw(const FrameSpec& f, TextPainter& text) {
    Canvas c(f.w, f.h);
    if (!paint(c, f.look, text)) throw Failure("unknown style " + f.look.style + " or effect " + f.look.effect + " of " + f.name);
    return c;
}

// Puts ".png" in place of the last extension: "ui/reel.plist" gives "ui/reel.png", so a texture
// lies beside its description.
std::string stemPng(const std::string& path) {
    auto dot = path.find_last_of('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ".png";
}

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Shelf packing, tallest first; returns the texture size.
struct Placed {
    // The position in the list given to pack, not the order of placing; callers use it to get back
    // to their picture.
    size_t index;
    int x, y;
};

// Fills rows from left to right. With maxWidth 64, the sizes 30x20, 20x10 and 40x30 are taken as
// 40x30 at (2, 2), 30x20 at (2, 34), as 44 + 30 + 2 is over 64, and 20x10 at (34, 34); the result
// is 56 x 56.
std::pair<int, int> pack(const std::vector<std::pair<int, int>>& sizes, int maxWidth, std::vector<Placed>& out) {
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so pictures of equal height keep the table's order and the sheet comes out the same
    // with each standard library, as --check needs.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
    int x = kPad, y = kPad, shelf = 0, width = 0;
    for (size_t i : order) {
        auto [w, h] = sizes[i];
        // Such a picture would not fit even on an empty shelf, and the wrap below could not help
        // it.
        if (w + 2 * kPad > maxWidth) throw Failure("a picture is wider than its atlas");
        if (x + w + kPad > maxWidth) {
            x = kPad;
            // The first picture on a shelf is its tallest, since heights fall along the order, so
            // nothing on the old shelf reaches past this line.
            y += shelf + kPad;
            shelf = 0;
        }
        out.push_back({i, x, y});
        x += w + kPad;
        shelf = std::max(shelf, h);
        width = std::max(width, x);
    }
    int height = y + shelf + kPad;
    // Both sides are rounded up to a multiple of 4: 57 becomes 60 and 56 stays.
    return {(width + 3) / 4 * 4, (height + 3) / 4 * 4};
}

// A machine's symbols ("NUMBER|NAME"): each name has its picture, and one number has one name
// and one name one number, so that the pictures stay true to the pay table's rows.
void checkSymbols(const AtlasJob& job) {
    // One map for each direction, as each catches a clash the other misses. They are local, so two
    // atlases may number their symbols differently.
    std::map<std::string, std::string> nameOf, numberOf;
    for (const auto& f : job.frames) {
        if (f.look.style != "symbol") continue;
        const size_t bar = f.look.caption.find('|');
        if (bar == std::string::npos) throw Failure(f.name + " of " + job.plist + ": a symbol is \"NUMBER|NAME\"");
        const std::string number = f.look.caption.substr(0, bar), name = f.look.caption.substr(bar + 1);
        if (!hasSymbolPicture(name)) throw Failure(f.name + " of " + job.plist + ": no picture for the symbol " + name);
        // emplace leaves an existing entry alone and returns it. After "1|A", a line "1|B" finds A
        // under 1 and fails, while "1|A" once more agrees in both maps and passes.
        auto [n, newNumber] = nameOf.emplace(number, name);
        auto [m, newName] = numberOf.emplace(name, number);
        if (n->second != name || m->second != number)
            throw Failure(f.name + " of " + job.plist + ": " + number + "|" + name + " against " + m->second + "|" + n->second);
    }
}

// Draws the frames, packs them, and stores two outputs: the sheet, and the description that gives
// each frame's rectangle in it.
void makeAtlas(const AtlasJob& job, TextPainter& text, Outputs& out) {
    checkSymbols(job);
    std::vector<Canvas> pics;
    std::vector<std::pair<int, int>> sizes;
    for (const auto& f : job.frames) {
        // `pics` and `sizes` run parallel to job.frames, so one index serves all three.
        pics.push_back(draw(f, text));
        sizes.emplace_back(f.w, f.h);
    }
    std::vector<Placed> placed;
    auto [tw, th] = pack(sizes, job.maxWidth, placed);
    Canvas sheet(tw, th);
    engine::AtlasDescription desc;
    // The bare file name, because the texture sits in the same directory as the description.
    desc.texture = fileName(stemPng(job.plist));
    desc.textureSize = {float(tw), float(th)};
    // Back from packing order to table order, so that the description lists the frames as the
    // table does.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.index < b.index; });
    for (const auto& p : placed) {
        sheet.put(pics[p.index], p.x, p.y);
        const auto& f = job.frames[p.index];
        engine::AtlasFrameSpec fr;
        fr.name = f.name;
        fr.rect = {float(p.x), float(p.y), float(f.w), float(f.h)};
        // The same as the packed size, as frames are stored whole, with their transparent borders.
        fr.sourceSize = fr.rect.size;
        desc.frames.push_back(fr);
    }
    out[stemPng(job.plist)] = picture(sheet);
    out[job.plist].bytes = engine::writeAtlas(desc);
}

// A glyph's picture with its metrics in the font's pixels.
struct Glyph {
    uint32_t code;
    // A placeholder until a picture is made; `empty` tells whether it may be used.
    Canvas pic{1, 1};
    int xoffset = 0, yoffset = 0, advance = 0;
    bool empty = true;
};

// Renders each character, trims it to its visible pixels, adds the outline and gradient, and packs
// the results on one page. The metrics go into a text file in the BMFont format that refers to the
// page.
void makeFont(const FontJob& job, Outputs& out) {
    TTF_Font* font = TTF_OpenFont(kFontFile, job.size);
    if (!font) throw Failure(std::string("cannot open ") + kFontFile);
    const int ascent = TTF_FontAscent(font), lineSkip = TTF_FontLineSkip(font);
    const int r = job.outlineWidth;
    std::vector<Glyph> glyphs;
    // Printable ASCII, and the two other characters the game's own texts hold: the no-break space
    // and the ellipsis of the chat's preset phrases (without them a label shows '?').
    std::vector<uint32_t> codes;
    for (uint32_t ch = 32; ch <= 126; ++ch) codes.push_back(ch);
    codes.push_back(0xA0);
    codes.push_back(0x2026);
    for (uint32_t ch : codes) {
        Glyph g;
        g.code = ch;
        int minx, maxx, miny, maxy, adv;
        // A character whose metrics cannot be read is left out of the font entirely.
        if (TTF_GlyphMetrics32(font, ch, &minx, &maxx, &miny, &maxy, &adv) != 0) continue;
        g.advance = adv;
        SDL_Surface* raw = TTF_RenderGlyph32_Blended(font, ch, SDL_Color{255, 255, 255, 255});
        SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        if (raw) SDL_FreeSurface(raw);
        if (s) {
            auto alpha = [&](int x, int y) {
                return float((static_cast<const uint32_t*>(s->pixels)[size_t(y) * (s->pitch / 4) + x]) >> 24) / 255.0f;
            };
            // The box starts inside out, so the first visible pixel sets all four sides. If x1 is
            // still -1 afterwards, there was no such pixel.
            int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
            for (int y = 0; y < s->h; ++y)
                for (int x = 0; x < s->w; ++x)
                    if (alpha(x, y) > 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            if (x1 >= x0) {
                // The outline needs r more pixels on each side: a glyph 10 wide with r = 2 gets a
                // picture 14 wide.
                const int w = x1 - x0 + 1 + 2 * r, h = y1 - y0 + 1 + 2 * r;
                Canvas c(w, h);
                // The outline first: the glyph's coverage widened by r pixels.
                if (r > 0)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            float a = 0;
                            for (int dy = -r; dy <= r; ++dy)
                                for (int dx = -r; dx <= r; ++dx) {
                                    // Restricts the search to a disc, so the outline is equally
                                    // thick in each direction instead of square at the corners.
                                    if (dx * dx + dy * dy > r * r) continue;
                                    // From the picture back to the glyph's surface: the picture
                                    // begins r pixels to the left of and above the trimmed box.
                                    int sx = x - r + dx + x0, sy = y - r + dy + y0;
                                    if (sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1) a = std::max(a, alpha(sx, sy));
                                }
                            c.blend(x, y, job.outline, a);
                        }
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        // Measured on the height of the whole rendered surface and not of the
                        // trimmed glyph, so a comma gets the colour that its neighbours have at
                        // the same height.
                        float t = std::clamp(float(y) / float(std::max(1, s->h - 1)), 0.0f, 1.0f);
                        c.blend(x - x0 + r, y - y0 + r, mix(job.top, job.bottom, t), alpha(x, y));
                    }
                g.pic = c;
                g.empty = false;
                // The outline moves the picture's corner left and up by r, and the offsets follow
                // so that the letter itself stays in place. With an ascent of 30, maxy 24 and r =
                // 2, yoffset is 4.
                g.xoffset = minx - r;
                g.yoffset = ascent - maxy - r;
            }
            SDL_FreeSurface(s);
        }
        // A character without pixels, such as the space, is kept for its advance; without its
        // entry the text would lose the gap.
        glyphs.push_back(std::move(g));
    }
    std::vector<std::pair<int, int>> sizes;
    // pack sees just the glyphs with pixels, so its indices differ from those in `glyphs`. With
    // the space first and empty, drawn[0] is 1.
    std::vector<size_t> drawn;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (!glyphs[i].empty) {
            sizes.emplace_back(glyphs[i].pic.width(), glyphs[i].pic.height());
            drawn.push_back(i);
        }
    std::vector<Placed> placed;
    auto [tw, th] = pack(sizes, 512, placed);
    Canvas page(tw, th);
    std::map<size_t, Placed> where;
    for (const auto& p : placed) {
        page.put(glyphs[drawn[p.index]].pic, p.x, p.y);
        where[drawn[p.index]] = p;
    }
    const std::string pageName = fileName(stemPng(job.path));
    std::ostringstream fnt;
    fnt << "info face=\"DejaVu Sans Bold\" size=" << job.size << " bold=1 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing="
        << kPad << "," << kPad << " outline=" << r << "\n";
    fnt << "common lineHeight=" << lineSkip << " base=" << ascent << " scaleW=" << tw << " scaleH=" << th
        << " pages=1 packed=0\n";
    fnt << "page id=0 file=\"" << pageName << "\"\n";
    fnt << "chars count=" << glyphs.size() << "\n";
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        int x = 0, y = 0, w = 0, h = 0;
        if (!g.empty) {
            // Filled above for each glyph that is not empty, so the lookup finds an existing
            // entry.
            const Placed& p = where[i];
            x = p.x, y = p.y, w = g.pic.width(), h = g.pic.height();
        }
        fnt << "char id=" << g.code << " x=" << x << " y=" << y << " width=" << w << " height=" << h
            << " xoffset=" << g.xoffset << " yoffset=" << g.yoffset << " xadvance=" << g.advance << " page=0 chnl=15\n";
    }
    // Collected first because their count has to be written ahead of them.
    std::vector<std::string> kerns;
    for (const Glyph& a : glyphs)
        for (const Glyph& b : glyphs) {
            // Tries each ordered pair, since the kerning of "AV" and "VA" can differ. The font has
            // to stay open until this loop is done.
            int k = TTF_GetFontKerningSizeGlyphs32(font, a.code, b.code);
            if (k != 0)
                kerns.push_back("kerning first=" + std::to_string(a.code) + " second=" + std::to_string(b.code) +
                                " amount=" + std::to_string(k) + "\n");
        }
    fnt << "kernings count=" << kerns.size() << "\n";
    for (const auto& k : kerns) fnt << k;
    TTF_CloseFont(font);
    out[stemPng(job.path)] = picture(page);
    out[job.path].bytes = fnt.str();
}

// ---------------------------------------------------------------- writing and checking

bool readPixels(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) return false;
    // RGBA32 means the byte order R, G, B, A on any machine, the order that writeOutput gives to
    // SDL, so the two can be compared byte by byte.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!c) return false;
    w = c->w;
    h = c->h;
    rgba.resize(size_t(w) * h * 4);
    // Copied row by row to drop the padding that a surface may have at the end of its rows.
    for (int y = 0; y < h; ++y)
        std::copy_n(static_cast<const uint8_t*>(c->pixels) + size_t(y) * c->pitch, size_t(w) * 4, rgba.data() + size_t(y) * w * 4);
    SDL_FreeSurface(c);
    return true;
}

void writeOutput(const std::string& path, const Output& o) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (o.picture) {
        // SDL wants a pointer to writable pixels, and `o` is const. The surface uses this memory
        // without owning it, so the vector must live until the surface is freed.
        std::vector<uint8_t> px = o.rgba;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), o.w, o.h, 32, o.w * 4, SDL_PIXELFORMAT_RGBA32);
        if (!s || IMG_SavePNG(s, path.c_str()) != 0) throw Failure("cannot write " + path + ": " + SDL_GetError());
        SDL_FreeSurface(s);
        return;
    }
    std::ofstream f(path, std::ios::binary);
    f << o.bytes;
    if (!f) throw Failure("cannot write " + path);
}

// A file that is absent or cannot be read counts as different.
bool matches(const std::string& path, const Output& o) {
    if (o.picture) {
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        if (!readPixels(path, w, h, px)) return false;
        // Compares decoded pixels because the same picture can be compressed into different PNG
        // bytes by another version of the library.
        return w == o.w && h == o.h && px == o.rgba;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return data == o.bytes;
}

}  // namespace

// Exits with 0 on success, 1 when something fails or --check finds a difference, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
    bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::fprintf(stderr, "usage: resgen [--check] TABLE ROOT\n");
        return 2;
    }
    const std::string table = argv[check ? 2 : 1], root = std::string(argv[check ? 3 : 2]) + "/";
    // No SDL subsystem is started, as drawing in memory needs neither a display nor a sound
    // device. IMG_Init returns the formats it has ready, hence the test of the PNG bit.
    if (SDL_Init(0) != 0 || TTF_Init() != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "resgen: SDL start failed: %s\n", SDL_GetError());
        return 1;
    }
    int status = 0;
    try {
        // All outputs are made in memory before the first file is written, so a mistake in the
        // table leaves the files under ROOT as they were.
        Table t = readTable(table);
        Outputs out;
        {
            // The block ends the painter's life, and with it its fonts, well before TTF_Quit
            // below.
            TextPainter text;
            for (const auto& a : t.atlases) makeAtlas(a, text, out);
            for (const auto& i : t.images) out[i.path] = picture(draw(i.frame, text));
        }
        for (const auto& f : t.fonts) makeFont(f, out);
        for (const auto& s : t.sounds) {
            // The rate given here and the one given to wavFile must agree, or the sound would play
            // at the wrong speed and pitch.
            auto pcm = synthesize(s.kind, s.seconds, s.hz, hashOf(s.path), s.kind == "loop" ? 11025 : 22050);
            if (pcm.empty()) throw Failure("unknown sound kind " + s.kind + " of " + s.path);
            out[s.path].bytes = wavFile(pcm, s.kind == "loop" ? 11025 : 22050);
        }
        size_t bytes = 0;
        // The map goes through the paths in sorted order. A check carries on after a difference,
        // so one run lists each file that is out of date.
        for (const auto& [path, o] : out) {
            if (check) {
                if (!matches(root + path, o)) {
                    std::fprintf(stderr, "resgen: %s is not what %s makes; run the \"resources\" build target\n", path.c_str(), table.c_str());
                    status = 1;
                }
            } else {
                writeOutput(root + path, o);
                // Asked of the file itself, since the size of a compressed picture is not known
                // beforehand.
                bytes += std::filesystem::file_size(root + path);
            }
        }
        // Rounded up to whole kilobytes: 1025 bytes count as 2 KB.
        if (!check) std::printf("resgen: %zu files, %zu KB\n", out.size(), (bytes + 1023) / 1024);
        else if (status == 0) std::printf("resgen: %zu files up to date\n", out.size());
    } catch (const Failure& e) {
        std::fprintf(stderr, "resgen: %s\n", e.what());
        status = 1;
    }
    // Shut down in the reverse order of the start, after failures as well as after success.
    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
    return status;
}
