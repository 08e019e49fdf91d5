#include "engine/ui/input_field.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace vh {

namespace utf8 {

std::u32string Decode(const std::string& s) {
    std::u32string out;
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        char32_t least;  // the smallest value that needs this many bytes
        if (c < 0x80) { extra = 0; cp = c; least = 0; }
        else if ((c & 0xe0) == 0xc0) { extra = 1; cp = c & 0x1f; least = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0f; least = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07; least = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool bad = i + extra > n - 1;  // cut short at the end
        for (int k = 1; !bad && k <= extra; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xc0) != 0x80) bad = true;
            else cp = (cp << 6) | (b & 0x3f);
        }
        // Overlong forms could smuggle a control character or a '/' past a byte check, and
        // surrogates or values past U+10FFFF would encode back into invalid UTF-8.
        if (!bad && (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) bad = true;
        if (bad) { out.push_back(0xFFFD); ++i; continue; }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string Encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

int Length(const std::string& s) { return static_cast<int>(Decode(s).size()); }

size_t Offset(const std::string& s, int index) {
    return Encode(Decode(s).substr(0, static_cast<size_t>(std::max(0, index)))).size();
}

}  // namespace utf8

void InputField::Start() {
    if (textComponent) {
        // The caret: a thin bar over the text, drawn while focused.
        GameObject* o = scene().CreateGameObject(gameObject().name() + " Caret", &textComponent->transform());
        auto* rt = o->AddComponent<RectTransform>();
        rt->SetAnchor({0, 0.5f});
        rt->pivot = {0, 0.5f};
        rt->sizeDelta = {2, static_cast<float>(textComponent->fontSize) * 1.1f};
        caretImage_ = o->AddComponent<Image>();
        caretImage_->color = textComponent->color;
        caretImage_->raycastTarget = false;
        caretImage_->SetEnabled(false);
    }
    Refresh();
}

bool InputField::Accepts(char32_t c) const {
    // Control characters (C0, DEL and C1) never go in: the field is one line of plain text.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    switch (contentType) {
        case ContentType::IntegerNumber:
            return (c >= '0' && c <= '9') || c == '-';
        case ContentType::DecimalNumber:
            return (c >= '0' && c <= '9') || c == '-' || c == '.';
        case ContentType::EmailAddress:
            return c != ' ';
        default:
            return true;
    }
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    std::u32string cps = utf8::Decode(text);
    if (onValidateInput) {
        std::u32string kept;
        for (char32_t c : cps)
            if (char32_t v = onValidateInput(c)) kept.push_back(v);
        cps = std::move(kept);
    }
    if (characterLimit > 0 && static_cast<int>(cps.size()) > characterLimit) cps.resize(characterLimit);
    text_ = utf8::Encode(cps);
    caret_ = std::min(caret_, static_cast<int>(cps.size()));
    Refresh();
}

void InputField::SetText(const std::string& text) {
    std::string before = text_;
    SetTextWithoutNotify(text);
    if (text_ != before) onValueChanged.Invoke(text_);
}

void InputField::SetCaretPosition(int position) {
    caret_ = std::clamp(position, 0, utf8::Length(text_));
    Refresh();
}

std::string InputField::DisplayText() const {
    if (contentType == ContentType::Password) return std::string(utf8::Length(text_), '*');
    return text_;
}

void InputField::ActivateInputField() {
    if (UISystem* ui = scene().GetSystem<UISystem>()) ui->SetSelected(&gameObject());
    else OnSelect();
}

void InputField::DeactivateInputField() {
    if (UISystem* ui = scene().GetSystem<UISystem>(); ui && ui->selected() == &gameObject())
        ui->SetSelected(nullptr);
    else if (focused_)
        OnDeselect();
}

void InputField::OnPointerClick(PointerEventData&) {}

void InputField::OnDisable() {
    Selectable::OnDisable();
    if (caretImage_) caretImage_->SetEnabled(false);
    if (UISystem* ui = scene().GetSystem<UISystem>(); ui && ui->selected() == &gameObject()) ui->SetSelected(nullptr);
    // A field being destroyed just stops; its listeners may be going away with it.
    if (IsDestroyed() || gameObject().IsDestroyed()) {
        focused_ = false;
        return;
    }
    // The UI system does not send OnDeselect to an object that is no longer active.
    OnDeselect();
}

void InputField::OnSelect() {
    if (!IsInteractable()) return;
    focused_ = true;
    caret_ = utf8::Length(text_);
    Refresh();
}

void InputField::OnDeselect() {
    if (!focused_) return;
    focused_ = false;
    Refresh();
    onEndEdit.Invoke(text_);
}

void InputField::Insert(const std::string& typed) {
    std::u32string cps = utf8::Decode(text_);
    std::u32string add;
    for (char32_t c : utf8::Decode(typed)) {
        if (!Accepts(c)) continue;
        if (onValidateInput) c = onValidateInput(c);
        if (c) add.push_back(c);
    }
    if (characterLimit > 0) {
        int room = characterLimit - static_cast<int>(cps.size());
        if (room <= 0) return;
        if (static_cast<int>(add.size()) > room) add.resize(room);
    }
    if (add.empty()) return;
    cps.insert(static_cast<size_t>(caret_), add);
    caret_ += static_cast<int>(add.size());
    text_ = utf8::Encode(cps);
    Changed();
}

void InputField::Changed() {
    Refresh();
    onValueChanged.Invoke(text_);
}

void InputField::Type(const std::string& typed) {
    if (!focused_ || readOnly) return;
    Insert(typed);
}

void InputField::OnUpdateSelected() {
    if (!focused_) return;
    if (!IsInteractable()) {
        DeactivateInputField();
        return;
    }
    int length = utf8::Length(text_);
    if (!readOnly && !Input::inputString().empty()) Insert(Input::inputString());
    if (!readOnly && Input::GetKeyPressed(Key::Backspace) && caret_ > 0) {
        std::u32string cps = utf8::Decode(text_);
        cps.erase(static_cast<size_t>(caret_ - 1), 1);
        --caret_;
        text_ = utf8::Encode(cps);
        Changed();
    }
    if (!readOnly && Input::GetKeyPressed(Key::Delete) && caret_ < utf8::Length(text_)) {
        std::u32string cps = utf8::Decode(text_);
        cps.erase(static_cast<size_t>(caret_), 1);
        text_ = utf8::Encode(cps);
        Changed();
    }
    length = utf8::Length(text_);
    if (Input::GetKeyPressed(Key::Left)) SetCaretPosition(caret_ - 1);
    if (Input::GetKeyPressed(Key::Right)) SetCaretPosition(caret_ + 1);
    if (Input::GetKeyPressed(Key::Home)) SetCaretPosition(0);
    if (Input::GetKeyPressed(Key::End)) SetCaretPosition(length);
    if (Input::GetKeyDown(Key::Return)) {
        onSubmit.Invoke(text_);
        DeactivateInputField();
    }
}

void InputField::Refresh() {
    if (textComponent) textComponent->SetText(DisplayText());
    if (placeholder) placeholder->SetEnabled(text_.empty() && !focused_);
}

void InputField::LateUpdate() {
    Selectable::LateUpdate();
    if (!caretImage_) return;
    // Blinks on real time: half a second on, half off.
    bool on = focused_ && std::fmod(Time::unscaledTime(), 1.0) < 0.5;
    caretImage_->SetEnabled(on);
    if (!on || !textComponent) return;
    std::string shown = DisplayText();
    std::string before = shown.substr(0, utf8::Offset(shown, caret_));
    float width = FontCache::Measure(before, textComponent->fontSize, textComponent->bold).x;
    // Texts here are left-aligned in fields; the caret follows the measured prefix.
    auto* rt = caretImage_->gameObject().GetComponent<RectTransform>();
    rt->anchoredPosition = {width, 0};
}

}  // namespace vh
