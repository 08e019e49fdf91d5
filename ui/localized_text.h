#pragma once
// LocalizedText: keeps a Text showing the translation of its term, in the current language; a
// language picked in the settings shows on every label at once, without rebuilding the screen.

#include <string>

#include "engine/core/component.h"

namespace vh {

class Text;

class LocalizedText : public Component {
  public:
    std::string term;

    // Puts a LocalizedText for `term` beside `text` and shows the translation now.
    static LocalizedText* Attach(Text* text, std::string term);
    void Refresh();

  protected:
    void Update() override;

  private:
    Text* text_ = nullptr;
    std::string shownLanguage_;
};

}  // namespace vh
