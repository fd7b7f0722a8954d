#pragma once
// Persistent key-value store of integers, texts, booleans and reals.
//
// Kept as one JSON object in a file (by default "UserDefault.json" in the writable directory).
// Every set rewrites the file at once, atomically (temp file + rename); there is no batching.
// Reads never touch the file. Values are typed: reading a key as another type than it was
// stored with gives the default (integers and reals convert into each other).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Global.h"

namespace engine {

class FileUtils;

class UserDefault {
public:
    // Loads the file; a missing or damaged one starts the store empty (and is replaced at the
    // next set).
    explicit UserDefault(std::string filePath);
    ~UserDefault();
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

    // writable directory + "UserDefault.json"
    static std::string defaultFilePath(const FileUtils& files);

    int64_t getIntegerForKey(std::string_view key, int64_t def = 0) const;
    std::string getStringForKey(std::string_view key, std::string_view def = {}) const;
    bool getBoolForKey(std::string_view key, bool def = false) const;
    double getDoubleForKey(std::string_view key, double def = 0.0) const;
    bool hasKey(std::string_view key) const;

    // Each returns whether the file now holds the value. A text that is not valid UTF-8 is
    // refused and not kept; on a write failure the value stays in memory and the next set
    // tries again.
    bool setIntegerForKey(std::string_view key, int64_t value);
    bool setStringForKey(std::string_view key, std::string_view value);
    bool setBoolForKey(std::string_view key, bool value);
    bool setDoubleForKey(std::string_view key, double value);
    bool deleteValueForKey(std::string_view key);

    // Rewrites the file from memory.
    bool flush();
    const std::string& filePath() const { return _path; }

private:
    struct Data;
    template <class T>
    bool set(std::string_view key, T&& value);

    std::string _path;
    std::unique_ptr<Data> _data;
};

// The instance the owner installed (the bootstrap, or a test).
struct UserDefaultTag {
    static constexpr const char name[] = "UserDefault";
};
using UserDefaultGlobal = Global<UserDefault, UserDefaultTag>;

}  // namespace engine
