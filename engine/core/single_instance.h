#pragma once
// SingleInstance<T>: the "one per scene, reachable from anywhere" pattern. A component class
// derives from it as well as from Component:
//
//   class GameController : public Component, public SingleInstance<GameController> { ... };
//   GameController::Instance->AddScore(100);
//
// AddComponent sets T::Instance to each new T before its Awake runs; destroying that component
// clears it, but only if it still names that component (a newer one has taken over otherwise).
// So after a scene is replaced, Instance names the new scene's component or is nullptr.
// Code that registers later (when the scene starts) can call RegisterInstance itself.

namespace vh {

template <class T>
class SingleInstance {
  public:
    static inline T* Instance = nullptr;

    static void RegisterInstance(T* instance) {
        Instance = instance;
        owner_ = static_cast<SingleInstance*>(instance);
    }

  protected:
    SingleInstance() = default;
    ~SingleInstance() { ReleaseInstance(); }
    // Clears Instance if it names this object; called on destruction.
    void ReleaseInstance() {
        if (owner_ == this) {
            Instance = nullptr;
            owner_ = nullptr;
        }
    }

  private:
    static inline SingleInstance* owner_ = nullptr;
};

}  // namespace vh
