#pragma once
// MenuArt: the pictures of the menus, painted in code: the dark battlefield backdrop (a square
// grid with block silhouettes, a road of tank tracks and a vignette), a soft glow, and the toast
// icons. Each is made once and shared.

#include <memory>

#include "engine/ui/ui_texture.h"

namespace vh {

namespace MenuArt {

// 800 x 450, opaque; meant to be drawn a little larger than the screen and drifted slowly.
std::shared_ptr<const UITexture> Backdrop();
// A white disc fading to transparent at its rim, to be tinted.
std::shared_ptr<const UITexture> Glow();
// A solid white disc with a soft rim, to be tinted (the segments of the busy ring).
std::shared_ptr<const UITexture> Dot();
// A white five-pointed star with a soft rim, to be tinted (the rating stars).
std::shared_ptr<const UITexture> Star();
// The toast icons: 0 positive (a green tick), 1 negative (a red cross), 2 neutral (a blue "i").
std::shared_ptr<const UITexture> Icon(int kind);

}  // namespace MenuArt

}  // namespace vh
