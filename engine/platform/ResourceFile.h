#pragma once
// Reading a named resource: through the installed file lookup (search paths) when there is one,
// else the name taken as a path. For loaders that tests also run without a FileUtils.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The full path the lookup finds for `name` ("" when none); without an installed FileUtils, the
// name itself when it names a regular file.
std::string locateResource(std::string_view name);
// The bytes of the resource, or nothing when it cannot be found or read.
std::optional<std::string> readResource(std::string_view name);

}  // namespace engine
