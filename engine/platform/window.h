#pragma once
// Window: the desktop window with its OpenGL 3.3 core context (SDL2 + libepoxy) and the GL
// renderer drawing into it. It installs the renderer and the screen size (Graphics, Screen)
// while it lives. With SDL_VIDEODRIVER=offscreen the same code runs without a display (Mesa
// gives a real GL context), which is how tests and CI take screenshots.
//
// Fullscreen is desktop-sized (no mode change); F11 is the game's key (DisplaySettings), not
// the window's.
// Closing the window or SDL_QUIT sets quitRequested().

#include <functional>
#include <memory>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace vh {

class GlRenderer;

struct WindowOptions {
    std::string title = "Varnhold";
    int width = 1280, height = 720;
    bool resizable = true;
    bool fullscreen = false;
    bool vsync = true;
    // Hidden windows still draw (for offscreen runs under a real display).
    bool hidden = false;
};

class Window {
  public:
    // Opens the window, or fails: check ok() and error(). Initialises SDL's video subsystem.
    explicit Window(const WindowOptions& options = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // Reads every pending SDL event: handles quit and resize here, then hands each event
    // to `forward` (input handling) when given.
    void PollEvents(const std::function<void(const SDL_Event&)>& forward = {});
    // Shows the frame the renderer finished (swaps buffers; waits for vsync when on).
    void Present();

    bool quitRequested() const { return quit_; }
    void RequestQuit() { quit_ = true; }

    void SetFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    // Drawable size in pixels (what the renderer draws).
    int width() const { return width_; }
    int height() const { return height_; }
    // Resizes the window (the screen size follows).
    void SetSize(int width, int height);

    GlRenderer& renderer() { return *renderer_; }
    // A short description of the context, e.g. "4.5 (Core Profile) Mesa 22.3.6, llvmpipe".
    std::string contextInfo() const;

  private:
    void UpdateSize();

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<GlRenderer> renderer_;
    bool ok_ = false, quit_ = false, fullscreen_ = false;
    int width_ = 0, height_ = 0;
    std::string error_;
};

}  // namespace vh
