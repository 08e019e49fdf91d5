#include "engine/render/graphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace vh {

namespace {
NullRenderer g_null;
Renderer* g_active = nullptr;
int g_width = 1280, g_height = 720;
}  // namespace

Renderer& Graphics::renderer() {
    return g_active ? *g_active : g_null;
}
void Graphics::SetRenderer(Renderer* r) {
    g_active = r;
}

int Screen::width() {
    return g_width;
}
int Screen::height() {
    return g_height;
}
void Screen::SetSize(int width, int height) {
    g_width = std::max(1, width);
    g_height = std::max(1, height);
}

Picture Screen::Capture(const Rect& rect) {
    // Rectangles come from world markers seen by a camera: a marker behind the camera or a
    // broken transform gives absurd or undefined numbers, which must not become a picture of
    // gigabytes or an undefined conversion.
    constexpr float kLimit = 16384.0f;
    for (float v : {rect.x, rect.y, rect.width, rect.height})
        if (!std::isfinite(v) || std::fabs(v) > 4 * kLimit) {
            Log::Error("screen capture refused: rectangle ", rect.x, ", ", rect.y, ", ", rect.width,
                       " x ", rect.height);
            return {};
        }
    if (rect.width > kLimit || rect.height > kLimit) {
        Log::Error("screen capture refused: ", rect.width, " x ", rect.height, " is too large");
        return {};
    }
    return Graphics::renderer().ReadPixels(RoundRect(rect));
}

Screen::KeepFrames::KeepFrames() : renderer_(&Graphics::renderer()) {
    renderer_->KeepLastFrame();
}

Screen::KeepFrames::~KeepFrames() {
    // Only while the renderer it asked is still the one installed (it may be gone).
    if (&Graphics::renderer() == renderer_)
        renderer_->ReleaseLastFrame();
}

}  // namespace vh
