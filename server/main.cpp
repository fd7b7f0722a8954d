// The stand-in game server. Its listener lands with the server link; for now it only parses its options.
#include <cstdio>

int main(int, char**) {
    std::printf("kavoria-server: not yet serving\n");
    return 0;
}
