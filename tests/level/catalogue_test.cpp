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

// The spawn point's parameters are data: the battle reads seven by position, so a catalogue that
// lists fewer, or a template value outside its range, is refused.
TEST(ObjectContainer, SpawnPointParametersAreCheckedWhenRead) {
    std::string groups = R"("groups":[)";
    for (const char* g : {"Brick", "Metal", "Forest", "Water", "Ice", "Enemy"}) {
        groups += std::string(g == std::string("Brick") ? "" : ",") + R"({"name":")" + g +
                  R"(","objects":[{"gameTemplate":"A","editorTemplate":"B"}]})";
    }
    groups += "]";
    auto param = [](const char* type, const char* value) {
        return std::string(R"({"name":"P","type":")") + type + R"(","value":)" + value +
               R"(,"min":0,"max":10})";
    };
    auto spawner = [&](int count, const std::string& last) {
        std::string list;
        for (int i = 0; i + 1 < count; ++i)
            list += param("Int", "1") + ",";
        return "{" + groups + R"(,"looks":{"S":{"tag":"Spawner","parameters":[)" + list + last +
               "]}}}";
    };
    std::string error;
    auto c = ObjectContainer::Parse(spawner(7, param("Bool", "0")), &error);
    ASSERT_TRUE(c) << error;
    ASSERT_EQ(c->looks[0].parameters.size(), 7u);
    EXPECT_EQ(c->looks[0].parameters[6].type, LE_ObjectParam::Type::Bool);
    const std::pair<std::string, const char*> cases[] = {
        {spawner(6, param("Int", "1")), "needs at least 7 parameters"},
        {spawner(7, param("Int", "11")), "value outside its range"},
        {spawner(7, param("Slider", "1")), "no type Int, Float or Bool"},
        {spawner(7, R"({"name":"P","type":"Float","value":1})"), "needs a number \"min\""},
    };
    for (const auto& [json, reason] : cases) {
        EXPECT_FALSE(ObjectContainer::Parse(json, &error)) << reason;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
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
