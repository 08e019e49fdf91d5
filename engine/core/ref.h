#pragma once
// Ref<T>: a reference to a GameObject, Component or Transform that notices its destruction.
// get() returns nullptr from the moment Destroy is called on it (or on its object), so a Ref
// can be kept across frames where a plain pointer would dangle after the end-of-frame removal.
//
//   Ref<Transform> target = &tank->transform();
//   if (Transform* t = target.get()) camera.LookAt(t->position());

#include <memory>

namespace vh {

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* object) : ptr_(object) {  // NOLINT: implicit by design, like a pointer
        if (object)
            token_ = object->lifeToken();
    }
    T* get() const { return token_ && *token_ ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const T* other) const { return get() == other; }
    void reset() {
        ptr_ = nullptr;
        token_.reset();
    }

  private:
    T* ptr_ = nullptr;
    std::shared_ptr<const bool> token_;
};

}  // namespace vh
