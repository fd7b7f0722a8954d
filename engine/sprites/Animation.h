#pragma once
// Frame-by-frame animation of sprites.
//
// An Animation is a list of sprite frames, each shown for a number of delay units (1 unless set),
// with a delay per unit in seconds, a loop count and whether the sprite gets its former frame
// back at the end. Animate is the action that plays it on a sprite: it shows the first frame as
// it starts, switches frames on the 60 Hz virtual clock exactly where the delays add up, and on
// stopping (done, stopped or removed) restores the frame the sprite showed before, when the
// animation says so. Repeat it with Repeat or RepeatForever; each cycle then starts from the
// sprite's former frame.
//
// Atlas frame sequences are named base + number + ".png", the number in decimal without leading
// zeros ("click_star_1.png"; the tenth of "jackpot_000" is "jackpot_00010.png"). A frame missing
// from the atlas cache keeps its time slot and shows the sprite placeholder with its name, so a
// missing picture never changes the timing of what follows.

#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/sprites/SpriteFrame.h"

namespace engine {

class Sprite;

class AnimationFrame : public Ref {
public:
    AnimationFrame(RefPtr<SpriteFrame> frame, float delayUnits)
        : _frame(std::move(frame)), _delayUnits(delayUnits > 0 ? delayUnits : 0) {}
    SpriteFrame* getSpriteFrame() const { return _frame.get(); }
    float getDelayUnits() const { return _delayUnits; }

private:
    RefPtr<SpriteFrame> _frame;
    float _delayUnits;
};

class Animation : public Ref {
public:
    static RefPtr<Animation> create() { return make<Animation>(); }
    static RefPtr<Animation> createWithSpriteFrames(const std::vector<RefPtr<SpriteFrame>>& frames, float delayPerUnit,
                                                    unsigned loops = 1);
    // Frames base + first .. base + last (".png" appended), from the live director's atlas cache.
    static RefPtr<Animation> createWithFrameSequence(const std::string& base, int first, int last, float delayPerUnit,
                                                     unsigned loops = 1);
    // Frames base + each number of the list, in list order (repeats allowed).
    static RefPtr<Animation> createWithFrameNumbers(const std::string& base, const std::vector<int>& numbers,
                                                    float delayPerUnit, unsigned loops = 1);
    // base + number + ".png".
    static std::string frameName(const std::string& base, int number);

    void addSpriteFrame(SpriteFrame* frame, float delayUnits = 1);
    // An atlas frame by name; a missing one adds a placeholder frame of that name (one warning).
    void addSpriteFrameWithName(const std::string& name, float delayUnits = 1);

    const std::vector<RefPtr<AnimationFrame>>& getFrames() const { return _frames; }
    void setDelayPerUnit(float seconds) { _delayPerUnit = seconds > 0 ? seconds : 0; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    // Times the frames play per run of Animate (at least 1).
    void setLoops(unsigned loops) { _loops = loops ? loops : 1; }
    unsigned getLoops() const { return _loops; }
    void setRestoreOriginalFrame(bool on) { _restore = on; }
    bool getRestoreOriginalFrame() const { return _restore; }

    float getTotalDelayUnits() const;
    // One loop: total units x delay per unit.
    float getDuration() const { return getTotalDelayUnits() * _delayPerUnit; }

private:
    std::vector<RefPtr<AnimationFrame>> _frames;
    float _delayPerUnit = 0;
    unsigned _loops = 1;
    bool _restore = false;
    Size _placeholderSize;  // size for frames missing from the atlas: the first frame found
};

class Animate : public ActionInterval {
public:
    static RefPtr<Animate> create(RefPtr<Animation> animation) { return make<Animate>(std::move(animation)); }
    explicit Animate(RefPtr<Animation> animation);

    Animation* getAnimation() const { return _animation.get(); }
    // Index of the frame shown, -1 before the first update.
    int getCurrentFrameIndex() const { return _current; }

    // A target that is not a sprite is left alone (the action just takes its time).
    void startWithTarget(Node* target) override;
    void update(double t) override;
    void stop() override;

private:
    void show(int index);

    RefPtr<Animation> _animation;
    std::vector<double> _starts;  // start of each frame within one loop, as a fraction
    Sprite* _sprite = nullptr;
    RefPtr<SpriteFrame> _original;
    int _current = -1;
};

}  // namespace engine
