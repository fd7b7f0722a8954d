#include "engine/base/Uncaught.h"

namespace engine {
namespace {
UncaughtHandler& handlerSlot() {
    static UncaughtHandler h;
    return h;
}
bool gInHandler = false;
}  // namespace

UncaughtHandler setUncaughtHandler(UncaughtHandler handler) {
    UncaughtHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

bool hasUncaughtHandler() { return static_cast<bool>(handlerSlot()); }

void reportUncaught(std::exception_ptr error) {
    if (!handlerSlot()) std::rethrow_exception(error);
    // An error raised while the handler itself runs (a callback it triggers) is not reported
    // again, so a faulty handler cannot recurse.
    if (gInHandler) return;
    gInHandler = true;
    try {
        UncaughtHandler h = handlerSlot();  // a copy: the handler may replace itself
        h(error);
    } catch (...) {
    }
    gInHandler = false;
}

}  // namespace engine
