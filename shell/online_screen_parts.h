#pragma once
// The pieces the online screens share (the browser, the level lists and the account screens,
// built in shell/online_screens.cpp, shell/level_list_screens.cpp and
// shell/account_screens.cpp).

#include <string>

#include "engine/core/math.h"
#include "engine/ui/text.h"

namespace vh {

class InputField;
class Transform;
class UIBuilder;

namespace OnlineScreens {

// The height of one cell of a level list.
constexpr float kCellHeight = 132;

// A text field whose empty hint follows the language.
InputField* Field(UIBuilder& ui, Transform& parent, const std::string& name,
                  const std::string& hintTerm, Vec2 position, Vec2 size);

// A plain text (a record's field, never translated), cut to its box.
Text* Plain(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 position, Vec2 size,
            int fontSize, TextAnchor anchor = TextAnchor::MiddleLeft);

}  // namespace OnlineScreens

}  // namespace vh
