#pragma once
// WindowUI: the UI's share of the game window's frame loop. Window events become Input events
// (SdlInput), every frame starts by telling the scenes' UI systems the window's size and then
// delivering the frame's input to them, and the UI is drawn over each finished frame. An
// automation script, when given, starts between the two so that its events reach the UI in
// the frame it sends them, with controls laid out for the real window size. F11, a player's or a
// script's, switches fullscreen through DisplaySettings, as the settings box does.

#include <memory>

union SDL_Event;

namespace vh {

class Application;
class GlUIBackend;
class ScriptSession;
class SdlInput;
class Window;

class WindowUI {
  public:
    // Needs the window's GL context current; `window` and `app` must outlive this object.
    WindowUI(Window& window, Application& app, ScriptSession* script = nullptr);
    ~WindowUI();
    WindowUI(const WindowUI&) = delete;
    WindowUI& operator=(const WindowUI&) = delete;

    // One window event (LoopOptions::onEvent).
    void Handle(const SDL_Event& event);
    // Draws the UI over the open frame (LoopOptions::afterStep, before read-backs).
    void Draw();

  private:
    Window& window_;
    Application& app_;
    std::unique_ptr<SdlInput> input_;
    std::unique_ptr<GlUIBackend> backend_;
    int sizeHook_ = 0, uiHook_ = 0, keysHook_ = 0;
};

}  // namespace vh
