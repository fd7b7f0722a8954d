#pragma once
// Intrusive reference counting for engine objects (nodes, actions, listeners).
//
// A fresh object has a count of 0 and belongs to nobody; the first RefPtr (or a parent, an action
// manager, a dispatcher) that retains it takes it over, and the last release deletes it. Create
// objects with engine::make<T>() or a T::create() factory and keep them in RefPtr or in the tree;
// raw pointers only observe. Objects of Ref-derived types never live on the stack.

#include <cassert>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace engine {

class Ref {
public:
    void retain() { ++_refCount; }
    void release() {
        assert(_refCount > 0);
        if (--_refCount == 0) {
            if (gDeferring) deferDelete();
            else delete this;
        }
    }
    int getReferenceCount() const { return _refCount; }

    // While one of these lives, an object whose last reference goes is deleted only when the
    // outermost one ends, and not at all if it was taken again by then. Hot loops (visiting the
    // tree, stepping actions) hold raw pointers across calls that may drop nodes without paying
    // for a reference each.
    class DeferDeletes {
    public:
        DeferDeletes() { ++gDeferring; }
        ~DeferDeletes() {
            if (--gDeferring == 0 && gDeferredCount) purgeDeferred();
        }
        DeferDeletes(const DeferDeletes&) = delete;
        DeferDeletes& operator=(const DeferDeletes&) = delete;
    };

protected:
    Ref() = default;
    // A copy is a new object: it starts unowned whatever the source's count was.
    Ref(const Ref&) {}
    Ref& operator=(const Ref&) { return *this; }
    virtual ~Ref() = default;

private:
    void deferDelete();
    static void purgeDeferred();

    int _refCount = 0;
    bool _deferred = false;
    // One thread owns the engine's objects, so plain counters do.
    static inline int gDeferring = 0;
    static inline size_t gDeferredCount = 0;
};

// Strong handle to a Ref-derived object.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : _p(p) { if (_p) _p->retain(); }
    RefPtr(const RefPtr& o) : _p(o._p) { if (_p) _p->retain(); }
    RefPtr(RefPtr&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    RefPtr(const RefPtr<U>& o) : _p(o.get()) { if (_p) _p->retain(); }
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    RefPtr(RefPtr<U>&& o) noexcept : _p(o.detach()) {}
    ~RefPtr() { if (_p) _p->release(); }

    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(_p, o._p);
        return *this;
    }

    T* get() const { return _p; }
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    explicit operator bool() const { return _p != nullptr; }
    // Observing conversion, for passing to functions that take a raw pointer. Refused on a
    // temporary: `Node* n = Node::create();` would leave n pointing at a deleted object.
    operator T*() const& { return _p; }
    operator T*() const&& = delete;

    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& o) noexcept { std::swap(_p, o._p); }
    // Gives up ownership without releasing; the caller takes over the reference.
    T* detach() { return std::exchange(_p, nullptr); }

    template <class U>
    bool operator==(const RefPtr<U>& o) const { return _p == o.get(); }
    template <class U>
    bool operator==(const U* o) const { return _p == o; }
    bool operator==(std::nullptr_t) const { return _p == nullptr; }

private:
    T* _p = nullptr;
};

template <class T, class... A>
RefPtr<T> make(A&&... args) {
    return RefPtr<T>(new T(std::forward<A>(args)...));
}

template <class T, class U>
RefPtr<T> dynamicPointerCast(const RefPtr<U>& p) {
    return RefPtr<T>(dynamic_cast<T*>(p.get()));
}

}  // namespace engine

template <class T>
struct std::hash<engine::RefPtr<T>> {
    size_t operator()(const engine::RefPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
