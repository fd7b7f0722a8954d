#pragma once
// Poses of the flat figure: where its limbs point for a motion at a phase, and how the figure's
// 3D turn maps to the side it shows on screen.

#include "engine/base/Geometry.h"
#include "engine/figure/FigureModel.h"

namespace engine {

// Direction of one limb segment, in degrees. `swing` turns it forward from hanging straight down
// (90 points ahead, 180 straight up); `spread` then turns it outward, away from the body's middle
// (negative: across the body).
struct FigureLimbSegment {
    float swing = 0;
    float spread = 0;
    constexpr bool operator==(const FigureLimbSegment&) const = default;
};

struct FigureLimb {
    FigureLimbSegment upper, lower;
    constexpr bool operator==(const FigureLimb&) const = default;
};

struct FigurePose {
    float lift = 0;      // whole figure raised, as a fraction of its height (jumps, running bob)
    float lean = 0;      // upper body leaning forward, degrees
    float headTilt = 0;  // head raised, degrees (negative: lowered)
    float chest = 1;     // torso height factor (breathing)
    FigureLimb rightArm, leftArm, rightLeg, leftLeg;
    constexpr bool operator==(const FigurePose&) const = default;
};

// The pose of a motion at `phase` (0 to 1 across its segment) with `cycles` repetitions of a
// cyclic motion within the segment.
FigurePose figurePose(FigureMotion motion, double phase, int cycles);

// Which side of the figure the viewer sees.
enum class FigureView { Front, FrontQuarter, Side, BackQuarter, Back };

// The figure's heading for a 3D turn (degrees about x, then y, then z; the model faces the viewer
// and stands along +y unturned, and the turn is applied z first, then y, then x): degrees from
// facing the viewer, positive towards screen right (+90 faces right, +-180 faces away).
float figureHeading(const Vec3& rotationDegrees);
// The view for a heading: front within 22.5 degrees, then quarter, side, back quarter and back in
// 45-degree bands.
FigureView figureViewForHeading(float heading);

}  // namespace engine
