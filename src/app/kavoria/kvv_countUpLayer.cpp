/*
 * Shows the counted amount, ends the count and flips the share choice for the celebrations; the
 * zeroed timer handle makes a second stop do nothing.
 */
#include "app/kavoria/kvv_countUpLayer.h"

#include "app/AppMacro.h"
#include "engine/ui/Text.h"

namespace kvv {

void CountUpLayer::setChips(int64_t chips) {
    if (_label) _label->setString(formatnumberthousands(engine::Value(chips)));
}

void CountUpLayer::stopCount() {
    if (_countTimer) {
        unschedule(_countTimer);
        _countTimer = 0;
    }
}

void CountUpLayer::toggleShare() {
    _shareState = !_shareState;
    if (_shareTick) _shareTick->setVisible(_shareState);
}

}  // namespace kvv
