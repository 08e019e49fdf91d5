#include "shell/review_panel.h"

#include <SDL.h>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "shell/menu_style.h"
#include "ui/sound_managers.h"
#include "varnhold_version.h"

namespace vh {

void ReviewPanel::RequestReviewFlow(std::function<void(bool ok)> done) {
    done(true);
}

void ReviewPanel::LaunchReviewFlow(std::function<void()> done) {
    done_ = std::move(done);
    Show();
}

void ReviewPanel::Rate() {
    UISoundManager::Click();
    if (openUrl && !openUrl(url))
        Log::Warning("Cannot open the project's page ", url);
    Close();
}

void ReviewPanel::Dismiss() {
    UISoundManager::Click();
    Close();
}

void ReviewPanel::Close() {
    Hide();
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done();
    }
}

ReviewPanel* ReviewPanel::Build(UIBuilder& ui, Transform& parent) {
    CanvasGroup* group = ui.Panel(parent, "Review Panel", MenuStyle::kShade);
    RectTransform* card = MenuStyle::Card(ui, group->transform(), "Review Card", {620, 360});
    Transform& c = card->transform();
    MenuStyle::Label(ui, c, "Review Title", "REVIEW_TITLE", {0, 110}, {580, 60}, 36)->bold = true;
    Text* text = MenuStyle::Label(ui, c, "Review Text", "REVIEW_TEXT", {0, 20}, {560, 110}, 24);
    text->wrap = true;
    text->color = MenuStyle::kMuted;
    auto* panel = group->gameObject().AddComponent<ReviewPanel>();
    panel->url = VARNHOLD_PROJECT_URL;
    panel->openUrl = [](const std::string& u) { return SDL_OpenURL(u.c_str()) == 0; };
    MenuStyle::MenuButton(ui, c, "Review Rate Button", "REVIEW_RATE", {-140, -110}, {250, 64})
        ->onClick.AddListener([panel] { panel->Rate(); });
    MenuStyle::MenuButton(ui, c, "Review Later Button", "REVIEW_LATER", {140, -110}, {250, 64},
                          false)
        ->onClick.AddListener([panel] { panel->Dismiss(); });
    panel->onEscape = [panel] { panel->Dismiss(); };
    panel->HideImmediate();
    return panel;
}

}  // namespace vh
