#pragma once
// A shared library opened by name at run time (not linked), for one that only some runs need:
// its functions are looked up into a table of pointers. Never closed once complete.
//
//     LibrarySymbols get("libfoo.so.1");
//     get(table.open, "foo_open");
//     if (!get.done()) ...  // not there, or a function missing: the library is closed again

#include <dlfcn.h>

namespace engine {

class LibrarySymbols {
public:
    explicit LibrarySymbols(const char* soname) : _handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), _ok(_handle) {}
    LibrarySymbols(const LibrarySymbols&) = delete;
    LibrarySymbols& operator=(const LibrarySymbols&) = delete;

    template <class F>
    void operator()(F*& fn, const char* name) {
        fn = _handle ? reinterpret_cast<F*>(dlsym(_handle, name)) : nullptr;
        _ok = _ok && fn;
    }

    // True when the library opened and has every function asked for.
    bool done() {
        if (!_ok && _handle) dlclose(_handle);
        if (!_ok) _handle = nullptr;
        return _ok;
    }

private:
    void* _handle;
    bool _ok;
};

}  // namespace engine
