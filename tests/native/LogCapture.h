/*
 * Swaps in a log sink that gathers lines in a string and restores the earlier sink on destruction,
 * so nested captures must end in reverse order.
 */
#pragma once
// Collects the native log while it lives.

#include <string>

#include "native/NativeLog.h"

namespace nativetest {

class LogCapture {
public:
    LogCapture() : _previous(native::setLogSink([this](std::string_view l) { _text += std::string(l) + "\n"; })) {}
    ~LogCapture() { native::setLogSink(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::string& text() const { return _text; }
    bool has(std::string_view s) const { return _text.find(s) != std::string::npos; }

private:
    // Must stay declared before _previous, whose initializer installs the sink that appends here.
    std::string _text;
    native::LogSink _previous;
};

}  // namespace nativetest
