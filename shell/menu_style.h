#pragma once
// MenuStyle: the look of the game's menus in a few calls, so every screen has the same buttons,
// titles and cards: dark panels, green main buttons and slate secondary ones that light up under
// the pointer and darken when pressed, a gold accent, and texts that follow the language.
// Sizes are in the menu canvas's reference units (MenuStyle::kReference).

#include <string>

#include "engine/core/math.h"
#include "engine/render/color.h"
#include "engine/ui/text.h"

namespace vh {

class BaseMenu;
class Button;
class Canvas;
class Image;
class RectTransform;
class Scene;
class Transform;
class UIBuilder;

namespace MenuStyle {

// Every menu canvas fits this area inside the window, so screens stay whole from 480 x 800 to
// 3840 x 2160; a screen keeps its content within 660 units across and 740 up.
inline constexpr Vec2 kReference{680, 760};
inline constexpr Color kGold = Color::Hex(0xf0c24a);
inline constexpr Color kInk = Color::Hex(0xf2efe6);
inline constexpr Color kMuted = Color::Hex(0x9aa6b4);
inline constexpr Color kCard = Color::Hex(0x141b24);
inline constexpr Color kShade = Color::Hex(0x05080c, 0.84f);

// A canvas for menus: fitted inside the window around kReference.
Canvas* MenuCanvas(Scene& scene, const std::string& name, int sortingOrder);
// A label showing the translation of `term`.
Text* Label(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& term,
            Vec2 position, Vec2 size, int fontSize, TextAnchor anchor = TextAnchor::MiddleCenter);
// A button with a translated label; `primary` ones are green, the others slate. Its label
// keeps kButtonPadding from either side and shrinks to fit there.
inline constexpr float kButtonPadding = 14;
Button* MenuButton(UIBuilder& ui, Transform& parent, const std::string& name,
                   const std::string& term, Vec2 position, Vec2 size, bool primary = true);
// Gives a button the menus' look (MenuButton's), keeping its label's text.
void StyleButton(UIBuilder& ui, Button* button, bool primary);
// The big title with its drop shadow.
void Title(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& term,
           Vec2 position, int fontSize);
// A full-screen menu, hidden, optionally dimming what is under it.
BaseMenu* Screen(UIBuilder& ui, Transform& parent, const std::string& name, Color shade);
// A centred card (a panel with a gold top edge) inside `parent`.
RectTransform* Card(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 size,
                    Vec2 position = {0, 0});
// The slowly drifting battlefield behind a screen.
void Backdrop(UIBuilder& ui, Transform& parent);

}  // namespace MenuStyle

}  // namespace vh
