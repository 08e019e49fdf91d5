#include "engine/platform/desktop_loop.h"

#include <SDL.h>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/png.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/graphics.h"

namespace vh {

int RunDesktopLoop(Window& window, Application& app, const LoopOptions& options) {
    Renderer& renderer = window.renderer();
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    for (int frame = 1; !window.quitRequested() && !app.quitRequested(); ++frame) {
        const Uint64 started = SDL_GetPerformanceCounter();
        window.PollEvents(options.onEvent);
        if (options.manualClock)
            options.manualClock->Advance(options.frameSeconds);
        app.Step();
        // A frame with no scene view still shows something defined.
        if (!renderer.frameOpen()) {
            renderer.BeginFrame(window.width(), window.height());
            PassSetup clear;
            clear.view.pixelRect = {0, 0, float(window.width()), float(window.height())};
            clear.background = Color::Black();
            renderer.BeginPass(clear);
            renderer.EndPass();
        }
        if (options.afterStep)
            options.afterStep();
        const bool last = options.frames > 0 && frame >= options.frames;
        int status = 0;
        if (last && !options.screenshot.empty()) {
            Picture shot = Screen::Capture({0, 0, float(window.width()), float(window.height())});
            if (WritePng(options.screenshot, shot))
                Log::Info("Screenshot ", options.screenshot.string(), " (", shot.width(), " x ",
                          shot.height(), ")");
            else
                status = 1;
        }
        renderer.EndFrame();
        window.Present();
        if (last)
            return status;
        // Without vsync (offscreen), a free-running loop would spin: keep to about 60 frames.
        if (!options.manualClock) {
            double spent = double(SDL_GetPerformanceCounter() - started) / double(frequency);
            if (spent < 1.0 / 60.0)
                SDL_Delay(static_cast<Uint32>((1.0 / 60.0 - spent) * 1000.0));
        }
    }
    return 0;
}

}  // namespace vh
