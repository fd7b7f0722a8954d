#pragma once
// Easing: an ease action runs an interval action with its progress t reshaped.
//   EaseIn(rate)      t^rate
//   EaseOut(rate)     t^(1/rate)
//   EaseInOut(rate)   first half (2t)^rate / 2, second half mirrored
//   EaseSine*         sine curves
//   EaseCubicAction*  t^3 and its mirror
//   EaseBack*         overshoots by the standard amount 1.70158 (in: before start, out: past end)
// Every ease maps 0 to 0 and 1 to 1 exactly, so end values are exact.

#include "engine/actions/Action.h"

namespace engine {

class ActionEase : public ActionInterval {
public:
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(double t) override;
    ActionInterval* getInnerAction() const { return _inner.get(); }
    // The reshaped progress; exact at 0 and 1.
    double ease(double t) const { return t == 0 ? 0 : t == 1 ? 1 : curve(t); }

protected:
    explicit ActionEase(RefPtr<ActionInterval> inner);
    virtual double curve(double t) const = 0;
    RefPtr<ActionInterval> _inner;
};

class EaseRateAction : public ActionEase {
public:
    float getRate() const { return _rate; }

protected:
    EaseRateAction(RefPtr<ActionInterval> inner, float rate) : ActionEase(std::move(inner)), _rate(rate) {}
    float _rate;
};

#define KV_EASE_RATE(Name)                                                                                      \
    class Name : public EaseRateAction {                                                                         \
    public:                                                                                                      \
        static RefPtr<Name> create(RefPtr<ActionInterval> inner, float rate) { return make<Name>(std::move(inner), rate); } \
        Name(RefPtr<ActionInterval> inner, float rate) : EaseRateAction(std::move(inner), rate) {} \
                                                                                                                 \
    protected:                                                                                                   \
        double curve(double t) const override;                                                                   \
    };
#define KV_EASE(Name)                                                                                            \
    class Name : public ActionEase {                                                                             \
    public:                                                                                                      \
        static RefPtr<Name> create(RefPtr<ActionInterval> inner) { return make<Name>(std::move(inner)); } \
        explicit Name(RefPtr<ActionInterval> inner) : ActionEase(std::move(inner)) {} \
                                                                                                                 \
    protected:                                                                                                   \
        double curve(double t) const override;                                                                   \
    };

KV_EASE_RATE(EaseIn)
KV_EASE_RATE(EaseOut)
KV_EASE_RATE(EaseInOut)
KV_EASE(EaseSineIn)
KV_EASE(EaseSineOut)
KV_EASE(EaseSineInOut)
KV_EASE(EaseCubicActionIn)
KV_EASE(EaseCubicActionOut)
KV_EASE(EaseCubicActionInOut)
KV_EASE(EaseBackIn)
KV_EASE(EaseBackOut)
KV_EASE(EaseBackInOut)

#undef KV_EASE_RATE
#undef KV_EASE

}  // namespace engine
