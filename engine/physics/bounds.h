#pragma once
// Bounds lives in the core, shared with rendering.
#include "engine/core/bounds.h"
