#pragma once
// The game's log functions. logERROR and logWARNING prefix their text, logINFO is silent (the
// informational log is switched off in every build), cclog prints printf-style formatted text.
// All output goes through one sink so tests can capture it; registered secrets are masked before
// any text reaches the sink.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

void logERROR(std::string_view text);
void logWARNING(std::string_view text);
void logINFO(std::string_view text);
void cclog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace kv {

// Receives one finished log line (without a trailing line break).
using LogSink = std::function<void(std::string_view line)>;

// Installs a sink and returns the previous one; an empty sink restores the console (stderr).
LogSink setLogSink(LogSink sink);

// Any occurrence of a registered text is written as "***". Texts shorter than 4 bytes are ignored,
// so that masking cannot shred ordinary words.
void registerLogSecret(std::string secret);
void clearLogSecrets();

// Collects every log line while it lives; the previous sink comes back afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return _lines; }
    std::string text() const;  // every line, each followed by "\n"
    void clear() { _lines.clear(); }

private:
    std::vector<std::string> _lines;
    LogSink _previous;
};

}  // namespace kv
