#pragma once
// ComponentCast<T>(c): dynamic_cast<T*>(c) for components, remembered per dynamic type. The
// casts that GetComponent and the UI's walks make every frame would otherwise compare type
// names as strings each time. The first cast from a given concrete type to T is a real
// dynamic_cast; after that the answer (null, or where the T part sits inside the object) is
// reused.
//
// Components must not inherit virtually (none do): the offset of a base then depends only on
// the concrete type. Main thread only, like every other use of components.

#include <cstddef>
#include <typeinfo>
#include <vector>

namespace vh {

class Component;

template <class T>
T* ComponentCast(Component* c) {
    if (!c) return nullptr;
    struct Entry {
        const std::type_info* type;
        bool isT;
        std::ptrdiff_t offset;  // of the T part from the Component part (may be negative)
    };
    static std::vector<Entry> cache;
    const std::type_info* type = &typeid(*c);
    for (const Entry& e : cache)
        if (e.type == type)
            return e.isT ? reinterpret_cast<T*>(reinterpret_cast<char*>(c) + e.offset) : nullptr;
    T* t = dynamic_cast<T*>(c);
    cache.push_back({type, t != nullptr, t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : 0});
    return t;
}

}  // namespace vh
