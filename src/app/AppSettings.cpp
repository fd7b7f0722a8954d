/*
 * Builds the settings by laying sources over one another, so that the environment wins over the
 * file and the file over the defaults. Each replacement goes through apply, which finds the field
 * for a key and leaves it unchanged when the new value is unusable.
 */
#include "app/AppSettings.h"

#include <cstdlib>
#include <fstream>

#include "app/kavoria/kv_log.h"

namespace kv {
namespace {

// The carriage return is stripped at the end only: getline leaves it there when a file has CRLF
// line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// What passes is 1 to 64 bytes from '!' to '~', so text outside ASCII is refused too.
bool AppSettings::usable(std::string_view value) {
    if (value.empty() || value.size() > 64) return false;
    for (unsigned char c : value)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

void AppSettings::apply(std::string_view key, std::string_view value, std::string_view origin) {
    std::string* target = nullptr;
    // Either spelling works from either source, so a settings file may also use the environment
    // names.
    if (key == kFileStateKey || key == kEnvStateKey) target = &stateKey;
    else if (key == kFileGameStateKey || key == kEnvGameStateKey) target = &gameStateKey;
    if (!target) {
        logWARNING(std::string("settings: unknown key ").append(key).append(" in ").append(origin));
        return;
    }
    if (!usable(value)) {
        logWARNING(std::string("settings: unusable value for ").append(key).append(" in ").append(origin).append(", keeping the previous one"));
        return;
    }
    *target = std::string(value);
}

void AppSettings::applyFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        logWARNING("settings: cannot read " + file.string());
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = trim(line);
        if (l.empty() || l.front() == '#') continue;
        // Only the first '=' splits the line; later ones belong to the value.
        auto eq = l.find('=');
        if (eq == std::string_view::npos) {
            logWARNING("settings: line without '=' in " + file.string());
            continue;
        }
        apply(trim(l.substr(0, eq)), trim(l.substr(eq + 1)), file.string());
    }
}

AppSettings AppSettings::load(const Env& env, const std::filesystem::path& file) {
    AppSettings s;
    std::filesystem::path settingsFile = file;
    // A file passed in takes precedence, and the variable is then not read at all.
    if (settingsFile.empty() && env) {
        const char* named = env(kEnvSettingsFile);
        if (named && *named) settingsFile = named;
    }
    if (!settingsFile.empty()) s.applyFile(settingsFile);
    if (env) {
        for (const char* name : {kEnvStateKey, kEnvGameStateKey}) {
            const char* v = env(name);
            // An unset variable is skipped silently, while one set to an empty text reaches apply
            // and causes a warning.
            if (v) s.apply(name, v, "the environment");
        }
    }
    // Done after the last source, so that the registered values are the ones returned.
    registerLogSecret(s.stateKey);
    registerLogSecret(s.gameStateKey);
    return s;
}

AppSettings AppSettings::loadFromProcess(const std::filesystem::path& file) {
    return load([](const char* name) -> const char* { return std::getenv(name); }, file);
}

}  // namespace kv
