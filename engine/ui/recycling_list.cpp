/*
 * Shows a long list with a few cells that are moved and bound again as the content scrolls.
 * SetItemCount sizes the content, builds the cells and calls Refresh, which works out the first
 * visible index from the world rectangles and hands indices without a cell to cells that left the
 * range. cells_ and bound_ run in parallel, so they must grow and shrink together.
 */
#include "engine/ui/recycling_list.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

namespace vh {

void RecyclingList::SetItemCount(int count) {
    itemCount_ = std::max(0, count);
    if (!scrollRect || !scrollRect->content) return;
    RectTransform& content = *scrollRect->content;
    for (GameObject* c : cells_) scene().Destroy(c);
    cells_.clear();
    bound_.clear();
    // The content runs down from the top of the view.
    content.anchorMin = {0, 1};
    content.anchorMax = {1, 1};
    content.pivot = {0.5f, 1};
    // Spacing lies only between items: 10 items of 100 with spacing 8 take 1072.
    float total = itemCount_ > 0 ? itemCount_ * itemHeight + (itemCount_ - 1) * spacing : 0;
    content.sizeDelta = {0, total};
    content.anchoredPosition = {0, 0};
    int built = std::min(cellCount_, std::max(itemCount_, 0));
    for (int i = 0; i < built && createCell; ++i) {
        GameObject* cell = createCell(content.transform());
        if (!cell) continue;
        cells_.push_back(cell);
        // -1 matches no index, so the first Place is sure to call bindCell.
        bound_.push_back(-1);
    }
    scrollRect->StopMovement();
    Refresh();
}

std::vector<int> RecyclingList::BoundIndices() const { return bound_; }

void RecyclingList::Place(int cell, int index) {
    GameObject* o = cells_[cell];
    auto* rt = o->GetComponent<RectTransform>();
    if (rt) {
        rt->anchorMin = {0, 1};
        rt->anchorMax = {1, 1};
        rt->pivot = {0.5f, 1};
        rt->sizeDelta = {0, itemHeight};
        rt->anchoredPosition = {0, -(itemHeight + spacing) * static_cast<float>(index)};
    }
    // Binding is skipped when the index is unchanged; to refill cells after the data changes, call
    // SetItemCount again.
    if (bound_[cell] != index) {
        bound_[cell] = index;
        if (bindCell) bindCell(*o, index);
    }
}

void RecyclingList::Refresh() {
    if (!scrollRect || !scrollRect->content || cells_.empty()) return;
    RectTransform& content = *scrollRect->content;
    // How far the content has scrolled up, in its own units.
    auto* view = scrollRect->viewport ? scrollRect->viewport : scrollRect->gameObject().GetComponent<RectTransform>();
    UIRect v = view->worldRect(), c = content.worldRect();
    float scale = std::max(1e-6f, std::fabs(content.worldScale().y));
    float scrolled = std::max(0.0f, (c.max.y - v.max.y) / scale);
    float pitch = itemHeight + spacing;
    int n = static_cast<int>(cells_.size());
    // With a pitch of 108, 250 scrolled gives index 2. The upper bound stops the window at the
    // last items: 10 items and 4 cells never start past 6.
    int first = std::clamp(static_cast<int>(std::floor(scrolled / pitch)), 0, std::max(0, itemCount_ - n));
    // Cells already showing an index in [first, first + n) keep it; the others take the
    // indices nobody shows.
    std::vector<bool> shown(n, false);
    std::vector<int> free;
    // Cells bound to 0, 1, 2, 3 with first at 2: the cells showing 2 and 3 stay untouched, and the
    // other two take 4 and 5. A second cell on the same index counts as free.
    for (int k = 0; k < n; ++k) {
        int idx = bound_[k];
        if (idx >= first && idx < first + n && idx < itemCount_ && !shown[idx - first]) shown[idx - first] = true;
        else free.push_back(k);
    }
    size_t next = 0;
    for (int j = 0; j < n && next < free.size(); ++j) {
        if (shown[j]) continue;
        int index = first + j;
        int cell = free[next++];
        if (index >= itemCount_) {
            bound_[cell] = -1;
            cells_[cell]->SetActive(false);
            continue;
        }
        if (!cells_[cell]->activeSelf()) cells_[cell]->SetActive(true);
        Place(cell, index);
    }
}

}  // namespace vh
