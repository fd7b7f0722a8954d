#pragma once
// The link and the data models sit below the services and the login object, so what they ask of
// those goes through entries of the session seams. This binds the entries to the objects installed
// under their global names, looked up at each call; an object that is not installed is skipped,
// as when the callers reached it themselves.

namespace kv {
struct SessionSeams;
}

namespace kvm {

void bindSessionSeams(kv::SessionSeams& seams);

}  // namespace kvm
