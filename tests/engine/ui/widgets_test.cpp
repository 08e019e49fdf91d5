// Sliders, toggles, dropdowns and input fields driven the way a player drives them.
#include <gtest/gtest.h>

#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

using test::UIFrames;

TEST(UISlider, WholeNumbersRoundHalvesToEvenAndStayInRange) {
    UIFrames f;
    Slider* s = f.builder().Slider(f.root(), "Tanks Slider", {0, 0}, {400, 30}, 1, 10, true);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    struct Case { float set; float expect; };
    for (Case c : {Case{2.5f, 2}, {3.5f, 4}, {7.2f, 7}, {-3, 1}, {99, 10}}) {
        s->SetValue(c.set);
        EXPECT_EQ(s->value(), c.expect) << c.set;
    }
    // Setting the same value again tells nobody.
    size_t n = seen.size();
    s->SetValue(10);
    EXPECT_EQ(seen.size(), n);
    s->SetValueWithoutNotify(5);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(s->value(), 5);
}

TEST(UISlider, DraggingAlongTheTrackGivesWholeValuesOnly) {
    UIFrames f;
    Slider* s = f.builder().Slider(f.root(), "Volume Slider", {0, 0}, {400, 30}, 0, 4, true);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    f.Step();
    UIRect r = s->gameObject().GetComponent<RectTransform>()->worldRect();
    f.Drag({r.min.x + 2, r.center().y}, {r.max.x - 2, r.center().y}, 16);
    EXPECT_EQ(s->value(), 4);
    ASSERT_FALSE(seen.empty());
    for (float v : seen) EXPECT_EQ(v, std::round(v));
    // Each whole value reported once, in order.
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4}));
    // A press in the middle jumps there at once.
    f.Down({r.center().x, r.center().y});
    f.Step();
    EXPECT_EQ(s->value(), 2);
    f.Up({r.center().x, r.center().y});
    f.Step();
}

TEST(UIToggle, ClickFlipsAndShowsTheCheck) {
    UIFrames f;
    Toggle* t = f.builder().Toggle(f.root(), "Sound Toggle", "Sound", {0, 0}, {300, 40}, false);
    std::vector<bool> seen;
    t->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    f.Step();
    f.Click(UIFrames::Centre(t));
    EXPECT_TRUE(t->isOn());
    EXPECT_TRUE(t->graphic->enabled());
    f.Click(UIFrames::Centre(t));
    EXPECT_FALSE(t->isOn());
    EXPECT_FALSE(t->graphic->enabled());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(UIDropdown, PicksAnOptionByItsItemAndClosesOnAClickOutside) {
    UIFrames f;
    Dropdown* d = f.builder().Dropdown(f.root(), "Sort Dropdown", {"Best", "Newest", "Name"}, {0, 100}, {300, 50});
    std::vector<int> seen;
    d->onValueChanged.AddListener([&](int v) { seen.push_back(v); });
    f.Step();
    EXPECT_EQ(d->captionText->text(), "Best");
    f.Click(UIFrames::Centre(d));
    ASSERT_TRUE(d->isExpanded());
    GameObject* item = f.scene->Find("Sort Dropdown Item 2");
    ASSERT_NE(item, nullptr);
    f.Click(item->GetComponent<RectTransform>()->worldRect().center());
    EXPECT_FALSE(d->isExpanded());
    EXPECT_EQ(d->value(), 2);
    EXPECT_EQ(d->captionText->text(), "Name");
    // Open and click elsewhere: closed, unchanged.
    f.Click(UIFrames::Centre(d));
    ASSERT_TRUE(d->isExpanded());
    f.Click({20, 20});
    EXPECT_FALSE(d->isExpanded());
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(UIInputField, PasswordShowsOneStarPerCharacterWhateverTheScript) {
    UIFrames f;
    InputField* pw = f.builder().InputField(f.root(), "Password Field", "Password", {0, 0}, {400, 50});
    pw->contentType = InputField::ContentType::Password;
    f.Step();
    EXPECT_TRUE(pw->placeholder->enabled());
    f.Click(UIFrames::Centre(pw));
    ASSERT_TRUE(pw->isFocused());
    Input::InjectText("pa\xd1\x81\xd1\x81");  // "pa" and two Cyrillic letters
    f.Step();
    EXPECT_EQ(pw->text(), "pa\xd1\x81\xd1\x81");
    EXPECT_EQ(pw->textComponent->text(), "****");
    // Backspace takes one whole character, not one byte.
    Input::InjectKey(Key::Backspace, true);
    f.Step();
    Input::InjectKey(Key::Backspace, false);
    f.Step();
    EXPECT_EQ(pw->text(), "pa\xd1\x81");
    EXPECT_EQ(pw->textComponent->text(), "***");
}

TEST(UIInputField, TypingEditingSubmitAndReadOnly) {
    UIFrames f;
    InputField* name = f.builder().InputField(f.root(), "Name Field", "Level name", {0, 0}, {400, 50});
    name->characterLimit = 6;
    std::vector<std::string> changes, submits, ends;
    name->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
    name->onSubmit.AddListener([&](const std::string& s) { submits.push_back(s); });
    name->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
    f.Step();
    // Not focused: typing goes nowhere.
    Input::InjectText("x");
    f.Step();
    EXPECT_EQ(name->text(), "");
    f.Click(UIFrames::Centre(name));
    Input::InjectText("Fort\x01ress!");  // a control character never goes in; the limit cuts
    f.Step();
    EXPECT_EQ(name->text(), "Fortre");
    Input::InjectKey(Key::Home, true);
    f.Step();
    Input::InjectKey(Key::Home, false);
    Input::InjectKey(Key::Delete, true);
    f.Step();
    Input::InjectKey(Key::Delete, false);
    EXPECT_EQ(name->text(), "ortre");
    Input::InjectKey(Key::Return, true);
    f.Step();
    Input::InjectKey(Key::Return, false);
    f.Step();
    EXPECT_FALSE(name->isFocused());
    EXPECT_EQ(submits, (std::vector<std::string>{"ortre"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"ortre"}));
    EXPECT_EQ(changes.back(), "ortre");

    name->readOnly = true;
    f.Click(UIFrames::Centre(name));
    Input::InjectText("zz");
    f.Step();
    EXPECT_EQ(name->text(), "ortre");
    // Clicking elsewhere ends the edit.
    f.Click({10, 10});
    EXPECT_FALSE(name->isFocused());
    EXPECT_EQ(ends.size(), 2u);
}

TEST(UIInputField, NumberFieldsTakeDigitsOnly) {
    UIFrames f;
    InputField* from = f.builder().InputField(f.root(), "From Field", "1", {0, 0}, {200, 50});
    from->contentType = InputField::ContentType::IntegerNumber;
    f.Step();
    from->ActivateInputField();
    from->Type("1a2.3");
    EXPECT_EQ(from->text(), "123");
}

TEST(Utf8, MalformedBytesDecodeAsReplacementCharacters) {
    EXPECT_EQ(utf8::Length("ab\xd1"), 3);
    EXPECT_EQ(utf8::Length("\xff\xfe"), 2);
    EXPECT_EQ(utf8::Length("\xd0\x9f\xd1\x80\xd0\xb8"), 3);
    EXPECT_EQ(utf8::Offset("\xd0\x9f\xd1\x80\xd0\xb8", 2), 4u);
}

}  // namespace
}  // namespace vh
