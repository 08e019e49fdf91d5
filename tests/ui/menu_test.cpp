// Menus fade on real time and hand over touches exactly at the fade's ends; the loading screen,
// the notice box, the progress indicators and the toast keep their texts and states as the
// screens rely on.
#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "tests/engine/core/frame_fixture.h"
#include "tests/engine/ui/ui_fixture.h"
#include "ui/cds_indicator.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/menu_navigator.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_loading_screen.h"
#include "ui/ui_menu.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

// A menu whose Show starts a countdown of its own, like the continue offer.
class CountdownMenu : public BaseMenu {
  public:
    int ticks = 0;
    void Show() override {
        BaseMenu::Show();
        StartRoutine("countdown", Countdown());
    }

  private:
    Routine Countdown() {
        for (;;) {
            co_await WaitForSecondsRealtime{0.05f};
            ++ticks;
        }
    }
};

struct MenuFrames : test::Frames {
    template <class T>
    T* Make(const char* name) {
        GameObject* g = scene->CreateGameObject(name);
        T* m = g->AddComponent<T>();
        m->HideImmediate();
        return m;
    }
};

TEST(UIMenu, ShowTakesTouchesOnlyWhenItsFadeEndsAndHideDropsThemAtOnce) {
    MenuFrames f;
    auto* menu = f.Make<BaseMenu>("Menu");
    menu->Show();
    EXPECT_TRUE(menu->isTweening);
    f.Steps(5, 0.02);  // 0.1 s in
    EXPECT_FALSE(menu->isActive());
    EXPECT_GT(menu->menuCG->alpha, 0.0f);
    f.Steps(10, 0.02);
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->menuCG->alpha, 1.0f);
    EXPECT_FALSE(menu->isTweening);

    menu->Hide();
    EXPECT_FALSE(menu->isActive());  // from the first frame of the fade-out
    f.Step(0.02);
    EXPECT_FALSE(menu->isActive());
    EXPECT_GT(menu->menuCG->alpha, 0.0f);
    f.Steps(15, 0.02);
    EXPECT_EQ(menu->menuCG->alpha, 0.0f);
}

TEST(UIMenu, AFadeInterruptedEitherWayGoesOnFromWhereItStood) {
    MenuFrames f;
    auto* menu = f.Make<BaseMenu>("Menu");
    menu->ShowImmediate();
    // Hide, then Show again halfway: it climbs back from the partial opacity and takes touches
    // only at the new fade's end.
    menu->Hide();
    f.Steps(4, 0.02);
    float partial = menu->menuCG->alpha;
    ASSERT_GT(partial, 0.0f);
    ASSERT_LT(partial, 1.0f);
    menu->Show();
    f.Step(0.02);
    EXPECT_GE(menu->menuCG->alpha, partial);
    EXPECT_FALSE(menu->isActive());
    f.Steps(15, 0.02);
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->menuCG->alpha, 1.0f);

    // Show from hidden, Hide halfway: touches never came on, the opacity goes back to 0.
    menu->HideImmediate();
    menu->Show();
    f.Steps(4, 0.02);
    partial = menu->menuCG->alpha;
    menu->Hide();
    f.Step(0.02);
    EXPECT_LE(menu->menuCG->alpha, partial);
    f.Steps(15, 0.02);
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(menu->menuCG->alpha, 0.0f);
}

TEST(UIMenu, HideImmediateLeavesARunningFadeToSetItsTarget) {
    MenuFrames f;
    auto* menu = f.Make<BaseMenu>("Menu");
    menu->Show();
    f.Steps(3, 0.02);
    menu->HideImmediate();
    EXPECT_EQ(menu->menuCG->alpha, 0.0f);
    f.Steps(15, 0.02);
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->menuCG->alpha, 1.0f);
}

TEST(UIMenu, FadesRunWhileTheGameIsPaused) {
    MenuFrames f;
    auto* menu = f.Make<BaseMenu>("Menu");
    Time::SetTimeScale(0);
    menu->Show();
    f.Steps(15, 0.02);
    EXPECT_TRUE(menu->isActive());
    Time::SetTimeScale(1);
}

TEST(UIMenu, HideSoonAfterShowStopsTheDerivedMenusRoutine) {
    MenuFrames f;
    auto* menu = f.Make<CountdownMenu>("Countdown");
    menu->Show();
    f.Steps(5, 0.02);
    ASSERT_TRUE(menu->IsRoutineRunning("countdown"));
    menu->Hide();
    EXPECT_FALSE(menu->IsRoutineRunning("countdown"));
    int ticks = menu->ticks;
    f.Steps(20, 0.02);
    EXPECT_EQ(menu->ticks, ticks);
}

class NoticeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Localization::Clear();
        ASSERT_TRUE(Localization::LoadFile(VARNHOLD_SOURCE_DIR "/assets/loc/online.tsv"));
        GameObject* g = f.scene->CreateGameObject("Notice");
        notice = g->AddComponent<UINotification>();
        text = f.scene->CreateGameObject("Text", &g->transform())->AddComponent<Text>();
        notice->notificationText = text;
        notice->HideImmediate();
    }
    void TearDown() override { Localization::Clear(); }
    MenuFrames f;
    UINotification* notice = nullptr;
    Text* text = nullptr;
};

TEST_F(NoticeTest, EveryMessageFormShowsItsText) {
    notice->ShowLimitExceededWarning(5400);
    EXPECT_EQ(text->text(), Localization::Get("CDS/UploadLimitExceeded") + " 01h:30m");
    EXPECT_EQ(UINotification::FormatWait(125), "00h:02m");
    EXPECT_EQ(UINotification::FormatWait(86400 + 3600 * 5 + 59), "05h:00m");  // days dropped

    notice->ShowDatabaseError(-1);
    std::string dbText = text->text();
    EXPECT_EQ(dbText, Localization::Get("CDS/DefaultAuthError"));
    for (int code : {0, 14, 404, 99999}) {
        notice->ShowDatabaseError(code);
        EXPECT_EQ(text->text(), dbText);
    }
    struct {
        int code;
        const char* term;
    } auth[] = {{11, "CDS/InvalidEmail"},
                {12, "CDS/WrongPassword"},
                {74, "CDS/EmailVerificationRequired"},
                {-1, "CDS/DefaultAuthError"},
                {500, "CDS/DefaultAuthError"}};
    for (const auto& c : auth) {
        notice->ShowAuthError(c.code);
        EXPECT_EQ(text->text(), Localization::Get(c.term)) << c.code;
    }
    notice->ShowResetPasswordWarning();
    EXPECT_EQ(text->text(), Localization::Get("CDS/ResetPassword"));
    notice->ShowEmailVerificationWarning();
    EXPECT_EQ(text->text(), Localization::Get("CDS/EmailVerificationRequired"));
    notice->Show(online::CDSMessages::EventType::FirstEnemySpawn);
    EXPECT_EQ(text->text(), Localization::Get("CDS/FirstEnemySpawn"));
    notice->Show(online::CDSMessages::EventType::OwnStorageFull);
    EXPECT_EQ(text->text(), Localization::Get("CDS/OwnStorageFull"));
    notice->Show(99);
    EXPECT_EQ(text->text(), "");  // no such kind
    f.Steps(15, 0.02);
    EXPECT_TRUE(notice->isActive());
    notice->CloseButtonClickEvent();
    EXPECT_FALSE(notice->isActive());
}

TEST(LoadingScreen, HideResetsEitherIndicatorSoTheNextShowHasNoStalePercentage) {
    MenuFrames f;
    // The animated ring with its progress bar.
    GameObject* g = f.scene->CreateGameObject("Loading");
    auto* screen = g->AddComponent<UILoadingScreen>();
    auto* ring =
        f.scene->CreateGameObject("Ring", &g->transform())->AddComponent<CDSAnimatedIndicator>();
    ring->animationTime = 0.05f;
    ring->animationColors = {Color::Hex(0xff0000), Color::Hex(0x00ff00)};
    for (int i = 0; i < 3; ++i)
        ring->images.push_back(
            f.scene->CreateGameObject("Seg", &g->transform())->AddComponent<Image>());
    GameObject* barRoot = f.scene->CreateGameObject("Bar Root", &g->transform());
    ring->progressIndicatorRoot = barRoot;
    ring->progressIndicator =
        f.scene->CreateGameObject("Bar", &barRoot->transform())->AddComponent<Image>();
    barRoot->SetActive(false);
    Text* info = f.scene->CreateGameObject("Info", &g->transform())->AddComponent<Text>();
    screen->Indicator = ring;
    screen->infoText = info;
    screen->HideImmediate();

    Localization::Clear();
    ASSERT_TRUE(Localization::LoadFile(VARNHOLD_SOURCE_DIR "/assets/loc/online.tsv"));
    screen->ShowUploadScreen("Fort");
    EXPECT_EQ(info->text(),
              Localization::Get("UPLOADING") + " Fort " + Localization::Get("To server"));
    EXPECT_TRUE(info->enabled());
    EXPECT_TRUE(ring->isAnimationEnabled);
    f.Steps(10, 0.02);
    screen->SetProgressUI(0.5f);
    EXPECT_TRUE(barRoot->activeSelf());
    EXPECT_EQ(ring->progressIndicator->fillAmount, 0.5f);
    screen->Hide();
    EXPECT_FALSE(barRoot->activeSelf());
    EXPECT_EQ(ring->progressIndicator->fillAmount, 0.0f);
    EXPECT_FALSE(info->enabled());
    EXPECT_FALSE(ring->IsRoutineRunning("cycle"));
    screen->ShowDownloadScreen("Fort");
    EXPECT_EQ(info->text(), Localization::Get("DOWNLOADING") + " Fort");
    EXPECT_FALSE(barRoot->activeSelf());
    Localization::Clear();

    // The spinner with its percentage.
    auto* spin = f.scene->CreateGameObject("Spin")->AddComponent<CDSSpinnerIndicator>();
    GameObject* spinner = f.scene->CreateGameObject("Spinner");
    spin->spinner = spinner;
    spin->progressText = f.scene->CreateGameObject("Percent")->AddComponent<Text>();
    screen->Indicator = spin;
    screen->Show();
    EXPECT_TRUE(spinner->activeSelf());
    struct {
        float p;
        const char* shown;
    } cases[] = {{0.125f, "12"}, {0.375f, "38"}, {0.5f, "50"}, {1.0f, "100"}, {0.0f, "0"}};
    for (const auto& c : cases) {
        screen->SetProgressUI(c.p);
        EXPECT_EQ(spin->progressText->text(), c.shown) << c.p;
        EXPECT_TRUE(spin->progressText->enabled());
    }
    screen->SetProgressUI(0.5f);
    screen->Hide();
    EXPECT_EQ(spin->progressText->text(), "0");
    EXPECT_FALSE(spin->progressText->enabled());
    EXPECT_FALSE(spinner->activeSelf());
}

TEST(AnimatedIndicator, RepaintsItsSegmentsInTurnUntilStopped) {
    MenuFrames f;
    auto* ring = f.scene->CreateGameObject("Ring")->AddComponent<CDSAnimatedIndicator>();
    ring->animationTime = 0.1f;
    const Color a = Color::Hex(0xff0000), b = Color::Hex(0x00ff00);
    ring->animationColors = {a, b};
    for (int i = 0; i < 2; ++i)
        ring->images.push_back(f.scene->CreateGameObject("Seg")->AddComponent<Image>());
    ring->StartAnimation();
    // Neighbours start in different colours; the first segment refills from 0.
    EXPECT_FALSE(ring->images[0]->color == ring->images[1]->color);
    EXPECT_LT(ring->images[0]->fillAmount, 0.5f);
    f.Steps(3, 0.02);
    EXPECT_GT(ring->images[0]->fillAmount, 0.0f);
    EXPECT_LT(ring->images[0]->fillAmount, 1.0f);
    f.Steps(4, 0.02);
    EXPECT_EQ(ring->images[0]->fillAmount, 1.0f);
    // Now it is the second one's turn.
    EXPECT_GT(ring->images[1]->fillAmount, 0.0f);
    EXPECT_LT(ring->images[1]->fillAmount, 1.0f);
    ring->StopAnimation();
    float held = ring->images[1]->fillAmount;
    f.Steps(10, 0.02);
    EXPECT_EQ(ring->images[1]->fillAmount, held);
}

class ToastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Localization::Clear();
        ASSERT_TRUE(Localization::LoadFile(VARNHOLD_SOURCE_DIR "/assets/loc/editor.tsv"));
        ASSERT_TRUE(Localization::LoadFile(VARNHOLD_SOURCE_DIR "/assets/loc/shell.tsv"));
        GameObject* g = f.scene->CreateGameObject("Toast");
        toast = g->AddComponent<UIEditorNotification>();
        toast->notificationText =
            f.scene->CreateGameObject("Text", &g->transform())->AddComponent<Text>();
        toast->iconImage =
            f.scene->CreateGameObject("Icon", &g->transform())->AddComponent<Image>();
        for (int i = 0; i < 3; ++i)
            icons.push_back(UITexture::Create(1, 1));
        toast->iconSprites = {icons[0], icons[1], icons[2]};
        toast->HideImmediate();
    }
    void TearDown() override {
        Localization::Clear();
        Time::SetTimeScale(1);
    }
    float alpha() const { return toast->menuCG->alpha; }
    MenuFrames f;
    UIEditorNotification* toast = nullptr;
    std::vector<std::shared_ptr<UITexture>> icons;
};

TEST_F(ToastTest, PopsStaysTwoRealSecondsAndGoesAlsoWhilePaused) {
    Time::SetTimeScale(0);
    toast->Show(UIEditorNotification::NTF_NO_ENEMIES,
                UIEditorNotification::NotificationType::Negative);
    EXPECT_EQ(toast->notificationText->text(), Localization::Get("NTF_NO_ENEMIES"));
    EXPECT_EQ(toast->iconImage->sprite, icons[1]);
    EXPECT_TRUE(toast->isVisible);
    EXPECT_EQ(toast->transform().localScale().x, 0.0f);
    f.Steps(15, 0.02);
    EXPECT_NEAR(toast->transform().localScale().x, 1.0f, 1e-4);
    EXPECT_EQ(alpha(), 1.0f);
    f.Steps(80, 0.02);  // 1.9 s in
    EXPECT_TRUE(toast->isVisible);
    f.Steps(25, 0.02);
    EXPECT_FALSE(toast->isVisible);
    EXPECT_EQ(alpha(), 0.0f);
    EXPECT_NEAR(toast->transform().localScale().x, 0.0f, 1e-4);
}

TEST_F(ToastTest, ANewToastTakesTheOldOneDownAndStaysItsFullTime) {
    toast->Show(UIEditorNotification::NTF_NO_ENEMIES,
                UIEditorNotification::NotificationType::Negative);
    f.Steps(30, 0.02);  // 0.6 s
    toast->Show(UIEditorNotification::NTF_UPLOAD_LEVEL_AVAILABLE,
                UIEditorNotification::NotificationType::Positive);
    EXPECT_EQ(toast->notificationText->text(), Localization::Get("NTF_UPLOAD_LEVEL_AVAILABLE"));
    EXPECT_EQ(toast->iconImage->sprite, icons[0]);
    f.Steps(90, 0.02);  // 1.8 s after the second: the first's time is long over
    EXPECT_TRUE(toast->isVisible);
    EXPECT_EQ(alpha(), 1.0f);
    f.Steps(25, 0.02);
    EXPECT_FALSE(toast->isVisible);

    // Interrupted during its pop and during its fade-out: the newest one still gets its time.
    for (int offset : {3, 108}) {
        SCOPED_TRACE(offset);
        toast->Show("first");
        f.Steps(offset, 0.02);
        toast->Show("second");
        EXPECT_EQ(toast->iconImage->sprite, icons[0]);  // a plain text keeps the icon
        f.Steps(95, 0.02);
        EXPECT_TRUE(toast->isVisible);
        EXPECT_EQ(toast->notificationText->text(), "second");
        f.Steps(20, 0.02);
        EXPECT_FALSE(toast->isVisible);
        EXPECT_EQ(alpha(), 0.0f);
    }
}

TEST_F(ToastTest, UploadedLevelReadsLevelNameAndSuccessfullyUploaded) {
    toast->iconImage->sprite = icons[2];
    toast->ShowLevelUploadedNotification("Fort");
    EXPECT_EQ(toast->notificationText->text(),
              Localization::Get("LEVEL") + " Fort " + Localization::Get("SUCCESSFULLY UPLOADED"));
    EXPECT_EQ(toast->iconImage->sprite, icons[0]);
}

TEST(FocusAnimation, WobblesOnceAndIgnoresACallWhileItRuns) {
    MenuFrames f;
    auto* animator = f.scene->CreateGameObject("Animator")->AddComponent<UIAnimator>();
    GameObject* field = f.scene->CreateGameObject("Field");
    animator->FocusAnimation(field, 0.5f);
    f.Steps(3, 0.02);
    Vec3 mid = field->transform().localScale();
    EXPECT_LT(mid.x, 1.0f);
    EXPECT_GT(mid.y, 1.0f);
    // A second call now changes nothing: the scale goes on along the first wobble.
    animator->FocusAnimation(field, 5.0f);
    f.Steps(60, 0.02);
    EXPECT_FALSE(Tweens::IsTweening(*field));
    Vec3 end = field->transform().localScale();
    EXPECT_NEAR(end.x, 1.0f, 1e-4);
    EXPECT_NEAR(end.y, 1.0f, 1e-4);
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Keys on a small menu of a text field and a button: Tab enters the field and typing goes there,
// arrows stay with the field, Tab moves on, Return presses the button.
TEST(MenuKeys, TabTypesIntoAFieldAndReturnPressesTheButton) {
    test::UIFrames f;
    UIBuilder ui = f.builder();
    CanvasGroup* panel = ui.Panel(f.root(), "Panel", Color::Clear());
    auto* menu = panel->gameObject().AddComponent<BaseMenu>();
    menu->ShowImmediate();
    InputField* name = ui.InputField(panel->transform(), "Name Field", "", {0, 60}, {300, 50});
    Button* ok = ui.Button(panel->transform(), "OK Button", "OK", {0, -60}, {200, 50});
    int pressed = 0;
    ok->onClick.AddListener([&pressed] { ++pressed; });
    auto* nav = f.scene->CreateGameObject("Keys")->AddComponent<MenuNavigator>();
    auto key = [&f](Key k) {
        Input::InjectKey(k, true);
        f.Step();
        Input::InjectKey(k, false);
        f.Step();
    };
    key(Key::Tab);
    EXPECT_EQ(nav->focused(), name);
    EXPECT_EQ(f.ui->selected(), &name->gameObject());
    Input::InjectText("Ada");
    f.Step();
    key(Key::Down);
    EXPECT_EQ(nav->focused(), name);
    EXPECT_EQ(name->text(), "Ada");
    key(Key::Tab);
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_EQ(f.ui->selected(), nullptr);
    key(Key::Return);
    EXPECT_EQ(pressed, 1);
}

TEST(MenuManager, HideLoginMenuClosesOnlyTheSignInMenusThatAreShown) {
    MenuFrames f;
    auto* manager = f.scene->CreateGameObject("Manager")->AddComponent<CDSUIMenuManager>();
    auto* method = f.Make<BaseMenu>("Method");
    auto* email = f.Make<BaseMenu>("Email");
    auto* reg = f.Make<BaseMenu>("Registration");
    manager->authMethodSelectionMenu = method;
    manager->loginWithEmailMenu = email;
    manager->registrationMenu = reg;
    email->ShowImmediate();
    reg->ShowImmediate();
    f.Step();
    EXPECT_EQ(CDSUIMenuManager::Instance, manager);
    manager->HideLoginMenu();
    EXPECT_FALSE(email->isActive());
    EXPECT_FALSE(method->isTweening);  // it was hidden: no fade started
    EXPECT_TRUE(reg->isActive());
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// A menu that comes up has its first control focused: Enter presses it at once, with no ring
// until a key asks; the first arrow (Up too) only shows the ring on it, never jumping to the
// last control; a click hides the ring again for the next menu.
TEST(MenuKeys, AMenuOpensWithItsFirstControlFocusedAndUpFromThereIsNotTheLast) {
    test::UIFrames f;
    UIBuilder ui = f.builder();
    CanvasGroup* panel = ui.Panel(f.root(), "Panel", Color::Clear());
    auto* menu = panel->gameObject().AddComponent<BaseMenu>();
    menu->HideImmediate();
    Button* ok = ui.Button(panel->transform(), "OK Button", "OK", {0, 60}, {200, 50});
    Button* quit = ui.Button(panel->transform(), "Quit Button", "Quit", {0, -60}, {200, 50});
    int oks = 0, quits = 0;
    ok->onClick.AddListener([&oks] { ++oks; });
    quit->onClick.AddListener([&quits] { ++quits; });
    auto* nav = f.scene->CreateGameObject("Keys")->AddComponent<MenuNavigator>();
    auto key = [&f](Key k) {
        Input::InjectKey(k, true);
        f.Step();
        Input::InjectKey(k, false);
        f.Step();
    };
    f.Step();
    EXPECT_EQ(nav->focused(), nullptr);
    menu->ShowImmediate();
    f.Step();
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_FALSE(nav->ringShown());
    key(Key::Return);
    EXPECT_EQ(oks, 1);
    key(Key::Up);
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_TRUE(nav->ringShown());
    key(Key::Down);
    EXPECT_EQ(nav->focused(), quit);
    EXPECT_EQ(quits, 0);
    // Shown again after a touch: focused, no ring; opened while keys are in use: the ring shows.
    menu->HideImmediate();
    f.Step();
    Input::InjectPointerDown(0, {5, 5});
    f.Step();
    Input::InjectPointerUp(0, {5, 5});
    menu->ShowImmediate();
    f.Step();
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_FALSE(nav->ringShown());
    key(Key::Tab);
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_TRUE(nav->ringShown());
    menu->HideImmediate();
    f.Step();
    menu->ShowImmediate();
    f.Step();
    EXPECT_EQ(nav->focused(), ok);
    EXPECT_TRUE(nav->ringShown());
}

// With no menu up, Esc goes to the scene's own use of it; with one up, to that menu.
TEST(MenuKeys, EscWithNoMenuUpRunsTheScenesOwnEscape) {
    test::UIFrames f;
    UIBuilder ui = f.builder();
    CanvasGroup* panel = ui.Panel(f.root(), "Panel", Color::Clear());
    auto* menu = panel->gameObject().AddComponent<BaseMenu>();
    menu->HideImmediate();
    int own = 0, menus = 0;
    menu->onEscape = [&menus] { ++menus; };
    auto* nav = f.scene->CreateGameObject("Keys")->AddComponent<MenuNavigator>();
    nav->onEscapeWithoutMenu = [&own] { ++own; };
    auto key = [&f](Key k) {
        Input::InjectKey(k, true);
        f.Step();
        Input::InjectKey(k, false);
        f.Step();
    };
    key(Key::Escape);
    EXPECT_EQ(own, 1);
    menu->ShowImmediate();
    f.Step();
    key(Key::Escape);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(menus, 1);
}

}  // namespace
}  // namespace vh
