#include "shell/battle_menus.h"

#include <string>

#include "battle/battle_builder.h"
#include "battle/continue_menu.h"
#include "battle/game_controller.h"
#include "battle/game_end_menu.h"
#include "battle/ui_controller.h"
#include "engine/core/game_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "shell/menu_art.h"
#include "shell/menu_style.h"
#include "ui/ad_card.h"
#include "ui/game_prefs.h"

namespace vh::BattleMenus {

namespace {

// A full-screen panel of type T over the battle, dimming it, hidden.
template <class T>
T* Screen(UIBuilder& ui, Transform& parent, const std::string& name, Color shade) {
    CanvasGroup* panel = ui.Panel(parent, name, shade);
    // The menu canvas fits its reference area inside the window: the shade reaches past it to
    // the window's edges, whatever their shape.
    panel->gameObject().GetComponent<RectTransform>()->sizeDelta = {4000, 4000};
    T* menu = panel->gameObject().AddComponent<T>();
    menu->HideImmediate();
    return menu;
}

Text* Plain(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 position, Vec2 size,
            int fontSize, Color color = MenuStyle::kInk) {
    Text* t = ui.Label(parent, name, "", position, size, fontSize, TextAnchor::MiddleCenter);
    t->color = color;
    return t;
}

void Place(Component* c, Vec2 position) {
    c->gameObject().GetComponent<RectTransform>()->anchoredPosition = position;
}

void BuildContinue(UIBuilder& ui, Transform& canvas, Battle& battle) {
    GameController* gc = battle.controller;
    auto* menu = Screen<ContinueMenu>(ui, canvas, "Continue Menu", MenuStyle::kShade);
    RectTransform* card = MenuStyle::Card(ui, menu->transform(), "Continue Card", {560, 560});
    Transform& c = card->transform();
    MenuStyle::Label(ui, c, "Continue Title", "CONTINUE_TITLE", {0, 225}, {500, 60}, 44)->bold =
        true;
    Text* text = MenuStyle::Label(ui, c, "Continue Text", "CONTINUE_TEXT", {0, 160}, {500, 60}, 22);
    text->wrap = true;
    text->color = MenuStyle::kMuted;
    // The seconds left: a number in a ring that empties with them.
    ui.Image(c, "Continue Ring Back", {0, 20}, {190, 190}, Color::Hex(0x233040))->sprite =
        MenuArt::Dot();
    Image* ring = ui.Image(c, "Continue Ring", {0, 20}, {190, 190}, MenuStyle::kGold);
    ring->sprite = MenuArt::Dot();
    ring->type = Image::Type::Filled;
    ring->fillMethod = Image::FillMethod::Radial360;
    ring->fillOrigin = 2;
    ring->fillClockwise = false;
    ring->raycastTarget = false;
    ui.Image(c, "Continue Ring Hole", {0, 20}, {156, 156}, MenuStyle::kCard)->sprite =
        MenuArt::Dot();
    menu->counterRing = ring;
    menu->counterText = Plain(ui, c, "Continue Counter", {0, 20}, {150, 110}, 84);
    menu->counterText->bold = true;
    menu->infoText = Plain(ui, c, "Continue Info", {0, 20}, {150, 60}, 24, MenuStyle::kMuted);
    MenuStyle::MenuButton(ui, c, "Continue Watch Ad Button", "WATCH_AD", {0, -150}, {420, 66})
        ->onClick.AddListener([menu] { menu->WatchAdButtonEvent(); });
    MenuStyle::MenuButton(ui, c, "Continue Decline Button", "NO_THANKS", {0, -230}, {420, 56},
                          false)
        ->onClick.AddListener([menu] { menu->CancelButtonEvent(); });
    menu->onEscape = [menu] { menu->CancelButtonEvent(); };
    menu->onContinueAllowed = [gc] { gc->ContinueGame(); };
    menu->onContinueCanceled = [gc] { gc->ContinueCancel(); };
    battle.screen->continueMenu = menu;
}

void BuildEnd(UIBuilder& ui, Transform& canvas, Battle& battle, bool withLists) {
    GameController* gc = battle.controller;
    auto* menu = Screen<GameEndMenu>(ui, canvas, "End Menu", Color::Hex(0x05080c, 0.72f));
    RectTransform* card = MenuStyle::Card(ui, menu->transform(), "End Card", {600, 600});
    Transform& c = card->transform();
    // A glow behind the title, warm for a win.
    Image* glow = ui.Image(c, "End Glow", {0, 230}, {520, 200}, Color(1, 0.8f, 0.4f, 0.12f));
    glow->sprite = MenuArt::Glow();
    glow->raycastTarget = false;
    menu->headerText = Plain(ui, c, "End Title", {0, 240}, {560, 80}, 52);
    menu->headerText->bold = true;
    Text* caption = MenuStyle::Label(ui, c, "End Score Caption", "SCORE", {0, 178}, {300, 34}, 22);
    caption->color = MenuStyle::kMuted;
    menu->scoreText = Plain(ui, c, "End Score", {0, 136}, {400, 56}, 46, MenuStyle::kGold);
    menu->scoreText->bold = true;

    // The star row.
    CanvasGroup* rate = ui.Panel(c, "End Rate Tab", Color::Clear());
    auto* rrt = rate->gameObject().GetComponent<RectTransform>();
    rrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rrt->sizeDelta = {540, 110};
    rrt->anchoredPosition = {0, 40};
    MenuStyle::Label(ui, rate->transform(), "End Rate Caption", "RATE_LEVEL", {0, 34}, {500, 34},
                     22)
        ->color = MenuStyle::kMuted;
    for (int k = 0; k < 5; ++k) {
        Button* star = ui.Button(rate->transform(), "End Star " + std::to_string(k + 1) + " Button",
                                 "", {-136.0f + k * 68.0f, -16}, {60, 60});
        auto* img = star->gameObject().GetComponent<Image>();
        img->sprite = MenuArt::Star();
        img->color = menu->defaultStarColor;
        menu->stars[k] = img;
        int rating = k + 1;
        star->onClick.AddListener([menu, rating] { menu->RateLevel(rating); });
    }
    menu->rateTab = &rate->gameObject();

    // The invitation to sign in.
    CanvasGroup* login = ui.Panel(c, "End Sign In Tab", Color::Clear());
    auto* lrt = login->gameObject().GetComponent<RectTransform>();
    lrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    lrt->sizeDelta = {540, 110};
    lrt->anchoredPosition = {0, 40};
    Text* invite = MenuStyle::Label(ui, login->transform(), "End Sign In Text", "SIGN_IN_TO_RATE",
                                    {0, 30}, {520, 40}, 22);
    invite->color = MenuStyle::kMuted;
    MenuStyle::MenuButton(ui, login->transform(), "End Sign In Button", "SIGN_IN", {0, -22},
                          {260, 52}, false)
        ->onClick.AddListener([menu] { menu->LoginButtonEvent(); });
    menu->loginInfoTab = &login->gameObject();

    Button* again =
        MenuStyle::MenuButton(ui, c, "End Restart Button", "RESTART", {0, -80}, {400, 64});
    again->onClick.AddListener([gc] { gc->Restart(); });
    Button* list = nullptr;
    if (withLists) {
        GamePrefs::LevelList from = GamePrefs::GetLevelList();
        const char* term = from == GamePrefs::LevelList::Own          ? "MY_LEVELS"
                           : from == GamePrefs::LevelList::Downloaded ? "DOWNLOADED_LEVELS"
                                                                      : "ONLINE_LEVELS";
        list = MenuStyle::MenuButton(ui, c, "End List Button", term, {0, -160}, {400, 58}, false);
        list->onClick.AddListener([gc, menu, from] {
            if (from == GamePrefs::LevelList::Own)
                gc->ShowOwnLevelsMenu(menu);
            else if (from == GamePrefs::LevelList::Downloaded)
                gc->ShowDownloadedLevelsMenu(menu);
            else
                gc->ShowSearchLevelsMenu(menu);
        });
    }
    Button* exit =
        MenuStyle::MenuButton(ui, c, "End Exit Button", "EXIT_TO_MENU", {0, -234}, {400, 58}, false);
    exit->onClick.AddListener([gc] { gc->ExitToMenu(); });

    // Without a tab the card closes up under the score.
    menu->rebuildLayout = [card, again, list, exit, glow, caption,
                           menu](const GameEndMenu::Row& row) {
        bool tab = row.rate || row.login;
        float lift = tab ? 0.0f : 120.0f;
        float height = (list ? 600.0f : 522.0f) - lift;
        card->sizeDelta = {600, height};
        float top = height / 2;
        Place(menu->headerText, {0, top - 70});
        Place(glow, {0, top - 80});
        Place(menu->scoreText, {0, top - 174});
        Place(caption, {0, top - 132});
        float y = top - 380 + lift;
        Place(again, {0, y});
        if (list) {
            y -= 78;
            Place(list, {0, y});
        }
        Place(exit, {0, y - 74});
    };
    menu->rebuildLayout({});
    menu->onEscape = [gc] { gc->ExitToMenu(); };
    battle.screen->showEndMenu = [menu](bool won) { menu->Show(won); };
    battle.screen->hideEndMenuImmediate = [menu] { menu->HideImmediate(); };
    battle.screen->endMenuFadeSpeed = menu->fadeSpeed;
}

void BuildAdCard(UIBuilder& ui, Transform& canvas) {
    auto* card = Screen<AdCard>(ui, canvas, "Ad Card", Color::Hex(0x05080c, 0.9f));
    RectTransform* box = MenuStyle::Card(ui, card->transform(), "Ad Card Box", {600, 600});
    Transform& c = box->transform();
    card->headerText = Plain(ui, c, "Ad Card Header", {0, 255}, {540, 44}, 28, MenuStyle::kGold);
    card->headerText->bold = true;
    Image* frame = ui.Image(c, "Ad Card Picture Frame", {0, 85}, {352, 262}, Color::Hex(0x233040));
    card->pictureImage =
        ui.Image(frame->transform(), "Ad Card Picture", {0, 0}, {340, 250}, Color::White());
    card->pictureImage->preserveAspect = true;
    card->pictureFrame = &frame->gameObject();
    Image* emblem = ui.Image(c, "Ad Card Emblem", {0, 95}, {190, 190}, MenuStyle::kGold);
    emblem->sprite = MenuArt::Star();
    emblem->raycastTarget = false;
    card->emblem = &emblem->gameObject();
    card->titleText = Plain(ui, c, "Ad Card Title", {0, -92}, {540, 110}, 28);
    card->titleText->bold = true;
    card->titleText->wrap = true;
    card->lineText = Plain(ui, c, "Ad Card Line", {0, -180}, {540, 36}, 22, MenuStyle::kMuted);
    Text* until = MenuStyle::Label(ui, c, "Ad Card Reward Caption", "AD_REWARD_IN", {-150, -240},
                                   {400, 40}, 22, TextAnchor::MiddleRight);
    until->color = MenuStyle::kMuted;
    card->counterText = ui.Label(c, "Ad Card Counter", "", {92, -240}, {70, 50}, 34,
                                 TextAnchor::MiddleLeft);
    card->counterText->color = MenuStyle::kGold;
    card->counterText->bold = true;
}

// The pause menu the battle screen built, in the menus' look: a card under its title, its
// buttons and the volume, the title bold, the buttons wide enough for either language.
void StylePause(UIBuilder& ui, Battle& battle) {
    if (!battle.screen || !battle.screen->pauseMenu)
        return;
    Transform& p = battle.screen->pauseMenu->gameObject().transform();
    if (auto* shade = p.gameObject().GetComponent<Image>())
        shade->color = Color::Hex(0x05080c, 0.6f);
    p.gameObject().GetComponent<RectTransform>()->sizeDelta = {4000, 4000};
    RectTransform* card = MenuStyle::Card(ui, p, "Pause Card", {480, 600});
    card->transform().SetAsFirstSibling();
    auto at = [&p](const char* name, Vec2 position, Vec2 size) -> RectTransform* {
        Transform* t = p.Find(name);
        if (!t)
            return nullptr;
        auto* rt = t->gameObject().GetComponent<RectTransform>();
        rt->anchoredPosition = position;
        rt->sizeDelta = size;
        return rt;
    };
    if (at("Pause Title", {0, 240}, {440, 60}))
        if (Text* title = p.Find("Pause Title")->gameObject().GetComponent<Text>()) {
            title->fontSize = 44;
            title->bold = true;
            title->color = MenuStyle::kInk;
        }
    const char* buttons[] = {"Resume Button", "Restart Button", "Controls Layout Button",
                             "Level Editor Button", "Exit Button"};
    float y = 160;
    for (const char* name : buttons) {
        if (at(name, {0, y}, {400, 62}))
            if (auto* b = p.Find(name)->gameObject().GetComponent<Button>())
                MenuStyle::StyleButton(ui, b, name == buttons[0]);
        y -= 75;
    }
    if (at("Volume Label", {-130, -225}, {170, 40}))
        if (Text* label = p.Find("Volume Label")->gameObject().GetComponent<Text>()) {
            label->alignment = TextAnchor::MiddleLeft;
            label->color = MenuStyle::kMuted;
        }
    at("Volume Slider", {80, -225}, {240, 22});
}

}  // namespace

void Build(UIBuilder& ui, Transform& canvas, Battle& battle, bool withLists) {
    StylePause(ui, battle);
    BuildContinue(ui, canvas, battle);
    BuildEnd(ui, canvas, battle, withLists);
    BuildAdCard(ui, canvas);
}

void BuildListBackdrop(UIBuilder& ui, Transform& parent, Battle& battle) {
    CanvasGroup* panel = ui.Panel(parent, "Level List Backdrop", Color::Hex(0x0b1118));
    panel->alpha = 0;
    panel->blocksRaycasts = false;
    MenuStyle::Backdrop(ui, panel->transform());
    battle.controller->onLevelListShown = [panel](bool shown) {
        panel->alpha = shown ? 1.0f : 0.0f;
        panel->blocksRaycasts = shown;
    };
}

}  // namespace vh::BattleMenus
