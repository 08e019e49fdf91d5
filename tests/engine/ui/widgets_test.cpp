// Sliders, toggles, dropdowns and input fields driven the way a player drives them.
#include <gtest/gtest.h>

#include "engine/ui/dropdown.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

using test::UIFrames;

// These tests work widgets mostly by injecting pointer, key and text input and stepping a frame so
// that the widget sees it, then check its state and the events its listeners collected. Some call
// the widget directly, where the value rules matter more than the input path. WellFormed is an
// independent UTF-8 check for whatever an input field ends up storing. The last tests need no
// scene: they measure and render text through FontCache, skipping when no font is found, and count
// characters with the utf8 helpers.
TEST(UISlider, WholeNumbersRoundHalvesToEvenAndStayInRange) {
    UIFrames f;
    Slider* s = f.builder().Slider(f.root(), "Tanks Slider", {0, 0}, {400, 30}, 1, 10, true);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    struct Case { float set; float expect; };
    // 2.5 goes down to 2 and 3.5 up to 4, where rounding halves away from zero would give 3 for
    // the first. The last two lie outside 1 to 10 and end on its limits.
    for (Case c : {Case{2.5f, 2}, {3.5f, 4}, {7.2f, 7}, {-3, 1}, {99, 10}}) {
        s->SetValue(c.set);
        EXPECT_EQ(s->value(), c.expect) << c.set;
    }
    // Setting the same value again tells nobody.
    size_t n = seen.size();
    // The last case left the slider at 10, so this sets what is already there.
    s->SetValue(10);
    EXPECT_EQ(seen.size(), n);
    s->SetValueWithoutNotify(5);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(s->value(), 5);
}

TEST(UISlider, WholeNumbersStayInsideRangesWithFractionalEnds) {
    struct Case {
        float min, max, set, expect;
    };
    // The result is a whole number inside the range, so 0.5 to 3.5 allows 1, 2 and 3. In the last
    // case -0.5 rounds to 0, which is above the range, and -1 is the nearest whole number within
    // it.
    const Case cases[] = {
        {0.5f, 3.5f, 0.5f, 1},   // 0.5 rounds to 0, below the range
        {0.5f, 3.5f, 3.5f, 3},   // 3.5 rounds to 4, above it
        {0.5f, 3.5f, 2.4f, 2},
        {3.5f, 0.5f, 0, 1},      // reversed range
        {-2.5f, -0.5f, -0.5f, -1},
    };
    for (const Case& c : cases) {
        UIFrames f;
        Slider* s = f.builder().Slider(f.root(), "Slider", {0, 0}, {400, 30}, c.min, c.max, true);
        s->SetValue(c.set);
        EXPECT_EQ(s->value(), c.expect) << c.min << ".." << c.max << " set " << c.set;
        EXPECT_GE(s->normalizedValue(), 0);
        EXPECT_LE(s->normalizedValue(), 1);
    }
}

TEST(UISlider, DraggingAlongTheTrackGivesWholeValuesOnly) {
    UIFrames f;
    Slider* s = f.builder().Slider(f.root(), "Volume Slider", {0, 0}, {400, 30}, 0, 4, true);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    f.Step();
    UIRect r = s->gameObject().GetComponent<RectTransform>()->worldRect();
    // The ends lie 2 pixels inside the slider so that the press hits it. Sixteen steps over 396
    // pixels move about 25 a frame, far less than the roughly 100 between whole values, so none is
    // jumped over.
    f.Drag({r.min.x + 2, r.center().y}, {r.max.x - 2, r.center().y}, 16);
    EXPECT_EQ(s->value(), 4);
    ASSERT_FALSE(seen.empty());
    for (float v : seen) EXPECT_EQ(v, std::round(v));
    // Each whole value reported once, in order.
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4}));
    // A press in the middle jumps there at once.
    f.Down({r.center().x, r.center().y});
    f.Step();
    // Checked while the pointer is still down: half of 0 to 4 is 2, without any movement or
    // release.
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
    // The check mark's graphic has to follow the state in both directions, so it is looked at
    // after each click.
    EXPECT_TRUE(t->graphic->enabled());
    f.Click(UIFrames::Centre(t));
    EXPECT_FALSE(t->isOn());
    EXPECT_FALSE(t->graphic->enabled());
    // One event for a whole click, not one each for the press and the release.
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
    // Items are found by the dropdown's name and a zero-based index, so item 2 is the third
    // option, "Name".
    GameObject* item = f.scene->Find("Sort Dropdown Item 2");
    ASSERT_NE(item, nullptr);
    f.Click(item->GetComponent<RectTransform>()->worldRect().center());
    EXPECT_FALSE(d->isExpanded());
    EXPECT_EQ(d->value(), 2);
    EXPECT_EQ(d->captionText->text(), "Name");
    // Open and click elsewhere: closed, unchanged.
    f.Click(UIFrames::Centre(d));
    ASSERT_TRUE(d->isExpanded());
    // A point near the corner of the screen, away from both the dropdown and its open list.
    f.Click({20, 20});
    EXPECT_FALSE(d->isExpanded());
    // Only the pick was reported; opening the list and closing it from outside stay silent.
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(UIInputField, PasswordShowsOneStarPerCharacterWhateverTheScript) {
    UIFrames f;
    InputField* pw = f.builder().InputField(f.root(), "Password Field", "Password", {0, 0}, {400, 50});
    pw->contentType = InputField::ContentType::Password;
    f.Step();
    // The placeholder shows while the field is empty.
    EXPECT_TRUE(pw->placeholder->enabled());
    f.Click(UIFrames::Centre(pw));
    ASSERT_TRUE(pw->isFocused());
    Input::InjectText("pa\xd1\x81\xd1\x81");  // "pa" and two Cyrillic letters
    f.Step();
    // The field keeps the real text, six bytes for four characters, and only the text component
    // that draws it gets the stars.
    EXPECT_EQ(pw->text(), "pa\xd1\x81\xd1\x81");
    EXPECT_EQ(pw->textComponent->text(), "****");
    // Backspace takes one whole character, not one byte.
    Input::InjectKey(Key::Backspace, true);
    // The key is down for one frame and released before the next, so this is a single keystroke.
    f.Step();
    Input::InjectKey(Key::Backspace, false);
    f.Step();
    // Both bytes of the last letter are gone. Removing one would leave a lone lead byte, which is
    // not valid text.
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
    // Without the control character the input is "Fortress!", and the limit of 6 characters keeps
    // "Fortre".
    EXPECT_EQ(name->text(), "Fortre");
    // Home puts the caret before the first letter, which is why Delete then removes the "F".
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
    // Return both submits and ends the edit, and each event arrives once with the final text.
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
    // The first end came from Return. The second shows that the read-only field did take focus on
    // the click and began an edit, although it refused the text.
    EXPECT_EQ(ends.size(), 2u);
}

TEST(UIInputField, NumberFieldsTakeDigitsOnly) {
    UIFrames f;
    InputField* from = f.builder().InputField(f.root(), "From Field", "1", {0, 0}, {200, 50});
    from->contentType = InputField::ContentType::IntegerNumber;
    f.Step();
    // Focuses the field from code, so no click is needed before typing into it.
    from->ActivateInputField();
    from->Type("1a2.3");
    // Characters are judged one at a time: the letter and the point are dropped and the digits
    // around them stay.
    EXPECT_EQ(from->text(), "123");
}

TEST(UIDropdown, AListDestroyedByOthersCountsAsClosedAndOpensAgain) {
    UIFrames f;
    Dropdown* d = f.builder().Dropdown(f.root(), "Sort Dropdown", {"Best", "Newest"}, {0, 100}, {300, 50});
    f.Step();
    f.Click(UIFrames::Centre(d));
    ASSERT_TRUE(d->isExpanded());
    // A screen clearing its overlays takes the open list with it.
    f.scene->Destroy(f.scene->Find("Sort Dropdown List"));
    f.Step();
    // The dropdown did not close this list itself, so it has to notice that the list is gone. If
    // it still counted as open, the next click could not be relied on to open it.
    EXPECT_FALSE(d->isExpanded());
    f.Click(UIFrames::Centre(d));
    EXPECT_TRUE(d->isExpanded());
    // The reopened list has items of its own under the same names, and picking one must work as it
    // did the first time.
    GameObject* item = f.scene->Find("Sort Dropdown Item 1");
    ASSERT_NE(item, nullptr);
    f.Click(item->GetComponent<RectTransform>()->worldRect().center());
    EXPECT_EQ(d->value(), 1);
    EXPECT_FALSE(d->isExpanded());
}

TEST(UIInputField, SwitchedOffWhileTypedIntoEndsTheEdit) {
    UIFrames f;
    InputField* name = f.builder().InputField(f.root(), "Name Field", "Level name", {0, 0}, {400, 50});
    std::vector<std::string> ends;
    name->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
    f.Step();
    f.Click(UIFrames::Centre(name));
    Input::InjectText("Fort");
    f.Step();
    ASSERT_TRUE(name->isFocused());
    // The menu holding the field is switched off (a submit handler leaving the screen).
    name->gameObject().SetActive(false);
    f.Step();
    EXPECT_FALSE(name->isFocused());
    // The text typed so far is still delivered, although nobody submitted it or clicked away.
    EXPECT_EQ(ends, (std::vector<std::string>{"Fort"}));
    // The UI system must let go of the field too, or it would keep a switched-off object selected.
    EXPECT_EQ(f.ui->selected(), nullptr);
    // Back on: not focused until clicked, so typing goes nowhere.
    name->gameObject().SetActive(true);
    Input::InjectText("ress");
    f.Step();
    EXPECT_FALSE(name->isFocused());
    // Even a direct call to Type is ignored without focus.
    name->Type("x");
    EXPECT_EQ(name->text(), "Fort");
}

// Whether `s` is well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF).
bool WellFormed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The number of bytes that follow the lead byte. -1 covers a continuation byte with no
        // lead before it and leads of 0xf8 and above.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // True when the last byte needed lies past the end: a lone 0xd1 needs one more, and 0 + 1
        // >= 1.
        if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
        // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for one, two or three bytes
        // to follow.
        uint32_t cp = n == 0 ? c : c & (0x3f >> n);
        for (int k = 1; k <= n; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xc0) != 0x80) return false;
            // Each further byte adds six bits: 0xd1 0x81 gives (0x11 << 6) | 0x01 = 0x441.
            cp = (cp << 6) | (b & 0x3f);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // The smallest value allowed for each length rejects overlong forms: 0xc0 0x80 decodes to
        // 0, below the 0x80 that two bytes need.
        if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

TEST(UIInputField, HostileTypedBytesNeverMakeInvalidText) {
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        const char* name;
        std::string typed;
        std::string expected;
    };
    // Each byte of a malformed sequence becomes its own replacement character, so three bad bytes
    // give three. The C1 control is well-formed and is dropped without a trace. The literals are
    // split before "b" because it would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"overlong NUL", "a\xc0\x80" "b", "a" + fffd + fffd + "b"},
        {"overlong slash", "\xe0\x80\xaf", fffd + fffd + fffd},
        {"surrogate half", "\xed\xa0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"lead byte of a 5-byte form", "\xf8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd},
        {"C1 control (next line)", "a\xc2\x85" "b", "ab"},
        {"cut short at the end", "ok\xf0\x9f\x98", "ok" + fffd + fffd + fffd},
        {"four-byte character kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"Cyrillic kept", "\xd0\x91\xd0\xb0\xd0\xb7\xd0\xb0", "\xd0\x91\xd0\xb0\xd0\xb7\xd0\xb0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFrames f;
        InputField* field = f.builder().InputField(f.root(), "Field", "", {0, 0}, {400, 50});
        f.Step();
        field->ActivateInputField();
        Input::InjectText(c.typed);
        f.Step();
        EXPECT_EQ(field->text(), c.expected);
        EXPECT_TRUE(WellFormed(field->text()));
        // Set from code (a name read from a file), the same holds.
        field->SetText(c.typed);
        // Only well-formedness is asked of SetText here, not the exact text that typing gives.
        EXPECT_TRUE(WellFormed(field->text()));
    }
}

TEST(UIText, HugeTextsDrawCutToATextureTheGpuTakes) {
    if (FontCache::FontPath().empty()) GTEST_SKIP() << "no UI font";
    struct Case {
        const char* name;
        std::string text;
        int wrap;
    };
    // A wrap of 0 leaves the text on one line. The 20000 lines would be taller than 8192 even at
    // one pixel each, so all three have to be cut.
    const Case cases[] = {
        {"a megabyte on one line", std::string(1 << 20, 'W'), 0},
        {"thousands of lines", [] {
             std::string t;
             for (int i = 0; i < 20000; ++i) t += "x\n";
             return t;
         }(), 400},
        {"a megabyte wrapped", std::string(1 << 20, 'W'), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tex = FontCache::Render(c.text, 26, false, c.wrap);
        ASSERT_NE(tex, nullptr);
        EXPECT_LE(tex->width, 8192);
        EXPECT_LE(tex->height, 8192);
        // Cutting must still leave something to draw.
        EXPECT_GT(tex->width, 0);
    }
    FontCache::EndFrame();
    FontCache::EndFrame();
}

// Lines break between words; only a word longer than a line is broken inside it, and with an
// ellipsis asked for it is cut short with "…" instead. Chinese, Japanese and Korean are drawn
// with real glyphs (two different characters look different, as boxes for missing glyphs
// would not) and break between their characters.
TEST(UIText, LinesBreakBetweenWordsAndEveryScriptOfNamesIsDrawn) {
    if (FontCache::FontPath().empty()) GTEST_SKIP() << "no UI font";
    const int px = 22;
    const float line = FontCache::MeasureWrapped("Brick", px, true, 1000).y;
    // Just wide enough for "Brick fort by"; the 2 makes up for the fraction lost in the cast. The
    // rest of the sentence has to go to a second line.
    const int wrap = static_cast<int>(FontCache::Measure("Brick fort by", px, true).x) + 2;
    struct Case {
        const char* text;
        int lines;
        bool broken;
    } cases[] = {
        {"Brick fort by the river", 2, false},
        {"Brick fort by the river\nand the hill", 3, false},
        {"Supercalifragilisticexpialidocious", 0, true},  // as many lines as it takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool broken = false;
        Vec2 size = FontCache::MeasureWrapped(c.text, px, true, wrap, &broken);
        EXPECT_EQ(broken, c.broken);
        EXPECT_LE(size.x, wrap);
        if (c.lines > 0) {
            // The tolerance allows for line spacing but stays below one, so a whole line too many
            // or too few still fails.
            EXPECT_NEAR(size.y / line, c.lines, 0.6);
        }
    }
    // Shortened to fit a box: within it, wrapped between words.
    for (Vec2 box : {Vec2{float(wrap), line * 1.5f}, Vec2{60, 0}}) {
        // The first box has room for one and a half lines of wrapped text. A height of 0 sets no
        // height limit, and that case is drawn unwrapped and cut to 60 wide.
        auto tex = FontCache::Render("Supercalifragilisticexpialidocious fortress of bricks", px,
                                     true, box.y > 0 ? wrap : 0, 0, box);
        ASSERT_NE(tex, nullptr);
        EXPECT_LE(tex->width, box.x);
        if (box.y > 0) {
            EXPECT_LE(tex->height, box.y);
        }
    }

    // The checks above need only the main font, so they have already run when this skips the rest.
    if (FontCache::FallbackFontPath().empty()) GTEST_SKIP() << "no font for CJK";
    for (char32_t c : {U'中', U'城', U'レ', U'성'}) EXPECT_TRUE(FontCache::CanDraw(c));
    auto a = FontCache::Render("\xe4\xb8\xad", px, false, 0);  // 中
    auto b = FontCache::Render("\xe5\x9f\x8e", px, false, 0);  // 城
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Compares the pixels themselves, since a box drawn for a missing glyph would be the same for
    // both.
    EXPECT_NE(a->rgba, b->rgba) << "two characters drawn as the same box";
    int inked = 0;
    // Counts pixels by every fourth byte, the alpha, to show that the glyph left real ink and the
    // two images do not merely differ while nearly blank.
    for (size_t k = 3; k < a->rgba.size(); k += 4) inked += a->rgba[k] > 128;
    EXPECT_GT(inked, 20);
    // Starts as true so that the call itself has to clear it.
    bool broken = true;
    // Room for three characters, while the text below has ten and no spaces, so it can only wrap
    // between characters.
    const int three = static_cast<int>(FontCache::Measure("长城要", px, false).x) + 2;
    Vec2 size = FontCache::MeasureWrapped("长城要塞长城要塞长城", px, false, three, &broken);
    EXPECT_FALSE(broken) << "CJK breaks between characters";
    EXPECT_LE(size.x, three);
    FontCache::EndFrame();
    FontCache::EndFrame();
}

TEST(Utf8, MalformedBytesDecodeAsReplacementCharacters) {
    // A lead byte cut off by the end of the text counts as one character.
    EXPECT_EQ(utf8::Length("ab\xd1"), 3);
    EXPECT_EQ(utf8::Length("\xff\xfe"), 2);
    EXPECT_EQ(utf8::Length("\xd0\x9f\xd1\x80\xd0\xb8"), 3);
    // Turns a character index into a byte offset: two letters of two bytes each come before the
    // third.
    EXPECT_EQ(utf8::Offset("\xd0\x9f\xd1\x80\xd0\xb8", 2), 4u);
}

}  // namespace
}  // namespace vh
