#pragma once
// The tip the hall map shows over a building: a "coming soon" note for a building that is not open
// yet, or the title panel of an open building (its machine list is only logged). Not a dialog of
// the stack: the map adds it to its tips panel; its OK button removes the layout and tells the map.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Layer.h"

namespace kv {

class BuildingTips : public engine::Layer {
public:
    static constexpr const char kComingSoon[] = "Coming soon! Available with one of the next free updates!";

    static engine::RefPtr<BuildingTips> create(const std::string& title,
                                               std::optional<std::vector<std::string>> machines = std::nullopt,
                                               std::optional<std::string> tips = std::nullopt) {
        return engine::make<BuildingTips>(title, std::move(machines), std::move(tips));
    }
    BuildingTips(const std::string& title, std::optional<std::vector<std::string>> machines,
                 std::optional<std::string> tips);

    // Called 0.1 s after OK, once the layout is gone: the map clears its touched building and its
    // press counter.
    void setOnDismiss(std::function<void()> fn) { _onDismiss = std::move(fn); }
    engine::Node* _rootNode = nullptr;

private:
    std::function<void()> _onDismiss;
};

}  // namespace kv
