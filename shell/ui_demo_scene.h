#pragma once
// UIDemoScene: a small screen of every kind of control, for looking at the UI toolkit and for
// end-to-end tests that drive it with scripts. Clicking "Greet Button" changes "Status Label"
// from a grey "Waiting" to a green "Clicked N" (N counts the clicks) and logs the new text; the
// other controls (a toggle, a whole-number slider, a name field, a dropdown and a hold button)
// log what they do too, so a script's effects can be read from the log.

namespace vh {

class Application;
class Scene;

class UIDemoScene {
  public:
    static constexpr const char* kName = "uidemo";

    static void Build(Scene& scene);
    // Registers the scene under kName.
    static void Register(Application& app);
};

}  // namespace vh
