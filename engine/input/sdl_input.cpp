#include "engine/input/sdl_input.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "engine/input/input.h"

namespace vh {
namespace {

Key KeyFromSdl(SDL_Keycode k) {
    switch (k) {
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_a: return Key::A;
        case SDLK_d: return Key::D;
        case SDLK_s: return Key::S;
        case SDLK_w: return Key::W;
        case SDLK_c: return Key::C;
        case SDLK_SPACE: return Key::Space;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_TAB: return Key::Tab;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_F11: return Key::F11;
        case SDLK_LSHIFT: return Key::LeftShift;
        case SDLK_RSHIFT: return Key::RightShift;
        case SDLK_LCTRL: return Key::LeftCtrl;
        case SDLK_RCTRL: return Key::RightCtrl;
        case SDLK_z: return Key::Z;
        case SDLK_y: return Key::Y;
        case SDLK_0: case SDLK_KP_0: return Key::Num0;
        case SDLK_1: case SDLK_KP_1: return Key::Num1;
        case SDLK_2: case SDLK_KP_2: return Key::Num2;
        case SDLK_3: case SDLK_KP_3: return Key::Num3;
        case SDLK_4: case SDLK_KP_4: return Key::Num4;
        case SDLK_5: case SDLK_KP_5: return Key::Num5;
        case SDLK_6: case SDLK_KP_6: return Key::Num6;
        case SDLK_7: case SDLK_KP_7: return Key::Num7;
        case SDLK_8: case SDLK_KP_8: return Key::Num8;
        case SDLK_9: case SDLK_KP_9: return Key::Num9;
        default: return Key::Unknown;
    }
}

}  // namespace

int SdlInput::FingerId(int64_t sdlFinger, bool create) {
    auto it = fingers_.find(sdlFinger);
    if (it != fingers_.end()) return it->second;
    if (!create) return -1;
    // The smallest id from 1 up not in use.
    int id = 1;
    while (std::any_of(fingers_.begin(), fingers_.end(), [id](const auto& f) { return f.second == id; })) ++id;
    fingers_[sdlFinger] = id;
    return id;
}

void SdlInput::Handle(const SDL_Event& e, int dw, int dh, int ww, int wh) {
    float sx = ww > 0 ? static_cast<float>(dw) / ww : 1, sy = wh > 0 ? static_cast<float>(dh) / wh : 1;
    auto point = [&](int x, int y) { return Vec2{x * sx, dh - y * sy}; };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            if (e.button.button == SDL_BUTTON_RIGHT) {
                Input::InjectMouseHover(point(e.button.x, e.button.y));
                Input::InjectKey(Key::MouseRight, true);
            }
            if (e.button.button != SDL_BUTTON_LEFT) break;
            Input::InjectPointerDown(0, point(e.button.x, e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            if (e.button.button == SDL_BUTTON_RIGHT) Input::InjectKey(Key::MouseRight, false);
            if (e.button.button != SDL_BUTTON_LEFT) break;
            Input::InjectPointerUp(0, point(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            Input::InjectMouseHover(point(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            Input::InjectWheel(static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
            break;
        case SDL_FINGERDOWN: {
            int id = FingerId(e.tfinger.fingerId, true);
            Input::InjectPointerDown(id, {e.tfinger.x * dw, dh - e.tfinger.y * dh});
            break;
        }
        case SDL_FINGERMOTION: {
            int id = FingerId(e.tfinger.fingerId, false);
            if (id > 0) Input::InjectPointerMove(id, {e.tfinger.x * dw, dh - e.tfinger.y * dh});
            break;
        }
        case SDL_FINGERUP: {
            int id = FingerId(e.tfinger.fingerId, false);
            if (id > 0) Input::InjectPointerUp(id, {e.tfinger.x * dw, dh - e.tfinger.y * dh});
            fingers_.erase(e.tfinger.fingerId);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Key k = KeyFromSdl(e.key.keysym.sym);
            if (k != Key::Unknown) Input::InjectKey(k, e.type == SDL_KEYDOWN, e.key.repeat != 0);
            break;
        }
        case SDL_TEXTINPUT:
            Input::InjectText(e.text.text);
            break;
        default:
            break;
    }
}

}  // namespace vh
