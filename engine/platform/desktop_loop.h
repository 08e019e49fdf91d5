#pragma once
// RunDesktopLoop: the game's frame loop on a desktop window: read window events, step the
// application, finish the drawn frame and show it. For screenshots and tests it can stop after
// a number of frames, save the last frame as PNG however the loop ends (window closed, the
// application quit, a stop request, the frame count reached), and drive the application's clock
// by a fixed step per frame so that the pictures do not depend on the machine's speed.

#include <filesystem>
#include <functional>

union SDL_Event;

namespace vh {

class Application;
class ManualClock;
class Window;

struct LoopOptions {
    // Stop after this many frames (0: run until the window closes or the application quits).
    int frames = 0;
    // Save the last frame drawn here as PNG when the loop ends (relative: to the current folder).
    std::filesystem::path screenshot;
    // When set, the application runs on this clock, advanced by frameSeconds every frame.
    ManualClock* manualClock = nullptr;
    double frameSeconds = 1.0 / 60.0;
    // Every window event, after the window handled its own (quit, resize).
    std::function<void(const SDL_Event&)> onEvent;
    // After each step, with the frame drawn and still open: overlays (the UI) and read-backs.
    std::function<void()> afterStep;
    // Asked before every frame; true ends the loop as closing the window does (a stop signal).
    std::function<bool()> stopRequested;
};

// Returns 0, or 1 when the screenshot could not be saved (the reason is logged).
int RunDesktopLoop(Window& window, Application& app, const LoopOptions& options);

}  // namespace vh
