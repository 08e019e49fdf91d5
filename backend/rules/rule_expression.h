#pragma once
// One compiled rule expression of the database rules language, a small JavaScript-like language:
// literals, the variables auth, data, newData, root, now and $-variables of the rule's location,
// member access (auth.uid, auth.token.email, text.length in UTF-16 code units), the snapshot
// methods child(), parent(), val(), exists(), hasChild(), hasChildren(), isNumber(), isString(),
// isBoolean(), the text methods beginsWith(), endsWith(), contains(), toLowerCase(),
// toUpperCase(), replace() (every occurrence) and matches(/regex/) (ECMAScript syntax, flag i;
// texts over 4 KiB never match), arithmetic, comparisons, !, &&, ||, and ?:. Evaluation errors (a member of null, a type mismatch) make the
// whole rule false, so a rule can only grant what it plainly says.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/db_path.h"

namespace vh::backend {

// Read access to a version of the tree (before or after a write) for data/newData/root.
class SnapshotSource {
public:
    virtual ~SnapshotSource() = default;
    // The node at `path` or nullptr when absent; may point into `scratch` when the node has to
    // be put together.
    virtual const nlohmann::json* Find(const DbPath& path, nlohmann::json* scratch) const = 0;
};

struct RuleContext {
    const nlohmann::json* auth = nullptr;  // nullptr: not signed in
    const SnapshotSource* data = nullptr;
    const SnapshotSource* newData = nullptr;
    DbPath location;                                // the node the rule belongs to
    std::map<std::string, std::string> variables;  // "$uid" -> "abc"
    int64_t now = 0;
    // Further named values (an object), for rule languages with other globals such as the
    // file store's `request`.
    const nlohmann::json* globals = nullptr;
};

class RuleExpression {
public:
    struct Node;
    // Parses `source`; returns nullptr with `error` set when it is not a valid expression.
    static std::unique_ptr<RuleExpression> Parse(const std::string& source, std::string* error);
    static std::unique_ptr<RuleExpression> Constant(bool value);
    ~RuleExpression();

    // True only when the expression evaluates to the boolean true without an error.
    bool Allows(const RuleContext& context) const;
    const std::string& source() const { return source_; }

private:
    RuleExpression() = default;
    std::string source_;
    std::unique_ptr<Node> root_;
};

}  // namespace vh::backend
