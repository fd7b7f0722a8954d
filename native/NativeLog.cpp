/*
 * Sends each line to one sink shared by the whole process, or to stderr while that sink is empty.
 */
#include "native/NativeLog.h"

#include <cstdio>

namespace native {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

LogSink setLogSink(LogSink s) {
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

void log(std::string_view line) {
    if (sink()) {
        sink()(line);
        return;
    }
    // The explicit length is needed because a `string_view` need not end in a null character.
    std::fprintf(stderr, "[native] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace native
