// Hit testing, pointer routing and the hold button, through Input and the UI system as the
// window drives them.
#include <gtest/gtest.h>

#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_rect.h"

#include <string>
#include <vector>
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

using test::UIFrames;

TEST(UIHits, NestedGroupsDecideWhoCatchesThePointer) {
    // A button under a full-screen panel whose group sets opacity and blocking.
    struct Case {
        const char* name;
        float outerAlpha;
        bool outerBlocks;
        bool innerBlocks;  // a group on the panel itself
        bool buttonClicked;
    };
    const Case cases[] = {
        {"visible blocking panel", 1, true, true, false},
        {"invisible but blocking panel", 0, true, true, false},
        {"panel group lets hits through", 1, true, false, true},
        {"outer group lets hits through", 0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFrames f;
        UIBuilder b = f.builder();
        Button* button = b.Button(f.root(), "Play Button", "Play", {0, 0}, {200, 80});
        int clicks = 0;
        button->onClick.AddListener([&] { ++clicks; });
        RectTransform* outer = b.Stretch(f.root(), "Overlay");
        auto* og = outer->gameObject().AddComponent<CanvasGroup>();
        og->alpha = c.outerAlpha;
        og->blocksRaycasts = c.outerBlocks;
        CanvasGroup* panel = b.Panel(outer->transform(), "Blocker", Color::Hex(0x000000, 0.5f));
        panel->blocksRaycasts = c.innerBlocks;
        f.Step();
        EXPECT_EQ(f.ui->IsOverUI(UIFrames::Centre(button)), true);
        auto hits = f.ui->RaycastAll(UIFrames::Centre(button));
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front().gameObject->name() == "Blocker", !c.buttonClicked);
        f.Click(UIFrames::Centre(button));
        EXPECT_EQ(clicks, c.buttonClicked ? 1 : 0);
    }
}

TEST(UIHits, InactiveAndNonTargetGraphicsAreSeeThrough) {
    UIFrames f;
    UIBuilder b = f.builder();
    Image* back = b.Image(f.root(), "Back", {0, 0}, {300, 300}, Color::White());
    Image* deco = b.Image(f.root(), "Decoration", {0, 0}, {300, 300}, Color::White());
    deco->raycastTarget = false;
    Image* hidden = b.Image(f.root(), "Hidden", {0, 0}, {300, 300}, Color::White());
    hidden->gameObject().SetActive(false);
    auto hits = f.ui->RaycastAll(UIFrames::Centre(back));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gameObject, &back->gameObject());
    EXPECT_FALSE(f.ui->IsOverUI({5, 5}));
}

TEST(UIClicks, PressAndReleaseMustLandOnTheSameControl) {
    UIFrames f;
    UIBuilder b = f.builder();
    Button* a = b.Button(f.root(), "A", "A", {-200, 0}, {150, 80});
    Button* c = b.Button(f.root(), "C", "C", {200, 0}, {150, 80});
    int aClicks = 0, cClicks = 0;
    a->onClick.AddListener([&] { ++aClicks; });
    c->onClick.AddListener([&] { ++cClicks; });
    f.Step();

    // Down and up within one frame still click.
    f.Down(UIFrames::Centre(a));
    f.Up(UIFrames::Centre(a));
    f.Step();
    EXPECT_EQ(aClicks, 1);

    // Pressed on A, released on C: nobody clicks.
    f.Drag(UIFrames::Centre(a), UIFrames::Centre(c));
    EXPECT_EQ(aClicks, 1);
    EXPECT_EQ(cClicks, 0);

    // A non-interactable button ignores clicks; so does one under a non-interactable group.
    a->interactable = false;
    f.Click(UIFrames::Centre(a));
    EXPECT_EQ(aClicks, 1);
    c->gameObject().AddComponent<CanvasGroup>()->interactable = false;
    f.Click(UIFrames::Centre(c));
    EXPECT_EQ(cClicks, 0);
}

TEST(UIClicks, DraggingAListCancelsTheClickOfTheCellUnderTheFinger) {
    UIFrames f;
    UIBuilder b = f.builder();
    ScrollRect* view = b.ScrollView(f.root(), "Levels", {0, 0}, {600, 400});
    view->content->sizeDelta = {0, 2000};
    view->inertia = false;  // measure the drag alone
    Button* cell = b.Button(view->content->transform(), "Cell", "Cell", {0, -100}, {500, 150});
    cell->gameObject().GetComponent<RectTransform>()->SetAnchor({0.5f, 1});
    int clicks = 0;
    cell->onClick.AddListener([&] { ++clicks; });
    f.Step();
    Vec2 start = UIFrames::Centre(cell);
    float before = view->content->position().y;
    f.Drag(start, start + Vec2{0, 120}, 8, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_NEAR(view->content->position().y - before, 120, 1.0);
    EXPECT_LT(view->verticalNormalizedPosition(), 1.0f);
}

TEST(UIHoldButton, FollowsAFingerSlidingBetweenButtons) {
    UIFrames f;
    UIBuilder b = f.builder();
    HoldButton* right = b.HoldButton(f.root(), "Right Button", ">", {100, 0}, {120, 120});
    HoldButton* up = b.HoldButton(f.root(), "Up Button", "^", {100, 200}, {120, 120});
    f.Step();
    const int finger = 3;
    f.Down(UIFrames::Centre(right), finger);
    f.Step();
    EXPECT_TRUE(right->isPressed);
    EXPECT_FALSE(up->isPressed);
    // Slide onto the up button without lifting: it takes over.
    f.Move(UIFrames::Centre(right) + Vec2{0, 100}, finger);
    f.Step();
    f.Move(UIFrames::Centre(up), finger);
    f.Step();
    EXPECT_FALSE(right->isPressed);
    EXPECT_TRUE(up->isPressed);
    // Off every button: nothing is held.
    f.Move({1200, 700}, finger);
    f.Step();
    EXPECT_FALSE(up->isPressed);
    // Back on, then lifted.
    f.Move(UIFrames::Centre(up), finger);
    f.Step();
    EXPECT_TRUE(up->isPressed);
    f.Up(UIFrames::Centre(up), finger);
    f.Step();
    EXPECT_FALSE(up->isPressed);
}

TEST(UIHoldButton, MouseHoverAloneDoesNotPressAndReleaseLetsGo) {
    UIFrames f;
    UIBuilder b = f.builder();
    HoldButton* left = b.HoldButton(f.root(), "Left Button", "<", {-100, 0}, {120, 120});
    HoldButton* fire = b.HoldButton(f.root(), "Fire Button", "*", {100, 0}, {120, 120});
    f.Step();
    Input::InjectMouseHover(UIFrames::Centre(left));
    f.Step();
    EXPECT_FALSE(left->isPressed);
    f.Down(UIFrames::Centre(left));
    f.Step();
    EXPECT_TRUE(left->isPressed);
    f.Move(UIFrames::Centre(fire));
    f.Step();
    EXPECT_FALSE(left->isPressed);
    EXPECT_TRUE(fire->isPressed);
    // The mouse is released over the second button, which did not take the press.
    f.Up(UIFrames::Centre(fire));
    f.Step();
    EXPECT_FALSE(fire->isPressed);
}

TEST(UIHoldButton, EachFingerHoldsOnItsOwn) {
    // Two thumbs on the battle's buttons: one finger passing over or lifting off a button that
    // another finger holds must not release it.
    UIFrames f;
    UIBuilder b = f.builder();
    HoldButton* fire = b.HoldButton(f.root(), "Fire Button", "*", {100, 0}, {160, 160});
    f.Step();
    Vec2 on = UIFrames::Centre(fire);
    f.Down(on, 1);
    f.Step();
    ASSERT_TRUE(fire->isPressed);
    // A second finger slides across the button and off it.
    f.Down({1200, 100}, 2);
    f.Step();
    f.Move(on + Vec2{20, 0}, 2);
    f.Step();
    f.Move({1200, 600}, 2);
    f.Step();
    EXPECT_TRUE(fire->isPressed);
    // A second finger pressing and lifting on the same button.
    f.Down(on + Vec2{-30, 0}, 3);
    f.Step();
    f.Up(on + Vec2{-30, 0}, 3);
    f.Step();
    EXPECT_TRUE(fire->isPressed);
    // The mouse hovering over and away does not count either.
    Input::InjectMouseHover(on);
    f.Step();
    Input::InjectMouseHover({5, 5});
    f.Step();
    EXPECT_TRUE(fire->isPressed);
    f.Up(on, 1);
    f.Up({1200, 600}, 2);
    f.Step();
    EXPECT_FALSE(fire->isPressed);
}

// Writes every pointer event it gets into a shared log as "NAME:event".
struct PointerLog : Component,
                    IPointerDownHandler,
                    IPointerUpHandler,
                    IPointerClickHandler,
                    IBeginDragHandler,
                    IDragHandler,
                    IEndDragHandler,
                    IInstantDragHandler {
    std::string name;
    std::vector<std::string>* log = nullptr;
    void Note(const char* what) { log->push_back(name + ":" + what); }
    void OnPointerDown(PointerEventData&) override { Note("down"); }
    void OnPointerUp(PointerEventData&) override { Note("up"); }
    void OnPointerClick(PointerEventData&) override { Note("click"); }
    void OnBeginDrag(PointerEventData&) override { Note("begin"); }
    void OnDrag(PointerEventData&) override { Note("drag"); }
    void OnEndDrag(PointerEventData&) override { Note("end"); }
};

// Only hears presses.
struct DownOnly : Component, IPointerDownHandler {
    std::vector<std::string>* log = nullptr;
    void OnPointerDown(PointerEventData&) override { log->push_back("child:down"); }
};

TEST(UIRouting, FollowUpEventsGoToTheObjectThatTookThePressAndEveryHandlerOnIt) {
    struct Case {
        const char* name;
        bool childDownOnly;       // the child only listens to presses (else a second log on it)
        bool deactivateMidDrag;   // the child is switched off while dragged
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The parent takes the click (the nearest click handler) but never an up for a press
        // it did not take.
        {"press taken by a child without an up handler", true, false,
         {"child:down", "parent:click"}},
        // Two components on one object both hear the press, the drag and the release.
        {"two handlers on one object", false, false,
         {"child:down", "twin:down", "child:begin", "twin:begin", "child:drag", "twin:drag", "child:drag",
          "twin:drag", "child:up", "twin:up", "child:end", "twin:end"}},
        // A dragged control switched off: its parent (a list) must not start moving.
        {"dragged control switched off", false, true,
         {"child:down", "twin:down", "child:begin", "twin:begin", "child:drag", "twin:drag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFrames f;
        UIBuilder b = f.builder();
        std::vector<std::string> log;
        Image* parent = b.Image(f.root(), "Parent", {0, 0}, {600, 600}, Color::White());
        auto* pl = parent->gameObject().AddComponent<PointerLog>();
        pl->name = "parent";
        pl->log = &log;
        Image* child = b.Image(parent->transform(), "Child", {0, 0}, {200, 200}, Color::White());
        if (c.childDownOnly) {
            child->gameObject().AddComponent<DownOnly>()->log = &log;
        } else {
            for (const char* n : {"child", "twin"}) {
                auto* l = child->gameObject().AddComponent<PointerLog>();
                l->name = n;
                l->log = &log;
            }
        }
        f.Step();
        Vec2 at = UIFrames::Centre(child);
        if (c.childDownOnly) {
            f.Click(at);
        } else {
            f.Down(at);
            f.Step();
            f.Move(at + Vec2{30, 0});
            f.Step();
            if (c.deactivateMidDrag) child->gameObject().SetActive(false);
            f.Move(at + Vec2{60, 0});
            f.Step();
            f.Up(at + Vec2{60, 0});
            f.Step();
        }
        EXPECT_EQ(log, c.expected);
    }
}

TEST(UIHoldButton, SwitchedOffAndOnUnderAHeldFingerTakesItAgain) {
    UIFrames f;
    UIBuilder b = f.builder();
    HoldButton* up = b.HoldButton(f.root(), "Up Button", "^", {0, 0}, {160, 160});
    f.Step();
    Vec2 on = UIFrames::Centre(up);
    f.Down(on, 1);
    f.Step();
    ASSERT_TRUE(up->isPressed);
    // Switched off and on again (a screen rebuilt) while the finger rests there.
    up->gameObject().SetActive(false);
    f.Step();
    EXPECT_FALSE(up->isPressed);
    // Back on under the resting finger: it is held again.
    up->gameObject().SetActive(true);
    f.Move(on + Vec2{10, 0}, 1);
    f.Step();
    EXPECT_TRUE(up->isPressed);
    EXPECT_TRUE(up->isPointerInside());
    f.Up(on + Vec2{10, 0}, 1);
    f.Step();
    EXPECT_FALSE(up->isPressed);
}

TEST(UIScrollRect, OnlyAMovingReleaseFlingsTheList) {
    struct Case {
        const char* name;
        int stillFrames;  // frames the finger rests before lifting
        bool keepsMoving;
    };
    const Case cases[] = {
        {"released while moving", 0, true},
        {"held still for a second first", 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFrames f;
        ScrollRect* view = f.builder().ScrollView(f.root(), "Levels", {0, 0}, {600, 400});
        view->content->sizeDelta = {0, 5000};
        f.Step();
        Vec2 at = UIFrames::Centre(view);
        f.Down(at, 1);
        f.Step();
        for (int i = 1; i <= 6; ++i) {
            f.Move(at + Vec2{0, 20.0f * i}, 1);
            f.Step();
        }
        for (int i = 0; i < c.stillFrames; ++i) f.Step();
        f.Up(at + Vec2{0, 120}, 1);
        f.Step();
        float released = view->content->position().y;
        for (int i = 0; i < 30; ++i) f.Step();
        float moved = view->content->position().y - released;
        if (c.keepsMoving) {
            EXPECT_GT(moved, 20);
        } else {
            EXPECT_NEAR(moved, 0, 1.0);
        }
    }
}

TEST(UIPointers, APressThatBeginsOverUIIsReportedAsSuch) {
    UIFrames f;
    UIBuilder b = f.builder();
    b.Button(f.root(), "Menu Button", "Menu", {0, 300}, {200, 60});
    f.Step();
    f.Down({640, 660}, 1);  // on the button
    f.Down({100, 100}, 2);  // on the field
    f.Step();
    EXPECT_TRUE(f.ui->IsPointerOverUI(1));
    EXPECT_FALSE(f.ui->IsPointerOverUI(2));
    // Still over UI while held, even when it slides off the button.
    f.Move({300, 300}, 1);
    f.Step();
    EXPECT_TRUE(f.ui->IsPointerOverUI(1));
    f.Up({300, 300}, 1);
    f.Up({100, 100}, 2);
    f.Step();
    EXPECT_FALSE(f.ui->IsPointerOverUI(1));
}

}  // namespace
}  // namespace vh
