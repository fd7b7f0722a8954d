#pragma once
// The accessor to the one instance of a platform service that the bootstrap owns.
// The owner constructs the object and installs it; nothing is created behind its back, and
// tests may construct further, separate instances without installing them.

#include <stdexcept>
#include <string>

namespace engine {

template <class T>
class InstalledInstance {
public:
    // The installed instance; asking before the owner installed one is a programming error.
    static T& getInstance() {
        if (!s_instance) throw std::logic_error("no instance installed");
        return *s_instance;
    }
    static T* instance() noexcept { return s_instance; }
    // The owner installs its object at start and clears the slot (nullptr) before destroying it.
    static void setInstance(T* p) noexcept { s_instance = p; }

private:
    static inline T* s_instance = nullptr;
};

}  // namespace engine
