#pragma once
// Input: what the player's fingers, mouse and keys did this frame, for game code and the UI.
//
// Screen positions are in window pixels with the origin at the bottom-left corner and y going
// up. The mouse is finger 0 (while a button is held, or always for hover with `mousePosition`);
// touch fingers get small ids of their own from 1 up, kept for as long as the finger is down.
// A pinch comes from two fingers moving apart or together, or from the mouse wheel.
//
// The platform feeds events through the Inject* calls (the SDL window does it, scripts and tests
// do it directly); BeginFrame() turns the events since the last frame into this frame's state.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace vh {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position;       // now
    Vec2 deltaPosition;  // since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

// One pointer event as it happened, in order; the UI's event system reads these so that a press
// and release within one frame still make a click.
struct PointerEvent {
    enum Kind { Down, Move, Up } kind;
    int id;
    Vec2 position;
};

// The keys the game and the UI react to.
enum class Key {
    Unknown = 0,
    Left, Right, Up, Down,
    A, D, S, W, C,
    Space, Escape, Return, Backspace, Delete, Tab, Home, End,
    F11, LeftShift, RightShift, LeftCtrl, RightCtrl,
    Z, Y,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    // The right mouse button, held like a key (the mouse position is mousePosition()).
    MouseRight,
    Count
};

// The name used by scripts ("left", "space", "escape", "f11", "a", ...); Unknown if none.
Key KeyFromName(const std::string& name);
const char* KeyName(Key key);

class Input {
public:
    // Turns the events injected since the last call into this frame's touches, key edges, text
    // and pinch. Called once per frame by the application before anything reads input.
    static void BeginFrame();
    // Forgets everything (between tests, on scene changes is not needed).
    static void Reset();

    // Pointer events. `id` 0 is the mouse; other ids are touch fingers.
    static void InjectPointerDown(int id, Vec2 position);
    static void InjectPointerMove(int id, Vec2 position);
    static void InjectPointerUp(int id, Vec2 position);
    // Mouse movement with no button held (hover).
    static void InjectMouseHover(Vec2 position);
    static void InjectWheel(float steps);
    // `repeat` marks the platform's auto-repeat of a held key.
    static void InjectKey(Key key, bool down, bool repeat = false);
    static void InjectText(const std::string& utf8);

    // This frame's pointer events in the order they came.
    static const std::vector<PointerEvent>& pointerEvents();
    static const std::vector<Touch>& touches();
    static int touchCount() { return static_cast<int>(touches().size()); }
    static const Touch* GetTouch(int fingerId);
    static Vec2 mousePosition();

    // Change of the pinch this frame: positive when zooming in (fingers apart, wheel up), in
    // pixels of finger distance; one wheel step counts as `kWheelPinchPixels`.
    static float pinchDelta();
    static constexpr float kWheelPinchPixels = 40.0f;
    // Mouse wheel steps this frame (positive away from the player).
    static float wheelDelta();

    static bool GetKey(Key key);
    static bool GetKeyDown(Key key);
    static bool GetKeyUp(Key key);
    // Went down this frame or repeated while held (for typing: backspace, arrows).
    static bool GetKeyPressed(Key key);
    // UTF-8 text typed this frame.
    static const std::string& inputString();
};

}  // namespace vh
