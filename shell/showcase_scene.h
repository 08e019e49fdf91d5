#pragma once
// ShowcaseScene: a scene for eyes and for screenshot tests that shows the world's looks: a
// 13 x 14 field of every block kind (columns -6 to 6, rows 0 to 13) ringed by boundary posts,
// the base, two tanks driving a loop round the field, bursts of sparks and debris, a chase
// camera behind the yellow tank and a camera looking down on the whole field; Tab cycles the
// views (split screen, chase, top). Its pieces (the looks, the tank, the camera set-up) are
// shared with the game's scenes.

#include <memory>
#include <string>
#include <string_view>

namespace vh {

class Application;
class GameObject;
class Scene;
struct Material;

enum class ShowcaseView {
    Split,  // chase camera on the left half, top camera on the right half
    Chase,
    Top,
};

class ShowcaseScene {
  public:
    static constexpr const char* kName = "showcase";

    // The block at a cell of the field: 'B' brick, 'M' metal, 'W' water, 'F' forest, 'I' ice,
    // 'H' the base, '.' nothing; 'P' for the boundary posts just outside the field.
    static char CellAt(int x, int z);
    // The height of the top face of a block kind (what a camera sees from above).
    static float TopOf(char kind);

    static void Build(Scene& scene, ShowcaseView view);
    // Registers the scene under kName.
    static void Register(Application& app, ShowcaseView view);
    // "split", "chase" or "top"; false for anything else.
    static bool ParseView(std::string_view text, ShowcaseView* view);

    // A small tank (hull, tracks, turret, barrel) standing on the ground at the origin, facing
    // +z, in the given hull look.
    static GameObject* MakeTank(Scene& scene, const std::string& name,
                                const std::shared_ptr<Material>& hull);
};

}  // namespace vh
