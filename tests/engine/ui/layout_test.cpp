// Rectangles, canvas scaling, layout groups and the recycling list.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vh {
namespace {

using test::UIFrames;

// These tests build a small scene through UIFrames and UIBuilder, set fields on the components,
// and compare the resulting rectangles, list cells or painted vertices with numbers worked out by
// hand. Plain rectangles are read straight after a change, layout groups need a forced rebuild
// first, and the recycling list is given frames to catch up. Paint tests go through PaintedItem,
// which finds the draw item that came from one image. Apart from the first test, the fixture's
// 1280 by 720 screen is kept, where the canvas scale is 1 and units equal pixels.
TEST(UIRectTransform, AnchorsPivotAndCanvasScale) {
    UIFrames f;
    f.ui->SetScreenSize({2560, 1440});  // twice the reference: everything doubles
    UIBuilder b = f.builder();
    RectTransform* corner = b.Element(f.root(), "Corner", {20, -20}, {100, 50});
    corner->SetAnchor({0, 1});
    corner->pivot = {0, 1};
    // The canvas scale is 2, so the 20 unit inset from the top left becomes 40 pixels and the
    // width of 100 becomes 200. Y grows upwards, so the top edge is the screen height less the
    // inset.
    UIRect r = corner->worldRect();
    EXPECT_FLOAT_EQ(r.min.x, 40);
    EXPECT_FLOAT_EQ(r.max.y, 1440 - 40);
    EXPECT_FLOAT_EQ(r.width(), 200);
    RectTransform* bar = b.Element(corner->transform(), "Bar", {0, 0}, {-10, 0});
    // With the anchors stretched over the parent, the size is added to the parent's instead of
    // standing alone: (100 - 10) units at scale 2 give 180 pixels.
    bar->anchorMin = {0, 0};
    bar->anchorMax = {1, 1};
    EXPECT_FLOAT_EQ(bar->worldRect().width(), 180);
    // Moving an element to a screen point puts its pivot there.
    bar->SetPosition({1000, 700});
    EXPECT_EQ(bar->position(), Vec2(1000, 700));
    // A scaled parent scales its children.
    corner->SetLocalScale2({1.5f, 1.5f});
    // The child's 180 pixels are multiplied by the parent's own scale: 180 * 1.5 = 270.
    EXPECT_FLOAT_EQ(bar->worldRect().width(), 270);
    // A wider screen with the canvas matching height keeps heights.
    f.ui->SetScreenSize({3000, 720});
    // At 1 the scale comes from the height alone, 720 / 720 = 1. The width would ask for 3000 /
    // 1280, about 2.3.
    f.canvas->matchWidthOrHeight = 1;
    EXPECT_FLOAT_EQ(f.canvas->scaleFactor(), 1);
}

TEST(UILayout, VerticalGroupStacksChildrenWithPaddingAndSpacing) {
    UIFrames f;
    UIBuilder b = f.builder();
    RectTransform* column = b.Element(f.root(), "Column", {0, 0}, {300, 500});
    auto* g = column->gameObject().AddComponent<VerticalLayoutGroup>();
    // The third value is the top padding, which the first row's upper edge checks below.
    g->padding = {10, 10, 20, 0};
    g->spacing = 5;
    std::vector<RectTransform*> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(b.Element(column->transform(), "Row", {0, 0}, {100, 40.0f + i * 10}));
    rows[1]->gameObject().SetActive(false);  // inactive rows take no room
    LayoutRebuilder::ForceRebuildLayoutImmediate(*column);
    UIRect c = column->worldRect();
    EXPECT_FLOAT_EQ(rows[0]->worldRect().max.y, c.max.y - 20);
    EXPECT_FLOAT_EQ(rows[0]->worldRect().min.x, c.min.x + 10);
    // The last row starts 20 + 40 + 5 = 65 below the top. If the inactive row of 50 still took its
    // place and its spacing, it would start at 120.
    EXPECT_FLOAT_EQ(rows[2]->worldRect().max.y, c.max.y - 20 - 40 - 5);
}

TEST(UILayout, FittedRowGrowsWithItsText) {
    UIFrames f;
    UIBuilder b = f.builder();
    RectTransform* row = b.Element(f.root(), "Rating Row", {0, 0}, {10, 30});
    auto* g = row->gameObject().AddComponent<HorizontalLayoutGroup>();
    g->spacing = 4;
    // The group now sets its children's widths from what they prefer, so the label's own width of
    // 10 doesn't count.
    g->childControlWidth = true;
    row->gameObject().AddComponent<ContentSizeFitter>()->fitWidth = true;
    b.Image(row->transform(), "Star", {0, 0}, {30, 30}, Color::White())
        ->gameObject().AddComponent<LayoutElement>()->preferredWidth = 30;
    Text* count = b.Label(row->transform(), "Count", "(12)", {0, 0}, {10, 30}, 20);
    LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
    float narrow = row->size().x;
    count->SetText("(12,345)");
    // The new text reaches the row's width through this second rebuild; the test runs no frames
    // that could do it.
    LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
    EXPECT_GT(row->size().x, narrow);
    // The star's preferred 30, one gap of 4 and the text's own width; there is no padding to add.
    EXPECT_FLOAT_EQ(row->size().x, 30 + 4 + count->PreferredSize().x);
}

// A list that fits its view has nothing to scroll and shows no scroll bar; one that grows
// past the view shows it, and it goes again when the list shrinks.
TEST(UIRecyclingList, TheScrollBarShowsOnlyWhenTheListDoesNotFit) {
    UIFrames f;
    UIBuilder b = f.builder();
    ScrollRect* view = b.ScrollView(f.root(), "Levels", {0, 0}, {600, 400});
    auto* list = view->gameObject().AddComponent<RecyclingList>();
    list->scrollRect = view;
    list->itemHeight = 150;
    list->spacing = 10;
    list->createCell = [&](Transform& parent) {
        return &b.Image(parent, "Cell", {0, 0}, {0, 150}, Color::White())->gameObject();
    };
    // Binding does nothing because only the height of the content matters to the bar.
    list->bindCell = [](GameObject&, int) {};
    list->SetCellCount(4);
    // The bar is looked up once for all the cases, so the list has to switch this same object on
    // and off and not replace it.
    GameObject& bar = view->verticalScrollbar->gameObject();
    // Two items take 2 * 150 + 10 = 310 of the 400 high view, while three take 3 * 150 + 2 * 10 =
    // 470. The cases share one list, so their order matters: going from 40 to 1 is what tests the
    // bar disappearing.
    const struct {
        int items;
        bool shown;
    } cases[] = {{0, false}, {2, false}, {3, true}, {40, true}, {1, false}};
    for (auto c : cases) {
        list->SetItemCount(c.items);
        f.Step();
        f.Step();
        EXPECT_EQ(bar.activeInHierarchy(), c.shown) << c.items << " items";
    }
}

TEST(UIRecyclingList, FourCellsServeAHundredItemsAsTheListScrolls) {
    UIFrames f;
    UIBuilder b = f.builder();
    ScrollRect* view = b.ScrollView(f.root(), "Levels", {0, 0}, {600, 400});
    auto* list = view->gameObject().AddComponent<RecyclingList>();
    list->scrollRect = view;
    list->itemHeight = 150;
    list->spacing = 10;
    int created = 0;
    // Records each bind with its cell, so the rebuild near the end can be checked for needless
    // binds.
    std::vector<std::pair<GameObject*, int>> binds;
    list->createCell = [&](Transform& parent) {
        ++created;
        return &b.Image(parent, "Cell", {0, 0}, {0, 150}, Color::White())->gameObject();
    };
    list->bindCell = [&](GameObject& cell, int index) { binds.emplace_back(&cell, index); };
    list->SetCellCount(4);
    list->SetItemCount(100);
    f.Step();
    EXPECT_EQ(created, 4);
    EXPECT_EQ(list->BoundIndices(), (std::vector<int>{0, 1, 2, 3}));

    // Scrolling may leave the cells holding items in any order, so the indices go through a set:
    // four distinct ones, the smallest being the expected first item.
    auto check = [&](int expectFirst) {
        auto idx = list->BoundIndices();
        std::set<int> unique(idx.begin(), idx.end());
        EXPECT_EQ(unique.size(), 4u) << "a cell shows the same item as another";
        EXPECT_EQ(*unique.begin(), expectFirst);
        // Each cell sits where its item belongs.
        for (size_t k = 0; k < idx.size(); ++k) {
            // Entry k of the bound indices belongs to entry k of the cells. An item is 150 high
            // plus 10 spacing, so item 5 must sit at -800, negative because y grows upwards from
            // the top.
            auto* rt = list->cells()[k]->GetComponent<RectTransform>();
            EXPECT_FLOAT_EQ(rt->anchoredPosition.y, -160.0f * idx[k]);
        }
    };
    // Scroll down by 5.5 items: the first visible item is 5.
    view->content->anchoredPosition = {0, 160 * 5.5f};
    // The content has moved by 880. Item 5 covers 800 to 950, so it is still partly in view and
    // item 4, which ended at 790, is not.
    f.Step();
    check(5);
    // To the end: the last four items, never past them.
    view->SetVerticalNormalizedPosition(0);
    // Normalized position 0 is the bottom of the list. With four cells for 100 items the first one
    // bound there is 100 - 4 = 96.
    f.Step();
    check(96);
    // A shorter result rebuilds and starts again from the top; spare cells are not built.
    binds.clear();
    list->SetCellCount(std::min(2, 4));
    list->SetItemCount(2);
    f.Step();
    EXPECT_EQ(list->BoundIndices(), (std::vector<int>{0, 1}));
    // The count starts from the cleared record, so it also shows that changing the cell count
    // first did not bind any of the old hundred items again.
    EXPECT_EQ(binds.size(), 2u);
    list->SetItemCount(0);
    f.Step();
    EXPECT_TRUE(list->cells().empty());
}

TEST(UILayout, AFittedGroupMeasuresUncontrolledChildrenAtTheSizeItGivesThem) {
    // A row that only positions its children: it must be as wide as they are laid out, not as
    // wide as their texts would like to be.
    UIFrames f;
    UIBuilder b = f.builder();
    RectTransform* row = b.Element(f.root(), "Row", {0, 0}, {10, 40});
    auto* g = row->gameObject().AddComponent<HorizontalLayoutGroup>();
    g->spacing = 6;
    g->padding.left = g->padding.right = 5;
    row->gameObject().AddComponent<ContentSizeFitter>()->fitWidth = true;
    b.Image(row->transform(), "Icon", {0, 0}, {40, 40}, Color::White());
    Text* label = b.Label(row->transform(), "Label", "Hi", {0, 0}, {200, 40}, 20);
    // The text must want far less than the 200 it is laid out with, or the two ways of measuring
    // could not be told apart.
    ASSERT_LT(label->PreferredSize().x, 100);
    LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
    EXPECT_FLOAT_EQ(row->size().x, 5 + 40 + 6 + 200 + 5);
    UIRect r = row->worldRect(), l = label->rectTransform().worldRect();
    // The row's width alone would not show where the children went; the label must also end
    // exactly at the right padding.
    EXPECT_NEAR(l.max.x, r.max.x - 5, 1e-3);
}

// Paints the UI into `list` and gives the item `image` drew there (none: nullptr).
const UIDrawItem* PaintedItem(UIFrames& f, UIDrawList& list, const Image* image) {
    f.ui->Paint(list);
    const UIDrawItem* item = nullptr;
    // The last match wins. The result points into the caller's list, so use it before painting
    // into that list again.
    for (auto& it : list.items())
        if (it.source == image) item = &it;
    return item;
}

TEST(UIPaint, RadialFillCoversExactlyItsShareOfTheRectangle) {
    struct Case {
        const char* name;
        Vec2 size;
        float amount;
        int origin;  // 0 bottom, 1 right, 2 top, 3 left
        bool clockwise;
        UIRect box;  // the filled part's bounding box, relative to the centre
    };
    // Y grows upwards, so clockwise from the bottom heads left and fills the lower left quarter.
    // The wide bar turns 120 degrees counter-clockwise from the bottom, passes the right axis by
    // 30 degrees and meets the top edge, so its box is the whole right half.
    const Case cases[] = {
        {"quarter from the bottom, clockwise", {200, 100}, 0.25f, 0, true, {{-100, -50}, {0, 0}}},
        {"half from the right, counter-clockwise", {200, 100}, 0.5f, 1, false, {{-100, 0}, {100, 50}}},
        {"three quarters from the top, clockwise", {120, 80}, 0.75f, 2, true, {{-60, -40}, {60, 40}}},
        {"an eighth of a square from the left", {100, 100}, 0.125f, 3, true, {{-50, 0}, {0, 50}}},
        {"a third of a wide bar", {300, 60}, 1.0f / 3, 0, false, {{0, -30}, {150, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFrames f;
        Image* img = f.builder().Image(f.root(), "Ring", {0, 0}, c.size, Color::White());
        img->type = Image::Type::Filled;
        img->fillMethod = Image::FillMethod::Radial360;
        img->fillAmount = c.amount;
        img->fillOrigin = c.origin;
        img->fillClockwise = c.clockwise;
        f.Step();
        UIDrawList list;
        const UIDrawItem* item = PaintedItem(f, list, img);
        ASSERT_NE(item, nullptr);
        Vec2 centre = img->rectTransform().worldRect().center();
        float area = 0;
        // Starts inside out, so the first vertex replaces both corners.
        UIRect box{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        // Every three vertices are one triangle. The absolute value makes the winding irrelevant,
        // but overlapping triangles would be counted twice and push the area over its share.
        for (size_t i = 0; i + 2 < item->vertices.size(); i += 3) {
            Vec2 a = item->vertices[i].position, p = item->vertices[i + 1].position,
                 q = item->vertices[i + 2].position;
            area += std::fabs((p.x - a.x) * (q.y - a.y) - (q.x - a.x) * (p.y - a.y)) * 0.5f;
        }
        for (auto& v : item->vertices) {
            Vec2 d = v.position - centre;
            box.min = {std::min(box.min.x, d.x), std::min(box.min.y, d.y)};
            box.max = {std::max(box.max.x, d.x), std::max(box.max.y, d.y)};
        }
        // An exact outline: the share of the area when the sweep ends on an axis.
        if (c.amount == 0.25f || c.amount == 0.5f || c.amount == 0.75f || c.amount == 0.125f) {
            // Share of angle equals share of area at quarter turns and on a square's diagonal: the
            // eighth is 0.125 * 100 * 100 = 1250. The wide bar's third of a turn covers about 8220
            // of its 18000, not 6000, so it is left out.
            EXPECT_NEAR(area, c.amount * c.size.x * c.size.y, 0.5f);
        }
        EXPECT_NEAR(box.min.x, c.box.min.x, 1e-3);
        EXPECT_NEAR(box.min.y, c.box.min.y, 1e-3);
        EXPECT_NEAR(box.max.x, c.box.max.x, 1e-3);
        EXPECT_NEAR(box.max.y, c.box.max.y, 1e-3);
    }
}

TEST(UIPaint, GroupsFadeWhatTheyHoldAndMasksClip) {
    UIFrames f;
    UIBuilder b = f.builder();
    CanvasGroup* menu = b.Panel(f.root(), "Menu", Color::Hex(0x202020));
    menu->alpha = 0.5f;
    Image* img = b.Image(menu->transform(), "Picture", {0, 0}, {100, 100}, Color(1, 0, 0, 0.8f));
    img->type = Image::Type::Filled;
    img->fillMethod = Image::FillMethod::Horizontal;
    img->fillAmount = 0.25f;
    f.Step();
    UIDrawList list;
    const UIDrawItem* item = PaintedItem(f, list, img);
    ASSERT_NE(item, nullptr);
    // The group's alpha multiplies the image's own: 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(item->color.a, 0.4f);
    float minX = 1e9, maxX = -1e9;
    for (auto& v : item->vertices) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
    }
    // A horizontal fill narrows the drawn shape itself: a quarter of 100 is 25.
    EXPECT_FLOAT_EQ(maxX - minX, 25);
    menu->alpha = 0;
    f.ui->Paint(list);
    // Painting replaces what the list held before, and a group at alpha 0 adds no items at all,
    // not even its own background.
    EXPECT_TRUE(list.items().empty());
}

}  // namespace
}  // namespace vh
