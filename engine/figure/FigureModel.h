#pragma once
// The description of a figure model: how the flat stand-in of a 3D avatar looks (size, colours,
// build) and what its one animation shows over time (motion segments by frame). Our own JSON
// format, documented in docs/figure-format.md.
//
// The game names models by their 3D file names ("c3b_white_man.c3b"); `resolveFigureModelName`
// maps such a name to the JSON file that describes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Time.h"

namespace engine {

// What a stretch of the model's animation shows. Each motion is a pose that changes with its phase.
enum class FigureMotion {
    Still,       // standing, arms down
    Breathe,     // idle: chest and arms move slightly
    Run,         // legs and arms swing, body bobs
    Wave,        // one arm raised, waving
    WaveLookUp,  // waving with the head raised
    Cheer,       // both arms up, jumping
    Pose,        // one hand on the hip, the other arm raised
    Intro,       // one arm opens towards the viewer, presenting
    Kiss,        // hand to the mouth, then thrown outward
    Think,       // hand at the chin, head tilted
    ThumbsUp,    // one arm forward, bent
};

// The motion's name in the file ("still", "breathe", ...); nullopt for an unknown name.
std::optional<FigureMotion> figureMotionFromName(std::string_view name);
const char* figureMotionName(FigureMotion m);

struct FigureSegment {
    int from = 0;  // first frame
    int to = 0;    // last frame (included)
    FigureMotion motion = FigureMotion::Still;
    int cycles = 1;  // repetitions of a cyclic motion (run, breathe, wave) within the segment
};

struct FigureModel {
    std::string name;          // shown nowhere; helps when reading logs
    int totalFrames = 0;       // frames of the animation
    double frameRate = 30;     // frames per second of the animation
    Size size{50, 100};        // points at scale 1: the figure's width and its height from foot to crown
    Color3B skin{233, 190, 160};
    Color3B hair{70, 50, 35};
    Color3B top{90, 110, 140};     // shirt, jacket or dress
    Color3B bottom{60, 60, 75};    // trousers or skirt
    Color3B shoes{35, 35, 35};
    bool longHair = false;
    bool skirt = false;
    std::vector<FigureSegment> segments;  // by `from`, ascending

    // Seconds of the animation: totalFrames / frameRate.
    double totalTime() const { return frameRate > 0 ? totalFrames / frameRate : 0; }
    // The segment shown at model time `t`: among the segments whose time range holds t, the one
    // whose first frame lies nearest to `hint` (the start of the clip being played; clips may
    // overlap); else the last segment that starts before t; nullptr when none does.
    const FigureSegment* segmentAt(Ticks t, Ticks hint = 0) const;
    // Where t lies within its segment, 0 at the first frame and 1 at the last.
    double phaseIn(const FigureSegment& s, Ticks t) const;
    Ticks frameToTicks(double frame) const;

    // The grey look used when a model file is missing.
    static FigureModel placeholder();
};

struct FigureModelResult {
    std::optional<FigureModel> model;
    std::string error;  // why `model` is empty
};

// Parses the JSON text of a model description.
FigureModelResult parseFigureModel(std::string_view json);

// The files to try for a model name, in order: for "x.c3b", "x.c3t" or "x.obj", "x.json" and then
// the name itself; any other name alone.
std::vector<std::string> resolveFigureModelName(std::string_view name);

// Finds and parses the description of a model name through the file lookup (the installed
// FileUtils, else the name as a path).
FigureModelResult loadFigureModel(std::string_view name);

}  // namespace engine
