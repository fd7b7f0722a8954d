/*
 * Carries out each one-off effect in a single update whose progress value is ignored, and does
 * nothing when the callback or target it needs is missing.
 */
#include "engine/actions/ActionInstant.h"
#include "engine/base/Uncaught.h"

#include "engine/scene/Node.h"

namespace engine {

void CallFunc::update(double) {
    if (!_fn) return;
    RefPtr<CallFunc> self(this);  // the callback may drop the last other reference
    callGuarded(_fn);
}

void CallFuncN::update(double) {
    if (!_fn || !_target) return;
    RefPtr<CallFuncN> self(this);
    RefPtr<Node> node(_target);
    callGuarded(_fn, node.get());
}

void Show::update(double) {
    if (_target) _target->setVisible(true);
}

void Hide::update(double) {
    if (_target) _target->setVisible(false);
}

void ToggleVisibility::update(double) {
    if (_target) _target->setVisible(!_target->isVisible());
}

void RemoveSelf::update(double) {
    if (!_target) return;
    // Removing the node can stop and release this action, so both are held until the call returns.
    RefPtr<RemoveSelf> self(this);
    RefPtr<Node> node(_target);
    node->removeFromParentAndCleanup(_cleanup);
}

void Place::update(double) {
    if (_target) _target->setPosition(_p);
}

}  // namespace engine
