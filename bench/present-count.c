/* Preloaded into the game by bench/window-cpu: counts the frames handed to the window (either
 * presenter: the window surface's update calls or the window renderer's present) and keeps the
 * count, as text, at the start of the file named by KV_PRESENT_COUNT. Nothing else changes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static unsigned long long presents;
static int out = -1;

static void counted(void) {
    char text[32];
    if (out < 0) {
        const char* path = getenv("KV_PRESENT_COUNT");
        if (!path) return;
        out = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (out < 0) return;
    }
    ++presents;
    int n = snprintf(text, sizeof text, "%20llu\n", presents);
    if (pwrite(out, text, (size_t)n, 0) < 0) return;
}

#define PASS_ON(ret, name, params, args)                      \
    ret name params {                                         \
        static ret(*next) params;                             \
        if (!next) next = (ret(*) params)dlsym(RTLD_NEXT, #name); \
        counted();                                            \
        return next args;                                     \
    }

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Rect SDL_Rect;

PASS_ON(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * w, const SDL_Rect* r, int n), (w, r, n))
PASS_ON(int, SDL_UpdateWindowSurface, (SDL_Window * w), (w))
void SDL_RenderPresent(SDL_Renderer* r) {
    static void (*next)(SDL_Renderer*);
    if (!next) next = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    counted();
    next(r);
}
