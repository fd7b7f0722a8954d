#pragma once
// Paths named by checksum lists and file lists come from a host: they must stay inside the
// folder they are stored under.

#include <string>
#include <string_view>

namespace kv {

// A relative path of "/"-separated pieces: not absolute, no backslash, no control bytes, no
// empty, "." or ".." piece (so no trailing "/"), at most 1024 bytes.
bool isSafeListPath(std::string_view path);

// `isSafeListPath`, and `root` + `path` still lies inside `root` once every symbolic link that
// exists on the way is followed. `root` need not exist yet.
bool resolvesInside(const std::string& root, std::string_view path);

// The path as it goes into an address: bytes outside the unreserved and path characters are
// percent-encoded, so a name can never add a query or a fragment.
std::string urlPath(std::string_view path);

}  // namespace kv
