#pragma once
// The older single-award layers (big win, mega win, five of a kind) that the bootstrap holds as
// gBigWin, gMegaWin and g5OfaKind. Full screen, always the player's own award, touches swallowed;
// the two with an amount count it up, show Close when the count ends (or a touch stops it), and
// credit the amount once on Close. Each sends EVT_MACHINE_CLOSE_POPUPWINDOW on the event centre
// with `_player` once, and removes itself after its outro.

#include <functional>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvv_countUpLayer.h"

namespace kvv {

struct SingleAwardStyle {
    const char* className;
    const char* csbFile;
    int introEnd;  // intro 0..introEnd, outro introEnd..outroEnd
    int outroEnd;
    int player;
    bool hasAmount;
};

class SingleAwardLayer : public CountUpLayer {
public:
    using Callback = std::function<void()>;
    static constexpr float kCountTick = 0.01f;

    SingleAwardLayer(const SingleAwardStyle& style, int64_t chips, Callback callback);
    ~SingleAwardLayer() override;

    // ceil(amount / 1000 + 500 / amount); an amount of 0 (or less) ends on the first tick.
    static int64_t stepFor(int64_t chips);

    int _player = 1;
    const SingleAwardStyle& style() const { return _style; }
    int64_t step() const { return _step; }
    bool closed() const { return _closed; }

    void onClickCallback(engine::Widget* sender, int touchType);
    void onExit() override;

private:
    void init();
    void registerTouch();
    void loadSurface();
    void playAnimate();
    void selectShareCallback();
    void updateChips();
    void afterOutro();

    SingleAwardStyle _style;
    int64_t _chips = 0;
    Callback _callback;
    int64_t _step = 1;
    bool _closed = false;
    bool _outroSeen = false;
};

class BigWin : public SingleAwardLayer {
public:
    static const SingleAwardStyle kStyle;
    static engine::RefPtr<BigWin> create(int64_t chips, Callback callback = {}) {
        return engine::make<BigWin>(chips, std::move(callback));
    }
    BigWin(int64_t chips, Callback callback) : SingleAwardLayer(kStyle, chips, std::move(callback)) {}
};

// The view handles held as gBigWin, gMegaWin and g5OfaKind.
template <class L>
class SingleAwardClass {
public:
    engine::RefPtr<L> create(int64_t chips, SingleAwardLayer::Callback callback = {}) const {
        return L::create(chips, std::move(callback));
    }
};
struct BigWinTag {
    static constexpr const char name[] = "gBigWin";
};
using BigWinGlobal = kv::Global<const SingleAwardClass<BigWin>, BigWinTag>;
inline const SingleAwardClass<BigWin>& gBigWin() { return BigWinGlobal::get(); }

}  // namespace kvv
