/*
 * Reads particle descriptions from JSON and runs them as a node that emits, moves and draws
 * textured squares. Loading goes through parseParticleDesc, which checks each value it reads, so
 * the simulation can rely on the ranges of a parsed description. Once on stage, the node's update
 * calls advance, which ages and moves the live particles, removes the dead ones and then emits
 * those that are due through emitOne. Draw only reads the particle list and builds one quad for
 * each entry. Times are kept in whole engine ticks, while positions, colours and sizes use float
 * seconds.
 */
#include "engine/particles/ParticleSystem.h"

#include "engine/base/MissingMedia.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

#include <nlohmann/json.hpp>

#include "engine/base/Random.h"
#include "engine/platform/ResourceFile.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Texture.h"

namespace engine {

namespace {

// Upper bound for both the parser and setTotalParticles. It also keeps the parser's cast from
// double to int in range.
constexpr int kMaxParticlesLimit = 100000;

using json = nlohmann::json;

// Thrown by the readers below and caught in parseParticleDesc, which turns it into the error text
// of its result.
struct ParseError {
    std::string what;
};

// Reads an optional number. A missing key gives the fallback without a range check, but a key that
// is present with the wrong type or an out-of-range value is an error, not a reason to use the
// fallback. Both bounds are allowed values.
double number(const json& j, const char* key, double fallback, double lo, double hi) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw ParseError{std::string("\"") + key + "\" is not a number"};
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) throw ParseError{std::string("\"") + key + "\" is out of range"};
    return v;
}

Vec2 pair(const json& j, const char* key, Vec2 fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        throw ParseError{std::string("\"") + key + "\" is [x, y]"};
    const double x = (*it)[0].get<double>(), y = (*it)[1].get<double>();
    // The limit on size keeps the narrowing to float below within range.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        throw ParseError{std::string("\"") + key + "\" is out of range"};
    return {static_cast<float>(x), static_cast<float>(y)};
}

Color4F colour(const json& j, const char* key, Color4F fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() != 4) throw ParseError{std::string("\"") + key + "\" is [r, g, b, a]"};
    float c[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto& e = (*it)[i];
        // The comparison is written as a negation so that NaN, which fails every comparison, is
        // rejected too.
        if (!e.is_number() || !(e.get<double>() >= 0 && e.get<double>() <= 1))
            throw ParseError{std::string("\"") + key + "\" holds numbers from 0 to 1"};
        c[i] = static_cast<float>(e.get<double>());
    }
    return {c[0], c[1], c[2], c[3]};
}

std::string text(const json& j, const char* key, const std::string& fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_string()) throw ParseError{std::string("\"") + key + "\" is not a text"};
    return it->get<std::string>();
}

// Uniform in [-1, 1): the spread of a variance.
float spread() { return static_cast<float>(random().nextReal(-1, 1)); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Rounds to the nearest step: 0.5 * 255 = 127.5 becomes 128. Clamping first keeps the cast within
// a byte.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255)); }

// Keeps the trailing slash so that a file name can be appended directly: "fx/fire.json" gives
// "fx/", and a bare name gives an empty string.
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// A negative rate means it is derived so that births balance deaths with the pool full: 100
// particles living 2 s need 50 per second. A life of 0 gives 0 instead of dividing by zero.
double ParticleDesc::effectiveEmissionRate() const {
    if (emissionRate >= 0) return emissionRate;
    return life > 0 ? maxParticles / life : 0;
}

ParticleDescResult parseParticleDesc(std::string_view textIn, const std::string& baseDir) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line tests.
    json j = json::parse(textIn, nullptr, false);
    if (j.is_discarded()) return {std::nullopt, "not JSON"};
    if (!j.is_object()) return {std::nullopt, "a particle description is a JSON object"};
    ParticleDesc d;
    try {
        // "kavoria-particles": files written before the tag was the engine's.
        if (const std::string tag = text(j, "format", ""); tag != "particles" && tag != "kavoria-particles")
            throw ParseError{"\"format\" is not \"particles\""};
        if (number(j, "version", 0, 0, 1e9) != 1) throw ParseError{"\"version\" is not 1"};
        // Most fallbacks are the defaults already in `d`, so a key left out of the file keeps the
        // value from ParticleDesc.
        d.maxParticles = static_cast<int>(number(j, "maxParticles", d.maxParticles, 0, kMaxParticlesLimit));
        d.emissionRate = number(j, "emissionRate", d.emissionRate, -1, 1e6);
        d.duration = number(j, "duration", d.duration, -1, 1e7);
        // The range check lets through everything from -1 up, but only exactly -1 means endless,
        // so -0.5 has to be refused here.
        if (d.duration < 0 && d.duration != -1) throw ParseError{"\"duration\" is -1 or at least 0"};
        d.life = number(j, "life", d.life, 0, 1e5);
        d.lifeVariance = number(j, "lifeVariance", 0, 0, 1e5);
        d.angle = number(j, "angle", d.angle, -1e5, 1e5);
        d.angleVariance = number(j, "angleVariance", 0, 0, 1e5);
        d.speed = number(j, "speed", d.speed, -1e6, 1e6);
        d.speedVariance = number(j, "speedVariance", 0, 0, 1e6);
        d.gravity = pair(j, "gravity", d.gravity);
        d.radialAccel = number(j, "radialAccel", 0, -1e6, 1e6);
        d.radialAccelVariance = number(j, "radialAccelVariance", 0, 0, 1e6);
        d.tangentialAccel = number(j, "tangentialAccel", 0, -1e6, 1e6);
        d.tangentialAccelVariance = number(j, "tangentialAccelVariance", 0, 0, 1e6);
        d.sourcePosition = pair(j, "sourcePosition", d.sourcePosition);
        d.positionVariance = pair(j, "positionVariance", d.positionVariance);
        d.startColor = colour(j, "startColor", d.startColor);
        d.startColorVariance = colour(j, "startColorVariance", d.startColorVariance);
        d.endColor = colour(j, "endColor", d.endColor);
        d.endColorVariance = colour(j, "endColorVariance", d.endColorVariance);
        d.startSize = number(j, "startSize", d.startSize, 0, 1e5);
        d.startSizeVariance = number(j, "startSizeVariance", 0, 0, 1e5);
        d.endSize = number(j, "endSize", d.endSize, -1, 1e5);
        // The same pattern as for duration: -1 is a marker, here for a particle that keeps its
        // start size, and other negative values are errors.
        if (d.endSize < 0 && d.endSize != -1) throw ParseError{"\"endSize\" is -1 or at least 0"};
        d.endSizeVariance = number(j, "endSizeVariance", 0, 0, 1e5);
        d.startSpin = number(j, "startSpin", 0, -1e6, 1e6);
        d.startSpinVariance = number(j, "startSpinVariance", 0, 0, 1e6);
        d.endSpin = number(j, "endSpin", 0, -1e6, 1e6);
        d.endSpinVariance = number(j, "endSpinVariance", 0, 0, 1e6);
        const std::string blend = text(j, "blend", "alpha");
        if (blend == "additive") d.blend = BlendMode::Additive;
        else if (blend == "alpha") d.blend = BlendMode::Alpha;
        else throw ParseError{"\"blend\" is \"alpha\" or \"additive\""};
        const std::string pos = text(j, "positionType", "free");
        if (pos == "free") d.positionType = ParticleDesc::PositionType::Free;
        else if (pos == "relative") d.positionType = ParticleDesc::PositionType::Relative;
        else throw ParseError{"\"positionType\" is \"free\" or \"relative\""};
        d.texture = text(j, "texture", "");
        // The folder is joined as plain text, so baseDir must end in a slash. An absolute path is
        // left alone.
        if (!d.texture.empty() && d.texture.front() != '/') d.texture = baseDir + d.texture;
    } catch (const ParseError& e) {
        return {std::nullopt, e.what};
    }
    return {std::move(d), {}};
}

ParticleDescResult loadParticleDesc(std::string_view name) {
    const std::string path = locateResource(name);
    if (path.empty()) return {std::nullopt, "no particle description \"" + std::string(name) + "\""};
    auto bytes = readResource(path);
    if (!bytes) return {std::nullopt, "cannot read \"" + path + "\""};
    // A texture named in the file sits beside it; the lookup finds it there or along the paths.
    ParticleDescResult r = parseParticleDesc(*bytes);
    if (r.desc && !r.desc->texture.empty() && r.desc->texture.front() != '/') {
        const std::string beside = folderOf(path) + r.desc->texture;
        // The path beside the description is taken only if it exists. For "fx/fire.json" naming
        // "spark.png" that is "fx/spark.png"; otherwise the name stays "spark.png" for the
        // ordinary lookup.
        if (!locateResource(beside).empty()) r.desc->texture = beside;
    }
    if (!r.desc) r.error = std::string(name) + ": " + r.error;
    return r;
}

// ---------------------------------------------------------------- node

RefPtr<ParticleSystem> ParticleSystem::create(std::string_view file) {
    // A description that fails to load still yields a node, so callers need no null check. It is
    // built as not loaded and inactive, and therefore emits nothing.
    ParticleDescResult r = loadParticleDesc(file);
    if (!r.desc) {
        std::cerr << "[WARNING] particles: " << r.error << "\n";
        MissingMedia::report("particles", file);
        auto s = make<ParticleSystem>(ParticleDesc{}, false);
        s->_active = false;
        return s;
    }
    return make<ParticleSystem>(std::move(*r.desc));
}

RefPtr<ParticleSystem> ParticleSystem::createWithDescription(ParticleDesc desc) { return make<ParticleSystem>(std::move(desc)); }

ParticleSystem::ParticleSystem(ParticleDesc desc, bool loaded) : _desc(std::move(desc)), _loaded(loaded) {
    setAnchorPoint({0.5f, 0.5f});
}

// Shrinking takes effect at once by cutting the tail of the list. New particles are appended and
// removal keeps the order, so the youngest are the ones lost.
void ParticleSystem::setTotalParticles(int n) {
    _desc.maxParticles = std::clamp(n, 0, kMaxParticlesLimit);
    if (_particles.size() > static_cast<size_t>(_desc.maxParticles)) _particles.resize(_desc.maxParticles);
}

// Ends emission only; particles already alive keep moving in advance until their time runs out.
void ParticleSystem::stopSystem() { _active = false; }

void ParticleSystem::resetSystem() {
    // Restarts emission only for a system whose description loaded, so resetting a placeholder
    // leaves it silent.
    _active = _loaded;
    _elapsed = 0;
    // Must be cleared together with _elapsed, because advance compares this count with the total
    // due since time zero.
    _emitSlots = 0;
    _emittedAlive = 0;
    _particles.clear();
}

// Draws one particle's values from the description, each as base plus variance times a random
// factor in [-1, 1), and stores change as a rate per second so that advance only has to multiply
// by the frame time.
void ParticleSystem::emitOne() {
    const ParticleDesc& d = _desc;
    Particle p;
    p.pos = d.sourcePosition + Vec2(d.positionVariance.x * spread(), d.positionVariance.y * spread());
    // Remembers where the node stood at birth; draw needs it to keep free particles in place.
    p.origin = getPosition();
    const double life = std::max(0.0, d.life + d.lifeVariance * spread());
    p.timeToLive = secondsToTicks(life);
    auto vary = [](const Color4F& c, const Color4F& v) {
        Color4F o;
        o.r = clamp01(c.r + v.r * spread());
        o.g = clamp01(c.g + v.g * spread());
        o.b = clamp01(c.b + v.b * spread());
        o.a = clamp01(c.a + v.a * spread());
        return o;
    };
    const Color4F start = vary(d.startColor, d.startColorVariance);
    const Color4F end = vary(d.endColor, d.endColorVariance);
    // A particle fading from alpha 1 to 0 over 2 s gets 0.5 here and a rate of -0.5 per second.
    // Zero life would divide by zero, and such a particle is not stored anyway.
    const float perSecond = life > 0 ? static_cast<float>(1.0 / life) : 0;
    p.color = start;
    p.deltaColor = {(end.r - start.r) * perSecond, (end.g - start.g) * perSecond, (end.b - start.b) * perSecond,
                    (end.a - start.a) * perSecond};
    const float startSize = std::max(0.0f, static_cast<float>(d.startSize + d.startSizeVariance * spread()));
    float endSize = startSize;
    // The marker is tested before the variance is applied, so a particle that keeps its size keeps
    // its own varied start size.
    if (d.endSize != -1) endSize = std::max(0.0f, static_cast<float>(d.endSize + d.endSizeVariance * spread()));
    p.size = startSize;
    p.deltaSize = (endSize - startSize) * perSecond;
    const float startSpin = static_cast<float>(d.startSpin + d.startSpinVariance * spread());
    const float endSpin = static_cast<float>(d.endSpin + d.endSpinVariance * spread());
    p.rotation = startSpin;
    p.deltaRotation = (endSpin - startSpin) * perSecond;
    // Degrees counted from the x axis towards the y axis: 0 heads along x, and 90 gives a velocity
    // of (0, speed).
    const double angle = (d.angle + d.angleVariance * spread()) * std::numbers::pi / 180;
    const double speed = d.speed + d.speedVariance * spread();
    p.velocity = {static_cast<float>(std::cos(angle) * speed), static_cast<float>(std::sin(angle) * speed)};
    p.radialAccel = static_cast<float>(d.radialAccel + d.radialAccelVariance * spread());
    p.tangentialAccel = static_cast<float>(d.tangentialAccel + d.tangentialAccelVariance * spread());
    // Counted ahead of the lifetime test, so a particle whose varied life came out as zero is
    // included although it never joins the list.
    ++_emittedAlive;
    if (p.timeToLive > 0) _particles.push_back(p);
}

// Ageing comes before emission, so a new particle is first drawn at its start values and does not
// lose part of its life to the frame it was born in. Negative time is ignored.
void ParticleSystem::advance(Ticks ticks) {
    if (ticks < 0) return;
    // Holds a reference until the end of the call, since the removal at the bottom may release the
    // last one held elsewhere.
    RefPtr<ParticleSystem> self(this);
    // Age and move what lived before this frame.
    const float dt = static_cast<float>(ticksToSeconds(ticks));
    for (auto& p : _particles) {
        p.timeToLive -= ticks;
        if (p.timeToLive <= 0) continue;
        Vec2 radial;
        const float len = (p.pos - _desc.sourcePosition).length();
        // A particle sitting on the source has no outward direction, and dividing by its near-zero
        // distance would give unusable values.
        if (len > 1e-6f) radial = (p.pos - _desc.sourcePosition) / len;
        // The outward direction turned a quarter from x towards y: (1, 0) becomes (0, 1).
        const Vec2 tangential(-radial.y, radial.x);
        const Vec2 accel = _desc.gravity + radial * p.radialAccel + tangential * p.tangentialAccel;
        // Velocity is updated before position, so this frame's acceleration already counts in this
        // frame's move.
        p.velocity += accel * dt;
        p.pos += p.velocity * dt;
        p.color = {clamp01(p.color.r + p.deltaColor.r * dt), clamp01(p.color.g + p.deltaColor.g * dt),
                   clamp01(p.color.b + p.deltaColor.b * dt), clamp01(p.color.a + p.deltaColor.a * dt)};
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
    }
    std::erase_if(_particles, [](const Particle& p) { return p.timeToLive <= 0; });

    // Emit what is due by now.
    if (_active) {
        _elapsed += ticks;
        const Ticks durationTicks = _desc.duration < 0 ? -1 : secondsToTicks(_desc.duration);
        // Time past the duration earns no particles. At 50 per second for 1 s, a frame ending at
        // 1.2 s gives 50 due in total, not 60.
        const Ticks horizon = durationTicks < 0 ? _elapsed : std::min(_elapsed, durationTicks);
        const double rate = _desc.effectiveEmissionRate();
        // Computes the total due since the start, not a share per frame, so fractions are never
        // lost. At 50 per second and 60 frames per second, the first frame gives 0.83, so none,
        // and the second 1.67, so one. The small addend keeps a product just under a whole number
        // from being rounded down.
        const auto due = static_cast<int64_t>(
            std::floor(static_cast<double>(horizon) * rate / static_cast<double>(kTicksPerSecond) + 1e-9));
        const int64_t room = _desc.maxParticles;
        if (due - _emitSlots > room) _emitSlots = due - room;  // a long frame cannot emit more than the pool holds
        // A slot is used up even when the pool is full, so births missed that way are not made up
        // in a burst once room appears.
        for (; _emitSlots < due; ++_emitSlots)
            if (_particles.size() < static_cast<size_t>(_desc.maxParticles)) emitOne();
        // Checked after emitting, so the final frame still gets its share. A duration of 0 emits
        // nothing and ends on the first call.
        if (durationTicks >= 0 && _elapsed >= durationTicks) _active = false;
    }

    if (_autoRemove && isFinished() && getParent()) removeFromParent();
}

void ParticleSystem::update(float dt) { advance(secondsToTicks(dt)); }

void ParticleSystem::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

// Loads on first use. The attempt is marked before the result is known, so a texture that fails is
// not requested again on every draw; while no Media can be reached nothing is marked, and the next
// call tries again.
Texture2D* ParticleSystem::texture() {
    if (_desc.texture.empty()) return nullptr;
    if (!_textureTried)
        if (Media* media = mediaOf(*this)) {
            _textureTried = true;
            _texture = media->textures().addImage(_desc.texture);
        }
    return _texture.get();
}

void ParticleSystem::draw(Renderer& renderer, const Affine& world) {
    if (_particles.empty()) return;
    Texture2D* tex = texture();
    const uint32_t texId = tex ? tex->getName() : 0;
    const float tw = tex ? static_cast<float>(tex->getPixelsWide()) : 0, th = tex ? static_cast<float>(tex->getPixelsHigh()) : 0;
    const float opacity = getDisplayedOpacity() / 255.0f;
    const Vec2 here = getPosition();
    const bool free = _desc.positionType == ParticleDesc::PositionType::Free;
    // The offset below is applied before the world transform, which scales it again, so it is
    // divided by the node's scale first. Born at x 100 with the node now at 130 and scale 2, it is
    // -15, which becomes -30 on screen. A zero scale is replaced by 1 to avoid the division.
    const float sx = getScaleX() != 0 ? getScaleX() : 1, sy = getScaleY() != 0 ? getScaleY() : 1;
    Quad q;
    q.texture = texId;
    q.blend = _desc.blend;
    // Texture coordinates are in pixels and follow the order of `corners` below. The corners with
    // negative y take v = th, the last row of the image.
    q.uv[0] = {0, th};
    q.uv[1] = {tw, th};
    q.uv[2] = {0, 0};
    q.uv[3] = {tw, 0};
    for (const auto& p : _particles) {
        Vec2 c = p.pos;
        // A free particle stays where it was emitted: undo the node's move since then.
        if (free) c += Vec2((p.origin.x - here.x) / sx, (p.origin.y - here.y) / sy);
        const float h = p.size / 2;
        // Negated, so a positive rotation turns the square the opposite way from the emission
        // angle, from y towards x.
        const float r = -p.rotation * std::numbers::pi_v<float> / 180;
        const float cr = std::cos(r), sr = std::sin(r);
        const Vec2 corners[4] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        for (int i = 0; i < 4; ++i) {
            const Vec2 k = corners[i];
            q.pos[i] = world.apply({c.x + k.x * cr - k.y * sr, c.y + k.x * sr + k.y * cr});
        }
        // The node's opacity scales alpha alone; red, green and blue go out as simulated.
        q.color = {toByte(p.color.r), toByte(p.color.g), toByte(p.color.b), toByte(p.color.a * opacity)};
        renderer.drawQuad(q);
    }
}

}  // namespace engine
