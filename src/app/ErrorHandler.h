#pragma once
// The global error handler: every error that no code of the game catches on the main loop is
// printed as a framed report with a backtrace,
//
//     ----------------------------------------
//     CORE ERROR: <the error as text>
//
//     <backtrace, one frame a line>
//     ----------------------------------------
//
// and, only while the debug switches debug_main and debug_error of GlobalVar are both on, shown
// in a two-button message box. Errors reach it from main-loop callbacks through the engine's
// uncaught-error hook (engine/base/Uncaught.h), which installErrorHandler sets.

#include <exception>
#include <string>

// Prints the report; the backtrace is the stack of the caller.
void __G__TRACKBACK__(const std::string& errorMessage);

namespace kv {

// Installs the handler as the engine's uncaught-error hook; the previous hook comes back when
// the guard goes.
class ErrorHandlerInstall {
public:
    ErrorHandlerInstall();
    ~ErrorHandlerInstall();
    ErrorHandlerInstall(const ErrorHandlerInstall&) = delete;
    ErrorHandlerInstall& operator=(const ErrorHandlerInstall&) = delete;

private:
    struct Previous;
    Previous* _previous;
};

// The error as text: what() of a standard exception, the text of a thrown string.
std::string errorText(std::exception_ptr error);
// The current stack, one demangled frame a line, without the innermost `skip` frames.
std::string backtraceText(int skip = 0);
// The report for an error and its backtrace (what __G__TRACKBACK__ prints).
void reportError(const std::string& errorMessage, const std::string& traceback);
// The height of the error box: the traceback's length in bytes + 150, at least 420.
int errorBoxHeight(size_t tracebackBytes);

}  // namespace kv
