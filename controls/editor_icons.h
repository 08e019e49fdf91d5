#pragma once
// EditorIcons: the pictures of the editor's tool bar, painted in code: one per catalogue icon
// name ("brick", "metal", "forest", "water", "ice", "enemy_spawner"), the eraser, undo and redo,
// the camera placeholder of the save menu, and the joysticks' base and knob ("joystick_base",
// "joystick_knob", painted six times finer). Each is square, RGBA, row 0 at the top, and
// looks like the block it stands for seen from above, so a level maker knows it at a glance.

#include <memory>
#include <string_view>

#include "engine/ui/ui_texture.h"

namespace vh {

class EditorIcons {
  public:
    static constexpr int kSize = 48;
    // The icon of a catalogue icon name, or of "eraser", "undo", "redo", "camera"; an unknown
    // name gives a grey square with a question-mark-like notch rather than nothing.
    static std::shared_ptr<const UITexture> Get(std::string_view name);
};

}  // namespace vh
