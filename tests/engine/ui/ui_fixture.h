#pragma once
// A headless application whose scene has a UI system, pointer helpers that go through Input
// like the window does, and frames on a manual clock.

#include <string>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"

namespace vh::test {

struct UIFrames {
    ManualClock clock;
    Application app{&clock};
    Scene* scene = nullptr;
    UISystem* ui = nullptr;
    Canvas* canvas = nullptr;

    UIFrames() {
        Input::Reset();
        app.RegisterScene("UI", [](Scene& s) { s.AddSystem<UISystem>(); });
        app.LoadScene("UI");
        scene = app.activeScene();
        ui = scene->GetSystem<UISystem>();
        ui->SetScreenSize({1280, 720});
        UISystem::InstallFrameHook(app);
        canvas = Canvas::Create(*scene, "Canvas");
    }
    ~UIFrames() { Input::Reset(); }

    UIBuilder builder() { return UIBuilder(*scene); }
    Transform& root() { return canvas->transform(); }

    void Step(double seconds = 1.0 / 60) {
        clock.Advance(seconds);
        app.Step();
    }
    // The centre of an element on screen.
    static Vec2 Centre(Component* c) {
        return c->gameObject().GetComponent<RectTransform>()->worldRect().center();
    }
    void Down(Vec2 p, int id = 0) { Input::InjectPointerDown(id, p); }
    void Move(Vec2 p, int id = 0) { Input::InjectPointerMove(id, p); }
    void Up(Vec2 p, int id = 0) { Input::InjectPointerUp(id, p); }
    void Click(Vec2 p, int id = 0) {
        Down(p, id);
        Step();
        Up(p, id);
        Step();
    }
    // A press at `from`, movement to `to` in `steps` frames, and a release there.
    void Drag(Vec2 from, Vec2 to, int steps = 6, int id = 0) {
        Down(from, id);
        Step();
        for (int i = 1; i <= steps; ++i) {
            Move(from + (to - from) * (static_cast<float>(i) / steps), id);
            Step();
        }
        Up(to, id);
        Step();
    }
};

}  // namespace vh::test
