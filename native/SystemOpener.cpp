/*
 * Checks an address, then hands it to a detached process while the caller waits only for a
 * short-lived intermediate child.
 */
#include "native/SystemOpener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace native {

bool isOpenableAddress(const std::string& a) {
    const bool scheme = a.rfind("https://", 0) == 0 || a.rfind("mailto:", 0) == 0;
    // Taken as unsigned char, so that bytes from 0x80 up fail the upper bound instead of turning
    // negative where char is signed.
    return scheme && a.size() <= 512 &&
           std::all_of(a.begin(), a.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

bool openWithSystem(const std::string& address) {
    if (!isOpenableAddress(address)) return false;
    // Two forks: the grandchild runs the program and the game never has to reap it.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
            // A descriptor of 0 to 2 is itself one of the standard streams and must stay open.
            if (null > 2) ::close(null);
        }
        char program[] = "xdg-open";
        std::string arg = address;
        char* argv[] = {program, arg.data(), nullptr};
        ::execvp(program, argv);
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace native
