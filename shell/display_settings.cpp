#include "shell/display_settings.h"

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/graphics.h"
#include "ui/game_prefs.h"

namespace vh {
namespace {

Window* g_window = nullptr;

void ApplyShadows(bool on) {
    if (auto* gl = dynamic_cast<GlRenderer*>(&Graphics::renderer()))
        gl->SetShadowMapSize(on ? 1024 : 0);
}

}  // namespace

void DisplaySettings::Attach(Window* window) {
    g_window = window;
    if (!window)
        return;
    if (GamePrefs::GetFullscreen() != window->fullscreen())
        window->SetFullscreen(GamePrefs::GetFullscreen());
    ApplyShadows(GamePrefs::GetShadows());
}

void DisplaySettings::SetFullscreen(bool on) {
    GamePrefs::SetFullscreen(on);
    if (g_window && g_window->fullscreen() != on)
        g_window->SetFullscreen(on);
    Log::Info(on ? "Fullscreen" : "In a window");
}

void DisplaySettings::ToggleFullscreen() {
    SetFullscreen(!IsFullscreen());
}

void DisplaySettings::HandleKeys() {
    if (Input::GetKeyDown(Key::F11))
        ToggleFullscreen();
}

void DisplaySettings::SetShadows(bool on) {
    GamePrefs::SetShadows(on);
    ApplyShadows(on);
}

bool DisplaySettings::IsFullscreen() {
    // The stored choice: a window that could not switch still shows the player's choice in the
    // box, and the next F11 turns it back.
    return GamePrefs::GetFullscreen();
}

}  // namespace vh
