// Remembered casts must give exactly what dynamic_cast gives, including for bases laid out
// before the Component part of an object.
#include "engine/core/component_cast.h"

#include <gtest/gtest.h>

#include "tests/engine/core/frame_fixture.h"

namespace vh {
namespace {

struct Clickable {
    virtual ~Clickable() = default;
    virtual int Clicks() const = 0;
};
struct Padding {
    virtual ~Padding() = default;
    long spare[3] = {};
};
// The interface comes first, so it sits below the Component part in memory.
class ClickFirst : public Clickable, public Padding, public Component {
public:
    int Clicks() const override { return 7; }
};
class ComponentFirst : public Component, public Padding, public Clickable {
public:
    int Clicks() const override { return 9; }
};
class Plain : public Component {};

TEST(ComponentCast, AgreesWithDynamicCastOnEveryLayout) {
    test::Frames f;
    GameObject* o = f.scene->CreateGameObject("Mixed");
    Component* parts[] = {o->AddComponent<ClickFirst>(), o->AddComponent<ComponentFirst>(), o->AddComponent<Plain>()};
    for (int round = 0; round < 3; ++round) {  // the first round fills the cache
        for (Component* c : parts) {
            EXPECT_EQ(ComponentCast<Clickable>(c), dynamic_cast<Clickable*>(c));
            EXPECT_EQ(ComponentCast<Plain>(c), dynamic_cast<Plain*>(c));
            EXPECT_EQ(ComponentCast<Component>(c), c);
        }
    }
    EXPECT_EQ(ComponentCast<Clickable>(parts[0])->Clicks(), 7);
    EXPECT_EQ(ComponentCast<Clickable>(parts[1])->Clicks(), 9);
    EXPECT_EQ(o->GetComponents<Clickable>().size(), 2u);
    EXPECT_EQ(ComponentCast<Clickable>(nullptr), nullptr);
}

}  // namespace
}  // namespace vh
