/*
 * Lays children out in a row or a column and works out how much room they need. Rebuild leads to
 * Arrange, which first fits the group to its content if a ContentSizeFitter asks, then picks a
 * size for each child, shares out spare room and writes anchors, sizeDelta and anchoredPosition.
 * Measure adds up the same sizes without writing anything; PreferredSizeOf lets a nested group
 * measure itself in turn. ForceRebuildLayoutImmediate runs a subtree's groups from the deepest up,
 * so an outer group reads sizes that fitted inner groups have already taken.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <functional>

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace vh {
namespace {

// Measure and Arrange both pick their children through this test, by way of Children, so the room
// asked for matches the children placed.
bool TakesPart(GameObject& child) {
    if (!child.activeSelf() || child.IsDestroyed()) return false;
    if (!child.GetComponent<RectTransform>()) return false;
    auto* le = child.GetComponent<LayoutElement>();
    return !(le && le->ignoreLayout);
}

std::vector<RectTransform*> Children(const GameObject& o) {
    std::vector<RectTransform*> out;
    const Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); ++i) {
        GameObject& c = t.GetChild(i)->gameObject();
        if (TakesPart(c)) out.push_back(c.GetComponent<RectTransform>());
    }
    return out;
}

// Unset (-1) and other negative values count as 0, so no child gets a negative share and the sum
// Arrange divides by cannot drop below 0.
float Flexible(const RectTransform& rt, bool horizontal) {
    auto* le = rt.gameObject().GetComponent<LayoutElement>();
    if (!le) return 0;
    float f = horizontal ? le->flexibleWidth : le->flexibleHeight;
    return f > 0 ? f : 0;
}

}  // namespace

// Later sources win: current size, then a group's or text's measured size, then the LayoutElement,
// axis by axis. A text measured at 80 by 20 with preferredWidth 120 gives 120 by 20. A preferred
// value of 0 counts as set.
Vec2 PreferredSizeOf(const RectTransform& rt) {
    GameObject& o = rt.gameObject();
    Vec2 size = rt.size();
    if (auto* g = o.GetComponent<LayoutGroup>()) size = g->PreferredSize();
    else if (auto* t = o.GetComponent<Text>()) size = t->PreferredSize();
    if (auto* le = o.GetComponent<LayoutElement>()) {
        if (le->preferredWidth >= 0) size.x = le->preferredWidth;
        if (le->preferredHeight >= 0) size.y = le->preferredHeight;
    }
    return size;
}

void LayoutGroup::Awake() {
    if (!gameObject().GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

Vec2 LayoutGroup::Measure(bool horizontal) const {
    auto children = Children(gameObject());
    float along = 0, across = 0;
    bool controlW = childControlWidth, controlH = childControlHeight;
    for (size_t i = 0; i < children.size(); ++i) {
        // Along an axis the group does not control, a child keeps its own size (as Arrange
        // places it), so that is what it needs; only controlled axes use the preferred size.
        Vec2 own = children[i]->size();
        Vec2 p = controlW || controlH ? PreferredSizeOf(*children[i]) : own;
        if (!controlW) p.x = own.x;
        if (!controlH) p.y = own.y;
        along += horizontal ? p.x : p.y;
        // For a row of 100 by 30 and 50 by 40 with spacing 10, along ends at 160 and across at 40,
        // before padding.
        across = std::max(across, horizontal ? p.y : p.x);
        if (i > 0) along += spacing;
    }
    if (horizontal)
        return {along + padding.left + padding.right, across + padding.top + padding.bottom};
    return {across + padding.left + padding.right, along + padding.top + padding.bottom};
}

void LayoutGroup::Arrange(bool horizontal) {
    auto* self = gameObject().GetComponent<RectTransform>();
    if (!self) return;
    // A fitted group takes its preferred size first.
    if (auto* fit = gameObject().GetComponent<ContentSizeFitter>()) {
        // This has to come before rect() is read below, or the children would be laid out in the
        // old area.
        Vec2 want = PreferredSize();
        Vec2 now = self->size();
        self->SetSize({fit->fitWidth ? want.x : now.x, fit->fitHeight ? want.y : now.y});
    }
    auto children = Children(gameObject());
    UIRect area = self->rect();
    float innerW = area.width() - padding.left - padding.right;
    float innerH = area.height() - padding.top - padding.bottom;
    float innerAlong = horizontal ? innerW : innerH;
    float innerAcross = horizontal ? innerH : innerW;
    bool controlAlong = horizontal ? childControlWidth : childControlHeight;
    bool controlAcross = horizontal ? childControlHeight : childControlWidth;
    bool expandAlong = horizontal ? childForceExpandWidth : childForceExpandHeight;
    bool expandAcross = horizontal ? childForceExpandHeight : childForceExpandWidth;

    std::vector<Vec2> sizes;
    float total = 0, flexTotal = 0;
    for (RectTransform* c : children) {
        Vec2 s = controlAlong || controlAcross ? PreferredSizeOf(*c) : c->size();
        if (!controlAlong) (horizontal ? s.x : s.y) = horizontal ? c->size().x : c->size().y;
        if (!controlAcross) (horizontal ? s.y : s.x) = horizontal ? c->size().y : c->size().x;
        sizes.push_back(s);
        total += horizontal ? s.x : s.y;
        flexTotal += Flexible(*c, horizontal);
    }
    if (!children.empty()) total += spacing * static_cast<float>(children.size() - 1);
    // Children that need more than the inner room leave spare at 0: they keep their sizes and run
    // past the end.
    float spare = std::max(0.0f, innerAlong - total);
    if (controlAlong && spare > 0) {
        for (size_t i = 0; i < children.size(); ++i) {
            // Flexible weights take precedence over childForceExpand. With 100 spare, weights 1
            // and 3 give 25 and 75; with no weights and force expand on, two children get 50 each.
            float share = flexTotal > 0 ? spare * Flexible(*children[i], horizontal) / flexTotal
                          : expandAlong ? spare / static_cast<float>(children.size()) : 0;
            (horizontal ? sizes[i].x : sizes[i].y) += share;
        }
        total = innerAlong;
        spare = 0;
    }
    float alignAlong = horizontal ? childAlignment.x : childAlignment.y;
    float alignAcross = horizontal ? childAlignment.y : childAlignment.x;
    float cursor = spare * alignAlong;
    for (size_t i = 0; i < children.size(); ++i) {
        RectTransform* c = children[i];
        Vec2 s = sizes[i];
        float across = horizontal ? s.y : s.x;
        if (controlAcross && expandAcross) across = innerAcross;
        if (horizontal) s.y = across; else s.x = across;
        // Negative when the child is larger than the inner room; at alignment 0.5 it then sticks
        // out equally on both sides.
        float acrossOffset = (innerAcross - across) * alignAcross;
        // Children are placed from the group's top-left corner, anchored there.
        c->anchorMin = c->anchorMax = {0, 1};
        c->sizeDelta = s;
        float left, top;
        if (horizontal) {
            left = padding.left + cursor;
            top = padding.top + acrossOffset;
            cursor += s.x + spacing;
        } else {
            left = padding.left + acrossOffset;
            top = padding.top + cursor;
            cursor += s.y + spacing;
        }
        // Offsets count down from the top while y points up, hence the minus sign. A 100 by 40
        // child with a centred pivot at left 10, top 20 gets (60, -40).
        c->anchoredPosition = {left + c->pivot.x * s.x, -(top + (1 - c->pivot.y) * s.y)};
    }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& root) {
    std::vector<std::pair<int, LayoutGroup*>> groups;
    std::function<void(GameObject&, int)> collect = [&](GameObject& o, int depth) {
        for (LayoutGroup* g : o.GetComponents<LayoutGroup>()) groups.emplace_back(depth, g);
        Transform& t = o.transform();
        for (int i = 0; i < t.childCount(); ++i) collect(t.GetChild(i)->gameObject(), depth + 1);
    };
    collect(root.gameObject(), 0);
    std::stable_sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [d, g] : groups)
        if (g->enabled()) g->Rebuild();
}

}  // namespace vh
