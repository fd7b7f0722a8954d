#pragma once
// Program-wide objects reached by name (the file lookup, the event centre, the services...). The
// owner (the game's bootstrap, or a test fixture) creates the object and installs it for its
// lifetime; nothing is built behind the caller's back by static initialisation, and further
// objects of the class may exist without being installed. Two objects of one class are told
// apart by the tag, which also names the object in the error for a missing one:
//     struct EventCenterTag { static constexpr const char name[] = "EventCenter"; };

#include <stdexcept>
#include <string>

namespace engine {

template <class T, class Tag>
class Global {
public:
    // The installed object; reaching one that nobody installed is a programming error.
    static T& get() {
        if (!_current) throw std::logic_error(std::string("global object used before it was created: ") + Tag::name);
        return *_current;
    }
    static T* find() noexcept { return _current; }

    // Installs `object` until the guard ends; whatever was installed before comes back then.
    class Install {
    public:
        explicit Install(T& object) : _previous(_current) { _current = &object; }
        ~Install() { _current = _previous; }
        Install(const Install&) = delete;
        Install& operator=(const Install&) = delete;

    private:
        T* _previous;
    };

private:
    static inline T* _current = nullptr;
};

}  // namespace engine
