// libFuzzer target for what clients send the database: the first byte picks the parser, the
// rest is the input. Paths, write bodies (depth check, parse, normalization, array form, tags),
// query parameters with a query run over a fixed tree, and rules files with an evaluation.

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/db/data_tree.h"
#include "backend/db/db_path.h"
#include "backend/db/db_query.h"
#include "backend/rules/database_rules.h"

using namespace vh::backend;
using nlohmann::json;

namespace {

class EmptySource : public SnapshotSource {
public:
    const json* Find(const DbPath&, json*) const override { return nullptr; }
};

const json& Tree() {
    static const json tree = json::parse(R"({"a": {"v": 1, "n": {"x": "s"}}, "b": {"v": "t"}, "0": true, "1": null,
                                              "c": {"v": {"deep": [1, 2]}}, "d": false})");
    return tree;
}

size_t CountValues(const json& value) {
    size_t n = 1;
    if (value.is_structured()) {
        for (const auto& child : value) n += CountValues(child);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            DbPath path;
            if (ParseDbPath(text, &path)) DbPathString(path);
            break;
        }
        case 1: {
            JsonTextCounts counts = CountJsonText(text);
            if (counts.depth > kMaxDepth + 1) break;
            json value = json::parse(text, nullptr, false);
            if (value.is_discarded()) break;
            // What a body is measured by before parsing is at least what the parser builds (more
            // where a name repeats), and exactly that for the text the parsed value makes.
            size_t values = CountValues(value), members = value.is_object() ? value.size() : 0;
            JsonTextCounts again = CountJsonText(value.dump());
            if (counts.values < values || counts.members < members || again.values != values ||
                again.members != members) {
                __builtin_trap();
            }
            std::string error;
            if (!NormalizeForWrite(value, 1700000000000, 3, &error)) break;
            DataTree tree;
            tree.Set({"x", "y"}, value);
            ToWire(tree.root()).dump();
            ShallowOf(tree.root());
            ETagOf(tree.Find({"x"}));
            break;
        }
        case 2: {
            // Parameters as name=value lines.
            HttpRequest request;
            size_t pos = 0;
            while (pos < text.size()) {
                size_t eol = text.find('\n', pos);
                if (eol == std::string::npos) eol = text.size();
                std::string line = text.substr(pos, eol - pos);
                size_t eq = line.find('=');
                request.query.emplace(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
                pos = eol + 1;
            }
            DbQuery query;
            bool present = false;
            std::string error;
            if (ParseDbQuery(request, &query, &present, &error) && present) RunDbQuery(&Tree(), query).dump();
            break;
        }
        case 3: {
            std::string error;
            auto rules = DatabaseRules::Parse(text, &error);
            if (!rules) break;
            EmptySource empty;
            json auth = {{"uid", "u"}};
            json value = 1;
            rules->CanRead({"a", "b"}, &auth, empty, 0);
            rules->CanWrite({{{"a", "b"}, &value}}, nullptr, empty, empty, 0);
            rules->HasIndex({"a"}, "v");
            break;
        }
    }
    return 0;
}
