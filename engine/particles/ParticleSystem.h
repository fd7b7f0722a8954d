#pragma once
// A particle system node: an emitter read from a description file (docs/particle-format.md),
// simulated once per frame and drawn as one quad per particle.
//
// Emission: `emissionRate` particles a second while the system is active, up to `maxParticles`
// alive at once (emissions that find the pool full are dropped, not caught up). The system stays
// active for `duration` seconds (-1: until stopSystem), then emits no more; it is finished when it
// is inactive and its last particle has died, and with auto-remove on it then removes itself from
// its parent.
//
// Time counts in whole ticks: the n-th particle is emitted on the first frame at which n /
// emissionRate seconds have passed, and a particle of life L is drawn on exactly L * 60 frames of
// a 60 Hz clock (from the frame it is emitted on; it moves from the next frame). Random values come
// from the engine's shared seeded source (engine::random()), so a seeded run is repeatable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Time.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture2D;

struct Color4F {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color4F&) const = default;
};

struct ParticleDesc {
    enum class PositionType {
        Free,      // particles stay where they were emitted when the node moves
        Relative,  // particles move with the node
    };

    int maxParticles = 100;
    double emissionRate = -1;  // per second; below 0: maxParticles / life
    double duration = -1;      // seconds; -1 for ever
    double life = 1, lifeVariance = 0;
    double angle = 90, angleVariance = 0;  // degrees, counter-clockwise from +x
    double speed = 100, speedVariance = 0;
    Vec2 gravity;
    double radialAccel = 0, radialAccelVariance = 0;
    double tangentialAccel = 0, tangentialAccelVariance = 0;
    Vec2 sourcePosition;    // where particles start, in the node's space
    Vec2 positionVariance;  // +- around the source
    Color4F startColor, startColorVariance{0, 0, 0, 0};
    Color4F endColor, endColorVariance{0, 0, 0, 0};
    double startSize = 10, startSizeVariance = 0;
    double endSize = -1, endSizeVariance = 0;  // endSize -1: the start size
    double startSpin = 0, startSpinVariance = 0;  // degrees, clockwise
    double endSpin = 0, endSpinVariance = 0;
    BlendMode blend = BlendMode::Alpha;  // Alpha or Additive
    std::string texture;                 // an image drawn per particle; "" for plain quads
    PositionType positionType = PositionType::Free;

    double effectiveEmissionRate() const;
};

struct ParticleDescResult {
    std::optional<ParticleDesc> desc;
    std::string error;
};

// Parses a description; `baseDir` (ending in "/" or empty) prefixes a relative texture name.
ParticleDescResult parseParticleDesc(std::string_view json, const std::string& baseDir = {});
// Finds the file through the file lookup and parses it.
ParticleDescResult loadParticleDesc(std::string_view name);

class ParticleSystem : public Node {
public:
    struct Particle {
        Vec2 pos;     // relative to the node's space origin
        Vec2 origin;  // the node's position when emitted (free systems)
        Vec2 velocity;
        float radialAccel = 0, tangentialAccel = 0;
        Color4F color, deltaColor;  // delta per second
        float size = 0, deltaSize = 0;
        float rotation = 0, deltaRotation = 0;
        Ticks timeToLive = 0;
    };

    // A system from a description file ("zhipianpiaopiao.plist"). A name that finds no readable
    // description gives an inactive system with no particles (and a warning on stderr).
    static RefPtr<ParticleSystem> create(std::string_view file);
    static RefPtr<ParticleSystem> createWithDescription(ParticleDesc desc);
    explicit ParticleSystem(ParticleDesc desc, bool loaded = true);

    bool isLoaded() const { return _loaded; }
    const ParticleDesc& getDescription() const { return _desc; }
    // Changes take effect for particles emitted from then on.
    ParticleDesc& description() { return _desc; }

    void setDuration(double seconds) { _desc.duration = seconds; }
    double getDuration() const { return _desc.duration; }
    void setTotalParticles(int n);
    int getTotalParticles() const { return _desc.maxParticles; }
    void setEmissionRate(double perSecond) { _desc.emissionRate = perSecond; }
    void setPositionType(ParticleDesc::PositionType t) { _desc.positionType = t; }
    void setBlendAdditive(bool additive) { _desc.blend = additive ? BlendMode::Additive : BlendMode::Alpha; }
    bool isBlendAdditive() const { return _desc.blend == BlendMode::Additive; }
    void setAutoRemoveOnFinish(bool on) { _autoRemove = on; }
    bool isAutoRemoveOnFinish() const { return _autoRemove; }

    // Emits no more; living particles play out.
    void stopSystem();
    // Kills every particle and starts emitting from time 0.
    void resetSystem();
    bool isActive() const { return _active; }
    bool isFinished() const { return !_active && _particles.empty(); }
    size_t getParticleCount() const { return _particles.size(); }
    const std::vector<Particle>& getParticles() const { return _particles; }
    // Particles emitted since the start (those dropped for a full pool not counted).
    uint64_t getEmittedCount() const { return _emittedAlive; }
    Ticks getElapsedTicks() const { return _elapsed; }

    // One simulation step of `ticks` (the frame update calls it with the frame's time).
    void advance(Ticks ticks);

    void update(float dt) override;
    void draw(Renderer& renderer, const Affine& world) override;
    // Starts the frame update (paused and resumed with the node).
    void onEnter() override;

private:
    void emitOne();
    Texture2D* texture();

    ParticleDesc _desc;
    bool _loaded = true;
    bool _active = true;
    bool _autoRemove = false;
    Ticks _elapsed = 0;
    int64_t _emitSlots = 0;  // emission slots used (emitted or dropped)
    uint64_t _emittedAlive = 0;
    std::vector<Particle> _particles;
    RefPtr<Texture2D> _texture;
    bool _textureTried = false;
};

}  // namespace engine
