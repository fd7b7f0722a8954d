/*
 * Turns a model name into a checked FigureModel and answers which motion segment applies at a
 * given model time. Loading goes from the name to candidate files, then to the text of the first
 * readable one, then through JSON checks that end at the first bad value with an error and no
 * model. Time lookups compare in ticks, converting segment frames on each call, and depend on the
 * segments being sorted by first frame, which the parser ensures. No state is kept between calls.
 */
#include "engine/figure/FigureModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/platform/ResourceFile.h"

namespace engine {

namespace {

struct MotionName {
    FigureMotion motion;
    const char* name;
};
// Read in both directions, by name when parsing and by motion when naming. A motion without a row
// here is refused in model files and reported as "still".
constexpr MotionName kMotionNames[] = {
    {FigureMotion::Still, "still"},     {FigureMotion::Breathe, "breathe"}, {FigureMotion::Run, "run"},
    {FigureMotion::Wave, "wave"},       {FigureMotion::WaveLookUp, "wavelookup"},
    {FigureMotion::Cheer, "cheer"},     {FigureMotion::Pose, "pose"},       {FigureMotion::Intro, "intro"},
    {FigureMotion::Kiss, "kiss"},       {FigureMotion::Think, "think"},     {FigureMotion::ThumbsUp, "thumbsup"},
};

bool parseColor(const nlohmann::json& j, Color3B& out) {
    if (!j.is_string()) return false;
    const std::string& s = j.get_ref<const std::string&>();
    if (s.size() != 7 || s[0] != '#') return false;
    // strtoul alone would accept a sign, spaces or a "0x" prefix and stop quietly at a bad digit,
    // so each digit is checked first.
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    const unsigned long v = std::strtoul(s.c_str() + 1, nullptr, 16);
    // The casts keep the low eight bits of each shift: "#ff8000" gives 255, then 0xff80 cut to
    // 128, then 0.
    out = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

// Bounds are inclusive. A number written as 3.0 is a float to the JSON library and is refused.
bool isWholeNumber(const nlohmann::json& j, int64_t lo, int64_t hi) {
    if (!j.is_number_integer()) return false;
    const int64_t v = j.get<int64_t>();
    return v >= lo && v <= hi;
}

// Only `s` is lowered, so `suffix` must be given in lower case: "A.C3B" matches ".c3b".
bool endsWith(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Also keeps accepted frame numbers well inside int, which the parser narrows them to.
constexpr int64_t kMaxFrames = 1'000'000;

}  // namespace

std::optional<FigureMotion> figureMotionFromName(std::string_view name) {
    for (const auto& m : kMotionNames)
        if (name == m.name) return m.motion;
    return std::nullopt;
}

const char* figureMotionName(FigureMotion m) {
    for (const auto& e : kMotionNames)
        if (e.motion == m) return e.name;
    return "still";
}

// Frame 45 at 30 frames per second is 1.5 seconds. A rate of zero or less puts all frames at tick
// 0 instead of dividing by it.
Ticks FigureModel::frameToTicks(double frame) const {
    return frameRate > 0 ? secondsToTicks(frame / frameRate) : 0;
}

const FigureSegment* FigureModel::segmentAt(Ticks t, Ticks hint) const {
    const FigureSegment* best = nullptr;
    Ticks bestDistance = std::numeric_limits<Ticks>::max();
    const FigureSegment* before = nullptr;
    for (const auto& s : segments) {
        const Ticks a = frameToTicks(s.from), b = frameToTicks(s.to);
        // Overwritten as the loop goes on, so with sorted segments it ends as the latest one begun
        // by t, the fallback for a gap or for time past the last segment.
        if (a <= t) before = &s;
        if (a <= t && t <= b) {
            const Ticks d = a > hint ? a - hint : hint - a;
            // With segments 0-30 and 20-60, t at frame 25 lies in both; a hint at frame 20 is 20
            // frames from the first start and 0 from the second, so the second wins. The strict
            // comparison lets the earlier entry keep a tie.
            if (d < bestDistance) {
                best = &s;
                bestDistance = d;
            }
        }
    }
    return best ? best : before;
}

double FigureModel::phaseIn(const FigureSegment& s, Ticks t) const {
    const Ticks a = frameToTicks(s.from), b = frameToTicks(s.to);
    // A segment of one frame has no length to divide by, so it stays at its opening phase.
    if (b <= a) return 0;
    // segmentAt can return a segment that ended before t; the clamp then holds it at its last
    // phase, 1.
    return std::clamp(static_cast<double>(t - a) / static_cast<double>(b - a), 0.0, 1.0);
}

FigureModel FigureModel::placeholder() {
    FigureModel m;
    m.name = "placeholder";
    m.skin = {200, 200, 200};
    m.hair = {150, 150, 150};
    m.top = {170, 170, 170};
    m.bottom = {120, 120, 120};
    m.shoes = {90, 90, 90};
    return m;
}

// Absent optional keys keep the defaults of FigureModel, and unknown keys are ignored. Values are
// gathered in a local model, so an early return hands out nothing half filled.
FigureModelResult parseFigureModel(std::string_view text) {
    FigureModelResult r;
    // The false turns off exceptions: malformed text comes back as a discarded value, tested next.
    // Later type checks come before each get for the same reason, since get throws on a type
    // mismatch.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        r.error = "not JSON";
        return r;
    }
    if (!j.is_object()) {
        r.error = "a model description is a JSON object";
        return r;
    }
    FigureModel m;
    if (auto it = j.find("name"); it != j.end()) {
        if (!it->is_string()) return {std::nullopt, "\"name\" is not a text"};
        m.name = it->get<std::string>();
    }
    if (auto it = j.find("totalFrames"); it != j.end()) {
        if (!isWholeNumber(*it, 0, kMaxFrames)) return {std::nullopt, "\"totalFrames\" is not a whole number of frames"};
        m.totalFrames = it->get<int>();
    }
    if (auto it = j.find("frameRate"); it != j.end()) {
        if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 1000)
            return {std::nullopt, "\"frameRate\" must be a number above 0"};
        m.frameRate = it->get<double>();
    }
    if (auto it = j.find("size"); it != j.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
            return {std::nullopt, "\"size\" is [width, height]"};
        const double w = (*it)[0].get<double>(), h = (*it)[1].get<double>();
        if (!(w > 0 && w <= 10000 && h > 0 && h <= 10000)) return {std::nullopt, "\"size\" out of range"};
        m.size = {static_cast<float>(w), static_cast<float>(h)};
    }
    if (auto it = j.find("colors"); it != j.end()) {
        if (!it->is_object()) return {std::nullopt, "\"colors\" is an object"};
        struct Slot {
            const char* key;
            Color3B* out;
        };
        // Each slot points into `m`, so a valid colour is written straight to its field; a file
        // may list just some of them.
        const Slot slots[] = {{"skin", &m.skin}, {"hair", &m.hair}, {"top", &m.top}, {"bottom", &m.bottom}, {"shoes", &m.shoes}};
        for (const auto& s : slots) {
            auto c = it->find(s.key);
            if (c == it->end()) continue;
            if (!parseColor(*c, *s.out)) return {std::nullopt, std::string("colour \"") + s.key + "\" is not \"#rrggbb\""};
        }
    }
    for (const char* key : {"longHair", "skirt"}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        if (!it->is_boolean()) return {std::nullopt, std::string("\"") + key + "\" is not true or false"};
        (std::string_view(key) == "skirt" ? m.skirt : m.longHair) = it->get<bool>();
    }
    if (auto it = j.find("segments"); it != j.end()) {
        if (!it->is_array()) return {std::nullopt, "\"segments\" is a list"};
        for (const auto& e : *it) {
            if (!e.is_object()) return {std::nullopt, "a segment is an object"};
            FigureSegment s;
            auto from = e.find("from"), to = e.find("to"), motion = e.find("motion");
            if (from == e.end() || to == e.end() || !isWholeNumber(*from, 0, kMaxFrames) || !isWholeNumber(*to, 0, kMaxFrames))
                return {std::nullopt, "a segment needs whole frame numbers \"from\" and \"to\""};
            s.from = from->get<int>();
            s.to = to->get<int>();
            // Equal frames pass: a segment may be a single frame, which phaseIn handles.
            if (s.to < s.from) return {std::nullopt, "a segment ends before it starts"};
            if (motion == e.end() || !motion->is_string()) return {std::nullopt, "a segment needs a \"motion\""};
            auto mo = figureMotionFromName(motion->get<std::string>());
            if (!mo) return {std::nullopt, "unknown motion \"" + motion->get<std::string>() + "\""};
            s.motion = *mo;
            if (auto c = e.find("cycles"); c != e.end()) {
                if (!isWholeNumber(*c, 1, 1000)) return {std::nullopt, "\"cycles\" is a whole number from 1"};
                s.cycles = c->get<int>();
            }
            m.segments.push_back(s);
        }
        // segmentAt needs this order. Stability keeps segments with the same first frame in file
        // order, so which one wins a tie is decided by the file.
        std::stable_sort(m.segments.begin(), m.segments.end(),
                         [](const FigureSegment& a, const FigureSegment& b) { return a.from < b.from; });
    }
    r.model = std::move(m);
    return r;
}

// "x.C3B" gives "x.json" then "x.C3B", while "x.json" gives itself alone. The described file comes
// first so that it is preferred to the name as given.
std::vector<std::string> resolveFigureModelName(std::string_view name) {
    std::vector<std::string> out;
    for (std::string_view ext : {".c3b", ".c3t", ".obj"}) {
        if (endsWith(name, ext)) {
            out.push_back(std::string(name.substr(0, name.size() - ext.size())) + ".json");
            break;
        }
    }
    out.emplace_back(name);
    return out;
}

FigureModelResult loadFigureModel(std::string_view name) {
    for (const auto& candidate : resolveFigureModelName(name)) {
        auto text = readResource(candidate);
        if (!text) continue;
        // The first candidate that can be read decides the result: if its text fails to parse, the
        // error is returned with the file name in front and the next candidate is not tried.
        FigureModelResult r = parseFigureModel(*text);
        if (!r.model) r.error = candidate + ": " + r.error;
        return r;
    }
    return {std::nullopt, "no model description for \"" + std::string(name) + "\""};
}

}  // namespace engine
