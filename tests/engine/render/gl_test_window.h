#pragma once
// A hidden offscreen window shared by the GL tests of one program. Tests call
// RequireGlWindow() first; it skips the test with a clear message when no GL context exists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"

namespace vh::testing {

inline Window* GlWindow(int width = 1280, int height = 720) {
    static std::unique_ptr<Window> window = [&] {
        // No display is needed: Mesa gives a real context through SDL's offscreen driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WindowOptions o;
        o.width = width;
        o.height = height;
        o.vsync = false;
        o.hidden = true;
        auto w = std::make_unique<Window>(o);
        return w;
    }();
    return window->ok() ? window.get() : nullptr;
}

}  // namespace vh::testing

#define VH_REQUIRE_GL_WINDOW(var)                                                 \
    ::vh::Window* var = ::vh::testing::GlWindow();                                \
    if (!var)                                                                     \
    GTEST_SKIP() << "no OpenGL 3.3 context can be created here (SDL_VIDEODRIVER=" \
                 << (std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "") << ")"
