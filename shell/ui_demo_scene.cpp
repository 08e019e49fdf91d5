#include "shell/ui_demo_scene.h"

#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"

namespace vh {
namespace {

// Tells the log what a control did: "UI demo: Status Label reads 'Clicked 1'".
void Report(const std::string& control, const std::string& what) {
    Log::Info("UI demo: ", control, " ", what);
}

// Logs when the hold button goes down and up.
class HoldReporter : public Component {
  public:
    HoldButton* button = nullptr;

  protected:
    void Update() override {
        if (button->isPressed != was_)
            Report("Fire Button", button->isPressed ? "pressed" : "released");
        was_ = button->isPressed;
    }

  private:
    bool was_ = false;
};

}  // namespace

void UIDemoScene::Build(Scene& scene) {
    scene.AddSystem<UISystem>();
    UIBuilder ui(scene);
    Canvas* canvas = ui.Canvas("Demo Canvas");
    // The controls span 820 units across: fitting that inside the window keeps them whole on a
    // phone held upright, and at 1280 x 720 the scale stays 1.
    canvas->referenceResolution = {860, 720};
    canvas->fitInside = true;
    CanvasGroup* panel = ui.Panel(canvas->transform(), "Demo Panel", ui.theme().panel);
    Transform& root = panel->transform();

    ui.Label(root, "Title Label", "Varnhold UI", {0, 290}, {600, 60}, 40);
    Text* status = ui.Label(root, "Status Label", "Waiting", {0, 180}, {420, 70}, 44);
    status->color = Color::Hex(0x8a94a3);
    Button* greet = ui.Button(root, "Greet Button", "Greet", {0, 80}, {260, 64});
    auto clicks = std::make_shared<int>(0);
    greet->onClick.AddListener([status, clicks] {
        status->SetText("Clicked " + std::to_string(++*clicks));
        // A colour no other control uses, so a screenshot shows the change plainly.
        status->color = Color::Hex(0x3cf06e);
        Report("Status Label", "reads '" + status->text() + "'");
    });

    Toggle* sound = ui.Toggle(root, "Sound Toggle", "Sound", {-300, -20}, {220, 44}, true);
    sound->onValueChanged.AddListener([](bool on) { Report("Sound Toggle", on ? "on" : "off"); });
    Slider* volume = ui.Slider(root, "Volume Slider", {200, -20}, {300, 24}, 0, 10, true);
    volume->onValueChanged.AddListener(
        [](float v) { Report("Volume Slider", "at " + std::to_string(static_cast<int>(v))); });
    InputField* name = ui.InputField(root, "Name Field", "Your name", {-200, -110}, {360, 52});
    name->onSubmit.AddListener(
        [](const std::string& text) { Report("Name Field", "submitted '" + text + "'"); });
    Dropdown* colour =
        ui.Dropdown(root, "Colour Dropdown", {"Green", "Sand", "Snow"}, {220, -110}, {260, 52});
    colour->onValueChanged.AddListener([colour](int v) {
        Report("Colour Dropdown", "chose '" + colour->options[static_cast<size_t>(v)] + "'");
    });
    HoldButton* fire = ui.HoldButton(root, "Fire Button", "Fire", {0, -220}, {200, 80});
    canvas->gameObject().AddComponent<HoldReporter>()->button = fire;
}

void UIDemoScene::Register(Application& app) {
    app.RegisterScene(kName, Build);
}

}  // namespace vh
