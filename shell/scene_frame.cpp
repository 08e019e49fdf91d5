#include "shell/scene_frame.h"

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"
#include "shell/menu_art.h"
#include "shell/menu_style.h"
#include "ui/cds_indicator.h"
#include "ui/menu_navigator.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_loading_screen.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

// The full-screen panel of a scene switch: the backdrop, the game's name, "Loading" and a bar.
BaseMenu* BuildLoadingPanel(UIBuilder& ui, Transform& parent, Image** bar) {
    CanvasGroup* group = ui.Panel(parent, "Loading Panel", Color::Hex(0x0b1016));
    Transform& root = group->transform();
    MenuStyle::Backdrop(ui, root);
    MenuStyle::Title(ui, root, "Loading Title", "GAME_TITLE", {0, 90}, 72);
    Text* label = MenuStyle::Label(ui, root, "Loading Label", "LOADING", {0, -20}, {500, 40}, 26);
    label->color = MenuStyle::kMuted;
    ui.Image(root, "Loading Track", {0, -70}, {460, 14}, Color::Hex(0x1f2935));
    Image* fill = ui.Image(root, "Loading Progress", {0, -70}, {456, 10}, MenuStyle::kGold);
    fill->type = Image::Type::Filled;
    fill->fillMethod = Image::FillMethod::Horizontal;
    fill->fillAmount = 0;
    *bar = fill;
    auto* menu = group->gameObject().AddComponent<BaseMenu>();
    // A panel starts up, covering the scene while its stages are built.
    menu->ShowImmediate();
    return menu;
}

// The busy screen of transfers: a ring of eight segments, a progress bar and a line of text.
UILoadingScreen* BuildTransferScreen(UIBuilder& ui, Transform& parent) {
    CanvasGroup* group = ui.Panel(parent, "Transfer Screen", MenuStyle::kShade);
    Transform& root = group->transform();
    RectTransform* card = MenuStyle::Card(ui, root, "Transfer Card", {520, 300});
    auto* indicatorObject =
        ui.Element(card->transform(), "Transfer Indicator", {0, 40}, {120, 120});
    auto* indicator = indicatorObject->gameObject().AddComponent<CDSAnimatedIndicator>();
    indicator->animationTime = 0.12f;
    indicator->animationColors = {Color::Hex(0xf0c24a), Color::Hex(0x5fb06f), Color::Hex(0x4f8fd0),
                                  Color::Hex(0xd9653f)};
    for (int i = 0; i < 8; ++i) {
        float a = static_cast<float>(i) / 8.0f * 6.2831853f;
        Image* seg = ui.Image(indicatorObject->transform(), "Transfer Segment " + std::to_string(i),
                              {std::sin(a) * 46.0f, std::cos(a) * 46.0f}, {26, 26}, Color::White());
        seg->type = Image::Type::Filled;
        seg->fillMethod = Image::FillMethod::Radial360;
        seg->sprite = MenuArt::Dot();
        seg->raycastTarget = false;
        indicator->images.push_back(seg);
    }
    auto* barRoot = ui.Element(card->transform(), "Transfer Progress Root", {0, -60}, {420, 12});
    ui.Image(barRoot->transform(), "Transfer Track", {0, 0}, {420, 12}, Color::Hex(0x1f2935));
    Image* bar =
        ui.Image(barRoot->transform(), "Transfer Progress", {0, 0}, {420, 12}, MenuStyle::kGold);
    bar->type = Image::Type::Filled;
    bar->fillAmount = 0;
    indicator->progressIndicatorRoot = &barRoot->gameObject();
    indicator->progressIndicator = bar;
    barRoot->gameObject().SetActive(false);
    Text* info = ui.Label(card->transform(), "Transfer Text", "", {0, -110}, {480, 40}, 24);
    info->SetEnabled(false);
    auto* screen = group->gameObject().AddComponent<UILoadingScreen>();
    screen->Indicator = indicator;
    screen->infoText = info;
    screen->HideImmediate();
    return screen;
}

UINotification* BuildNotice(UIBuilder& ui, Transform& parent) {
    CanvasGroup* group = ui.Panel(parent, "Notice", MenuStyle::kShade);
    RectTransform* card = MenuStyle::Card(ui, group->transform(), "Notice Card", {600, 360});
    Image* icon = ui.Image(card->transform(), "Notice Icon", {0, 120}, {56, 56}, Color::White());
    icon->sprite = MenuArt::Icon(2);
    icon->raycastTarget = false;
    Text* text = ui.Label(card->transform(), "Notice Text", "", {0, 20}, {540, 130}, 26);
    text->wrap = true;
    auto* notice = group->gameObject().AddComponent<UINotification>();
    notice->notificationText = text;
    Button* close = MenuStyle::MenuButton(ui, card->transform(), "Notice Close Button", "CLOSE",
                                          {0, -125}, {240, 60});
    close->onClick.AddListener([notice] { notice->CloseButtonClickEvent(); });
    notice->onEscape = [notice] { notice->CloseButtonClickEvent(); };
    notice->HideImmediate();
    return notice;
}

UIEditorNotification* BuildToast(UIBuilder& ui, Transform& parent) {
    // At the foot of the window, clear of the screens' own buttons.
    Image* bg = ui.Image(parent, "Toast", {0, 60}, {640, 80}, Color::Hex(0x101820, 0.97f));
    auto* rt = bg->gameObject().GetComponent<RectTransform>();
    rt->SetAnchor({0.5f, 0.0f});
    bg->raycastTarget = false;
    Image* edge = ui.Image(bg->transform(), "Toast Edge", {0, 0}, {6, 0}, MenuStyle::kGold);
    auto* ert = edge->gameObject().GetComponent<RectTransform>();
    ert->SetAnchors({0, 0}, {0, 1});
    ert->pivot = {0, 0.5f};
    ert->sizeDelta = {6, 0};
    Image* icon = ui.Image(bg->transform(), "Toast Icon", {-272, 0}, {52, 52}, Color::White());
    icon->raycastTarget = false;
    Text* text =
        ui.Label(bg->transform(), "Toast Text", "", {36, 0}, {540, 76}, 24, TextAnchor::MiddleLeft);
    text->wrap = true;
    auto* toast = bg->gameObject().AddComponent<UIEditorNotification>();
    toast->notificationText = text;
    toast->iconImage = icon;
    toast->iconSprites = {MenuArt::Icon(0), MenuArt::Icon(1), MenuArt::Icon(2)};
    icon->sprite = MenuArt::Icon(2);
    toast->takesKeys = false;
    toast->HideImmediate();
    bg->transform().SetLocalScale({0, 0, 0});
    return toast;
}

}  // namespace

AudioSource* AddSoundSource(GameObject& owner, const std::string& clip, float volume, bool loop) {
    auto* source = owner.AddComponent<AudioSource>();
    source->SetClip(AudioSystem::LoadClip(clip));
    source->SetVolume(volume);
    source->SetLoop(loop);
    return source;
}

SceneFrame BuildSceneFrame(Scene& scene, const SceneFrameOptions& options) {
    scene.AddSystem<UISystem>();
    UIBuilder ui(scene);
    SceneFrame f;
    f.root = scene.CreateGameObject("Scene Frame");
    f.canvas = MenuStyle::MenuCanvas(scene, "Menu Canvas", 0);
    f.overlay = MenuStyle::MenuCanvas(scene, "Overlay Canvas", 50);
    Canvas* top = MenuStyle::MenuCanvas(scene, "Loading Canvas", 100);

    f.sound = f.root->AddComponent<UISoundManager>();
    f.sound->clickSound = AddSoundSource(*f.root, "click", 0.8f);
    if (!options.music.empty())
        f.sound->music = AddSoundSource(*f.root, options.music, options.musicVolume, true);

    f.loader = f.root->AddComponent<SceneLoader>();
    Image* bar = nullptr;
    f.loadingPanel = BuildLoadingPanel(ui, top->transform(), &bar);
    f.loader->loadingMenu = f.loadingPanel;
    f.loader->progressImage = bar;

    f.loadingScreen = BuildTransferScreen(ui, f.overlay->transform());
    f.notice = BuildNotice(ui, f.overlay->transform());
    f.toast = BuildToast(ui, f.overlay->transform());
    f.navigator = f.root->AddComponent<MenuNavigator>();
    f.animator = f.root->AddComponent<UIAnimator>();
    f.assembler = f.root->AddComponent<SceneAssembler>();
    return f;
}

}  // namespace vh
