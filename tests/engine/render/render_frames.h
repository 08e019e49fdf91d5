#pragma once
// A headless application on a manual clock whose frames end like the game's (the host closes
// each frame after Render), drawing through a NullRenderer unless a test installs another.

#include <string>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/render/graphics.h"

namespace vh::testing {

struct RenderFrames {
    NullRenderer null;
    Renderer* previous;
    ManualClock clock;
    Application app{&clock};
    Scene* scene = nullptr;

    explicit RenderFrames(Renderer* renderer = nullptr) : previous(&Graphics::renderer()) {
        Graphics::SetRenderer(renderer ? renderer : &null);
        app.RegisterScene("Render", [](Scene&) {});
        app.LoadScene("Render");
        scene = app.activeScene();
    }
    ~RenderFrames() { Graphics::SetRenderer(previous); }
    void Step(double seconds = 1.0 / 60) {
        clock.Advance(seconds);
        app.Step();
        if (Graphics::renderer().frameOpen())
            Graphics::renderer().EndFrame();
    }
    void Steps(int n, double seconds = 1.0 / 60) {
        for (int i = 0; i < n; ++i)
            Step(seconds);
    }
    GameObject* Make(const std::string& name, Vec3 position) {
        GameObject* g = scene->CreateGameObject(name);
        g->transform().SetPosition(position);
        return g;
    }
};

}  // namespace vh::testing
