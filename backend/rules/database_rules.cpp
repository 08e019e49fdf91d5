#include "backend/rules/database_rules.h"

#include <map>
#include <set>

namespace vh::backend {

using nlohmann::json;

struct DatabaseRules::Node {
    std::unique_ptr<RuleExpression> read, write, validate;
    std::vector<std::string> indexOn;
    std::map<std::string, std::unique_ptr<Node>> children;
    std::string wildcardName;  // "$uid"
    std::unique_ptr<Node> wildcard;

    // The rule node for child `key`, binding the wildcard's variable; nullptr when none.
    const Node* Child(const std::string& key, std::map<std::string, std::string>* vars) const {
        auto it = children.find(key);
        if (it != children.end()) return it->second.get();
        if (wildcard) {
            (*vars)[wildcardName] = key;
            return wildcard.get();
        }
        return nullptr;
    }
};

namespace {

using Node = DatabaseRules::Node;

std::unique_ptr<RuleExpression> ParseRule(const json& value, const std::string& where,
                                          std::string* error) {
    if (value.is_boolean()) return RuleExpression::Constant(value.get<bool>());
    if (!value.is_string()) {
        *error = where + ": a rule must be a boolean or an expression string";
        return nullptr;
    }
    std::string reason;
    auto e = RuleExpression::Parse(value.get<std::string>(), &reason);
    if (!e) *error = where + ": " + reason;
    return e;
}

std::unique_ptr<Node> ParseNode(const json& value, const std::string& where, int depth,
                                std::string* error) {
    if (!value.is_object()) {
        *error = where + ": rules must be an object";
        return nullptr;
    }
    if (depth > 64) {
        *error = where + ": rules nested too deeply";
        return nullptr;
    }
    auto node = std::make_unique<Node>();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        std::string at = where + "/" + key;
        if (key == ".read" || key == ".write" || key == ".validate") {
            auto rule = ParseRule(it.value(), at, error);
            if (!rule) return nullptr;
            (key == ".read" ? node->read : key == ".write" ? node->write : node->validate) = std::move(rule);
        } else if (key == ".indexOn") {
            if (it.value().is_string()) {
                node->indexOn.push_back(it.value().get<std::string>());
            } else if (it.value().is_array()) {
                for (const auto& name : it.value()) {
                    if (!name.is_string()) {
                        *error = at + ": index names must be strings";
                        return nullptr;
                    }
                    node->indexOn.push_back(name.get<std::string>());
                }
            } else {
                *error = at + ": .indexOn must be a string or a list of strings";
                return nullptr;
            }
        } else if (key.empty()) {
            *error = where + ": empty key";
            return nullptr;
        } else if (key[0] == '.') {
            *error = at + ": unknown rule";
            return nullptr;
        } else if (key[0] == '$') {
            if (node->wildcard) {
                *error = at + ": only one $ variable per level";
                return nullptr;
            }
            node->wildcardName = key;
            node->wildcard = ParseNode(it.value(), at, depth + 1, error);
            if (!node->wildcard) return nullptr;
        } else {
            auto child = ParseNode(it.value(), at, depth + 1, error);
            if (!child) return nullptr;
            node->children[key] = std::move(child);
        }
    }
    return node;
}

// The indexes declared at and below `node`, into `plan`. A literal key shadows the level's
// wildcard even where nothing below it is indexed, so it stays in the plan while there is one.
void PlanIndexes(const Node& node, IndexPlan* plan) {
    for (const auto& name : node.indexOn) plan->AddSpec(name);
    if (node.wildcard) {
        auto below = std::make_unique<IndexPlan>();
        PlanIndexes(*node.wildcard, below.get());
        if (!below->empty()) plan->wildcard = std::move(below);
    }
    for (const auto& [key, child] : node.children) {
        IndexPlan below;
        PlanIndexes(*child, &below);
        if (!below.empty() || plan->wildcard) plan->children[key] = std::move(below);
    }
}

struct Step {
    const Node* node;
    std::map<std::string, std::string> vars;
};

// The rule nodes along `path` (index i is the node of the first i keys); stops early when the
// rules have no node for a key.
std::vector<Step> Walk(const Node* root, const DbPath& path) {
    std::vector<Step> steps;
    steps.push_back({root, {}});
    for (const auto& key : path) {
        Step next{nullptr, steps.back().vars};
        next.node = steps.back().node->Child(key, &next.vars);
        if (!next.node) break;
        steps.push_back(std::move(next));
    }
    return steps;
}

class ValidateWalker {
public:
    ValidateWalker(const json* auth, const SnapshotSource& data, const SnapshotSource& newData,
                   int64_t now)
        : auth_(auth), data_(data), newData_(newData), now_(now) {}

    bool Check(const Node* node, const DbPath& path, const std::map<std::string, std::string>& vars) {
        if (!node->validate) return true;
        std::string key = DbPathString(path);
        if (!checked_.insert(key).second) return true;
        json scratch;
        if (newData_.Find(path, &scratch) == nullptr) return true;
        RuleContext c{auth_, &data_, &newData_, path, vars, now_};
        return node->validate->Allows(c);
    }

    // The written value and everything below it.
    bool Below(const Node* node, DbPath& path, const std::map<std::string, std::string>& vars,
               const json& value) {
        if (value.is_null()) return true;
        if (!Check(node, path, vars)) return false;
        if (!value.is_object()) return true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto childVars = vars;
            const Node* child = node->Child(it.key(), &childVars);
            if (!child) continue;
            path.push_back(it.key());
            bool ok = Below(child, path, childVars, it.value());
            path.pop_back();
            if (!ok) return false;
        }
        return true;
    }

private:
    const json* auth_;
    const SnapshotSource& data_;
    const SnapshotSource& newData_;
    int64_t now_;
    std::set<std::string> checked_;
};

}  // namespace

DatabaseRules::~DatabaseRules() = default;

std::unique_ptr<DatabaseRules> DatabaseRules::Parse(const std::string& text, std::string* error) {
    json doc = json::parse(text, nullptr, false, true);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("rules")) {
        *error = "the rules file must be a JSON object with a \"rules\" member";
        return nullptr;
    }
    auto root = ParseNode(doc["rules"], "rules", 0, error);
    if (!root) return nullptr;
    std::unique_ptr<DatabaseRules> rules(new DatabaseRules());
    rules->root_ = std::move(root);
    auto plan = std::make_shared<IndexPlan>();
    PlanIndexes(*rules->root_, plan.get());
    rules->indexes_ = std::move(plan);
    return rules;
}

bool DatabaseRules::CanRead(const DbPath& path, const json* auth, const SnapshotSource& data,
                            int64_t now) const {
    auto steps = Walk(root_.get(), path);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].node->read) continue;
        RuleContext c{auth, &data, &data, DbPath(path.begin(), path.begin() + i), steps[i].vars, now};
        if (steps[i].node->read->Allows(c)) return true;
    }
    return false;
}

bool DatabaseRules::CanWrite(const std::vector<Write>& writes, const json* auth,
                             const SnapshotSource& data, const SnapshotSource& newData,
                             int64_t now) const {
    ValidateWalker validator(auth, data, newData, now);
    for (const auto& w : writes) {
        auto steps = Walk(root_.get(), w.path);
        bool granted = false;
        for (size_t i = 0; i < steps.size() && !granted; ++i) {
            if (!steps[i].node->write) continue;
            RuleContext c{auth, &data, &newData, DbPath(w.path.begin(), w.path.begin() + i),
                          steps[i].vars, now};
            granted = steps[i].node->write->Allows(c);
        }
        if (!granted) return false;
        // Validation above the location: the parents' new values include this write.
        size_t above = std::min(steps.size(), w.path.size());
        for (size_t i = 0; i < above; ++i) {
            if (!validator.Check(steps[i].node, DbPath(w.path.begin(), w.path.begin() + i), steps[i].vars)) {
                return false;
            }
        }
        if (steps.size() == w.path.size() + 1 && w.value) {
            DbPath path = w.path;
            if (!validator.Below(steps.back().node, path, steps.back().vars, *w.value)) return false;
        }
    }
    return true;
}

bool DatabaseRules::HasIndex(const DbPath& path, const std::string& child) const {
    auto steps = Walk(root_.get(), path);
    if (steps.size() != path.size() + 1) return false;
    for (const auto& name : steps.back().node->indexOn) {
        if (name == child) return true;
    }
    return false;
}

}  // namespace vh::backend
