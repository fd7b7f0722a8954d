#pragma once
// The hook for errors that no code of the game catches. Main-loop callbacks (timers, per-frame
// callbacks, event listeners, callback actions) run through `callGuarded`: an exception that
// escapes one of them goes to the installed handler and the loop goes on with the next
// callback. Without a handler the exception propagates as before, so tests still see it.

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace engine {

using UncaughtHandler = std::function<void(std::exception_ptr error)>;

// Returns the previous handler; an empty handler uninstalls.
UncaughtHandler setUncaughtHandler(UncaughtHandler handler);
bool hasUncaughtHandler();
// Hands the error to the handler, or rethrows it when none is installed. An exception thrown by
// the handler itself is swallowed.
void reportUncaught(std::exception_ptr error);

// Calls f(args...). When it throws, the error is reported and `fallback` returned (for callbacks
// with a result, such as a touch claim).
template <class R, class F, class... A>
R callGuardedOr(R fallback, F&& f, A&&... args) {
    try {
        return std::forward<F>(f)(std::forward<A>(args)...);
    } catch (...) {
        reportUncaught(std::current_exception());
        return fallback;
    }
}

template <class F, class... A>
void callGuarded(F&& f, A&&... args) {
    try {
        std::forward<F>(f)(std::forward<A>(args)...);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

}  // namespace engine
