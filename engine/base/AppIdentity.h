#pragma once
// Who the engine runs for. The game hands its own in at start-up; the engine names no game itself.

#include <string>

namespace engine {

struct AppIdentity {
    // The folder under the user's data folder, the window title and the HTTP user agent.
    std::string name = "engine";
    // The environment variable that names the writable directory; empty: none is read.
    std::string dataVariable;
};

}  // namespace engine
