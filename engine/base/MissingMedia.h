#pragma once
// Every resource the game asked for and did not find, and every placeholder drawn in place of
// one, counted for the whole process: a picture frame, image, atlas, bitmap font, layout, sound,
// particle file or figure model that is missing, and each labelled placeholder box drawn. The
// warnings of the caches say it once per name; this record counts every time, so that a test
// can fail on any missing resource a screen meets (and the name it was asked by).

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace engine {

class MissingMedia {
public:
    // `kind` is "frame", "image", "atlas", "font", "layout", "sound", "particles", "figure" or
    // "placeholder" (a placeholder drawn; `name` is its label).
    static void report(std::string_view kind, std::string_view name);
    // How many reports there were since the start or the last clear().
    static std::size_t count();
    // "kind: name" to the number of its reports, since the start or the last clear().
    static std::map<std::string, std::size_t> reports();
    static void clear();
};

}  // namespace engine
