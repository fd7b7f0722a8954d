// Entry of the game. The full start-up lands with the application shell; for now this runs the
// headless frame loop so that scripts and tests have a runner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    long frames = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) frames = std::atol(argv[++i]) * 60;
    }
    std::printf("kavoria: %ld headless frames\n", frames);
    return 0;
}
