#include "engine/input/input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace vh {
namespace {

struct InputState {
    std::vector<PointerEvent> pending;
    std::vector<PointerEvent> frameEvents;
    struct KeyEvent {
        Key key;
        bool down;
        bool repeat;
    };
    std::vector<KeyEvent> pendingKeys;
    std::string pendingText;
    float pendingWheel = 0;

    std::vector<Touch> touches;
    std::map<int, Vec2> lastPositions;  // fingers still down, as of the previous frame
    Vec2 mouse;
    float pinch = 0;
    float wheel = 0;
    float lastPinchDistance = -1;
    int pinchA = -1, pinchB = -1;  // the fingers the last distance was measured between
    std::vector<int> endNextFrame;  // fingers that went down and up within one frame
    std::array<bool, static_cast<size_t>(Key::Count)> held{};
    std::array<bool, static_cast<size_t>(Key::Count)> down{};
    std::array<bool, static_cast<size_t>(Key::Count)> up{};
    std::array<bool, static_cast<size_t>(Key::Count)> pressed{};
    std::string text;
};

InputState& S() {
    static InputState state;
    return state;
}

struct KeyNameEntry {
    Key key;
    const char* name;
};
constexpr KeyNameEntry kKeyNames[] = {
    {Key::Left, "left"},          {Key::Right, "right"},       {Key::Up, "up"},
    {Key::Down, "down"},          {Key::A, "a"},               {Key::D, "d"},
    {Key::S, "s"},                {Key::W, "w"}, {Key::C, "c"},               {Key::Space, "space"},
    {Key::Escape, "escape"},      {Key::Return, "return"},     {Key::Backspace, "backspace"},
    {Key::Delete, "delete"},      {Key::Tab, "tab"},           {Key::Home, "home"},
    {Key::End, "end"},            {Key::F11, "f11"},           {Key::LeftShift, "lshift"},
    {Key::RightShift, "rshift"},  {Key::LeftCtrl, "lctrl"},    {Key::RightCtrl, "rctrl"},
    {Key::Z, "z"},                {Key::Y, "y"},               {Key::Num0, "0"},
    {Key::Num1, "1"},             {Key::Num2, "2"},            {Key::Num3, "3"},
    {Key::Num4, "4"},             {Key::Num5, "5"},            {Key::Num6, "6"},
    {Key::Num7, "7"},             {Key::Num8, "8"},            {Key::Num9, "9"},
    {Key::MouseRight, "mouse_right"},
};

}  // namespace

Key KeyFromName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "enter") lower = "return";
    if (lower == "esc") lower = "escape";
    for (const auto& e : kKeyNames)
        if (lower == e.name) return e.key;
    return Key::Unknown;
}

const char* KeyName(Key key) {
    for (const auto& e : kKeyNames)
        if (e.key == key) return e.name;
    return "unknown";
}

void Input::BeginFrame() {
    auto& s = S();
    s.down.fill(false);
    s.up.fill(false);
    s.pressed.fill(false);
    s.text.swap(s.pendingText);
    s.pendingText.clear();
    for (const auto& k : s.pendingKeys) {
        auto i = static_cast<size_t>(k.key);
        if (i >= s.held.size()) continue;
        if (k.down && !s.held[i]) s.down[i] = s.pressed[i] = true;
        if (k.down && s.held[i] && k.repeat) s.pressed[i] = true;
        if (!k.down && s.held[i]) s.up[i] = true;
        s.held[i] = k.down;
    }
    s.pendingKeys.clear();

    // Fingers that ended last frame are gone; the rest start out stationary.
    std::vector<Touch> next;
    // A finger that went down and up within the previous frame was shown as Began there; it
    // ends now, where it was lifted.
    std::vector<int> ending;
    ending.swap(s.endNextFrame);
    for (const Touch& t : s.touches) {
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        Touch c = t;
        bool ends = std::find(ending.begin(), ending.end(), t.fingerId) != ending.end();
        c.phase = ends ? TouchPhase::Ended : TouchPhase::Stationary;
        c.deltaPosition = {};
        next.push_back(c);
    }
    // The newest touch of a finger id (an ended one may still be listed this frame).
    auto find = [&](int id) -> Touch* {
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            if (it->fingerId == id) return &*it;
        return nullptr;
    };
    for (const PointerEvent& e : s.pending) {
        if (e.id == 0) s.mouse = e.position;
        Touch* t = find(e.id);
        switch (e.kind) {
            case PointerEvent::Down:
                if (t && t->phase != TouchPhase::Ended) break;  // already down (or a tap ending)
                next.push_back(Touch{e.id, e.position, {}, TouchPhase::Began});
                break;
            case PointerEvent::Move:
                if (!t || t->phase == TouchPhase::Ended) break;
                t->deltaPosition += e.position - t->position;
                t->position = e.position;
                if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
                break;
            case PointerEvent::Up:
                if (!t || t->phase == TouchPhase::Ended) break;
                t->deltaPosition += e.position - t->position;
                t->position = e.position;
                // A tap within one frame still shows its Began; it ends in the next frame.
                if (t->phase == TouchPhase::Began) {
                    if (std::find(s.endNextFrame.begin(), s.endNextFrame.end(), t->fingerId) == s.endNextFrame.end())
                        s.endNextFrame.push_back(t->fingerId);
                } else {
                    t->phase = TouchPhase::Ended;
                }
                break;
        }
    }
    s.frameEvents.swap(s.pending);
    s.pending.clear();
    s.touches = std::move(next);

    // Pinch: the change of distance between the first two fingers, plus the wheel.
    s.wheel = s.pendingWheel;
    s.pinch = s.pendingWheel * kWheelPinchPixels;
    s.pendingWheel = 0;
    std::vector<const Touch*> fingers;
    for (const Touch& t : s.touches)
        if (t.fingerId != 0) fingers.push_back(&t);
    if (fingers.size() >= 2) {
        float d = (fingers[0]->position - fingers[1]->position).Magnitude();
        bool fresh = fingers[0]->phase == TouchPhase::Began || fingers[1]->phase == TouchPhase::Began;
        // When the pair changes (one of three fingers lifts), the distance starts over instead
        // of jumping by the gap between two different pairs.
        bool samePair = fingers[0]->fingerId == s.pinchA && fingers[1]->fingerId == s.pinchB;
        if (s.lastPinchDistance >= 0 && !fresh && samePair) s.pinch += d - s.lastPinchDistance;
        s.lastPinchDistance = d;
        s.pinchA = fingers[0]->fingerId;
        s.pinchB = fingers[1]->fingerId;
    } else {
        s.lastPinchDistance = -1;
        s.pinchA = s.pinchB = -1;
    }
}

void Input::Reset() { S() = InputState{}; }

void Input::InjectPointerDown(int id, Vec2 p) { S().pending.push_back({PointerEvent::Down, id, p}); }
void Input::InjectPointerMove(int id, Vec2 p) { S().pending.push_back({PointerEvent::Move, id, p}); }
void Input::InjectPointerUp(int id, Vec2 p) { S().pending.push_back({PointerEvent::Up, id, p}); }
void Input::InjectMouseHover(Vec2 p) {
    // Moves the held mouse finger too, so a drag follows the cursor.
    S().pending.push_back({PointerEvent::Move, 0, p});
}
void Input::InjectWheel(float steps) { S().pendingWheel += steps; }
void Input::InjectKey(Key key, bool down, bool repeat) { S().pendingKeys.push_back({key, down, repeat}); }
void Input::InjectText(const std::string& utf8) { S().pendingText += utf8; }

const std::vector<PointerEvent>& Input::pointerEvents() { return S().frameEvents; }
const std::vector<Touch>& Input::touches() { return S().touches; }
const Touch* Input::GetTouch(int fingerId) {
    for (const Touch& t : S().touches)
        if (t.fingerId == fingerId) return &t;
    return nullptr;
}
Vec2 Input::mousePosition() { return S().mouse; }
float Input::pinchDelta() { return S().pinch; }
float Input::wheelDelta() { return S().wheel; }
bool Input::GetKey(Key key) { return S().held[static_cast<size_t>(key)]; }
bool Input::GetKeyDown(Key key) { return S().down[static_cast<size_t>(key)]; }
bool Input::GetKeyUp(Key key) { return S().up[static_cast<size_t>(key)]; }
bool Input::GetKeyPressed(Key key) { return S().pressed[static_cast<size_t>(key)]; }
const std::string& Input::inputString() { return S().text; }

}  // namespace vh
