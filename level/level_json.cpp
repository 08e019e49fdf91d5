#include "level/level_json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vh {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// A float as the shortest decimal that reads back as the same float (0.1f prints as 0.1).
ordered FloatJson(float f) {
    if (!std::isfinite(f)) return nullptr;
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    return ordered::parse(std::string(buffer, r.ptr));
}

ordered AdditionalJson(const AdditionalValue& v) {
    using nrbf::PrimitiveType;
    switch (v.kind) {
        case AdditionalValue::Kind::Text:
            return v.text;
        case AdditionalValue::Kind::Primitive: {
            const nrbf::Value& p = v.primitive;
            switch (p.type) {
                case PrimitiveType::Boolean: return p.bits != 0;
                case PrimitiveType::Single: return FloatJson(p.AsSingle());
                case PrimitiveType::Double:
                    return std::isfinite(p.AsDouble()) ? ordered(p.AsDouble()) : ordered(nullptr);
                case PrimitiveType::Byte:
                case PrimitiveType::UInt16:
                case PrimitiveType::UInt32:
                case PrimitiveType::UInt64:
                case PrimitiveType::Char:
                    return p.bits;
                default:
                    return static_cast<int64_t>(p.bits);
            }
        }
        default:
            return nullptr;
    }
}

bool Int32Field(const ordered& o, const char* name, int32_t& out, std::string& error,
                const std::string& where) {
    auto it = o.find(name);
    if (it == o.end() || !it->is_number_integer()) {
        error = where + " needs an integer \"" + name + "\"";
        return false;
    }
    if (it->is_number_unsigned() ? it->get<uint64_t>() > INT32_MAX
                                 : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX)) {
        error = where + ": \"" + name + "\" does not fit 32 bits";
        return false;
    }
    out = static_cast<int32_t>(it->get<int64_t>());
    return true;
}

std::string CellText(LevelCell c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
}

}  // namespace

std::string LevelJson::Export(const LevelContents& level) {
    auto dump = [](const ordered& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    std::vector<std::pair<LevelCell, ObjectData>> sorted;
    level.cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) {
        sorted.emplace_back(c, d ? *d : ObjectData{});
    });
    auto byCell = [](const auto& a, const auto& b) {
        return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.z < b.first.z;
    };
    std::sort(sorted.begin(), sorted.end(), byCell);
    // One cell or parameter list a line: readable, and diffs stay small.
    std::string out = "{\"cells\":[";
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto& [c, d] = sorted[i];
        ordered o = {{"x", c.x},
                     {"z", c.z},
                     {"categoryID", d.categoryID},
                     {"itemID", d.itemID},
                     {"variationID", d.variationID}};
        out += (i == 0 ? "\n" : ",\n") + dump(o);
    }
    out += sorted.empty() ? "],\n" : "\n],\n";
    std::vector<std::pair<LevelCell, const std::optional<FloatList>*>> params;
    level.parameters.ForEach(
        [&](const LevelCell& c, const std::optional<FloatList>& l) { params.emplace_back(c, &l); });
    std::sort(params.begin(), params.end(), byCell);
    out += "\"objectParameters\":[";
    for (size_t i = 0; i < params.size(); ++i) {
        const auto& [c, l] = params[i];
        ordered values = nullptr;  // a stored value that is not a list of floats
        if (*l) {
            values = ordered::array();
            for (float f : (*l)->values()) values.push_back(FloatJson(f));
        }
        ordered o = {{"x", c.x}, {"z", c.z}, {"values", values}};
        out += (i == 0 ? "\n" : ",\n") + dump(o);
    }
    out += params.empty() ? "],\n" : "\n],\n";
    ordered extra = ordered::object();
    level.additionalData.ForEach(
        [&](const std::string& k, const AdditionalValue& v) { extra[k] = AdditionalJson(v); });
    out += "\"additionalData\":" + dump(extra) + "}\n";
    return out;
}

bool LevelJson::Import(std::string_view text, LevelContents& out, std::string& error) {
    // Ordered, so additional data keeps the file's key order.
    ordered root = ordered::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!root.is_object()) {
        error = "the JSON is not an object";
        return false;
    }
    LevelContents level;
    auto cells = root.find("cells");
    if (cells != root.end()) {
        if (!cells->is_array()) {
            error = "\"cells\" is not an array";
            return false;
        }
        for (size_t i = 0; i < cells->size(); ++i) {
            const ordered& o = (*cells)[i];
            std::string where = "cells[" + std::to_string(i) + "]";
            if (!o.is_object()) {
                error = where + " is not an object";
                return false;
            }
            LevelCell c;
            ObjectData d;
            if (!Int32Field(o, "x", c.x, error, where) || !Int32Field(o, "z", c.z, error, where) ||
                !Int32Field(o, "categoryID", d.categoryID, error, where) ||
                !Int32Field(o, "itemID", d.itemID, error, where)) {
                return false;
            }
            if (o.contains("variationID") && !Int32Field(o, "variationID", d.variationID, error, where)) {
                return false;
            }
            if (!level.cells.Add(c, std::make_shared<ObjectData>(d))) {
                error = where + ": cell " + CellText(c) + " is given twice";
                return false;
            }
        }
    }
    auto params = root.find("objectParameters");
    if (params != root.end()) {
        if (!params->is_array()) {
            error = "\"objectParameters\" is not an array";
            return false;
        }
        for (size_t i = 0; i < params->size(); ++i) {
            const ordered& o = (*params)[i];
            std::string where = "objectParameters[" + std::to_string(i) + "]";
            LevelCell c;
            if (!o.is_object() || !Int32Field(o, "x", c.x, error, where) ||
                !Int32Field(o, "z", c.z, error, where)) {
                if (!o.is_object()) error = where + " is not an object";
                return false;
            }
            auto values = o.find("values");
            std::optional<FloatList> list;
            if (values == o.end() || !(values->is_array() || values->is_null())) {
                error = where + " needs a \"values\" array";
                return false;
            }
            if (values->is_array()) {
                std::vector<float> v;
                for (const ordered& f : *values) {
                    if (!f.is_number()) {
                        error = where + ": \"values\" holds something that is not a number";
                        return false;
                    }
                    float value = f.get<float>();
                    // A number beyond the float range would be stored as infinity.
                    if (!std::isfinite(value)) {
                        error = where + ": \"values\" holds a number that does not fit a 32-bit float";
                        return false;
                    }
                    v.push_back(value);
                }
                list = FloatList::Of(std::move(v));
            }
            if (!level.parameters.Add(c, std::move(list))) {
                error = where + ": cell " + CellText(c) + " is given twice";
                return false;
            }
        }
    }
    auto extra = root.find("additionalData");
    if (extra != root.end()) {
        if (!extra->is_object()) {
            error = "\"additionalData\" is not an object";
            return false;
        }
        for (const auto& [key, v] : extra->items()) {
            AdditionalValue a;
            if (v.is_number_integer()) {
                int32_t n;
                if (!Int32Field(*extra, key.c_str(), n, error, "additionalData")) return false;
                a = AdditionalValue::Int32(n);
            } else if (v.is_number_float()) {
                if (!std::isfinite(v.get<float>())) {
                    error = "additionalData: \"" + key + "\" does not fit a 32-bit float";
                    return false;
                }
                a.kind = AdditionalValue::Kind::Primitive;
                a.primitive = nrbf::Value::Single(v.get<float>());
            } else if (v.is_boolean()) {
                a.kind = AdditionalValue::Kind::Primitive;
                a.primitive = nrbf::Value::Boolean(v.get<bool>());
            } else if (v.is_string()) {
                a.kind = AdditionalValue::Kind::Text;
                a.text = v.get<std::string>();
            } else if (!v.is_null()) {
                error = "additionalData: \"" + key + "\" is neither a number, text, a flag nor null";
                return false;
            }
            level.additionalData.Set(key, std::move(a));
        }
    }
    out = std::move(level);
    return true;
}

}  // namespace vh
