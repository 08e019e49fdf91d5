#include "shell/display_settings.h"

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
    // F11 switches the window behind the panel's back: what it shows at the end is the choice.
    if (g_window && g_window != window && g_window->fullscreen() != GamePrefs::GetFullscreen())
        GamePrefs::SetFullscreen(g_window->fullscreen());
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
}

void DisplaySettings::SetShadows(bool on) {
    GamePrefs::SetShadows(on);
    ApplyShadows(on);
}

bool DisplaySettings::IsFullscreen() {
    return g_window ? g_window->fullscreen() : GamePrefs::GetFullscreen();
}

}  // namespace vh
