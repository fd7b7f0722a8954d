#pragma once
// The update scene's reaction to the updater's events: the status text, the loading bar, and
// the end of an update (final versions written, then the start goes on).
//
// The scene's nodes sit behind `UpdateProgressView`, so the same handler drives the real
// scene and a test's recorder.

#include <functional>
#include <string>

#include "engine/base/Value.h"

namespace kv {

class ResourceUpdater;

class UpdateProgressView {
public:
    virtual ~UpdateProgressView() = default;
    // The status label ("BitmapFontLabel_Percent").
    virtual void setStatusText(const std::string& text) = 0;
    // Makes the bar and its background visible; called once, at the first progress.
    virtual void showBar() = 0;
    virtual void setBarPercent(double percent) = 0;
};

class UpdateProgress {
public:
    UpdateProgress(ResourceUpdater* updater, UpdateProgressView* view) : _updater(updater), _view(view) {}

    // The success callback, called once at the end of an update.
    UpdateProgress& addListener(std::function<void()> handler) {
        _success = std::move(handler);
        return *this;
    }

    // The updater's progress handler.
    void updateHandler(const std::string& event, const engine::Value& value);
    // `fraction` from 0 to 1, as a number or as numeric text.
    void setProgress(const engine::Value& fraction);

    // The text on the status label.
    const std::string& shownText() const { return _shown; }
    bool barShown() const { return _barShown; }

    // "%3.2f%%" of fraction × 100.
    static std::string percentText(double fraction);

private:
    ResourceUpdater* _updater;
    UpdateProgressView* _view;
    std::function<void()> _success;
    std::string _shown = "Loading...";
    bool _barShown = false;
};

}  // namespace kv
