/*
 * Keeps one table for the whole program with the layer names and the collision matrix, one 32-bit
 * row per layer. Names are found by a linear search; bit b of row a says whether layers a and b
 * meet. A version counter rises with the matrix, so a user can compare it with the value it last
 * saw.
 */
#include "engine/physics/layers.h"

#include <array>

namespace vh {
namespace {

struct LayerTable {
    std::array<std::string, Layers::kCount> names;
    std::array<uint32_t, Layers::kCount> collide;
    uint32_t version = 0;

    LayerTable() { Reset(); }
    void Reset() {
        names.fill(std::string());
        names[0] = "Default";
        names[1] = "TransparentFX";
        names[2] = "Ignore Raycast";
        names[4] = "Water";
        names[5] = "UI";
        collide.fill(0xFFFFFFFFu);
        // Counts on instead of going back to 0, so a reset is noticed as a change too.
        ++version;
    }
};

LayerTable& Table() {
    static LayerTable table;
    return table;
}

bool InRange(int layer) {
    return layer >= 0 && layer < Layers::kCount;
}

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
    if (name.empty())
        return -1;
    const auto& names = Table().names;
    for (int i = 0; i < Layers::kCount; ++i)
        if (names[i] == name)
            return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    return InRange(layer) ? Table().names[layer] : std::string();
}

LayerMask LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    LayerMask mask;
    // An unknown name gives -1, for which Of returns an empty mask.
    for (std::string_view n : names)
        mask = mask | Of(NameToLayer(n));
    return mask;
}

bool Layers::Define(int layer, std::string name) {
    if (!InRange(layer) || name.empty())
        return false;
    int existing = LayerMask::NameToLayer(name);
    if (existing >= 0 && existing != layer)
        return false;
    Table().names[layer] = std::move(name);
    return true;
}

bool Layers::Collide(int a, int b) {
    if (!InRange(a) || !InRange(b))
        return false;
    return (Table().collide[a] >> b & 1u) != 0;
}

void Layers::IgnoreCollision(int a, int b, bool ignore) {
    if (!InRange(a) || !InRange(b))
        return;
    auto& c = Table().collide;
    if (ignore) {
        // Both rows change, which keeps the matrix symmetric: ignoring 8 and 9 clears bit 9 of row
        // 8 and bit 8 of row 9.
        c[a] &= ~(1u << b);
        c[b] &= ~(1u << a);
    } else {
        c[a] |= 1u << b;
        c[b] |= 1u << a;
    }
    ++Table().version;
}

LayerMask Layers::CollisionMask(int layer) {
    return InRange(layer) ? LayerMask(Table().collide[layer]) : LayerMask();
}

void Layers::Reset() {
    Table().Reset();
}

uint32_t Layers::matrixVersion() {
    return Table().version;
}

}  // namespace vh
