#include "engine/core/templates.h"

#include <map>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace vh {
namespace {

std::map<std::string, Template, std::less<>>& Registry() {
    static std::map<std::string, Template, std::less<>> r;
    return r;
}

}  // namespace

GameObject* Template::Instantiate(Scene& scene) const {
    if (!factory_)
        return nullptr;
    GameObject* o = factory_(scene);
    if (!o)
        Log::Warning("Template '", name_, "' built nothing");
    return o;
}

GameObject* Template::Instantiate(Scene& scene, Vec3 position) const {
    GameObject* o = Instantiate(scene);
    if (o)
        o->transform().SetPosition(position);
    return o;
}

GameObject* Template::Instantiate(Scene& scene, Vec3 position, Quat rotation) const {
    GameObject* o = Instantiate(scene);
    if (o)
        o->transform().SetPositionAndRotation(position, rotation);
    return o;
}

void Templates::Register(std::string name, Template::Factory factory) {
    Template t(name, std::move(factory));
    Registry()[std::move(name)] = std::move(t);
}

bool Templates::Has(std::string_view name) {
    return Registry().find(name) != Registry().end();
}

Template Templates::Get(std::string_view name) {
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        Log::Error("Template '", name, "' is not registered");
        return {};
    }
    return it->second;
}

void Templates::Unregister(std::string_view name) {
    auto it = Registry().find(name);
    if (it != Registry().end())
        Registry().erase(it);
}

GameObject* Templates::Instantiate(std::string_view name, Scene& scene) {
    return Get(name).Instantiate(scene);
}
GameObject* Templates::Instantiate(std::string_view name, Scene& scene, Vec3 position) {
    return Get(name).Instantiate(scene, position);
}
GameObject* Templates::Instantiate(std::string_view name, Scene& scene, Vec3 position,
                                   Quat rotation) {
    return Get(name).Instantiate(scene, position, rotation);
}

}  // namespace vh
