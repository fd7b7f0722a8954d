/*
 * Builds one line per message, masks the registered secrets in it and passes it to the installed
 * sink, or to stderr without one. logERROR, logWARNING and cclog all end in emit, which reads the
 * sink and secrets from one shared state.
 */
#include "app/kavoria/kv_log.h"

#include <cstdarg>
#include <cstdio>

namespace kv {
namespace {

struct LogState {
    LogSink sink;
    std::vector<std::string> secrets;
};

LogState& state() {
    static LogState s;
    return s;
}

std::string masked(std::string_view text) {
    std::string out(text);
    for (const auto& secret : state().secrets) {
        // The search resumes behind the mask, so inserted asterisks are not matched again: with
        // "abcd" registered, "xabcdy" becomes "x***y" and the search goes on at index 4.
        for (size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + 3))
            out.replace(pos, secret.size(), "***");
    }
    return out;
}

void emit(std::string_view line) {
    std::string safe = masked(line);
    auto& s = state();
    if (s.sink) {
        s.sink(safe);
    } else {
        std::fwrite(safe.data(), 1, safe.size(), stderr);
        std::fputc('\n', stderr);
    }
}

}  // namespace

LogSink setLogSink(LogSink sink) {
    LogSink previous = std::move(state().sink);
    state().sink = std::move(sink);
    return previous;
}

void registerLogSecret(std::string secret) {
    if (secret.size() < 4) return;
    for (const auto& s : state().secrets)
        if (s == secret) return;
    state().secrets.push_back(std::move(secret));
}

void clearLogSecrets() { state().secrets.clear(); }

LogCapture::LogCapture() {
    // The sink holds this, so nested captures must end in reverse order of creation.
    _previous = setLogSink([this](std::string_view line) { _lines.emplace_back(line); });
}

LogCapture::~LogCapture() { setLogSink(std::move(_previous)); }

std::string LogCapture::text() const {
    std::string all;
    for (const auto& l : _lines) {
        all += l;
        all += '\n';
    }
    return all;
}

}  // namespace kv

void logERROR(std::string_view text) {
    std::string line = "[ERROR]";
    line += text;
    kv::emit(line);
}

void logWARNING(std::string_view text) {
    std::string line = "[WARNING]";
    line += text;
    kv::emit(line);
}

void logINFO(std::string_view) {}

void cclog(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // real formatting.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        line.resize(static_cast<size_t>(n));
        // The extra byte is for the terminating null: for "42", n is 2 and the size passed is 3.
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    }
    va_end(args);
    kv::emit(line);
}
