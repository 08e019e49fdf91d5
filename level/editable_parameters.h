#pragma once
// EditableParameters: the interface of a placed object's editable parameter values (an enemy
// spawn point's count of tanks, lives, speeds ...). Every spawn point template, editor and game
// alike, carries one component implementing it, so that loading a level can hand the point the
// values stored for its cell. The editor's own parameter component implements it too.

#include <vector>

namespace vh {

class EditableParameters {
public:
    virtual ~EditableParameters() = default;
    // Replaces the current values with `values` (stored values in their fixed order).
    virtual void RestoreValues(const std::vector<float>& values) = 0;
};

}  // namespace vh
