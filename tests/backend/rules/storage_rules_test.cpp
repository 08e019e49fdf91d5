// The file store's policy in code and deploy/storage.rules (what a Firebase project is given)
// decide the same cases the same way. The rules file's conditions are evaluated by the rules
// expression evaluator with the file store's `request` object.

#include "backend/backend_test_support.h"
#include "backend/rules/rule_expression.h"
#include "backend/storage/storage_policy.h"

namespace vh::backend::testing {
namespace {

struct FileRules {
    std::string matchPrefix;  // "/Levels/" before {userId}
    std::unique_ptr<RuleExpression> read, write;
};

// The text after `marker` up to `stop`, or "" when `marker` is missing.
std::string After(const std::string& s, const std::string& marker, char stop) {
    size_t at = s.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return s.substr(at, s.find(stop, at) - at);
}

FileRules LoadRules() {
    std::ifstream in(std::string(VARNHOLD_SOURCE_DIR) + "/deploy/storage.rules");
    std::string s, line;
    while (std::getline(in, line)) s += line.substr(0, line.find("//")) + "\n";
    FileRules rules;
    EXPECT_NE(s.find("match /b/{bucket}/o {"), std::string::npos);
    size_t levels = s.find("match /Levels/{userId}/{allPaths=**} {");
    EXPECT_NE(levels, std::string::npos);
    rules.matchPrefix = "/Levels/";
    std::string block = s.substr(levels);
    std::string error;
    rules.read = RuleExpression::Parse(After(block, "allow read: if ", ';'), &error);
    EXPECT_TRUE(rules.read) << error;
    rules.write = RuleExpression::Parse(After(block, "allow write: if ", ';'), &error);
    EXPECT_TRUE(rules.write) << error;
    return rules;
}

bool FileAllows(const FileRules& rules, const StorageRequest& r) {
    std::string path = "/" + r.name;
    if (path.compare(0, rules.matchPrefix.size(), rules.matchPrefix) != 0) return false;
    size_t slash = path.find('/', rules.matchPrefix.size());
    // {userId} is one non-empty segment and {allPaths=**} at least one more.
    if (slash == std::string::npos || slash == rules.matchPrefix.size() || slash + 1 >= path.size()) return false;
    std::string userId = path.substr(rules.matchPrefix.size(), slash - rules.matchPrefix.size());
    // The file's "write" covers deletes too; they carry no new resource.
    json request = {{"auth", r.uid ? json{{"uid", *r.uid}} : json()},
                    {"resource", r.op == StorageRequest::Op::Write ? json{{"size", r.size}} : json()}};
    json globals = {{"request", request}, {"userId", userId}};
    RuleContext c;
    c.globals = &globals;
    const auto& rule = r.op == StorageRequest::Op::Read ? rules.read : rules.write;
    return rule->Allows(c);
}

TEST(StorageRulesTest, CodeAndRulesFileAgree) {
    FileRules rules = LoadRules();
    using Op = StorageRequest::Op;
    std::optional<std::string> none;
    struct Case {
        StorageRequest request;
        bool allowed;
    } cases[] = {
        {{Op::Read, "Levels/alice/alice_L/LevelData.bytes", "bob", 0}, true},
        {{Op::Read, "Levels/alice/alice_L/LevelData.bytes", none, 0}, false},
        {{Op::Read, "Levels/alice/Preview.jpg", "alice", 0}, true},
        {{Op::Read, "Other/alice/x", "alice", 0}, false},
        {{Op::Read, "Levels/alice", "alice", 0}, false},
        {{Op::Write, "Levels/alice/alice_L/LevelData.bytes", "alice", 100}, true},
        {{Op::Write, "Levels/alice/single.bytes", "alice", 100}, true},
        {{Op::Write, "Levels/alice/alice_L/LevelData.bytes", "bob", 100}, false},
        {{Op::Write, "Levels/alice/alice_L/LevelData.bytes", none, 100}, false},
        {{Op::Write, "Levels/alice/x", "alice", 10u << 20}, true},
        {{Op::Write, "Levels/alice/x", "alice", (10u << 20) + 1}, false},
        {{Op::Write, "Levels/alicex/x", "alice", 1}, false},
        {{Op::Write, "Levels//x", "", 1}, false},
        {{Op::Write, "levels/alice/x", "alice", 1}, false},
        {{Op::Delete, "Levels/alice/alice_L/LevelData.bytes", "alice", 0}, true},
        {{Op::Delete, "Levels/alice/alice_L/LevelData.bytes", "bob", 0}, false},
        {{Op::Delete, "Levels/alice/alice_L/LevelData.bytes", none, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageAllows(c.request), c.allowed) << "code: " << c.request.name << " " << c.request.uid.value_or("-");
        EXPECT_EQ(FileAllows(rules, c.request), c.allowed)
            << "rules file: " << c.request.name << " " << c.request.uid.value_or("-");
    }
}

}  // namespace
}  // namespace vh::backend::testing
