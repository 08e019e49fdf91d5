#pragma once
// UIBuilder: one-call constructors for the common widgets, with the game's look, so screens
// are composed in a few lines. Every control gets the name it is created with; names are what
// scripts click. Positions and sizes are in the canvas's reference pixels.
//
//   UIBuilder ui(scene);
//   Canvas* canvas = ui.Canvas("Main Canvas");
//   Button* play = ui.Button(canvas->transform(), "Play Button", "Play", {0, 40}, {260, 64});

#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/color.h"
#include "engine/ui/text.h"

namespace vh {

class Scene;
class Transform;
class GameObject;
class RectTransform;
class Canvas;
class Image;
class Button;
class HoldButton;
class Slider;
class Toggle;
class Dropdown;
class InputField;
class ScrollRect;
class CanvasGroup;

struct UITheme {
    Color panel = Color::Hex(0x1c2430, 0.94f);
    Color button = Color::Hex(0x3f7d4e);
    Color buttonText = Color::Hex(0xf4f1e8);
    Color field = Color::Hex(0x10151c);
    Color fieldText = Color::Hex(0xf0f0f0);
    Color placeholder = Color::Hex(0x8a94a3);
    Color accent = Color::Hex(0xe8b23a);
    Color track = Color::Hex(0x2c3645);
    Color text = Color::Hex(0xf2efe6);
    int fontSize = 26;
};

class UIBuilder {
public:
    explicit UIBuilder(Scene& scene, UITheme theme = {}) : scene_(scene), theme_(theme) {}

    const UITheme& theme() const { return theme_; }

    class Canvas* Canvas(const std::string& name, int sortingOrder = 0);
    // A plain element centred on `position` (from the parent's centre) with `size`.
    RectTransform* Element(Transform& parent, const std::string& name, Vec2 position, Vec2 size);
    // An element stretched over its parent.
    RectTransform* Stretch(Transform& parent, const std::string& name);
    // A full-screen panel with a canvas group, for menus.
    CanvasGroup* Panel(Transform& parent, const std::string& name, Color color);
    class Image* Image(Transform& parent, const std::string& name, Vec2 position, Vec2 size, Color color);
    class Text* Label(Transform& parent, const std::string& name, const std::string& text, Vec2 position,
                      Vec2 size, int fontSize = 0, TextAnchor alignment = TextAnchor::MiddleCenter);
    class Button* Button(Transform& parent, const std::string& name, const std::string& label, Vec2 position,
                         Vec2 size);
    class HoldButton* HoldButton(Transform& parent, const std::string& name, const std::string& label,
                                 Vec2 position, Vec2 size);
    class Slider* Slider(Transform& parent, const std::string& name, Vec2 position, Vec2 size, float min,
                         float max, bool wholeNumbers);
    class Toggle* Toggle(Transform& parent, const std::string& name, const std::string& label, Vec2 position,
                         Vec2 size, bool on);
    class Dropdown* Dropdown(Transform& parent, const std::string& name, const std::vector<std::string>& options,
                             Vec2 position, Vec2 size);
    class InputField* InputField(Transform& parent, const std::string& name, const std::string& placeholder,
                                 Vec2 position, Vec2 size);
    // A vertical scroll view with a scrollbar; its content is ScrollRect::content.
    class ScrollRect* ScrollView(Transform& parent, const std::string& name, Vec2 position, Vec2 size);

private:
    GameObject* Object(Transform* parent, const std::string& name);
    Scene& scene_;
    UITheme theme_;
};

}  // namespace vh
