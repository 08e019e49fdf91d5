#pragma once
// Templates: named factories of object hierarchies. A template is a function that builds a
// fresh copy of an object (with its children and components) in a scene; "a copy of the
// template" is one call of it. The object catalogue, bullets, effects and bonuses are
// templates. Registered names are global; register them once at start-up (or in a scene
// builder, which is free to re-register the same name).
//
// The factory runs first (Awake and OnEnable of the new components run inside it), then the
// copy is placed: Start is the place to read the final pose.

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/math.h"

namespace vh {

class GameObject;
class Scene;

// One template as a value, for fields that hold "an object template".
class Template {
  public:
    using Factory = std::function<GameObject*(Scene&)>;
    Template() = default;
    Template(std::string name, Factory factory)
        : name_(std::move(name)), factory_(std::move(factory)) {}

    const std::string& name() const { return name_; }
    explicit operator bool() const { return static_cast<bool>(factory_); }

    // A copy at the template's own pose; nullptr for an empty template or a failed factory.
    GameObject* Instantiate(Scene& scene) const;
    // A copy moved to `position`, keeping the template's own rotation.
    GameObject* Instantiate(Scene& scene, Vec3 position) const;
    // A copy moved to `position` with `rotation`.
    GameObject* Instantiate(Scene& scene, Vec3 position, Quat rotation) const;

  private:
    std::string name_;
    Factory factory_;
};

class Templates {
  public:
    // Registers (or replaces) the template `name`.
    static void Register(std::string name, Template::Factory factory);
    static bool Has(std::string_view name);
    // The registered template, or an empty one (logged) when the name is unknown.
    static Template Get(std::string_view name);
    static void Unregister(std::string_view name);

    static GameObject* Instantiate(std::string_view name, Scene& scene);
    static GameObject* Instantiate(std::string_view name, Scene& scene, Vec3 position);
    static GameObject* Instantiate(std::string_view name, Scene& scene, Vec3 position,
                                   Quat rotation);
};

}  // namespace vh
