/*
 * Creates pictures that start out opaque white, each under its own id, and writes single pixels.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <atomic>

namespace vh {

namespace {
std::atomic<uint64_t> g_nextTextureId{1};
}

Texture::Texture(int width, int height)
    : width_(std::max(1, width)), height_(std::max(1, height)), id_(g_nextTextureId++) {
    rgba_.assign(static_cast<size_t>(width_) * height_ * 4, 255);
}

void Texture::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // x and y must lie inside the picture; at width 4, pixel (1, 2) starts at byte 36.
    uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

}  // namespace vh
