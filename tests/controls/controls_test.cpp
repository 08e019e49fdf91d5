// The on-screen controls shared by the battle and the editor, headless: the joystick, and the
// layout mode that arranges the controls and stores them in the real settings store of a
// temporary data dir.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/controls_editor.h"
#include "controls/joystick.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_builder.h"
#include "test_files.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class ControlsLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_controls_layout_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
    }
    void TearDown() override {
        SettingsStore::Close();
        AppDir::Set({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The thumb stays within the radius, and the offset is a unit vector only beyond the dead zone.
TEST(Joystick, TheThumbIsClampedAndTheOffsetHasADeadZone) {
    Scene scene("Joystick");
    UIBuilder ui(scene);
    auto* canvas = ui.Canvas("Canvas");
    RectTransform* area = ui.Element(canvas->transform(), "Stick", {0, 0}, {160, 160});
    RectTransform* knob = ui.Element(area->transform(), "Knob", {0, 0}, {60, 60});
    auto* stick = area->gameObject().AddComponent<Joystick>();
    stick->thumb = knob;
    EXPECT_EQ(stick->radius, 40);
    EXPECT_EQ(stick->deadZone, 20);
    struct Case {
        Vec2 to, thumb, offset;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}, {0, 0}},
        {{12, -9}, {12, -9}, {0, 0}},
        {{20, 0}, {20, 0}, {0, 0}},
        {{0, -21}, {0, -21}, {0, -1}},
        {{30, 0}, {30, 0}, {1, 0}},
        {{0, 100}, {0, 40}, {0, 1}},
        {{-30, 40}, {-24, 32}, {-0.6f, 0.8f}},
        {{-1e6f, 0}, {-40, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << ", " << c.to.y);
        stick->MoveThumb(c.to);
        EXPECT_NEAR(knob->anchoredPosition.x, c.thumb.x, 1e-4f);
        EXPECT_NEAR(knob->anchoredPosition.y, c.thumb.y, 1e-4f);
        EXPECT_NEAR(stick->offset().x, c.offset.x, 1e-4f);
        EXPECT_NEAR(stick->offset().y, c.offset.y, 1e-4f);
    }
    // A finger pulls the thumb after it and lets it go back to the centre.
    PointerEventData e;
    e.pointerId = 3;
    e.position = area->position() + Vec2{0, 90};
    stick->OnPointerDown(e);
    EXPECT_NEAR(knob->anchoredPosition.y, 40, 1e-3f);
    e.position = area->position() + Vec2{-5, 0};
    stick->OnDrag(e);
    EXPECT_EQ(stick->offset().x, 0);  // within the dead zone
    stick->OnPointerUp(e);
    EXPECT_FALSE(stick->isMoving);
    EXPECT_EQ(knob->anchoredPosition.x, 0);
}

// First run, a saved layout, a restart and a reset; two scenes' tags keep apart.
TEST_F(ControlsLayout, TheLayoutIsStoredPerSceneAndRestoredOnTheNextStart) {
    struct Run {
        std::unique_ptr<Scene> scene = std::make_unique<Scene>("LevelEditor");
        ControlsEditor* editor = nullptr;
        RectTransform* stick = nullptr;
        Slider* slider = nullptr;
        explicit Run(const std::string& tag) {
            UIBuilder ui(*scene);
            auto* canvas = ui.Canvas("Canvas");
            stick = ui.Element(canvas->transform(), "Stick", {100, 50}, {150, 150});
            slider = ui.Slider(canvas->transform(), "Size", {0, 0}, {200, 20}, 0.5f, 2, false);
            editor = scene->CreateGameObject("Controls Editor")->AddComponent<ControlsEditor>();
            editor->prefsTag = tag;
            editor->editableElements = {stick};
            editor->sizeSlider = slider;
            scene->RunStarts();
        }
    };
    {
        Run first("editor_");
        EXPECT_EQ(SettingsStore::GetInt("editor_def_controls"), 1);
        EXPECT_FALSE(SettingsStore::HasKey("editor_custom_controls"));
        first.editor->RestoreSavedControls();  // nothing saved yet
        EXPECT_EQ(first.stick->anchoredPosition.x, 100);
        first.editor->Init();
        first.stick->anchoredPosition = {-300, 80};
        first.editor->SetScale(1.5f);
        first.editor->SaveAndExit();
    }
    {
        Run second("editor_");
        second.editor->RestoreSavedControls();
        EXPECT_EQ(second.stick->anchoredPosition.x, -300);
        EXPECT_EQ(second.stick->anchoredPosition.y, 80);
        EXPECT_FLOAT_EQ(second.stick->transform().localScale().x, 1.5f);
        EXPECT_FLOAT_EQ(second.slider->value(), 1.5f);
        second.editor->Reset();
        second.editor->SaveAndExit();
        EXPECT_EQ(second.stick->anchoredPosition.x, 100);
        EXPECT_FLOAT_EQ(SettingsStore::GetFloat("editor_control_scale"), 1.0f);
    }
    {
        Run other("game_");
        other.editor->RestoreSavedControls();
        EXPECT_EQ(other.stick->anchoredPosition.x, 100);
        EXPECT_FALSE(SettingsStore::HasKey("game_custom_controls"));
    }
}

// In the layout mode a control dragged onto the panel (its save button, say) ends beside it,
// clear of it and on the screen; so does one the size slider grows into it.
TEST_F(ControlsLayout, AControlDraggedOntoTheLayoutPanelEndsClearOfIt) {
    test::UIFrames f;
    UIBuilder ui = f.builder();
    auto* fire = ui.Image(f.root(), "Fire", {450, -200}, {150, 150}, Color::White())
                     ->gameObject()
                     .GetComponent<RectTransform>();
    ControlsEditor* editor = ControlsEditor::Build(
        ui, f.root(), "test_", {fire},
        [&ui](Transform& parent, const std::string& name, const std::string&, Vec2 at, Vec2 size,
              bool) { return ui.Button(parent, name, "-", at, size); },
        [] {});
    f.Step();
    editor->Init();
    f.Step();
    const UIRect screen{{0, 0}, {1280, 720}};
    auto clear = [&] {
        const UIRect own = fire->worldRect(), panel = editor->panelCard->worldRect();
        return own.Intersect(panel).Empty() && own.min.x >= screen.min.x - 0.5f &&
               own.max.x <= screen.max.x + 0.5f && own.min.y >= screen.min.y - 0.5f &&
               own.max.y <= screen.max.y + 0.5f;
    };
    ASSERT_TRUE(clear());
    Transform* save = f.root().Find("Controls Editor Menu/Controls Editor Card/Controls Save Button");
    ASSERT_NE(save, nullptr);
    for (Vec2 to : {test::UIFrames::Centre(save->gameObject().GetComponent<RectTransform>()),
                    editor->panelCard->worldRect().center(), Vec2{640, 700}}) {
        f.Drag(test::UIFrames::Centre(fire), to, 8);
        EXPECT_TRUE(clear()) << "dragged to " << to.x << ", " << to.y;
    }
    // Just under the panel, then grown: pushed clear again.
    const UIRect panel = editor->panelCard->worldRect();
    fire->SetPosition({panel.center().x, panel.min.y - 80});
    ASSERT_TRUE(clear());
    editor->SetScale(1.6f);
    EXPECT_TRUE(clear());
}

}  // namespace
}  // namespace vh
