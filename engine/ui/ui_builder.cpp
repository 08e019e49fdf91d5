#include "engine/ui/ui_builder.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"

namespace vh {

GameObject* UIBuilder::Object(Transform* parent, const std::string& name) {
    return scene_.CreateGameObject(name, parent);
}

Canvas* UIBuilder::Canvas(const std::string& name, int sortingOrder) {
    return Canvas::Create(scene_, name, sortingOrder);
}

RectTransform* UIBuilder::Element(Transform& parent, const std::string& name, Vec2 position, Vec2 size) {
    auto* rt = Object(&parent, name)->AddComponent<RectTransform>();
    rt->anchoredPosition = position;
    rt->sizeDelta = size;
    return rt;
}

RectTransform* UIBuilder::Stretch(Transform& parent, const std::string& name) {
    auto* rt = Object(&parent, name)->AddComponent<RectTransform>();
    rt->StretchToParent();
    return rt;
}

CanvasGroup* UIBuilder::Panel(Transform& parent, const std::string& name, Color color) {
    RectTransform* rt = Stretch(parent, name);
    rt->gameObject().AddComponent<class Image>()->color = color;
    return rt->gameObject().AddComponent<CanvasGroup>();
}

Image* UIBuilder::Image(Transform& parent, const std::string& name, Vec2 position, Vec2 size, Color color) {
    RectTransform* rt = Element(parent, name, position, size);
    auto* img = rt->gameObject().AddComponent<class Image>();
    img->color = color;
    return img;
}

Text* UIBuilder::Label(Transform& parent, const std::string& name, const std::string& text, Vec2 position,
                       Vec2 size, int fontSize, TextAnchor alignment) {
    RectTransform* rt = Element(parent, name, position, size);
    auto* t = rt->gameObject().AddComponent<class Text>();
    t->SetText(text);
    t->fontSize = fontSize > 0 ? fontSize : theme_.fontSize;
    t->color = theme_.text;
    t->alignment = alignment;
    return t;
}

Button* UIBuilder::Button(Transform& parent, const std::string& name, const std::string& label, Vec2 position,
                          Vec2 size) {
    class Image* bg = Image(parent, name, position, size, theme_.button);
    auto* b = bg->gameObject().AddComponent<class Button>();
    b->targetGraphic = bg;
    if (!label.empty()) {
        Text* t = Label(bg->transform(), name + " Label", label, {0, 0}, {0, 0});
        t->gameObject().GetComponent<RectTransform>()->StretchToParent();
        t->color = theme_.buttonText;
        t->bold = true;
    }
    return b;
}

HoldButton* UIBuilder::HoldButton(Transform& parent, const std::string& name, const std::string& label,
                                  Vec2 position, Vec2 size) {
    class Image* bg = Image(parent, name, position, size, theme_.button);
    auto* b = bg->gameObject().AddComponent<class HoldButton>();
    b->targetGraphic = bg;
    if (!label.empty()) {
        Text* t = Label(bg->transform(), name + " Label", label, {0, 0}, {0, 0});
        t->gameObject().GetComponent<RectTransform>()->StretchToParent();
        t->color = theme_.buttonText;
    }
    return b;
}

Slider* UIBuilder::Slider(Transform& parent, const std::string& name, Vec2 position, Vec2 size, float min,
                          float max, bool wholeNumbers) {
    class Image* track = Image(parent, name, position, size, theme_.track);
    Transform& t = track->transform();
    RectTransform* fillArea = Stretch(t, name + " Fill Area");
    RectTransform* fill = Stretch(fillArea->transform(), name + " Fill");
    fill->gameObject().AddComponent<class Image>()->color = theme_.accent;
    fill->gameObject().GetComponent<class Image>()->raycastTarget = false;
    RectTransform* handleArea = Stretch(t, name + " Handle Area");
    RectTransform* handle = Element(handleArea->transform(), name + " Handle", {0, 0}, {size.y * 1.4f, size.y * 1.4f});
    handle->anchorMin = {0, 0.5f};
    handle->anchorMax = {0, 0.5f};
    auto* knob = handle->gameObject().AddComponent<class Image>();
    knob->color = Color::Hex(0xf4f1e8);
    auto* s = track->gameObject().AddComponent<class Slider>();
    s->fillRect = fill;
    s->handleRect = handle;
    s->targetGraphic = knob;
    s->SetWholeNumbers(wholeNumbers);
    s->SetRange(min, max);
    s->SetValueWithoutNotify(min);
    return s;
}

Toggle* UIBuilder::Toggle(Transform& parent, const std::string& name, const std::string& label, Vec2 position,
                          Vec2 size, bool on) {
    RectTransform* root = Element(parent, name, position, size);
    auto* hit = root->gameObject().AddComponent<class Image>();
    hit->color = Color::Clear();
    float box = size.y;
    class Image* frame = Image(root->transform(), name + " Box", {0, 0}, {box, box}, theme_.field);
    auto* frt = frame->gameObject().GetComponent<RectTransform>();
    frt->SetAnchor({0, 0.5f});
    frt->pivot = {0, 0.5f};
    class Image* check = Image(frame->transform(), name + " Check", {0, 0}, {box * 0.6f, box * 0.6f}, theme_.accent);
    check->raycastTarget = false;
    Text* t = Label(root->transform(), name + " Label", label, {0, 0}, {0, 0}, 0, TextAnchor::MiddleLeft);
    auto* lrt = t->gameObject().GetComponent<RectTransform>();
    lrt->StretchToParent();
    lrt->sizeDelta = {-(box + 12), 0};
    lrt->anchoredPosition = {(box + 12) / 2, 0};
    auto* tg = root->gameObject().AddComponent<class Toggle>();
    tg->graphic = check;
    tg->targetGraphic = frame;
    tg->SetIsOnWithoutNotify(on);
    return tg;
}

Dropdown* UIBuilder::Dropdown(Transform& parent, const std::string& name, const std::vector<std::string>& options,
                              Vec2 position, Vec2 size) {
    class Image* bg = Image(parent, name, position, size, theme_.field);
    Text* caption = Label(bg->transform(), name + " Caption", "", {0, 0}, {0, 0}, 0, TextAnchor::MiddleLeft);
    auto* crt = caption->gameObject().GetComponent<RectTransform>();
    crt->StretchToParent();
    crt->sizeDelta = {-56, 0};
    crt->anchoredPosition = {-16, 0};
    Label(bg->transform(), name + " Arrow", "\xe2\x96\xbe", {-size.x / 2 + 0, 0}, {40, size.y})
        ->gameObject().GetComponent<RectTransform>()->anchoredPosition = {size.x / 2 - 24, 0};
    auto* d = bg->gameObject().AddComponent<class Dropdown>();
    d->captionText = caption;
    d->options = options;
    d->itemHeight = size.y;
    d->fontSize = theme_.fontSize;
    d->targetGraphic = bg;
    d->SetValueWithoutNotify(0);
    return d;
}

InputField* UIBuilder::InputField(Transform& parent, const std::string& name, const std::string& placeholder,
                                  Vec2 position, Vec2 size) {
    class Image* bg = Image(parent, name, position, size, theme_.field);
    bg->gameObject().AddComponent<RectMask2D>();
    auto make = [&](const std::string& n, const std::string& text, Color color) {
        Text* t = Label(bg->transform(), n, text, {0, 0}, {0, 0}, 0, TextAnchor::MiddleLeft);
        auto* rt = t->gameObject().GetComponent<RectTransform>();
        rt->StretchToParent();
        rt->sizeDelta = {-24, 0};
        t->color = color;
        return t;
    };
    Text* hint = make(name + " Placeholder", placeholder, theme_.placeholder);
    Text* text = make(name + " Text", "", theme_.fieldText);
    auto* f = bg->gameObject().AddComponent<class InputField>();
    f->textComponent = text;
    f->placeholder = hint;
    f->targetGraphic = bg;
    return f;
}

ScrollRect* UIBuilder::ScrollView(Transform& parent, const std::string& name, Vec2 position, Vec2 size) {
    class Image* bg = Image(parent, name, position, size, theme_.panel);
    RectTransform* view = Stretch(bg->transform(), name + " Viewport");
    view->sizeDelta = {-28, 0};
    view->anchoredPosition = {-14, 0};
    view->gameObject().AddComponent<RectMask2D>();
    // The viewport catches drags between cells.
    view->gameObject().AddComponent<class Image>()->color = Color::Clear();
    RectTransform* content = Element(view->transform(), name + " Content", {0, 0}, {0, size.y});
    content->anchorMin = {0, 1};
    content->anchorMax = {1, 1};
    content->pivot = {0.5f, 1};
    RectTransform* barRt = Element(bg->transform(), name + " Scrollbar", {0, 0}, {20, 0});
    barRt->anchorMin = {1, 0};
    barRt->anchorMax = {1, 1};
    barRt->pivot = {1, 0.5f};
    barRt->gameObject().AddComponent<class Image>()->color = theme_.track;
    RectTransform* handle = Stretch(barRt->transform(), name + " Scrollbar Handle");
    handle->gameObject().AddComponent<class Image>()->color = theme_.accent;
    auto* bar = barRt->gameObject().AddComponent<Scrollbar>();
    bar->handleRect = handle;
    auto* sr = bg->gameObject().AddComponent<ScrollRect>();
    sr->content = content;
    sr->viewport = view;
    sr->verticalScrollbar = bar;
    return sr;
}

}  // namespace vh
