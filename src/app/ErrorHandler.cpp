#include "app/ErrorHandler.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/kavoria/kv_log.h"
#include "engine/base/Uncaught.h"

namespace kv {
namespace {

const std::string kRule(40, '-');

// "module(mangled+0x1f) [0x...]" with the name demangled when it can be.
std::string demangledFrame(const char* symbol) {
    std::string line(symbol);
    size_t open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !name) return line;
    return line.substr(0, open + 1) + name.get() + line.substr(plus);
}

// Lines of a text, for the log (one line per call).
void printLines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) cclog("%s", line.c_str());
}

// The error in a two-button box, 600 wide and as high as the traceback needs.
void showErrorBox(const std::string& errorMessage, const std::string& traceback) {
    const int height = errorBoxHeight(traceback.size());
    cclog("error box height: %d", height);
    ovPushLayer(MessageUI::create(2, errorMessage + "\n" + traceback, {}, "CORE ERROR", {}, {},
                                  static_cast<float>(height)));
}

}  // namespace

std::string errorText(std::exception_ptr error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "unknown error";
    } catch (...) {
        return "unknown error";
    }
}

std::string backtraceText(int skip) {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
    std::string out;
    // Frame 0 is this function.
    for (int i = 1 + (skip > 0 ? skip : 0); i < n; ++i) {
        out += symbols ? demangledFrame(symbols.get()[i]) : "?";
        out += '\n';
    }
    return out;
}

int errorBoxHeight(size_t tracebackBytes) {
    const size_t h = tracebackBytes + 150;
    return h <= 420 ? 420 : static_cast<int>(h);
}

void reportError(const std::string& errorMessage, const std::string& traceback) {
    cclog("%s", kRule.c_str());
    cclog("CORE ERROR: %s", errorMessage.c_str());
    cclog("%s", "");
    printLines(traceback);
    // GlobalVar is absent until the application object runs: errors of the update phase are
    // only printed.
    if (const GlobalVarTable* g = GlobalVarGlobal::find();
        g && g->g_debugModel.debug_main && g->g_debugModel.debug_error)
        showErrorBox(errorMessage, traceback);
    cclog("%s", kRule.c_str());
}

struct ErrorHandlerInstall::Previous {
    engine::UncaughtHandler handler;
};

ErrorHandlerInstall::ErrorHandlerInstall() : _previous(new Previous) {
    _previous->handler = engine::setUncaughtHandler([](std::exception_ptr e) { __G__TRACKBACK__(errorText(e)); });
}

ErrorHandlerInstall::~ErrorHandlerInstall() {
    engine::setUncaughtHandler(std::move(_previous->handler));
    delete _previous;
}

}  // namespace kv

void __G__TRACKBACK__(const std::string& errorMessage) {
    // The report starts one level above the handler itself.
    kv::reportError(errorMessage, kv::backtraceText(1));
}
