#pragma once
// InputField: a line of text the player types into. A click focuses it; typed text (from the
// platform's text input, UTF-8) goes in at the caret; Backspace, Delete, Left, Right, Home and
// End edit and move; Return submits and leaves the field. onValueChanged runs on every change,
// onSubmit on Return, onEndEdit whenever the field loses focus (after Return too).
//
// A password field shows one '*' per character. A read-only field can be focused and its caret
// moved but not changed. `characterLimit` counts characters (code points), 0 for none;
// `onValidateInput`, when set, sees every character that comes in first (typed, or set from
// code) and returns the character to put in, or 0 to leave it out, so the limit counts only
// what the field keeps. The
// field shows its text through `textComponent` and shows `placeholder` while the text is empty.

#include <functional>
#include <string>

#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class Text;
class Image;

class InputField : public Selectable,
                   public IPointerClickHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IUpdateSelectedHandler {
public:
    enum class ContentType { Standard, Password, IntegerNumber, DecimalNumber, EmailAddress };

    Text* textComponent = nullptr;
    Graphic* placeholder = nullptr;
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;
    std::function<char32_t(char32_t)> onValidateInput;
    bool readOnly = false;
    UIEvent<const std::string&> onValueChanged;
    UIEvent<const std::string&> onSubmit;
    UIEvent<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    // Replaces the text (cut to the limit) and tells onValueChanged when it changed.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);
    // What the text component shows: the text, or stars for a password.
    std::string DisplayText() const;
    bool isFocused() const { return focused_; }
    // The caret, in characters from the start.
    int caretPosition() const { return caret_; }
    void SetCaretPosition(int position);
    // Focuses the field as a click would.
    void ActivateInputField();
    void DeactivateInputField();

    void OnPointerClick(PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnUpdateSelected() override;

    // Typing as the frame's input would deliver it; for scripts and tests.
    void Type(const std::string& utf8);

protected:
    void Start() override;
    void LateUpdate() override;
    // A field switched off while typed into stops editing (onEndEdit runs), so it does not come
    // back focused without being selected.
    void OnDisable() override;

private:
    bool Accepts(char32_t c) const;
    void Insert(const std::string& utf8);
    void Changed();
    void Refresh();
    std::string text_;
    int caret_ = 0;
    bool focused_ = false;
    Image* caretImage_ = nullptr;
};

// UTF-8 helpers for text editing.
namespace utf8 {
int Length(const std::string& s);
// The byte offset of code point `index` (clamped to the end).
size_t Offset(const std::string& s, int index);
// Decodes `s` into code points; malformed bytes (bad sequences, overlong forms, surrogates,
// values past U+10FFFF) become U+FFFD, so what Encode makes of the result is valid UTF-8.
std::u32string Decode(const std::string& s);
std::string Encode(const std::u32string& s);
}  // namespace utf8

}  // namespace vh
