#pragma once
// SdlInput: turns the window's SDL events into Input events. The left mouse button is finger
// 0; touch fingers get small ids from 1 up for as long as they are down (SDL's mouse events
// made up from touches are ignored, the touches come on their own). Window coordinates (top
// left origin, in points) become drawable pixels with the origin at the bottom left.

#include <cstdint>
#include <map>

union SDL_Event;

namespace vh {

class SdlInput {
public:
    // `drawable` is the size in pixels the renderer draws, `window` the size SDL reports
    // events in (they differ on high-density screens).
    void Handle(const SDL_Event& e, int drawableWidth, int drawableHeight, int windowWidth, int windowHeight);

private:
    int FingerId(int64_t sdlFinger, bool create);
    std::map<int64_t, int> fingers_;
};

}  // namespace vh
