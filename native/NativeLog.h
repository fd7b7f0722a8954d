#pragma once
// Log output of the native stand-ins. The game binds the sink to its own log functions; tests
// capture it to check what was (and was not) written. Texts handed here never hold tokens or
// receipts: callers write what happened, not the secret itself.

#include <functional>
#include <string>
#include <string_view>

namespace native {

using LogSink = std::function<void(std::string_view line)>;

// Installs a sink and returns the previous one; an empty sink writes to stderr.
LogSink setLogSink(LogSink sink);

void log(std::string_view line);

}  // namespace native
