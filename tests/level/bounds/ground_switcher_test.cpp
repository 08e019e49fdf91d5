#include "level/ground_switcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"

namespace vh {
namespace {

struct GroundScene {
    Scene scene{"Game"};
    GroundSwitcher* switcher = nullptr;
    MeshRenderer* plane = nullptr;

    GroundScene() {
        std::string error;
        auto looks = LoadGroundLooks(VARNHOLD_SOURCE_DIR "/assets/ground/looks.json", &error);
        EXPECT_TRUE(looks) << error;
        auto materials = MakeGroundMaterials(looks ? *looks : std::vector<GroundLook>{});
        GameObject* ground = scene.CreateGameObject("Ground");
        plane = ground->AddComponent<MeshRenderer>(Mesh::Plane(), materials.at(0));
        switcher = scene.CreateGameObject("GroundSwitcher")->AddComponent<GroundSwitcher>();
        switcher->groundMaterials = materials;
        switcher->groundRenderer = plane;
    }
};

TEST(GroundSwitcher, MaterialsFollowTheLooks) {
    std::vector<GroundLook> looks = {{"A", "sand", 0xff0000, 4}, {"B", "snow", 0xffffff, 1}};
    auto materials = MakeGroundMaterials(looks);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->color, Color::Hex(0xff0000));
    EXPECT_EQ(materials[0]->tiling, Vec2(4, 4));
    ASSERT_TRUE(materials[0]->texture);
    EXPECT_NE(materials[0]->texture, materials[1]->texture);
}

TEST(GroundSwitcher, ShippedMaterialsComeFromTheAssetFolder) {
    EXPECT_GE(LoadShippedGroundMaterials().size(), 3u);
}

TEST(GroundSwitcher, SwitchesOnlyToExistingLooks) {
    struct Case {
        int32_t id;
        bool switches;
        int32_t currentAfter;
    };
    // Applied in order on one switcher, as a level load and the editor's selector would.
    const std::vector<Case> cases = {
        {2, true, 2},  {7, false, 2}, {-1, false, 2}, {1, true, 1},
        {4, false, 1}, {3, true, 3},  {0, true, 0},   {INT32_MIN, false, 0},
    };
    GroundScene g;
    EXPECT_EQ(GroundSwitcher::Instance, g.switcher);
    EXPECT_EQ(g.switcher->currentID, 0);
    for (const Case& c : cases) {
        LogCapture log;
        auto before = g.plane->material();
        EXPECT_EQ(g.switcher->Switch(c.id), c.switches) << c.id;
        EXPECT_EQ(g.switcher->currentID, c.currentAfter) << c.id;
        EXPECT_EQ(g.plane->material(), g.switcher->groundMaterials[c.currentAfter]) << c.id;
        if (c.switches) {
            EXPECT_TRUE(log.Lines().empty()) << c.id;
        } else {
            EXPECT_EQ(g.plane->material(), before) << c.id;
            EXPECT_EQ(log.Lines().size(), 1u) << c.id;
        }
    }
}

TEST(GroundSwitcher, SetVisibleShowsAndHidesThePlane) {
    GroundScene g;
    g.switcher->SetVisible(false);
    EXPECT_FALSE(g.plane->enabled());
    g.switcher->SetVisible(true);
    EXPECT_TRUE(g.plane->enabled());
}

}  // namespace
}  // namespace vh
