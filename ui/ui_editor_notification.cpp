#include "ui/ui_editor_notification.h"

#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/tween/tween.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace vh {

void UIEditorNotification::Awake() {
    BaseMenu::Awake();
    rt = gameObject().GetComponent<RectTransform>();
    if (rt)
        footY_ = rt->anchoredPosition.y;
}

void UIEditorNotification::SetAtTop(bool top) {
    atTop_ = top;
    if (!rt)
        return;
    const float x = rt->anchoredPosition.x;
    rt->SetAnchor({0.5f, top ? 1.0f : 0.0f});
    rt->anchoredPosition = {x, top ? -footY_ : footY_};
}

void UIEditorNotification::Show(const std::string& key, NotificationType type) {
    Interrupt();
    SetIcon(type);
    Present(Localization::Get(key));
}

void UIEditorNotification::Show(const std::string& text) {
    Interrupt();
    Present(text);
}

void UIEditorNotification::ShowLevelUploadedNotification(const std::string& levelName) {
    Interrupt();
    SetIcon(NotificationType::Positive);
    Present(Localization::Get("LEVEL") + " " + levelName + " " +
            Localization::Get("SUCCESSFULLY UPLOADED"));
}

// A toast that is up goes at once. Its fades stop too (also the fade-out of one that just
// ended): left running, the new toast's own fade would stop every routine of this object, the
// new toast's timer among them, and two scale tweens would fight.
void UIEditorNotification::Interrupt() {
    if (isVisible || isTweening) {
        StopAllRoutines();
        isTweening = false;
        Tweens::KillAll(gameObject());
    }
    if (isVisible) {
        HideImmediate();
        isVisible = false;
    }
}

void UIEditorNotification::SetIcon(NotificationType type) {
    size_t i = static_cast<size_t>(type);
    if (iconImage && i < iconSprites.size())
        iconImage->sprite = iconSprites[i];
}

void UIEditorNotification::Present(const std::string& text) {
    if (notificationText)
        notificationText->SetText(text);
    StartRoutine("showing", Showing());
}

Routine UIEditorNotification::Showing() {
    isVisible = true;
    Show();
    co_await WaitForSecondsRealtime{visibilityTime};
    // Cleared first: a Hide that stops this object's routines must not leave the toast marked up.
    isVisible = false;
    Hide();
}

void UIEditorNotification::Show() {
    BaseMenu::Show();
    transform().SetLocalScale({0, 0, 0});
    Tweens::Scale(transform(), {1, 1, 1}, fadeSpeed).SetRealTime();
}

void UIEditorNotification::Hide() {
    BaseMenu::Hide();
    Tweens::Scale(transform(), {0, 0, 0}, fadeSpeed).SetRealTime();
}

void UIAnimator::FocusAnimation(GameObject* go, float animationTime) {
    if (!go || Tweens::IsTweening(*go))
        return;
    Transform* t = &go->transform();
    Vec3 s = t->localScale();
    float leg = animationTime * 0.25f;
    Vec3 second{s.x + 0.05f, s.y - 0.05f, s.z + 1};
    Tweens::Scale(*t, {s.x - 0.05f, s.y + 0.05f, s.z + 1}, leg)
        .SetLoop(TweenLoop::PingPong)
        .SetRealTime()
        .OnComplete([t, second, leg] {
            Tweens::Scale(*t, second, leg).SetLoop(TweenLoop::PingPong).SetRealTime();
        });
}

}  // namespace vh
