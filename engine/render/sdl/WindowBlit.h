#pragma once
// Shows the finished frame in a window surface: the picture scaled (linear filtering) and placed
// in the window, black where it shows none. A window pixel's value depends only on its own
// position, so a frame copied in pieces (the parts that changed) gives the same window as one
// copied whole.

#include "engine/render/sdl/SoftRaster.h"

namespace engine::soft {

struct Image {
    uint32_t* pixels;  // ARGB8888 or XRGB8888
    int width, height;
    int pitch;  // in pixels
};

// Where the picture lies in the window: window pixel x shows picture column (x + 0.5 - x0) / scale - 0.5.
struct Placement {
    float scale = 1;
    float x0 = 0, y0 = 0;  // window position of the picture's top-left corner
};

// The window pixels whose value depends on the picture's pixels in `area` (half-open), within the
// window.
Clip windowArea(const Placement& p, const Clip& area, int windowWidth, int windowHeight);
// Writes the window pixels of `windowRect` (half-open, inside the window).
void blitScaled(const Image& window, const Image& picture, const Placement& p, const Clip& windowRect);

}  // namespace engine::soft
