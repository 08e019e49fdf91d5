#include "level/level_json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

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
                case PrimitiveType::Single: {
                    // A whole number keeps its point ("2.0"), so that it reads back as a float
                    // and not as an integer, which would be another kind of value.
                    ordered f = FloatJson(p.AsSingle());
                    return f.is_number_integer() ? ordered(static_cast<double>(p.AsSingle())) : f;
                }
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

// Refuses a key of `o` that is not one of `known`.
bool OnlyKeys(const ordered& o, std::initializer_list<std::string_view> known,
              const std::string& where, std::string& error) {
    for (const auto& [key, value] : o.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end())
            continue;
        error = where + " has an unknown key \"" + key + "\" (it has ";
        size_t i = 0;
        for (std::string_view k : known) {
            error += (i == 0 ? "" : i + 1 == known.size() ? " and " : ", ");
            error += "\"" + std::string(k) + "\"";
            ++i;
        }
        error += ")";
        return false;
    }
    return true;
}

// Parses `text`. A syntax error gives false with its line and column in `error`. A key given
// twice in one object (which a JSON reader would silently resolve to one of the two) is named in
// `duplicate`, the first one found.
bool Parse(std::string_view text, ordered& root, std::string& duplicate, std::string& error) {
    // Where the parser is: one frame per open object or array.
    struct Frame {
        bool array = false;
        size_t index = 0;  // arrays: the element being read
        std::string key;   // objects: the key being read
        std::set<std::string> keys;
    };
    std::vector<Frame> stack;
    auto where = [&stack] {
        std::string path;
        for (size_t i = 0; i + 1 < stack.size(); ++i) {
            const Frame& f = stack[i];
            if (f.array) {
                path += "[" + std::to_string(f.index) + "]";
            } else {
                path += (path.empty() ? "" : ".") + f.key;
            }
        }
        return path;
    };
    auto elementDone = [&stack] {
        if (!stack.empty() && stack.back().array)
            ++stack.back().index;
    };
    auto callback = [&](int, nlohmann::detail::parse_event_t event, ordered& parsed) {
        using E = nlohmann::detail::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start:
                stack.push_back({event == E::array_start, 0, {}, {}});
                break;
            case E::object_end:
            case E::array_end:
                if (!stack.empty())
                    stack.pop_back();
                elementDone();
                break;
            case E::key: {
                if (stack.empty())
                    break;
                std::string key = parsed.get<std::string>();
                if (!stack.back().keys.insert(key).second && duplicate.empty()) {
                    std::string at = where();
                    duplicate =
                        (at.empty() ? "" : at + ": ") + "the key \"" + key + "\" is given twice";
                }
                stack.back().key = std::move(key);
                break;
            }
            case E::value:
                elementDone();
                break;
        }
        return true;
    };
    try {
        root = ordered::parse(text.begin(), text.end(), callback, true, false);
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 11: syntax error ..."
        std::string what = e.what();
        size_t at = what.find("parse error at ");
        error = "not valid JSON: " +
                (at == std::string::npos ? what : what.substr(at + sizeof "parse error at " - 1));
        return false;
    }
    return true;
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
    ordered root;
    std::string duplicate;
    if (!Parse(text, root, duplicate, error))
        return false;
    if (!duplicate.empty()) {
        error = duplicate;
        return false;
    }
    if (!root.is_object()) {
        error = "the JSON is not an object";
        return false;
    }
    if (!OnlyKeys(root, {"cells", "objectParameters", "additionalData"}, "the level", error)) {
        return false;
    }
    if (!root.contains("cells")) {
        error = "the level has no \"cells\" (a level with no objects has \"cells\":[])";
        return false;
    }
    LevelContents level;
    auto cells = root.find("cells");
    {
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
            if (!OnlyKeys(o, {"x", "z", "categoryID", "itemID", "variationID"}, where, error) ||
                !Int32Field(o, "x", c.x, error, where) || !Int32Field(o, "z", c.z, error, where) ||
                !Int32Field(o, "categoryID", d.categoryID, error, where) ||
                !Int32Field(o, "itemID", d.itemID, error, where) ||
                !Int32Field(o, "variationID", d.variationID, error, where)) {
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
            if (!o.is_object()) {
                error = where + " is not an object";
                return false;
            }
            if (!OnlyKeys(o, {"x", "z", "values"}, where, error) ||
                !Int32Field(o, "x", c.x, error, where) || !Int32Field(o, "z", c.z, error, where)) {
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
