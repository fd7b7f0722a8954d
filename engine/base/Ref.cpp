#include "engine/base/Ref.h"

#include <vector>

namespace engine {

namespace {
std::vector<Ref*>& deferred() {
    static std::vector<Ref*> list;
    return list;
}
}  // namespace

void Ref::deferDelete() {
    if (_deferred) return;
    _deferred = true;
    deferred().push_back(this);
    ++gDeferredCount;
}

void Ref::purgeDeferred() {
    std::vector<Ref*> batch;
    while (!deferred().empty()) {
        batch.swap(deferred());
        gDeferredCount = 0;
        // Deleting one may release others: with no scope open they go at once.
        for (Ref* r : batch) {
            r->_deferred = false;
            if (r->_refCount == 0) delete r;
        }
        batch.clear();
    }
}

}  // namespace engine
