#pragma once
// A hidden offscreen window shared by the GL tests of one program. Tests start with
// VH_REQUIRE_GL_WINDOW(w); when no GL context can be made it skips the test with a clear
// message, or fails it when VARNHOLD_REQUIRE_GL is set (scripts/test, and so CI, sets it), so a
// machine without a GL driver cannot pass by leaving the GL tests out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// Whether a missing GL context fails the GL tests instead of skipping them.
inline bool GlRequired() {
    const char* value = std::getenv("VARNHOLD_REQUIRE_GL");
    return value && value[0] != '\0' && std::string(value) != "0";
}

inline std::string NoGlMessage() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return std::string("no OpenGL 3.3 context can be created here (SDL_VIDEODRIVER=") +
           (driver ? driver : "") + ")";
}

}  // namespace vh::testing

#define VH_REQUIRE_GL_WINDOW(var)                                                               \
    ::vh::Window* var = ::vh::testing::GlWindow();                                              \
    if (!var) {                                                                                 \
        if (::vh::testing::GlRequired())                                                        \
            FAIL() << ::vh::testing::NoGlMessage() << "; VARNHOLD_REQUIRE_GL is set";           \
        GTEST_SKIP() << ::vh::testing::NoGlMessage() << " (set VARNHOLD_REQUIRE_GL=1 to fail)"; \
    }
