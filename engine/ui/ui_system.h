#pragma once
// UISystem: the UI of one scene. It knows the window size, keeps layouts up to date, finds what
// is under a screen point, routes pointer and focus events (see event_handlers.h) and paints
// every canvas into a draw list that a back end draws after the 3D world.
//
// Drawing order: canvases by sortingOrder, then creation order; inside a canvas, depth first in
// sibling order (later siblings on top). Hits follow the same order, topmost first.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/scene_system.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_draw_list.h"

namespace vh {

class Application;
class Canvas;
class Graphic;
class GameObject;

struct UIHit {
    Graphic* graphic;
    GameObject* gameObject;
};

// Draws a UI draw list; the OpenGL back end implements it.
class UIRenderBackend {
public:
    virtual ~UIRenderBackend() = default;
    virtual void Draw(const UIDrawList& list, Vec2 screenSize) = 0;
};

class UISystem : public SceneSystem {
public:
    UISystem();
    ~UISystem() override;

    Vec2 screenSize() const { return screenSize_; }
    void SetScreenSize(Vec2 size) { screenSize_ = size; }

    // The scene's enabled top-level canvases in drawing order.
    std::vector<Canvas*> Canvases() const;
    // Canvases announce themselves while enabled.
    void RegisterCanvas(Canvas* canvas);
    void UnregisterCanvas(Canvas* canvas);
    // Every graphic under `screenPoint` that catches hits, topmost first.
    std::vector<UIHit> RaycastAll(Vec2 screenPoint) const;
    bool IsOverUI(Vec2 screenPoint) const { return !RaycastAll(screenPoint).empty(); }
    // Whether pointer `id` went down over the UI (true from the press until its release), or,
    // for the mouse with no button held, whether it hovers over the UI.
    bool IsPointerOverUI(int pointerId) const;

    // Reads this frame's pointer events and keys from Input and delivers them. Called once per
    // frame, after input and before the components update.
    void ProcessEvents();
    // Makes `app` start every frame by turning the injected input into the frame's input
    // (Input::BeginFrame) and delivering it to the UI of the persistent and the active scene.
    // Returns the hook's id.
    static int InstallFrameHook(Application& app);

    // The focused object (an input field being typed into), or nullptr.
    GameObject* selected() const { return selected_.get(); }
    void SetSelected(GameObject* object);

    // Rebuilds every layout group of the scene (also done before events and painting).
    void UpdateLayouts();
    // Fills `list` with this frame's UI.
    void Paint(UIDrawList& list);
    // What the Render phase painted this frame.
    const UIDrawList& lastDrawList() const { return drawList_; }

    // Paints this frame's UI (drawing happens in DrawOverlay, after every 3D pass).
    void Render() override;
    // Draws the UI of the persistent scene, then the active scene's, over the frame the
    // renderer has open. The host calls it after Application::Step and before finishing the
    // frame, so the UI is on top of every camera whatever order the scene systems run in.
    static void DrawOverlay(Application& app, UIRenderBackend& backend);

private:
    struct PointerState {
        PointerEventData data;
        Ref<GameObject> hovered;              // the object under the pointer
        std::vector<Ref<GameObject>> entered; // objects that got OnPointerEnter
        Ref<GameObject> press;                // handler of the press
        Ref<GameObject> clickTarget;          // handler that gets the click
        Ref<GameObject> drag;                 // handler of the drag
        bool down = false;
        bool overUI = false;
        bool clickEligible = false;
    };

    void HandleDown(PointerState& p, Vec2 position);
    void HandleMove(PointerState& p, Vec2 position);
    void HandleUp(PointerState& p, Vec2 position);
    void UpdateHover(PointerState& p, GameObject* target);
    GameObject* TopObject(Vec2 position) const;

    Vec2 screenSize_{1280, 720};
    std::vector<Canvas*> canvases_;
    std::map<int, PointerState> pointers_;
    Ref<GameObject> selected_;
    UIDrawList drawList_;
};

}  // namespace vh
