#pragma once
// DisplaySettings: the desktop's display choices from the settings panel, fullscreen or a window
// and shadows on or off, stored in GamePrefs and applied to the game window and its renderer.
// Without a window (tests, tools) the choices are only stored.

namespace vh {

class Window;

class DisplaySettings {
  public:
    // The window the choices apply to (nullptr when it goes); applies the stored ones to it. The
    // window that goes leaves its fullscreen state stored, so an F11 switch holds too.
    static void Attach(Window* window);
    static void SetFullscreen(bool on);
    static void SetShadows(bool on);
    // Whether the window shows fullscreen now (F11 can change it behind the panel's back).
    static bool IsFullscreen();
};

}  // namespace vh
