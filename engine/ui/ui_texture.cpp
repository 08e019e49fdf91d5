#include "engine/ui/ui_texture.h"

namespace vh {

std::shared_ptr<UITexture> UITexture::FromRgb(int w, int h, const uint8_t* rgb) {
    auto t = Create(w, h);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        t->rgba[i * 4 + 0] = rgb[i * 3 + 0];
        t->rgba[i * 4 + 1] = rgb[i * 3 + 1];
        t->rgba[i * 4 + 2] = rgb[i * 3 + 2];
        t->rgba[i * 4 + 3] = 255;
    }
    return t;
}

}  // namespace vh
