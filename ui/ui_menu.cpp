#include "ui/ui_menu.h"

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/time.h"
#include "engine/ui/canvas_group.h"

namespace vh {

void UIMenu::Awake() {
    menuCG = gameObject().GetComponent<CanvasGroup>();
    if (!menuCG)
        menuCG = gameObject().AddComponent<CanvasGroup>();
}

void UIMenu::Show() {
    if (isTweening)
        StopAllRoutines();
    StartRoutine(Fade(1.0f, true));
}

void UIMenu::Hide() {
    if (isTweening)
        StopAllRoutines();
    StartRoutine(Fade(0.0f, false));
}

void UIMenu::ShowImmediate() {
    menuCG->blocksRaycasts = true;
    menuCG->interactable = true;
    menuCG->alpha = 1.0f;
}

void UIMenu::HideImmediate() {
    menuCG->blocksRaycasts = false;
    menuCG->interactable = false;
    menuCG->alpha = 0.0f;
}

bool UIMenu::isActive() const {
    return menuCG && menuCG->blocksRaycasts;
}

// Each frame the opacity moves a growing share t of the way left, read afresh, so the fade
// speeds up towards its end and carries on smoothly from wherever an interrupted one stood.
Routine UIMenu::Fade(float target, bool inputOnAtEnd) {
    isTweening = true;
    if (!inputOnAtEnd) {
        menuCG->blocksRaycasts = false;
        menuCG->interactable = false;
    }
    float elapsed = 0.0f;
    while (elapsed <= fadeSpeed) {
        elapsed += Time::unscaledDeltaTime();
        float t = fadeSpeed > 0 ? Clamp01(elapsed / fadeSpeed) : 1.0f;
        menuCG->alpha = menuCG->alpha + (target - menuCG->alpha) * t;
        co_await NextFrame{};
    }
    menuCG->alpha = target;
    if (inputOnAtEnd) {
        menuCG->blocksRaycasts = true;
        menuCG->interactable = true;
    }
    isTweening = false;
}

}  // namespace vh
