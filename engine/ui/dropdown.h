#pragma once
// Dropdown: a choice among text options. A click opens the list of options on top of every
// other UI; choosing one sets `value` (the option's index) and closes it, and a click anywhere
// else closes it unchanged. onValueChanged runs when the value changes. The caption shows the
// chosen option's text.
//
// Controls of the open list are named after the dropdown: "NAME Item 0", "NAME Item 1", ...,
// and the surrounding catcher "NAME Blocker", so scripts can pick options.

#include <string>
#include <vector>

#include "engine/core/ref.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class Text;
class Canvas;

class Dropdown : public Selectable, public IPointerClickHandler {
public:
    Text* captionText = nullptr;
    std::vector<std::string> options;
    float itemHeight = 44;
    int fontSize = 24;
    UIEvent<int> onValueChanged;

    int value() const { return value_; }
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    void RefreshShownValue();

    // Open while its list is there; a list destroyed by someone else (a scene clearing its
    // roots) counts as closed.
    bool isExpanded() const { return list_.get() != nullptr; }
    void Show();
    void Hide();

    void OnPointerClick(PointerEventData& e) override;

protected:
    void Start() override { RefreshShownValue(); }
    void OnDisable() override;

private:
    int value_ = 0;
    Ref<GameObject> list_;  // the open list's canvas object
};

}  // namespace vh
