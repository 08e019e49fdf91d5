#include "shell/window_ui.h"

#include <SDL.h>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/input/sdl_input.h"
#include "engine/platform/window.h"
#include "engine/ui/gl_ui_backend.h"
#include "engine/ui/ui_system.h"
#include "shell/display_settings.h"
#include "shell/script_session.h"

namespace vh {

WindowUI::WindowUI(Window& window, Application& app, ScriptSession* script)
    : window_(window),
      app_(app),
      input_(std::make_unique<SdlInput>()),
      backend_(std::make_unique<GlUIBackend>()) {
    if (!backend_->ok())
        Log::Error("The UI cannot be drawn: its shaders did not build");
    Window* w = &window_;
    Application* a = &app_;
    auto size = [w, a] {
        Vec2 s{float(w->width()), float(w->height())};
        if (UISystem* ui = a->persistentScene().GetSystem<UISystem>())
            ui->SetScreenSize(s);
        if (Scene* scene = a->activeScene())
            if (UISystem* ui = scene->GetSystem<UISystem>())
                ui->SetScreenSize(s);
    };
    size();
    sizeHook_ = app_.AddFrameStartHook(size);
    if (script)
        script->Start(app_);
    // After the script's start, so a script's `key f11` is seen in the frame it is sent.
    keysHook_ = app_.AddFrameStartHook([] { DisplaySettings::HandleKeys(); });
    uiHook_ = UISystem::InstallFrameHook(app_);
}

WindowUI::~WindowUI() {
    app_.RemoveFrameStartHook(uiHook_);
    app_.RemoveFrameStartHook(keysHook_);
    app_.RemoveFrameStartHook(sizeHook_);
}

void WindowUI::Handle(const SDL_Event& event) {
    // Events come in window points, which differ from drawable pixels on dense screens.
    int pw = window_.width(), ph = window_.height();
    if (SDL_Window* sdl = SDL_GL_GetCurrentWindow())
        SDL_GetWindowSize(sdl, &pw, &ph);
    input_->Handle(event, window_.width(), window_.height(), pw, ph);
}

void WindowUI::Draw() {
    if (backend_->ok())
        UISystem::DrawOverlay(app_, *backend_);
}

}  // namespace vh
