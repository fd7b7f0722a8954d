/*
 * Computes the pose of a motion at a given phase, and the side of the figure that a 3D turn shows.
 * Each pose starts from the standing one and the motion overwrites the parts it moves, either
 * swinging them with a sine or easing them towards a fixed target. For the turn, figureHeading
 * reduces the angles to one heading, which figureViewForHeading sorts into a view. The results
 * depend on the arguments alone, so a pose can be asked for at any phase in any order.
 */
#include "engine/figure/FigurePose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

float deg2rad(float d) { return d * std::numbers::pi_v<float> / 180.0f; }

// Smooth 0 -> 1 over [0, 1].
double ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Flat at both ends, so limbs start and stop gently: 0.25 gives about 0.16 and 0.5 gives 0.5.
    // The clamp lets callers pass times outside the range.
    return t * t * (3 - 2 * t);
}

float lerp(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }

FigureLimbSegment lerp(FigureLimbSegment a, FigureLimbSegment b, double t) {
    return {lerp(a.swing, b.swing, t), lerp(a.spread, b.spread, t)};
}

FigureLimb arm(float swing, float spread, float lowerSwing, float lowerSpread) {
    return {{swing, spread}, {lowerSwing, lowerSpread}};
}

FigurePose standing() {
    FigurePose p;
    p.rightArm = p.leftArm = arm(0, 6, 8, 4);
    p.rightLeg = p.leftLeg = FigureLimb{{0, 3}, {0, 2}};
    return p;
}

}  // namespace

FigurePose figurePose(FigureMotion motion, double phase, int cycles) {
    phase = std::clamp(phase, 0.0, 1.0);
    const double c = phase * std::max(1, cycles);
    // With 2 cycles, phase 0.125 is a quarter of the first cycle, so s is 1. Cycles are whole, so
    // s is back near 0 at phase 1 and a repeat joins up without a jump.
    const float s = static_cast<float>(std::sin(kTau * c));
    FigurePose p = standing();
    switch (motion) {
        case FigureMotion::Still:
            break;
        case FigureMotion::Breathe:
            p.chest = 1 + 0.015f * s;
            // The centre value 6 equals the arm spread in standing(), so breathing begins and ends
            // in the standing pose; change the two together.
            p.rightArm.upper.spread = p.leftArm.upper.spread = 6 + 2 * s;
            p.headTilt = 1.5f * s;
            break;
        case FigureMotion::Run: {
            p.lean = 10;
            p.lift = 0.03f * std::fabs(s);
            // The lower leg is the upper angle minus a bend of 20 to 60. At s = 1 the right leg
            // has 35 and 15, the left -35 and -95. Arms swing against the leg of their own side.
            p.rightLeg = {{35 * s, 2}, {35 * s - (20 + 40 * std::max(0.0f, -s)), 2}};
            p.leftLeg = {{-35 * s, 2}, {-35 * s - (20 + 40 * std::max(0.0f, s)), 2}};
            p.rightArm = arm(-40 * s, 8, -40 * s + 70, 8);
            p.leftArm = arm(40 * s, 8, 40 * s + 70, 8);
            break;
        }
        case FigureMotion::Wave:
        case FigureMotion::WaveLookUp: {
            // Uses phase, not the cycle count, so the arm rises once, by a sixth of the segment,
            // however often the hand waves.
            const double in = ease(std::min(1.0, phase * 6));  // the arm goes up first
            p.rightArm = {lerp(p.rightArm.upper, {10, 120}, in), lerp(p.rightArm.lower, {10, 150 + 25 * s}, in)};
            if (motion == FigureMotion::WaveLookUp) p.headTilt = static_cast<float>(20 * in);
            break;
        }
        case FigureMotion::Cheer: {
            // The absolute value gives two jumps per cycle; the lower legs are bent at -25 on the
            // ground and straighten at the top.
            const float jump = std::fabs(s);
            p.lift = 0.08f * jump;
            const float pump = static_cast<float>(10 * std::sin(kTau * c * 2));
            p.rightArm = arm(10, 150 + pump, 10, 165 + pump);
            p.leftArm = p.rightArm;
            p.rightLeg.lower.swing = p.leftLeg.lower.swing = -25 * (1 - jump);
            p.headTilt = 10;
            break;
        }
        case FigureMotion::Pose: {
            const double in = ease(std::min(1.0, phase * 3));
            p.leftArm = {lerp(p.leftArm.upper, {0, 40}, in), lerp(p.leftArm.lower, {0, -50}, in)};
            p.rightArm = {lerp(p.rightArm.upper, {20, 125}, in), lerp(p.rightArm.lower, {20, 160}, in)};
            p.headTilt = static_cast<float>(6 * in);
            p.rightLeg.upper.spread = static_cast<float>(3 + 7 * in);
            break;
        }
        case FigureMotion::Intro: {
            const double in = ease(std::min(1.0, phase * 2));
            p.rightArm = {lerp(p.rightArm.upper, {60, 45}, in), lerp(p.rightArm.lower, {80, 60}, in)};
            p.headTilt = static_cast<float>(4 * in);
            break;
        }
        case FigureMotion::Kiss: {
            const FigureLimb atMouth = arm(70, 8, 160, -10), thrown = arm(100, 45, 110, 60);
            // The hand reaches the mouth at phase 0.35, rests until 0.45 and is fully thrown at
            // 0.75. The second blend starts from the result of the first, so the arm does not
            // jump; at phase 0.6 `out` is 0.5 and the head tilt 1.5.
            const double toMouth = ease(phase / 0.35), out = ease((phase - 0.45) / 0.3);
            FigureLimb a{lerp(p.rightArm.upper, atMouth.upper, toMouth), lerp(p.rightArm.lower, atMouth.lower, toMouth)};
            p.rightArm = {lerp(a.upper, thrown.upper, out), lerp(a.lower, thrown.lower, out)};
            p.headTilt = static_cast<float>(-5 * toMouth * (1 - out) + 8 * out);
            break;
        }
        case FigureMotion::Think: {
            const double in = ease(std::min(1.0, phase * 4));
            p.rightArm = {lerp(p.rightArm.upper, {30, 10}, in), lerp(p.rightArm.lower, {150, -15}, in)};
            p.leftArm = {lerp(p.leftArm.upper, {20, 5}, in), lerp(p.leftArm.lower, {100, -35}, in)};
            p.headTilt = static_cast<float>(-8 * in);
            break;
        }
        case FigureMotion::ThumbsUp: {
            const double in = ease(std::min(1.0, phase * 4));
            p.rightArm = {lerp(p.rightArm.upper, {80, 10}, in), lerp(p.rightArm.lower, {150, 10}, in)};
            p.headTilt = static_cast<float>(5 * in);
            break;
        }
    }
    return p;
}

// Returns degrees from -180 to 180, with 0 facing the viewer. The vertical part of the facing
// vector is not needed: x = 180, y = 30 gives fx 0.5 and fz -0.87, a heading of 150.
float figureHeading(const Vec3& r) {
    // The facing vector (0, 0, 1) turned by Rx(x) * Ry(y) * Rz(z); z turns it about itself first.
    const float x = deg2rad(r.x), y = deg2rad(r.y), z = deg2rad(r.z);
    // Rz leaves (0, 0, 1) as it is.
    (void)z;
    // Ry: (sin y, 0, cos y); Rx: (sin y, -sin x * cos y, cos x * cos y).
    const float fx = std::sin(y);
    const float fz = std::cos(x) * std::cos(y);
    // At x = 90 rounding leaves fz a tiny nonzero number, and atan2 would make an arbitrary
    // heading of it.
    if (std::fabs(fx) < 1e-6f && std::fabs(fz) < 1e-6f) return 0;  // looking straight up or down
    return std::atan2(fx, fz) * 180.0f / std::numbers::pi_v<float>;
}

FigureView figureViewForHeading(float heading) {
    // Wraps any heading and drops its side: 350 becomes -10, then 10, which is Front, and 270
    // becomes 90, which is Side. Left and right turns share a view, so mirroring has to come from
    // the heading's sign.
    float a = std::fabs(std::remainder(heading, 360.0f));
    if (a < 22.5f) return FigureView::Front;
    if (a < 67.5f) return FigureView::FrontQuarter;
    if (a < 112.5f) return FigureView::Side;
    if (a < 157.5f) return FigureView::BackQuarter;
    return FigureView::Back;
}

}  // namespace engine
