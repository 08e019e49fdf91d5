#pragma once
// Node: one cell of the path grid. Position holds the cell's whole-number column and row as
// floats; Priority is the cost at which the last search reached the cell. A grid holds exactly
// one node per cell, so nodes are told apart by identity (their address), never by value.

#include "engine/core/math.h"

namespace vh {

class Node {
  public:
    // The node of column x, row y.
    Node(int x, int y) : Position(static_cast<float>(x), static_cast<float>(y)) {}

    // Orders by Priority: -1 when this one is cheaper, +1 when dearer, 0 when equal. The search's
    // queue keeps its own keys and does not use this.
    int CompareTo(const Node& other) const {
        if (Priority < other.Priority)
            return -1;
        if (Priority > other.Priority)
            return 1;
        return 0;
    }

    Vec2 Position;
    float Priority = 0.0f;
};

}  // namespace vh
