#pragma once
// UIEditorNotification: the short pop-up toast the editor, the battle's level-complete screen
// and the account menus use: a localised message with a positive, negative or neutral icon. It
// pops in (scale 0 to 1 with the fade), stays `visibilityTime` real seconds and pops out; it runs
// on real time, so it also times out while the game is paused. At most one toast is up: a new one
// takes the old one down at once and starts its own full time.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/single_instance.h"
#include "engine/ui/ui_texture.h"
#include "ui/ui_menu.h"

namespace vh {

class Image;
class RectTransform;
class Text;

class UIEditorNotification : public BaseMenu, public SingleInstance<UIEditorNotification> {
  public:
    enum class NotificationType : int { Positive = 0, Negative = 1, Neutral = 2 };

    static constexpr const char* NTF_ENTER_LEVEL_NAME = "NTF_ENTER_LEVEL_NAME";
    static constexpr const char* NTF_MAKE_SNAPSHOT = "NTF_MAKE_SNAPSHOT";
    static constexpr const char* NTF_NO_ENEMIES = "NTF_NO_ENEMIES";
    static constexpr const char* NTF_TOO_MUCH_ENEMIES = "NTF_TOO_MUCH_ENEMIES";
    static constexpr const char* NTF_SAVE_BEFORE_UPLOAD = "NTF_SAVE_BEFORE_UPLOAD";
    static constexpr const char* NTF_COMPLETE_BEFORE_UPLOAD = "NTF_COMPLETE_BEFORE_UPLOAD";
    static constexpr const char* NTF_UPLOAD_LEVEL_AVAILABLE = "NTF_UPLOAD_LEVEL_AVAILABLE";
    static constexpr const char* NTF_ENTER_EMAIL = "NTF_ENTER_EMAIL";
    static constexpr const char* NTF_ENTER_NICKNAME = "NTF_ENTER_NICKNAME";
    static constexpr const char* NTF_ENTER_CODE = "NTF_ENTER_CODE";

    Text* notificationText = nullptr;
    Image* iconImage = nullptr;
    // Indexed by NotificationType.
    std::vector<std::shared_ptr<const UITexture>> iconSprites;
    float visibilityTime = 2.0f;
    RectTransform* rt = nullptr;
    bool isVisible = false;

    // The translation of `key` with the icon of `type`.
    void Show(const std::string& key, NotificationType type);
    // `text` as it is, keeping the icon shown last.
    void Show(const std::string& text);
    // "LEVEL" Fort "SUCCESSFULLY UPLOADED", translated, with the positive icon.
    void ShowLevelUploadedNotification(const std::string& levelName);

    // Moves the toast to the top of the window (true) or back to its foot, where it stands
    // unless a screen with buttons at the foot (the editor's save menu) is up.
    void SetAtTop(bool top);
    bool atTop() const { return atTop_; }

    // The fade plus the pop of the scale.
    void Show() override;
    void Hide() override;

  protected:
    void Awake() override;

  private:
    bool atTop_ = false;
    float footY_ = 0;  // the distance of the toast's centre from the foot, as built
    void Interrupt();
    void SetIcon(NotificationType type);
    void Present(const std::string& text);
    Routine Showing();
};

// UIAnimator: a brief wobble of a control's scale that draws the eye to it (an empty field).
class UIAnimator : public Component, public SingleInstance<UIAnimator> {
  public:
    // Squashes the control one way and back, then the other way and back, each leg
    // animationTime / 4 real seconds. Does nothing to a control that is still wobbling.
    void FocusAnimation(GameObject* go, float animationTime);
};

}  // namespace vh
