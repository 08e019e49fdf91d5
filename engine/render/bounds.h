#pragma once
// Bounds lives in the core, shared with physics.
#include "engine/core/bounds.h"
