#pragma once
// UITexture: a picture the UI can draw, kept on the CPU as 8-bit RGBA rows (row 0 at the top).
// The drawing back end uploads it on first use and again whenever `version` changes.

#include <cstdint>
#include <memory>
#include <vector>

namespace vh {

struct UITexture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
    uint64_t version = 1;
    bool smooth = true;  // bilinear sampling

    static std::shared_ptr<UITexture> Create(int w, int h) {
        auto t = std::make_shared<UITexture>();
        t->width = w;
        t->height = h;
        t->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
        return t;
    }
    // From 8-bit RGB rows (row 0 at the top), opaque.
    static std::shared_ptr<UITexture> FromRgb(int w, int h, const uint8_t* rgb);
};

}  // namespace vh
