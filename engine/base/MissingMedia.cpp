/*
 * Reports from any thread meet in one record, where a single mutex keeps the total and the
 * per-name counts in step.
 */
#include "engine/base/MissingMedia.h"

#include <mutex>

namespace engine {

namespace {
struct Record {
    std::mutex lock;
    std::size_t count = 0;
    std::map<std::string, std::size_t> byName;
};
// Built on the first call, so a report made during static initialisation already finds it ready.
Record& record() {
    static Record r;
    return r;
}
}  // namespace

void MissingMedia::report(std::string_view kind, std::string_view name) {
    Record& r = record();
    std::lock_guard<std::mutex> hold(r.lock);
    ++r.count;
    ++r.byName[std::string(kind) + ": " + std::string(name)];
}

std::size_t MissingMedia::count() {
    Record& r = record();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.count;
}

// Hands out a copy made under the lock, which later reports do not change.
std::map<std::string, std::size_t> MissingMedia::reports() {
    Record& r = record();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.byName;
}

void MissingMedia::clear() {
    Record& r = record();
    std::lock_guard<std::mutex> hold(r.lock);
    r.count = 0;
    r.byName.clear();
}

}  // namespace engine
