// The rules expression language: what parses, and how expressions evaluate, including the rule
// that an evaluation error never grants anything.

#include "backend/backend_test_support.h"
#include "backend/rules/rule_expression.h"

namespace vh::backend::testing {
namespace {

class JsonSource : public SnapshotSource {
public:
    explicit JsonSource(json root) : root_(std::move(root)) {}
    const json* Find(const DbPath& path, json*) const override {
        const json* node = &root_;
        for (const auto& k : path) {
            if (!node->is_object() || !node->contains(k)) return nullptr;
            node = &(*node)[k];
        }
        return node->is_null() ? nullptr : node;
    }

private:
    json root_;
};

TEST(RuleExpressionTest, EvaluatesTheRulesLanguage) {
    JsonSource data(json::parse(R"({"users": {"alice": {"name": "Alice", "rank": 3, "ok": true}}, "n": 5})"));
    JsonSource next(json::parse(R"({"users": {"alice": {"name": "Al", "rank": 4}}, "n": 5})"));
    json auth = {{"uid", "alice"}, {"token", {{"email", "a@example.com"}}}};
    RuleContext c;
    c.auth = &auth;
    c.data = &data;
    c.newData = &next;
    c.location = {"users", "alice"};
    c.variables = {{"$uid", "alice"}};
    c.now = 1000;
    struct Case {
        const char* source;
        bool allowed;
    } cases[] = {
        {"true", true},
        {"false", false},
        {"auth != null", true},
        {"auth.uid == $uid", true},
        {"auth.uid === 'alice' && $uid !== 'bob'", true},
        {"auth.token.email.endsWith('@example.com')", true},
        {"data.child('name').val() == 'Alice'", true},
        {"newData.child('name').val() == 'Al'", true},
        {"newData.child('rank').val() == data.child('rank').val() + 1", true},
        {"data.child('rank').val() * 2 - 1 == 5", true},
        {"data.child('rank').val() % 2 == 1", true},
        {"data.exists() && !newData.child('ok').exists()", true},
        {"data.hasChild('ok') && data.hasChildren(['name', 'rank'])", true},
        {"data.hasChildren(['name', 'missing'])", false},
        {"data.hasChildren()", true},
        {"data.child('name').isString() && data.child('rank').isNumber() && data.child('ok').isBoolean()", true},
        {"data.parent().parent().child('n').val() == 5", true},
        {"root.child('users/alice/rank').val() == 3", true},
        {"$uid.beginsWith(auth.uid) && 'abc'.contains('b')", true},
        {"'Ab'.toLowerCase() == 'ab' && 'ab'.toUpperCase() == 'AB' && 'abc'.length == 3", true},
        {"now > 999 && now <= 1000", true},
        {"data.child('rank').val() > 2 ? true : false", true},
        {"(1 + 2) * 3 == 9 && 1 + 2 * 3 == 7", true},
        {"'a' + 'b' == 'ab'", true},
        {"'a' < 'b' && 2 >= 2", true},
        {"-data.child('rank').val() == -3", true},
        // Errors make the rule false, never true: a missing value in arithmetic, a method on
        // null, comparing a snapshot, a non-boolean result, an unknown name.
        {"data.child('missing').val() + 1 > 0", false},
        {"!(data.child('missing').val() + 1 > 0)", false},
        {"data.child('missing').val().length > 0 || true", false},
        {"data == null", false},
        {"data.child('rank').val()", false},
        {"unknownName == null", false},
        {"1 / 0 == 1", false},
        {"'x' && true", false},
    };
    for (const auto& c2 : cases) {
        std::string error;
        auto e = RuleExpression::Parse(c2.source, &error);
        ASSERT_TRUE(e) << c2.source << ": " << error;
        EXPECT_EQ(e->Allows(c), c2.allowed) << c2.source;
    }
    // Without a signed-in user, auth is null and its members are errors.
    c.auth = nullptr;
    std::string error;
    EXPECT_FALSE(RuleExpression::Parse("auth.uid == $uid", &error)->Allows(c));
    EXPECT_TRUE(RuleExpression::Parse("auth == null", &error)->Allows(c));
}

TEST(RuleExpressionTest, RefusesMalformedExpressions) {
    std::string deep(200, '(');
    for (const char* source : {"", "auth ==", "(auth != null", "data.", "data.child('a'", "'unterminated",
                               "a ? b", "1 2", "auth #", "[1, 2", deep.c_str()}) {
        std::string error;
        EXPECT_EQ(RuleExpression::Parse(source, &error), nullptr) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
    std::string nots(5000, '!');
    std::string error;
    EXPECT_EQ(RuleExpression::Parse(nots + "true", &error), nullptr);
}

}  // namespace
}  // namespace vh::backend::testing
