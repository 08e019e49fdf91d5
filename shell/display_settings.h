#pragma once
// DisplaySettings: the desktop's display choices from the settings panel, fullscreen or a window
// and shadows on or off, stored in GamePrefs and applied to the game window and its renderer.
// Without a window (tests, tools) the choices are only stored.

namespace vh {

class Window;

class DisplaySettings {
  public:
    // The window the choices apply to (nullptr when it goes); applies the stored ones to it.
    static void Attach(Window* window);
    // The one way fullscreen changes: the settings box, F11 and a script's `key f11` all end here.
    static void SetFullscreen(bool on);
    static void ToggleFullscreen();
    // F11 pressed this frame (a player's or a script's): ToggleFullscreen.
    static void HandleKeys();
    static void SetShadows(bool on);
    // Whether the window shows fullscreen now (the stored choice without a window).
    static bool IsFullscreen();
};

}  // namespace vh
