#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace vh {
namespace {

void ExpectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

struct Rig {
    test::Frames f;
    Transform* parent;
    Transform* child;
    Rig() {
        parent = &f.scene->CreateGameObject("Parent")->transform();
        child = &f.scene->CreateGameObject("Child", parent)->transform();
        parent->SetLocalPosition({10, 0, 5});
        parent->SetLocalRotation(Quat::Euler(0, 90, 0));
        parent->SetLocalScale({2, 2, 2});
        child->SetLocalPosition({0, 1, 1});
    }
};

TEST(Transform, WorldPoseComposesThroughParents) {
    Rig r;
    // Local (0, 1, 1) scaled by 2 is (0, 2, 2); a quarter turn about y takes +z to +x: (2, 2, 0).
    ExpectNear(r.child->position(), {12, 2, 5}, "position");
    ExpectNear(r.child->forward(), {1, 0, 0}, "forward");
    ExpectNear(r.child->right(), {0, 0, -1}, "right");
    ExpectNear(r.child->up(), {0, 1, 0}, "up");
    ExpectNear(r.child->lossyScale(), {2, 2, 2}, "scale");
    ExpectNear(r.parent->InverseTransformPoint(r.child->position()), {0, 1, 1}, "inverse");
    ExpectNear(r.parent->TransformPoint({0, 1, 1}), {12, 2, 5}, "matrix");

    // Setting the world pose of a child writes the matching local pose.
    r.child->SetPosition({10, 0, 5});
    ExpectNear(r.child->localPosition(), {0, 0, 0}, "set world position");
    r.child->SetRotation(Quat::Identity());
    EXPECT_EQ(r.child->localRotation(), Quat::Euler(0, -90, 0));

    // Moving the parent moves the child.
    r.parent->SetPosition({0, 0, 0});
    ExpectNear(r.child->position(), {0, 0, 0}, "follows parent");
}

TEST(Transform, ReparentingKeepsWorldPoseOrLocalPose) {
    struct Case {
        bool worldStays;
        Vec3 expectWorld;
    };
    for (Case c : {Case{true, {3, 4, 5}}, Case{false, {10 + 2 * 5, 8, 5 - 2 * 3}}}) {
        Rig r;
        Transform* loose = &r.f.scene->CreateGameObject("Loose")->transform();
        loose->SetPosition({3, 4, 5});
        loose->SetRotation(Quat::Euler(0, 30, 0));
        ASSERT_TRUE(loose->SetParent(r.parent, c.worldStays));
        ExpectNear(loose->position(), c.expectWorld, c.worldStays ? "stays" : "local kept");
        if (c.worldStays) {
            EXPECT_EQ(loose->rotation(), Quat::Euler(0, 30, 0));
            ExpectNear(loose->lossyScale(), {1, 1, 1}, "scale kept");
            ExpectNear(loose->localScale(), {0.5f, 0.5f, 0.5f}, "local scale");
            // And back out to the root, still in place.
            loose->SetParent(nullptr);
            ExpectNear(loose->position(), {3, 4, 5}, "unparented");
        }
    }
}

TEST(Transform, RefusesCyclesAndForeignScenes) {
    Rig r;
    Transform* grandchild = &r.f.scene->CreateGameObject("G", r.child)->transform();
    EXPECT_FALSE(r.parent->SetParent(grandchild));
    EXPECT_FALSE(r.parent->SetParent(r.parent));
    EXPECT_EQ(r.parent->parent(), nullptr);
    Scene other("Other");
    Transform* stranger = &other.CreateGameObject("S")->transform();
    EXPECT_FALSE(stranger->SetParent(r.parent));
    EXPECT_EQ(r.parent->childCount(), 1);
    EXPECT_EQ(r.parent->Find("Child/G"), grandchild);
    EXPECT_EQ(r.parent->Find("Child/Nope"), nullptr);
    EXPECT_TRUE(grandchild->IsChildOf(*r.parent));
    EXPECT_EQ(&grandchild->root(), r.parent);
}

TEST(Transform, LookAtTranslateRotate) {
    test::Frames f;
    Transform& t = f.scene->CreateGameObject("T")->transform();
    t.SetPosition({1, 0, 1});
    t.LookAt({1, 0, 5});
    ExpectNear(t.forward(), {0, 0, 1}, "look north");
    t.LookAt({-3, 0, 1});
    ExpectNear(t.forward(), {-1, 0, 0}, "look west");
    t.LookAt(t.position());  // no direction: rotation unchanged
    ExpectNear(t.forward(), {-1, 0, 0}, "look at self");
    t.Translate({0, 0, 2});  // own axes: forward is west
    ExpectNear(t.position(), {-1, 0, 1}, "translate self");
    t.Translate({0, 0, 2}, Space::World);
    ExpectNear(t.position(), {-1, 0, 3}, "translate world");
    t.Rotate({0, 90, 0});
    ExpectNear(t.forward(), {0, 0, 1}, "rotate");
    EXPECT_NEAR(t.eulerAngles().y, 0, 1e-3);
}

TEST(Transform, VersionChangesWithTheWorldPose) {
    Rig r;
    uint64_t parentV = r.parent->version(), childV = r.child->version();
    (void)r.child->position();  // reading changes nothing
    EXPECT_EQ(r.child->version(), childV);
    r.parent->SetPosition({1, 2, 3});
    EXPECT_GT(r.parent->version(), parentV);
    EXPECT_GT(r.child->version(), childV) << "a parent's move moves the child";
    parentV = r.parent->version();
    childV = r.child->version();
    r.child->SetLocalScale({3, 3, 3});
    EXPECT_EQ(r.parent->version(), parentV);
    EXPECT_GT(r.child->version(), childV);
}

TEST(Transform, ZeroScaleDoesNotPoisonPositions) {
    Rig r;
    r.parent->SetLocalScale({0, 1, 1});
    r.child->SetPosition({3, 3, 3});
    Vec3 p = r.child->localPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

}  // namespace
}  // namespace vh
