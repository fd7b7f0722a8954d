/*
 * Holds all values in memory as one JSON object, filled from the file once at construction;
 * getters look a key up, check its JSON type and otherwise give the caller's default. Setters
 * share one template that test-dumps the new pair, stores it and calls flush(), which dumps the
 * whole object over the file. Since one undumpable value would block saving of the others, nothing
 * enters the object untested.
 */
#include "engine/platform/UserDefault.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/platform/FileUtils.h"

namespace engine {

struct UserDefault::Data {
    // Starts as an object, not as JSON null, so flushing an empty store writes something the
    // constructor accepts again.
    nlohmann::json values = nlohmann::json::object();
};

namespace {

// Strict mode makes dump() throw on invalid UTF-8, which becomes nullopt here; other non-ASCII
// text is written unescaped.
std::optional<std::string> encode(const nlohmann::json& j) {
    try {
        return j.dump(1, '\t', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

UserDefault::UserDefault(std::string filePath) : _path(std::move(filePath)), _data(std::make_unique<Data>()) {
    std::ifstream in(_path, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, bad syntax yields a discarded value. Valid JSON of another shape, such
    // as [1,2], is ignored too.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded() && j.is_object()) _data->values = std::move(j);
}

UserDefault::~UserDefault() = default;

std::string UserDefault::defaultFilePath(const FileUtils& files) { return files.getWritablePath() + "UserDefault.json"; }

int64_t UserDefault::getIntegerForKey(std::string_view key, int64_t def) const {
    auto it = _data->values.find(key);
    if (it == _data->values.end()) return def;
    // Must come before the is_number_integer() test, which also holds for unsigned numbers. A 5
    // set in this run is stored signed but comes back unsigned after a reload; 2^63 would not fit
    // and gives the default.
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        return u <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(u) : def;
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        // Outside the integer range a cast is undefined: a hand-edited file must not get there.
        const double d = it->get<double>();
        // Both bounds are exact doubles: -2^63 is allowed, 2^63 is one past the largest integer.
        // Fractions are cut towards zero, so 2.9 gives 2.
        return std::isfinite(d) && d >= -0x1p63 && d < 0x1p63 ? static_cast<int64_t>(d) : def;
    }
    return def;
}

std::string UserDefault::getStringForKey(std::string_view key, std::string_view def) const {
    auto it = _data->values.find(key);
    if (it == _data->values.end() || !it->is_string()) return std::string(def);
    return it->get<std::string>();
}

bool UserDefault::getBoolForKey(std::string_view key, bool def) const {
    auto it = _data->values.find(key);
    if (it == _data->values.end() || !it->is_boolean()) return def;
    return it->get<bool>();
}

double UserDefault::getDoubleForKey(std::string_view key, double def) const {
    auto it = _data->values.find(key);
    if (it == _data->values.end() || !it->is_number()) return def;
    return it->get<double>();
}

bool UserDefault::hasKey(std::string_view key) const { return _data->values.contains(key); }

template <class T>
bool UserDefault::set(std::string_view key, T&& value) {
    nlohmann::json j(std::forward<T>(value));
    // A key or text that JSON cannot carry would make every later write fail.
    if (!encode(nlohmann::json{{std::string(key), j}})) return false;
    _data->values[std::string(key)] = std::move(j);
    return flush();
}

bool UserDefault::setIntegerForKey(std::string_view key, int64_t value) { return set(key, value); }
bool UserDefault::setStringForKey(std::string_view key, std::string_view value) { return set(key, std::string(value)); }
bool UserDefault::setBoolForKey(std::string_view key, bool value) { return set(key, value); }

bool UserDefault::setDoubleForKey(std::string_view key, double value) {
    if (!std::isfinite(value)) return false;  // JSON has no form for it
    return set(key, value);
}

bool UserDefault::deleteValueForKey(std::string_view key) {
    auto it = _data->values.find(key);
    // A key that is absent counts as deleted, without a write.
    if (it == _data->values.end()) return true;
    _data->values.erase(it);
    return flush();
}

bool UserDefault::flush() {
    auto text = encode(_data->values);
    // A failed dump stops here, before the file is touched.
    return text && FileUtils::writeFileAtomically(_path, *text);
}

}  // namespace engine
