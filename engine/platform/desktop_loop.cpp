#include "engine/platform/desktop_loop.h"

#include <SDL.h>

#include <optional>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/png.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/graphics.h"

namespace vh {

namespace {

// Saves the frame the renderer finished last (kept readable after it was shown).
int SaveScreenshot(const std::filesystem::path& file, int framesDrawn, int width, int height) {
    std::string why;
    if (framesDrawn == 0) {
        why = "the game stopped before it drew a frame";
    } else {
        Picture shot = Screen::Capture({0, 0, float(width), float(height)});
        if (WritePng(file, shot, &why)) {
            Log::Info("Screenshot ", file.string(), " (", shot.width(), " x ", shot.height(), ")");
            return 0;
        }
    }
    Log::Error("cannot save the screenshot ", file.string(), ": ", why);
    return 1;
}

}  // namespace

int RunDesktopLoop(Window& window, Application& app, const LoopOptions& options) {
    Renderer& renderer = window.renderer();
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    int drawn = 0;
    // The loop may end after any frame is shown (window closed, a stop signal): keep each one.
    std::optional<Screen::KeepFrames> keep;
    if (!options.screenshot.empty())
        keep.emplace();
    while (!window.quitRequested() && !app.quitRequested() &&
           !(options.stopRequested && options.stopRequested())) {
        const Uint64 started = SDL_GetPerformanceCounter();
        window.PollEvents(options.onEvent);
        if (options.manualClock)
            options.manualClock->Advance(options.frameSeconds);
        app.Step();
        // A frame with no scene view still shows something defined.
        if (!renderer.frameOpen())
            renderer.BeginBlankFrame(window.width(), window.height());
        if (options.afterStep)
            options.afterStep();
        renderer.EndFrame();
        window.Present();
        // Tells a watcher (a test, a script around the game) that the game is up and drawing.
        if (++drawn == 1)
            Log::Info("First frame shown");
        if (options.frames > 0 && drawn >= options.frames)
            break;
        // Without vsync (offscreen), a free-running loop would spin: keep to about 60 frames.
        if (!options.manualClock) {
            double spent = double(SDL_GetPerformanceCounter() - started) / double(frequency);
            if (spent < 1.0 / 60.0)
                SDL_Delay(static_cast<Uint32>((1.0 / 60.0 - spent) * 1000.0));
        }
    }
    if (options.screenshot.empty())
        return 0;
    return SaveScreenshot(options.screenshot, drawn, window.width(), window.height());
}

}  // namespace vh
