#include "engine/input/game_pad.h"

#include <SDL.h>

namespace vh {
namespace {

SDL_GameController* pad = nullptr;

float Axis(SDL_GameControllerAxis axis) {
    float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f;
    return v > 0.33f || v < -0.33f ? (v > 1 ? 1 : v < -1 ? -1 : v) : 0.0f;
}

}  // namespace

GamePadState GamePad::Read() {
    GamePadState s;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return s;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 &&
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return s;
    if (pad && !SDL_GameControllerGetAttached(pad)) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (!pad)
        for (int i = 0; i < SDL_NumJoysticks() && !pad; ++i)
            if (SDL_IsGameController(i))
                pad = SDL_GameControllerOpen(i);
    if (!pad)
        return s;
    SDL_GameControllerUpdate();
    s.connected = true;
    s.stick = Vec2(Axis(SDL_CONTROLLER_AXIS_LEFTX), -Axis(SDL_CONTROLLER_AXIS_LEFTY));
    auto button = [](SDL_GameControllerButton b) {
        return SDL_GameControllerGetButton(pad, b) != 0;
    };
    if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT))
        s.stick.x = -1;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
        s.stick.x = 1;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_UP))
        s.stick.y = 1;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN))
        s.stick.y = -1;
    s.a = button(SDL_CONTROLLER_BUTTON_A);
    s.b = button(SDL_CONTROLLER_BUTTON_B);
    s.start = button(SDL_CONTROLLER_BUTTON_START);
    s.back = button(SDL_CONTROLLER_BUTTON_BACK);
    return s;
}

}  // namespace vh
