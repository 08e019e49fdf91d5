#pragma once
// RectMask2D: clips the drawing and the pointer hits of everything beneath it to its own
// rectangle (a scroll view's viewport).

#include "engine/core/component.h"

namespace vh {

class RectMask2D : public Component {};

}  // namespace vh
