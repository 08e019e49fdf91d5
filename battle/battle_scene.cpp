#include "battle/battle_scene.h"

#include <cmath>

#include "battle/battle_builder.h"
#include "battle/battle_camera_fit.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "battle/ui_controller.h"
#include "controls/controls_editor.h"
#include "controls/editor_icons.h"
#include "controls/joystick.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/game_pad.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/chase_camera_rig.h"
#include "engine/render/color.h"
#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_view.h"
#include "engine/render/top_camera_rig.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "level/level_data_manager.h"
#include "ui/game_prefs.h"
#include "ui/localized_text.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

// Keys and the pad, folded into the screen's controls each frame; Esc/Start and C/B act once per
// press.
class BattleKeys : public Component {
  public:
    UIContoller* screen = nullptr;
    HoldButton *left = nullptr, *right = nullptr, *up = nullptr, *down = nullptr, *fire = nullptr;
    Joystick* joystick = nullptr;

    // The held controls now, read at the start of each fixed step.
    void Poll() {
        GamePadState pad = GamePad::Read();
        // The joystick holds one direction, as a finger on the buttons would: that of its
        // strongest axis.
        Vec2 stick = joystick && joystick->isActiveAndEnabled() ? joystick->offset() : Vec2{};
        bool across = std::abs(stick.x) >= std::abs(stick.y);
        bool stickLeft = stick.x < 0 && across, stickRight = stick.x > 0 && across;
        bool stickUp = stick.y > 0 && !across, stickDown = stick.y < 0 && !across;
        auto& b = screen->controlButtons;
        b.left.isPressed = (left && left->isPressed) || stickLeft || Input::GetKey(Key::Left) ||
                           Input::GetKey(Key::A) || pad.stick.x < -0.5f;
        b.right.isPressed = (right && right->isPressed) || stickRight ||
                            Input::GetKey(Key::Right) || Input::GetKey(Key::D) ||
                            pad.stick.x > 0.5f;
        b.up.isPressed = (up && up->isPressed) || stickUp || Input::GetKey(Key::Up) ||
                         Input::GetKey(Key::W) || pad.stick.y > 0.5f;
        b.down.isPressed = (down && down->isPressed) || stickDown || Input::GetKey(Key::Down) ||
                           Input::GetKey(Key::S) || pad.stick.y < -0.5f;
        b.fire.isPressed = (fire && fire->isPressed) || Input::GetKey(Key::Space) || pad.a;
    }

  protected:
    void Update() override {
        GamePadState pad = GamePad::Read();
        GameController* gc = GameController::Instance;
        if (!gc)
            return;
        // Esc pauses here; on the pause menu it is the menu's own (it resumes).
        // (The menu may have resumed earlier in this very frame: that Esc is spent.)
        bool escape = Input::GetKeyDown(Key::Escape) && !gc->isPaused() && !wasPaused_;
        bool pausePressed = escape || (pad.start && !padStart_);
        bool cameraPressed = Input::GetKeyDown(Key::C) || (pad.b && !padB_);
        padStart_ = pad.start;
        padB_ = pad.b;
        if (pausePressed)
            gc->SetPaused(!gc->isPaused());
        if (cameraPressed && !gc->isPaused())
            gc->SwitchCamera();
        wasPaused_ = gc->isPaused();
    }

  private:
    bool padStart_ = false, padB_ = false, wasPaused_ = false;
};

RectTransform* Corner(Component* c, Vec2 anchor, Vec2 offset) {
    auto* rt = c->gameObject().GetComponent<RectTransform>();
    rt->SetAnchor(anchor);
    rt->pivot = anchor;
    rt->anchoredPosition = offset;
    return rt;
}

// Puts the translation of `term` on a button's label.
void Term(Component* button, const char* term) {
    if (Text* t = button->gameObject().GetComponentInChildren<Text>())
        LocalizedText::Attach(t, term);
}

Text* Hud(UIBuilder& ui, Transform& parent, const char* name, const char* text, Vec2 anchor,
          Vec2 offset, int size, TextAnchor align) {
    Text* t = ui.Label(parent, name, text, {0, 0}, {260, 44}, size, align);
    t->color = Color::White();
    t->bold = true;
    Corner(t, anchor, offset);
    return t;
}

}  // namespace

void BattleScene::Dress(Scene& scene, Battle& battle, Transform& canvas,
                        const BattleSceneLooks& looks) {
    GameController* gc = battle.controller;
    PlayerController* player = battle.player;
    UIContoller* screen = battle.screen;

    // The light comes low from the upper left so blocks and tanks cast readable shadows.
    RenderView& rv = RenderView::Of(scene);
    Lighting& light = rv.lighting();
    light.direction = Vec3{-0.45f, -1.0f, 0.35f}.Normalized();
    light.fogColor = Color::Hex(0xa9c4de);
    light.fogStart = 28;
    light.fogEnd = 70;

    int32_t leftB = -6, rightB = 6, upperB = 13;
    if (battle.level)
        battle.level->FindLevelBoundPoints(leftB, rightB, upperB);
    float cx = (static_cast<float>(leftB) + static_cast<float>(rightB)) * 0.5f;
    float cz = static_cast<float>(upperB) * 0.5f;
    // The field's own ground, and round it a darker one, so the arena reads at a glance and
    // what lies past the boundary does not pass for more field.
    auto groundLook = looks.ground ? looks.ground : Material::Make(Color::Hex(0x5d7f3a));
    GameObject* ground = scene.CreateGameObject("Ground");
    ground->transform().SetPosition({cx, 0, cz});
    ground->transform().SetLocalScale({60, 1, 60});
    MeshRenderer* outside = ground->AddComponent<MeshRenderer>(Mesh::Plane(), groundLook);
    outside->castShadows = false;
    outside->SetTint(Color(0.66f, 0.68f, 0.7f, 1));
    const Vec2 fieldSize(static_cast<float>(rightB - leftB + 1), static_cast<float>(upperB + 1));
    auto fieldLook = std::make_shared<Material>(*groundLook);
    fieldLook->tiling.x = groundLook->tiling.x * (fieldSize.x / 60.0f);
    fieldLook->tiling.y = groundLook->tiling.y * (fieldSize.y / 60.0f);
    fieldLook->order = groundLook->order - 1;  // first, so the ground under it is skipped
    GameObject* field = scene.CreateGameObject("Field Ground");
    field->transform().SetPosition({cx, 0.002f, cz});
    field->transform().SetLocalScale({fieldSize.x, 1, fieldSize.y});
    field->AddComponent<MeshRenderer>(Mesh::Plane(), fieldLook)->castShadows = false;

    const Color sky = Color::Hex(0x9dbbd8);
    GameObject* chaseObject = scene.CreateGameObject("ChaseCamera");
    Camera* chase = chaseObject->AddComponent<Camera>();
    chase->backgroundColor = sky;
    auto* chaseRig = chaseObject->AddComponent<ChaseCameraRig>();
    // High and close behind, looking a little ahead of the tank: the field ahead fills the
    // view, and backed against the boundary the tank still shows whole above a thin strip of
    // it. The view keeps one shape everywhere.
    chaseRig->distance = 2.6f;
    chaseRig->height = 5.6f;
    chaseRig->lookAhead = 2.2f;

    GameObject* topObject = scene.CreateGameObject("TopCamera");
    topObject->transform().SetPosition({cx, 20, cz});
    topObject->transform().SetRotation(Quat::Euler(90, 0, 0));
    Camera* top = topObject->AddComponent<Camera>();
    top->orthographic = true;
    top->backgroundColor = sky;
    auto* topRig = topObject->AddComponent<TopCameraRig>();
    auto* fit = scene.CreateGameObject("Camera Fit")->AddComponent<BattleCameraFit>();
    fit->chase = chase;
    fit->top = top;
    fit->topRig = topRig;
    fit->fieldMin = {static_cast<float>(leftB) - 1.5f, -1.5f};
    fit->fieldMax = {static_cast<float>(rightB) + 1.5f, static_cast<float>(upperB) + 1.5f};
    fit->Fit(Screen::height() > 0 ? static_cast<float>(Screen::width()) / Screen::height()
                                  : 16.0f / 9.0f);
    gc->gameCameras = {chaseObject, topObject};
    topObject->SetActive(false);
    GameObject* tank = &player->gameObject();
    gc->onCameraSwitched = [chaseRig, topRig, tank](int id) {
        if (id == 0)
            chaseRig->SetTarget(tank);
        else
            topRig->SetTarget(tank);
    };
    gc->onFollowCameraEnabled = [gc, chaseRig, topRig](bool on) {
        (gc->currentCameraID == 0 ? static_cast<Component*>(chaseRig) : topRig)->SetEnabled(on);
    };

    // The screen.
    UIBuilder ui(scene);
    CanvasGroup* hud = ui.Panel(canvas, "Battle Screen", Color::Clear());
    hud->blocksRaycasts = true;
    auto* ingame = hud->gameObject().AddComponent<BaseMenu>();
    // The arrows and Space drive and fire; they do not walk the buttons of the screen.
    ingame->takesKeys = false;
    Transform& h = hud->transform();
    screen->livesText =
        Hud(ui, h, "Lives Label", "3", {0, 1}, {24, -14}, 30, TextAnchor::UpperLeft);
    LocalizedText::Attach(
        Hud(ui, h, "Lives Caption", "-", {0, 1}, {24, -50}, 18, TextAnchor::UpperLeft), "LIVES");
    screen->enemiesText =
        Hud(ui, h, "Enemies Label", "0", {1, 1}, {-24, -14}, 30, TextAnchor::UpperRight);
    LocalizedText::Attach(
        Hud(ui, h, "Enemies Caption", "-", {1, 1}, {-24, -50}, 18, TextAnchor::UpperRight),
        "ENEMIES");
    screen->scoreText =
        Hud(ui, h, "Score Label", "0", {0.5f, 1}, {0, -14}, 30, TextAnchor::UpperCenter);

    auto* keys = hud->gameObject().AddComponent<BattleKeys>();
    keys->screen = screen;
    screen->poll = [keys] { keys->Poll(); };
    // The four direction buttons sit in one pad, moved and scaled as one in the layout mode.
    RectTransform* pad = ui.Element(h, "Direction Pad", {0, 0}, {270, 260});
    Corner(pad, {0, 0}, {20, 20});
    auto hold = [&](Transform& parent, const char* name, const char* label, Vec2 anchor, Vec2 at,
                    Vec2 size) {
        HoldButton* b = ui.HoldButton(parent, name, label, {0, 0}, size);
        Corner(b, anchor, at);
        return b;
    };
    Transform& d = pad->transform();
    keys->up = hold(d, "Up Button", "▲", {0, 0}, {90, 170}, {90, 90});
    keys->down = hold(d, "Down Button", "▼", {0, 0}, {90, 0}, {90, 90});
    keys->left = hold(d, "Left Button", "◀", {0, 0}, {0, 85}, {90, 90});
    keys->right = hold(d, "Right Button", "▶", {0, 0}, {180, 85}, {90, 90});
    keys->fire = hold(h, "Fire Button", "FIRE", {1, 0}, {-30, 40}, {150, 150});
    Term(keys->fire, "FIRE");

    // Touch play with the joystick: it takes the direction pad's place.
    Image* stickBase = ui.Image(h, "Battle Joystick", {0, 0}, {190, 190}, Color::White());
    stickBase->sprite = EditorIcons::Get("joystick_base");
    auto* stickRect = stickBase->gameObject().GetComponent<RectTransform>();
    stickRect->SetAnchor({0, 0});
    stickRect->pivot = {0.5f, 0.5f};
    stickRect->anchoredPosition = {155, 150};
    Image* knob =
        ui.Image(stickBase->transform(), "Battle Joystick Knob", {0, 0}, {84, 84}, Color::White());
    knob->sprite = EditorIcons::Get("joystick_knob");
    knob->raycastTarget = false;
    auto* joystick = stickBase->gameObject().AddComponent<Joystick>();
    joystick->thumb = knob->gameObject().GetComponent<RectTransform>();
    joystick->radius = 56;
    keys->joystick = joystick;
    screen->joystick = joystick;
    const bool useJoystick = GamePrefs::GetControlsType() == GamePrefs::ControlsType::Joystick;
    pad->gameObject().SetActive(!useJoystick);
    stickBase->gameObject().SetActive(useJoystick);

    Button* cameraButton = ui.Button(h, "Camera Button", "3D", {0, 0}, {90, 56});
    Corner(cameraButton, {1, 1}, {-24, -90});
    screen->cameraTypeText = cameraButton->gameObject().GetComponentInChildren<Text>();
    cameraButton->onClick.AddListener([gc] { gc->SwitchCamera(); });
    Button* pauseButton = ui.Button(h, "Pause Button", "II", {0, 0}, {70, 56});
    Corner(pauseButton, {1, 1}, {-124, -90});
    pauseButton->onClick.AddListener([gc] { gc->SetPaused(true); });

    CanvasGroup* pausePanel = ui.Panel(canvas, "Pause Menu", Color(0, 0, 0, 0.55f));
    auto* pause = pausePanel->gameObject().AddComponent<BaseMenu>();
    Transform& p = pausePanel->transform();
    Text* title = ui.Label(p, "Pause Title", "-", {0, 200}, {500, 80}, 56);
    title->color = Color::White();
    LocalizedText::Attach(title, "PAUSE");
    Button* resume = ui.Button(p, "Resume Button", "-", {0, 100}, {320, 64});
    resume->onClick.AddListener([gc] { gc->SetPaused(false); });
    Term(resume, "RESUME");
    Button* restart = ui.Button(p, "Restart Button", "-", {0, 25}, {320, 64});
    restart->onClick.AddListener([gc] { gc->Restart(); });
    Term(restart, "RESTART");
    Button* layout = ui.Button(p, "Controls Layout Button", "-", {0, -50}, {320, 64});
    Term(layout, "CONTROLS_LAYOUT");
    layout->onClick.AddListener([screen] { screen->EnterControlsEditor(); });
    Button* editor = ui.Button(p, "Level Editor Button", "-", {0, -125}, {320, 64});
    Term(editor, "LEVEL_EDITOR");
    editor->onClick.AddListener([gc] { gc->ExitToLevelEditor(); });
    // An online level is not the player's own to edit.
    editor->interactable = !gc->onlineLevel;
    screen->levelEditorButton = editor;
    Button* exit = ui.Button(p, "Exit Button", "-", {0, -200}, {320, 64});
    exit->onClick.AddListener([gc] { gc->ExitToMenu(); });
    Term(exit, "EXIT_TO_MENU");
    Text* volumeLabel = ui.Label(p, "Volume Label", "-", {-200, -275}, {160, 40}, 24);
    volumeLabel->color = Color::White();
    LocalizedText::Attach(volumeLabel, "VOLUME");
    Slider* volume = ui.Slider(p, "Volume Slider", {40, -275}, {300, 22}, 0, 1, false);
    volume->onValueChanged.AddListener([screen](float v) { screen->SetVolume(v); });
    screen->volumeSlider = volume;
    pause->onEscape = [gc] { gc->SetPaused(false); };
    pause->HideImmediate();

    // The layout mode of the on-screen controls: the direction pad, the joystick and fire.
    screen->controlsEditor = ControlsEditor::Build(
        ui, canvas, "battle_",
        {pad, stickRect, keys->fire->gameObject().GetComponent<RectTransform>()},
        [&ui](Transform& parent, const std::string& name, const std::string& term, Vec2 at,
              Vec2 size, bool) {
            Button* b = ui.Button(parent, name, "-", at, size);
            Term(b, term.c_str());
            return b;
        },
        [screen] { screen->ExitControlsEditor(); });

    CanvasGroup* black = ui.Panel(canvas, "Black Screen", Color::Black());
    black->alpha = 0;
    black->blocksRaycasts = false;
    screen->blackScreen = black;
    screen->ingameMenu = ingame;
    screen->pauseMenu = pause;
    ingame->ShowImmediate();
}

}  // namespace vh
