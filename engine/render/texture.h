#pragma once
// Texture: an RGBA picture (8 bits per channel, sRGB, row 0 at the top) for materials. The
// renderer uploads it on first use with mip levels and repeat wrapping, and keeps the GPU copy
// under id(); a texture is read-only once drawn.

#include <cstdint>
#include <memory>
#include <vector>

namespace vh {

class Texture {
  public:
    Texture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    uint64_t id() const { return id_; }

    // 4 bytes per pixel, rows from the top.
    const std::vector<uint8_t>& rgba() const { return rgba_; }
    void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
    // Nearest-pixel filtering instead of smooth (for crisp pixel-art looks).
    bool pointFilter = false;

  private:
    int width_, height_;
    std::vector<uint8_t> rgba_;
    uint64_t id_;
};

}  // namespace vh
