#pragma once
// Settings that must not be built into the program text: the saved-state cipher key and the
// saved-state checksum constant. Each has a default (so that builds read each other's saved
// state) and can be replaced by an environment variable or a settings file. Their values are
// registered with the log so that they are masked if they ever reach it, and never printed.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

struct AppSettings {
    static constexpr char kDefaultStateKey[] = "plumVine";
    static constexpr char kDefaultGameStateKey[] = "kavoria.gameState.v1";

    // Environment variables, and the keys of the settings file, that replace the defaults.
    static constexpr char kEnvStateKey[] = "KAVORIA_STATE_KEY";
    static constexpr char kEnvGameStateKey[] = "KAVORIA_GAME_STATE_KEY";
    static constexpr char kEnvSettingsFile[] = "KAVORIA_SETTINGS";
    static constexpr char kFileStateKey[] = "state_key";
    static constexpr char kFileGameStateKey[] = "game_state_key";

    std::string stateKey = kDefaultStateKey;          // XXTEA key of "gameState.dat"
    std::string gameStateKey = kDefaultGameStateKey;  // becomes kGameStateKey of GameConfig

    using Env = std::function<const char*(const char*)>;

    // Defaults, then the settings file (the given one, else the file KAVORIA_SETTINGS names, if
    // any), then the environment. An unusable value (empty, longer than 64 bytes, blanks or
    // control bytes) is ignored with a warning that names the setting, never its value.
    static AppSettings load(const Env& env, const std::filesystem::path& file = {});
    static AppSettings loadFromProcess(const std::filesystem::path& file = {});

    // Reads "key = value" lines; "#" starts a comment line. Unknown keys are warned about.
    void applyFile(const std::filesystem::path& file);
    void apply(std::string_view key, std::string_view value, std::string_view origin);

    static bool usable(std::string_view value);
};

}  // namespace kv
