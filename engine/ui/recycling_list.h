#pragma once
// RecyclingList: a long vertical list shown through a ScrollRect with only a few built cells.
// The content is as tall as all items together; as the player scrolls, cells that leave the
// view move to the items coming into it and are bound again to their new index, so a list of
// thousands of items costs as much as the cells on screen.
//
// Items are `itemHeight` tall with `spacing` between, index 0 at the top. `createCell` builds a
// cell under the given parent; `bindCell` fills it for an index (every time it is bound).

#include <functional>
#include <vector>

#include "engine/core/component.h"

namespace vh {

class GameObject;
class ScrollRect;
class Transform;

class RecyclingList : public Component {
public:
    ScrollRect* scrollRect = nullptr;
    float itemHeight = 100;
    float spacing = 8;
    std::function<GameObject*(Transform& parent)> createCell;
    std::function<void(GameObject& cell, int index)> bindCell;

    // How many cells are built (at least 1). Takes effect at the next SetItemCount.
    void SetCellCount(int cells) { cellCount_ = std::max(1, cells); }
    int cellCount() const { return cellCount_; }
    // Sets the number of items, rebuilds the cells and binds them from index 0, scrolled to
    // the top.
    void SetItemCount(int count);
    int itemCount() const { return itemCount_; }

    // The index each built cell shows (-1 for a cell with nothing to show), in cell order.
    std::vector<int> BoundIndices() const;
    const std::vector<GameObject*>& cells() const { return cells_; }
    // Rebinds cells to what the view shows now; also done every frame.
    void Refresh();

protected:
    void LateUpdate() override { Refresh(); }

private:
    void Place(int cell, int index);
    int cellCount_ = 4;
    int itemCount_ = 0;
    std::vector<GameObject*> cells_;
    std::vector<int> bound_;
};

}  // namespace vh
