// The shipped object catalogue and brick shapes.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/io/asset_dir.h"
#include "level/block_variations.h"
#include "level/object_container.h"
#include "level/tag_helper.h"

namespace vh {
namespace {

TEST(ObjectContainer, ShippedCatalogueHasSixGroupsInCategoryOrder) {
    std::string error;
    auto c = ObjectContainer::Load(AssetDir::File("catalogue/objects.json"), &error);
    ASSERT_TRUE(c) << error;
    ASSERT_EQ(c->objectGroups.size(), 6u);
    for (int g = 0; g < 6; ++g) {
        ASSERT_FALSE(c->objectGroups[g].objects.empty()) << g;
        // Every game template's look carries its category's tag.
        const auto& name = c->objectGroups[g].objects[0].gameTemplate;
        bool found = false;
        for (const auto& look : c->looks) {
            if (look.name != name) continue;
            found = true;
            EXPECT_EQ(look.tag, TagHelper::GetTagByID(g)) << name;
        }
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(c->Find(0, 0)->gameTemplate, "Brick");
    EXPECT_EQ(c->Find(6, 0), nullptr);
    EXPECT_EQ(c->Find(0, 1), nullptr);
    EXPECT_EQ(c->Find(-1, 0), nullptr);
    // Full, four halves, four quarters and more.
    ASSERT_GE(c->brickVariations.size(), 9u);
    EXPECT_TRUE(c->brickVariations[0].activeParts.empty());
}

TEST(ObjectContainer, BrokenCataloguesAreRefusedWithAReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "not a JSON object"},
        {R"({"groups":[]})", "six groups"},
        {R"({"groups":[{"name":"Metal","objects":[]},{},{},{},{},{}]})", "must be Brick"},
        {R"({"groups":[{"name":"Brick","objects":[]},{},{},{},{},{}]})", "has no objects"},
    };
    for (const auto& [json, reason] : cases) {
        std::string error;
        EXPECT_FALSE(ObjectContainer::Parse(json, &error)) << json;
        EXPECT_NE(error.find(reason), std::string::npos) << json << ": " << error;
    }
}

TEST(BlockVariations, ShowsExactlyTheVariationsParts) {
    Scene scene("test");
    GameObject* brick = scene.CreateGameObject("Brick");
    auto* shape = brick->AddComponent<BlockVariations>();
    for (int i = 0; i < 16; ++i) {
        shape->parts.push_back(scene.CreateGameObject("Part", &brick->transform()));
    }
    shape->variations = {{"full", {}}, {"bottom", {0, 1, 2, 3, 4, 5, 6, 7}}, {"centre", {5, 6, 9, 10}}};
    shape->SetVariation(2);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(shape->parts[i]->activeSelf(), i == 5 || i == 6 || i == 9 || i == 10) << i;
    }
    shape->SetVariation(0);  // an empty list shows every part
    for (auto* p : shape->parts) EXPECT_TRUE(p->activeSelf());
    // Three variations: three changes give 1, 2, 0.
    EXPECT_EQ(shape->Change(), 1);
    EXPECT_EQ(shape->Change(), 2);
    EXPECT_EQ(shape->Change(), 0);
    shape->SetVariation(7);  // not a variation: ignored, nothing indexed past the list
    EXPECT_EQ(shape->currentVariationID, 0);
}

}  // namespace
}  // namespace vh
