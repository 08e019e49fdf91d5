#include "ui/localized_text.h"

#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/text.h"

namespace vh {

LocalizedText* LocalizedText::Attach(Text* text, std::string term) {
    auto* l = text->gameObject().AddComponent<LocalizedText>();
    l->text_ = text;
    l->term = std::move(term);
    l->Refresh();
    return l;
}

void LocalizedText::Refresh() {
    if (!text_)
        text_ = gameObject().GetComponent<Text>();
    if (!text_)
        return;
    text_->SetText(Localization::Get(term));
    shownLanguage_ = Localization::GetLanguage();
}

void LocalizedText::Update() {
    if (Localization::GetLanguage() != shownLanguage_)
        Refresh();
}

}  // namespace vh
