#pragma once
// Opens an address with the system's own program (xdg-open: the browser for a web page, the mail
// program for a mailto: address), without a shell: the address is one argument of its own. Only
// https: and mailto: addresses of printable characters without blanks are opened.

#include <string>

namespace native {

bool isOpenableAddress(const std::string& address);
// Starts xdg-open detached and does not wait for it; false when the address is refused or the
// program could not be started.
bool openWithSystem(const std::string& address);

}  // namespace native
