/*
 * Plays named time ranges of a model's motion and draws the resulting pose as flat coloured quads.
 * playSequence copies the clips into a program, advance spends ticks on it, and showClipTime turns
 * the position into _modelTime. getCurrentPose looks up the model segment at that time, and
 * buildQuads sets the limbs out in body space, projects them for the heading and sorts them back
 * to front. Playing and drawing share only the posed state, so a figure whose program has ended or
 * been stopped keeps its last pose.
 */
#include "engine/figure/Figure.h"

#include "engine/base/MissingMedia.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace engine {

namespace {

float deg2rad(float d) { return d * std::numbers::pi_v<float> / 180.0f; }

// Adding 127 rounds to the nearest value: 200 by 128 gives 25727 / 255 = 100, and 255 leaves the
// other factor unchanged.
uint8_t mul(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

Color3B shade(Color3B c, float f) {
    auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * f, 0.0f, 255.0f)); };
    return {s(c.r), s(c.g), s(c.b)};
}

// Body space: x towards the figure's left, y up, z forward (towards the viewer when unturned),
// in points, origin at the foot point.
struct V3 {
    float x = 0, y = 0, z = 0;
    V3 operator+(V3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator*(float s) const { return {x * s, y * s, z * s}; }
};

// Direction of a limb segment on side `side` (+1 the figure's left, -1 its right).
V3 limbDirection(FigureLimbSegment s, float side) {
    // The result has length 1, so callers scale it by the segment's length. With both angles 0 it
    // is (0, -1, 0), straight down; swing turns it forward and spread outward to the limb's own
    // side.
    const float sw = deg2rad(s.swing), sp = deg2rad(s.spread);
    return {side * std::sin(sp) * std::cos(sw), -std::cos(sp) * std::cos(sw), std::sin(sw)};
}

// Projects body space to the node's plane for a heading (0: facing the viewer, +90: facing right).
struct Projection {
    // Cosine and sine of the heading. At 0 screen x follows body x and depth is z; at +90 screen x
    // follows z and depth is -x, so the figure's left side is the far one.
    float c, s;
    float cx;  // foot point x in node space
    Vec2 screen(V3 v) const { return {cx + v.x * c + v.z * s, v.y}; }
    float depth(V3 v) const { return -v.x * s + v.z * c; }  // larger is nearer the viewer
};

struct Part {
    // Room for a limb's or the head's few quads up front: parts are built every frame.
    Part(float d, std::vector<Quad> q) : depth(d), quads(std::move(q)) { quads.reserve(8); }
    float depth;
    std::vector<Quad> quads;
};

Quad plain(Vec2 bl, Vec2 br, Vec2 tl, Vec2 tr, Color3B c) {
    Quad q;
    q.pos[0] = bl;
    q.pos[1] = br;
    q.pos[2] = tl;
    q.pos[3] = tr;
    q.color = Color4B(c, 255);
    return q;
}

// A bar of `thickness` from a to b.
Quad bar(Vec2 a, Vec2 b, float thickness, Color3B c) {
    Vec2 d = b - a;
    float len = d.length();
    // Half the thickness at right angles to the bar. From (0, 0) to (0, 10) with thickness 4, n is
    // (-2, 0) and the corners lie at x = -2 and x = 2.
    Vec2 n = len > 1e-4f ? Vec2(-d.y / len, d.x / len) * (thickness / 2) : Vec2(thickness / 2, 0);
    // A limb pointing at the viewer projects to almost a point. The fixed sideways n avoids a
    // division by zero, and this small height keeps the quad from collapsing.
    if (len <= 1e-4f) b = a + Vec2(0, thickness * 0.01f);
    return plain(a + n, a - n, b + n, b - n, c);
}

// An upright box centred at `centre` of the given half sizes.
Quad box(Vec2 centre, float halfW, float halfH, Color3B c) {
    return plain({centre.x - halfW, centre.y - halfH}, {centre.x + halfW, centre.y - halfH},
                 {centre.x - halfW, centre.y + halfH}, {centre.x + halfW, centre.y + halfH}, c);
}

}  // namespace

FigureClip FigureClip::fromFrames(int startFrame, int endedFrame, int totalFrames, double totalTime) {
    if (totalFrames <= 0) return {};
    // Frames 30 to 60 of 120 over 4 seconds start at 1 second and last 1 second; endedFrame itself
    // adds no time.
    const double perFrame = totalTime / totalFrames;
    return fromSeconds(startFrame * perFrame, (endedFrame - startFrame) * perFrame);
}

// ---------------------------------------------------------------- creation

RefPtr<Figure> Figure::create(std::string_view modelName) {
    FigureModelResult r = loadFigureModel(modelName);
    // A model that fails to load still yields a figure, so callers get a drawable placeholder and
    // the failure goes to the log and to MissingMedia.
    if (!r.model) {
        std::cerr << "[WARNING] figure: " << r.error << "; drawing a placeholder\n";
        MissingMedia::report("figure", modelName);
        return make<Figure>(FigureModel::placeholder(), true);
    }
    return make<Figure>(std::move(*r.model));
}

RefPtr<Figure> Figure::createWithModel(FigureModel model) { return make<Figure>(std::move(model)); }

Figure::Figure(FigureModel model, bool placeholder) : _model(std::move(model)), _placeholder(placeholder) {
    // Bottom centre, the same foot point that buildQuads uses as the origin of body space.
    setAnchorPoint({0.5f, 0});
    setContentSize(_model.size);
}

// ---------------------------------------------------------------- clips

void Figure::addClip(const std::string& name, FigureClip clip) {
    if (clip.start < 0) clip.start = 0;
    if (clip.duration < 0) clip.duration = 0;
    // The running program holds its own copies of the clips and would go on with the old range.
    // One that uses this name is therefore stopped, and its done callback is dropped.
    if (_playing)
        for (const auto& s : _program.steps)
            if (s.clip == name) {
                // This empties the steps being looped over, so the loop must be left at once.
                stopAllAnimations();
                break;
            }
    _clips[name] = clip;
}

const FigureClip* Figure::getClip(std::string_view name) const {
    auto it = _clips.find(std::string(name));
    return it == _clips.end() ? nullptr : &it->second;
}

std::vector<std::string> Figure::getClipNames() const {
    std::vector<std::string> names;
    names.reserve(_clips.size());
    for (const auto& [n, c] : _clips) names.push_back(n);
    // Sorted so that the result does not depend on the order in which _clips is walked.
    std::sort(names.begin(), names.end());
    return names;
}

void Figure::removeAllClips() {
    stopAllAnimations();
    _clips.clear();
}

// ---------------------------------------------------------------- playing

bool Figure::play(std::string_view clip, unsigned times, DoneCallback done) {
    return playSequence({FigureStep{std::string(clip), times}}, 1, std::move(done));
}

bool Figure::playSequence(std::vector<FigureStep> steps, unsigned repeats, DoneCallback done) {
    // Comes before the checks, so a call that fails on an empty list or an unknown clip has
    // already ended the former animation.
    stopAllAnimations();
    if (steps.empty()) return false;
    Program p;
    Ticks pass = 0;
    bool endless = false;
    for (const auto& s : steps) {
        const FigureClip* c = getClip(s.clip);
        if (!c) return false;
        p.clips.push_back(*c);
        if (s.times == kForever) {
            endless = true;  // a step of no length played for ever holds its pose
        } else {
            // Length of one pass in ticks: a 10-tick clip played twice and a 5-tick clip played
            // once make 25.
            pass += c->duration * static_cast<Ticks>(s.times);
        }
    }
    p.steps = std::move(steps);
    p.repeats = repeats;
    // Marks a pass that uses up no ticks, because its clips have no length or its steps no plays.
    // Without the mark the loop in advance could go round for ever.
    p.zeroLength = pass == 0 && !endless;
    _program = std::move(p);
    _playing = true;
    _stepIndex = 0;
    _stepPlays = 0;
    _passes = 0;
    _elapsed = 0;
    _done = std::move(done);
    // Skip leading steps of no plays so the current clip is one that will show.
    while (_stepIndex < _program.steps.size() && _program.steps[_stepIndex].times == 0) ++_stepIndex;
    // No step has any plays: the index returns to a valid one for getCurrentClip, and the pose
    // stays as it was until advance completes the program.
    if (_stepIndex == _program.steps.size()) _stepIndex = 0;
    if (_program.steps[_stepIndex].times != 0) showClipTime();
    return true;
}

void Figure::stopAllAnimations() {
    // _posed, _clipStart and _modelTime are left alone, so the figure freezes in its present pose.
    // The done callback is discarded without a call.
    _playing = false;
    _done = nullptr;
    _program = Program{};
    _stepIndex = 0;
    _stepPlays = 0;
    _passes = 0;
    _elapsed = 0;
}

const std::string& Figure::getCurrentClip() const {
    // Outlives the call, so a reference can be returned when nothing plays.
    static const std::string kNone;
    return _playing ? _program.steps[_stepIndex].clip : kNone;
}

void Figure::showClipTime() {
    const FigureClip& c = _program.clips[_stepIndex];
    _posed = true;
    // Kept apart from the program because the segment lookup still needs it after finish has
    // cleared the clips.
    _clipStart = c.start;
    // A clip starting at tick 100 with length 40 shows tick 115 after 15 ticks and never goes past
    // 140.
    _modelTime = c.start + std::min(_elapsed, c.duration);
}

void Figure::finish() {
    _playing = false;
    _program.steps.clear();
    _program.clips.clear();
    _stepIndex = 0;
    // Moved out, and the playing state cleared, before the call, so a callback that starts a new
    // program does not have its own state or callback wiped afterwards.
    DoneCallback done = std::move(_done);
    _done = nullptr;
    if (done) done();  // may play again or remove the figure
}

void Figure::advance(Ticks ticks) {
    if (!_playing || ticks < 0) return;
    // Keeps the figure alive through finish, whose callback may drop the last other reference.
    RefPtr<Figure> self(this);
    // A pass of no length cannot use up time: a finite one completes, an endless one holds.
    if (_program.zeroLength) {
        if (_program.repeats == kForever) return;
        // The figure ends in the final pose of the last step, as if the whole program had run.
        _stepIndex = _program.steps.size() - 1;
        _elapsed = _program.clips[_stepIndex].duration;
        showClipTime();
        finish();
        return;
    }
    for (;;) {
        const FigureStep& step = _program.steps[_stepIndex];
        const FigureClip& clip = _program.clips[_stepIndex];
        if (step.times != 0) {
            // Spends ticks clip by clip, so a long frame loses no time. With a 10-tick clip played
            // twice and then a 20-tick one, 25 ticks use 10 and 10 and leave the third play at 5.
            const Ticks left = clip.duration - _elapsed;
            if (ticks < left) {
                _elapsed += ticks;
                showClipTime();
                return;
            }
            ticks -= left;
            _elapsed = clip.duration;
            // Shows the exact end pose, which stays if the program ends here. Otherwise the next
            // round replaces it, even with 0 ticks left, by the start of what follows.
            showClipTime();
            if (step.times == kForever) {
                // Such a clip never uses up ticks, so going on would loop without end.
                if (clip.duration == 0) return;  // one pose for ever
                _elapsed = 0;
                continue;
            }
            // Plays are counted only for finite steps; a step played for ever is never left, and
            // the steps after it are not reached.
            ++_stepPlays;
            if (_stepPlays < step.times) {
                _elapsed = 0;
                continue;
            }
        }
        // The step is done: on to the next, or the next pass.
        _stepPlays = 0;
        _elapsed = 0;
        if (++_stepIndex == _program.steps.size()) {
            _stepIndex = 0;
            // Passes are counted as they complete, so repeats of 1 ends here the first time round.
            if (_program.repeats != kForever && ++_passes >= _program.repeats) {
                _stepIndex = _program.steps.size() - 1;
                _elapsed = _program.clips[_stepIndex].duration;
                finish();
                return;
            }
        }
    }
}

void Figure::update(float dt) { advance(secondsToTicks(dt)); }

void Figure::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

// ---------------------------------------------------------------- look

void Figure::setRotation3D(const Vec3& r) {
    _turn = r;
    // Drawing uses only this single angle; the full rotation is just stored.
    _heading = figureHeading(r);
}

FigureMotion Figure::getCurrentMotion() const {
    if (!_posed) return FigureMotion::Still;
    const FigureSegment* s = _model.segmentAt(_modelTime, _clipStart);
    return s ? s->motion : FigureMotion::Still;
}

FigurePose Figure::getCurrentPose() const {
    // The standing pose serves both before the first clip is shown and where the model has no
    // segment for the time.
    if (!_posed) return figurePose(FigureMotion::Still, 0, 1);
    const FigureSegment* s = _model.segmentAt(_modelTime, _clipStart);
    if (!s) return figurePose(FigureMotion::Still, 0, 1);
    return figurePose(s->motion, _model.phaseIn(*s, _modelTime), s->cycles);
}

std::vector<Quad> Figure::buildQuads() const {
    const FigurePose pose = getCurrentPose();
    const float W = _model.size.width, H = _model.size.height;
    const float h = deg2rad(_heading);
    const Projection pr{std::cos(h), std::sin(h), W / 2};
    // Raises the hips, and with them everything else, since legs, torso, arms and head are all
    // placed from hipY.
    const float lift = pose.lift * H;

    std::vector<Part> parts;
    parts.reserve(8);  // legs, arms, torso, head: built every frame, so no growing on the way
    auto sized = [&](float frontWidth, float sideWidth) {
        // Screen width of a body part as it turns: the front width at heading 0, the side width at
        // 90. Widths of 0.46 W and 0.3 W give about 0.54 W at 45 degrees.
        return std::fabs(frontWidth * pr.c) + std::fabs(sideWidth * pr.s);
    };

    // Legs: hip joints under the torso, upper and lower segments, a shoe at the foot.
    const float hipY = 0.46f * H + lift;
    // A straight leg is 0.45 H long under a hip at 0.46 H, so with no lift the ankle ends just
    // above the ground.
    const float legThick = 0.085f * H, upperLeg = 0.25f * H, lowerLeg = 0.2f * H;
    const Color3B legColour = _model.skirt ? _model.skin : _model.bottom;
    auto leg = [&](const FigureLimb& limb, float side) {
        V3 hip{side * 0.11f * W, hipY, 0};
        V3 knee = hip + limbDirection(limb.upper, side) * upperLeg;
        V3 ankle = knee + limbDirection(limb.lower, side) * lowerLeg;
        V3 toe = ankle + V3{0, 0, 0.12f * W};
        // Set slightly behind the torso's depth of 0, so a hanging leg is covered while a knee
        // swung towards the viewer comes in front.
        Part p{pr.depth(knee) - 0.02f * W, {}};
        // Darkens the leg on the far side. The hip lies 0.11 W off centre, so this starts at a
        // heading of about 5 degrees, and seen from the front both legs keep the full colour.
        Color3B far = pr.depth(hip) < -0.01f * W ? shade(legColour, 0.8f) : legColour;
        p.quads.push_back(bar(pr.screen(hip), pr.screen(knee), legThick, far));
        p.quads.push_back(bar(pr.screen(knee), pr.screen(ankle), legThick * 0.9f, far));
        p.quads.push_back(bar(pr.screen(ankle + V3{0, 0.02f * H, -0.03f * W}), pr.screen(toe + V3{0, 0.02f * H, 0}), 0.05f * H,
                              _model.shoes));
        parts.push_back(std::move(p));
    };
    leg(pose.rightLeg, -1);
    leg(pose.leftLeg, +1);

    // Torso, leaning forward about the hips.
    const float torsoH = 0.29f * H * pose.chest;
    const float lean = deg2rad(pose.lean);
    const V3 shoulderCentre{0, hipY + torsoH * std::cos(lean), torsoH * std::sin(lean)};
    {
        Part p{0, {}};
        const float bottomHalf = sized(0.46f * W, 0.3f * W) / 2, topHalf = sized(0.58f * W, 0.32f * W) / 2;
        Vec2 b = pr.screen({0, hipY, 0}), t = pr.screen(shoulderCentre);
        p.quads.push_back(plain({b.x - bottomHalf, b.y}, {b.x + bottomHalf, b.y}, {t.x - topHalf, t.y}, {t.x + topHalf, t.y}, _model.top));
        parts.push_back(std::move(p));
        if (_model.skirt) {
            // Just above the torso's 0, so the skirt covers the torso's lower edge and hanging
            // legs, yet a knee raised forward still shows over it.
            Part s{0.001f, {}};
            const float bot = sized(0.8f * W, 0.45f * W) / 2;
            const float y0 = hipY - 0.18f * H;
            s.quads.push_back(plain({b.x - bot, y0}, {b.x + bot, y0}, {b.x - bottomHalf, hipY + 0.02f * H},
                                    {b.x + bottomHalf, hipY + 0.02f * H}, _model.bottom));
            parts.push_back(std::move(s));
        }
    }

    // Arms from the shoulders: sleeve, forearm, hand.
    const float armThick = 0.06f * H, upperArm = 0.16f * H, lowerArm = 0.15f * H;
    auto armPart = [&](const FigureLimb& limb, float side) {
        V3 shoulder = shoulderCentre + V3{side * 0.27f * W, -0.03f * H, 0};
        V3 elbow = shoulder + limbDirection(limb.upper, side) * upperArm;
        V3 wrist = elbow + limbDirection(limb.lower, side) * lowerArm;
        // The opposite offset to the legs: a hanging arm lies over the torso when seen from the
        // front, and one swung away goes behind it.
        Part p{pr.depth(elbow) + 0.02f * W, {}};
        const bool far = pr.depth(shoulder) < -0.01f * W;
        p.quads.push_back(bar(pr.screen(shoulder), pr.screen(elbow), armThick, far ? shade(_model.top, 0.8f) : _model.top));
        p.quads.push_back(bar(pr.screen(elbow), pr.screen(wrist), armThick * 0.85f, far ? shade(_model.skin, 0.85f) : _model.skin));
        Vec2 w = pr.screen(wrist);
        p.quads.push_back(box(w, armThick * 0.55f, armThick * 0.55f, _model.skin));
        parts.push_back(std::move(p));
    };
    armPart(pose.rightArm, -1);
    armPart(pose.leftArm, +1);

    // Head: hair behind (long hair), the head, the hair cap, and the face where it shows.
    {
        const float headH = 0.2f * H, headHalfW = sized(0.36f * W, 0.4f * W) / 2;
        const V3 headCentre = shoulderCentre + V3{0, 0.03f * H + headH / 2, 0};
        const Vec2 hc = pr.screen(headCentre);
        // Shifts only the eyes, nose and mouth up or down, by at most 0.04 H; the head box itself
        // does not move.
        const float tilt = std::sin(deg2rad(pose.headTilt)) * 0.04f * H;
        Part head{0.5f * W, {}};
        if (_model.longHair) {
            // Behind the head from the front, over it from the back.
            Part lh{pr.c >= 0 ? 0.49f * W : 0.51f * W, {}};
            // Pushed away from the side the figure faces, so in profile the hair hangs at the back
            // of the head.
            lh.quads.push_back(box({hc.x - pr.s * 0.06f * W, hc.y - 0.06f * H}, headHalfW * 1.15f, headH * 0.55f, _model.hair));
            parts.push_back(std::move(lh));
        }
        head.quads.push_back(box(hc, headHalfW, headH / 2, _model.skin));
        // Hair: a cap on top, the whole head seen from behind.
        const float capShare = pr.c < -0.3f ? 0.9f : 0.35f;
        // With a head 20 high, the cap reaches down 7 from the top in front views and 18 in back
        // views.
        const float capBottom = hc.y + headH / 2 - headH * capShare;
        head.quads.push_back(plain({hc.x - headHalfW * 1.05f, capBottom}, {hc.x + headHalfW * 1.05f, capBottom},
                                   {hc.x - headHalfW * 1.05f, hc.y + headH / 2 + 0.015f * H},
                                   {hc.x + headHalfW * 1.05f, hc.y + headH / 2 + 0.015f * H}, _model.hair));
        // The same limit as for the cap, about 107 degrees either way, so no face is drawn on a
        // head covered with hair.
        if (pr.c > -0.3f) {
            const Color3B dark{40, 30, 30};
            const float eye = 0.022f * H, eyeY = hc.y + 0.01f * H + tilt;
            const float faceDepth = 0.2f * W;
            for (float side : {-1.0f, 1.0f}) {
                V3 e{side * 0.08f * W, 0, faceDepth};
                // At heading +90 the left eye has depth -0.08 W and is skipped, while the right
                // one has +0.08 W and stays.
                if (pr.depth(e) <= 0.02f * W) continue;  // turned away
                Vec2 p = pr.screen(e);
                head.quads.push_back(box({p.x, eyeY}, eye / 2, eye / 2, dark));
            }
            // Beyond about 44 degrees the nose replaces the mouth, so the two are not drawn
            // together.
            if (std::fabs(pr.s) > 0.7f) {
                // Profile: the nose points where the figure faces.
                const float dir = pr.s > 0 ? 1.0f : -1.0f;
                head.quads.push_back(box({hc.x + dir * headHalfW + dir * 0.012f * H, hc.y - 0.01f * H + tilt}, 0.012f * H, 0.015f * H,
                                         _model.skin));
            } else if (pr.c > 0.5f) {
                const Vec2 m = pr.screen({0, 0, faceDepth});
                // The mouth narrows with the cosine as the face turns aside.
                head.quads.push_back(box({m.x, hc.y - 0.05f * H + tilt}, 0.03f * W * pr.c, 0.006f * H, Color3B{150, 60, 60}));
            }
        }
        parts.push_back(std::move(head));
    }

    // Drawn far to near, so nearer parts cover farther ones. The sort must be stable: legs at
    // equal depth would otherwise be free to swap places between frames.
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.depth < b.depth; });
    size_t n = 0;
    for (const auto& p : parts) n += p.quads.size();
    std::vector<Quad> out;
    out.reserve(n);
    for (auto& p : parts)
        for (auto& q : p.quads) out.push_back(q);
    return out;
}

void Figure::draw(Renderer& renderer, const Affine& world) {
    const Color3B tint = getDisplayedColor();
    const uint8_t alpha = getDisplayedOpacity();
    for (Quad q : buildQuads()) {
        for (auto& p : q.pos) p = world.apply(p);
        // The parts are built with alpha 255, so the node's opacity becomes the quad's alpha
        // unchanged.
        q.color = {mul(q.color.r, tint.r), mul(q.color.g, tint.g), mul(q.color.b, tint.b), mul(q.color.a, alpha)};
        renderer.drawQuad(q);
    }
}

}  // namespace engine
