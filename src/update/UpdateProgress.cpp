/*
 * Turns the updater's events into status text and bar movement, and ends an update. The event name
 * becomes the updater's state before the event is handled; the resulting text is then saved as its
 * stateValue and sent to the view. Without an updater or a view, that side is skipped.
 */
#include "update/UpdateProgress.h"

#include <algorithm>
#include <cstdio>

#include "update/ResourceUpdater.h"

namespace kv {

std::string UpdateProgress::percentText(double fraction) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3.2f%%", fraction * 100);
    return buf;
}

void UpdateProgress::setProgress(const engine::Value& fraction) {
    double f = fraction.asReal(0.0);
    if (!_barShown) {
        _barShown = true;
        if (_view) _view->showBar();
    }
    if (_view) _view->setBarPercent(f * 100);
}

void UpdateProgress::updateHandler(const std::string& event, const engine::Value& value) {
    if (_updater) _updater->state = event;
    if (event == "state") {
        _shown = value.asString();
    } else if (event == "progress") {
        double fraction = 0;
        if (value.isList() && value.size() >= 2) {
            // The list holds the amount done and the total: 512 of 2048 gives 0.25, shown as
            // "25.00%". A total of zero counts as finished.
            double total = value.at(1).asReal(0.0);
            fraction = total > 0 ? value.at(0).asReal(0.0) / total : 1.0;
        }
        fraction = std::min(fraction, 1.0);
        _shown = percentText(fraction);
        setProgress(fraction);
    } else if (event == "success") {
        _shown = value.asString();
        if (_success) {
            // Taken out first: the callback starts the game and must never run twice.
            auto success = std::move(_success);
            _success = nullptr;
            if (_updater) _updater->updateFinalResInfo();
            // Members are used again below, so the callback must leave this object alive.
            success();
        }
    }
    if (_updater) _updater->stateValue = _shown;
    if (_view) _view->setStatusText(_shown);
}

}  // namespace kv
