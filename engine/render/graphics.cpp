#include "engine/render/graphics.h"

#include <algorithm>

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
    return Graphics::renderer().ReadPixels(RoundRect(rect));
}

}  // namespace vh
