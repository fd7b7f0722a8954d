/*
 * Animates a number on a label by adding a fixed step each frame. The constructor shows the start
 * value and schedules the updates; update() adds the step until the sum passes the end, and
 * finish() then writes the exact end value. stopRollChips() takes the same finish() path, so both
 * endings behave alike.
 */
#include "app/game/RollChipsNode.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/ui/Text.h"

namespace kv {
namespace {

void showOn(engine::Node* label, int64_t value) {
    const std::string text = ovFormatNum1(engine::Value(value));
    if (auto* t = dynamic_cast<engine::TextBMFont*>(label)) t->setString(text);
    else if (auto* t2 = dynamic_cast<engine::Text*>(label)) t2->setString(text);
    else if (auto* l = dynamic_cast<engine::LabelBMFont*>(label)) l->setString(text);
    else if (auto* l2 = dynamic_cast<engine::Label*>(label)) l2->setString(text);
}

}  // namespace

int64_t RollChipsNode::stepFor(int64_t amount, float seconds) {
    // 2900 chips over 1 second give 2900 / 29 = 100 per frame; 99900 chips with 0 seconds give 100
    // + 1234 = 1334.
    const int64_t step = seconds > 0 ? static_cast<int64_t>(static_cast<double>(amount) / (seconds * 29.0))
                                     : amount / 999 + 1234;
    // A step of 0 would never pass the end value.
    return std::max<int64_t>(1, step);
}

engine::RefPtr<RollChipsNode> RollChipsNode::create(engine::Node* label, int64_t startChips, int64_t amount,
                                                    float seconds, engine::Node* parent, Callback callback) {
    auto node = engine::make<RollChipsNode>(label, startChips, amount, seconds, std::move(callback));
    if (parent) parent->addChild(node);
    return node;
}

RollChipsNode::RollChipsNode(engine::Node* label, int64_t startChips, int64_t amount, float seconds, Callback callback)
    : _label(label), _startChips(startChips), _endChips(startChips + amount), _addChips(stepFor(amount, seconds)),
      _callBack(std::move(callback)) {
    showOn(_label.get(), _startChips);
    _counting = true;
    scheduleUpdate();
}

void RollChipsNode::update(float) {
    if (!_counting) return;
    _startChips += _addChips;
    // Landing exactly on the end value shows it and finishes one frame later. A zero or negative
    // amount finishes on the first update.
    if (_startChips > _endChips) {
        finish();
        return;
    }
    showOn(_label.get(), _startChips);
}

void RollChipsNode::stopRollChips() {
    if (_counting) finish();
}

void RollChipsNode::finish() {
    // Cleared before the callback runs, so a stopRollChips() call from inside it cannot finish
    // twice.
    _counting = false;
    unscheduleUpdate();
    showOn(_label.get(), _endChips);
    // Holds the node through the callback, which may drop the last other reference to it.
    engine::RefPtr<RollChipsNode> self(this);
    if (_callBack) {
        Callback cb = std::move(_callBack);
        cb();
    }
    removeFromParent();
}

void RollChipsNode::onExit() {
    engine::Node::onExit();
    // Leaving early stops the count without the callback.
    _counting = false;
    unscheduleUpdate();
}

}  // namespace kv
