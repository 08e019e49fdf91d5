#pragma once
// ReviewPanel: the desktop's review flow, a small panel of our own asking "enjoying the game?".
// "Rate it" opens the project's page in the browser (VARNHOLD_PROJECT_URL, a build setting); "Not
// now" and Esc close it. Either way the flow ends and never comes back: the review controller has
// already stored that it asked.

#include <functional>
#include <string>

#include "ui/in_app_review_controller.h"
#include "ui/ui_menu.h"

namespace vh {

class Scene;
class Transform;
class UIBuilder;

class ReviewPanel : public BaseMenu, public ReviewService {
  public:
    // The page "Rate it" opens.
    std::string url;
    // Opens a page in the browser; SDL's unless a test sets another. Returns whether it opened.
    std::function<bool(const std::string&)> openUrl;

    void RequestReviewFlow(std::function<void(bool ok)> done) override;
    void LaunchReviewFlow(std::function<void()> done) override;
    void Rate();
    void Dismiss();

    static ReviewPanel* Build(UIBuilder& ui, Transform& parent);

  private:
    void Close();
    std::function<void()> done_;
};

}  // namespace vh
