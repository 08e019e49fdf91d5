#pragma once
// EditableParameters: the editable parameters of a placed object (an enemy spawn point's count of
// tanks, their lives, speeds ...), as its template lists them: names, kinds, ranges and template
// values. Every spawn point template, editor and game alike, carries one component deriving from
// it, so that loading a level can hand the point the values stored for its cell, and an unedited
// point still holds its template's values. The list order is the order of the stored values.

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// One parameter. A Bool is on exactly when its value is 1.
struct LE_ObjectParam {
    enum class Type : int32_t { Int = 0, Float = 1, Bool = 2 };
    std::string name;  // localisation term of the label
    Type type = Type::Float;
    float currentValue = 0;
    float minValue = 0;
    float maxValue = 1;
    std::string unit;  // appended to the shown value
};

class EditableParameters {
  public:
    virtual ~EditableParameters() = default;

    std::vector<LE_ObjectParam> parameters;

    // Writes stored values over the current ones: values[i] becomes parameter i's value. A short
    // list leaves the later parameters at their values (a level stored with fewer values keeps
    // the template's for the rest); values beyond the list of parameters are ignored.
    virtual void RestoreValues(const std::vector<float>& values) {
        for (size_t i = 0; i < values.size() && i < parameters.size(); ++i) {
            parameters[i].currentValue = values[i];
        }
    }
    // The current values in order, as a level stores them.
    std::vector<float> CurrentValues() const {
        std::vector<float> values;
        values.reserve(parameters.size());
        for (const LE_ObjectParam& p : parameters)
            values.push_back(p.currentValue);
        return values;
    }
};

}  // namespace vh
