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
        // Every occurrence is replaced; a mark at the end replaces only there.
        {"'a-b-c'.replace('-', '+') == 'a+b+c' && ('199' + '/').replace('199/', '200/') == '200/'", true},
        {"('1991' + '/').replace('9', '') == '11/' && 'abc'.replace('x', 'y') == 'abc'", true},
        {"'abc'.replace('', 'y') == 'abc'", false},
        {"'abc'.replace('a', 1) == 'abc'", false},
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

TEST(RuleExpressionTest, TextLengthCountsUtf16UnitsAndMatchesTakesRegularExpressions) {
    std::string umlauts, emoji;
    for (int i = 0; i < 101; ++i) umlauts += "\xC3\xA4";     // U+00E4, 2 bytes, 1 unit
    for (int i = 0; i < 50; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes, 2 units
    JsonSource data(json{{"umlauts", umlauts}, {"emoji", emoji}, {"long", std::string(5000, 'a')}});
    RuleContext c;
    c.data = &data;
    c.newData = &data;
    c.variables = {{"$id", "Ab12_My Level"}, {"$position", "10"}};
    struct Case {
        const char* source;
        bool allowed;
    } cases[] = {
        {"data.child('umlauts').val().length == 101", true},
        {"data.child('emoji').val().length == 100", true},
        {"'\xE2\x82\xAC'.length == 1", true},  // U+20AC, 3 bytes
        {"$id.matches(/^[A-Za-z0-9]+_./)", true},
        {"'_Level'.matches(/^[A-Za-z0-9]+_./)", false},
        {"'abc'.matches(/B/i) && !'abc'.matches(/B/)", true},
        {"'a/b'.matches(/a[/]b/)", true},
        {"$position.matches(/^(0|[1-9][0-9]*)$/) && !'01'.matches(/^(0|[1-9][0-9]*)$/)", true},
        // A '/' after an operand still divides.
        {"6 / 2 == 3 && (4) / 2 == 2", true},
        // Too long to match, not a type to match, or a pattern where a value belongs: false.
        {"data.child('long').val().matches(/a/)", false},
        {"data.child('umlauts').val().matches('a')", false},
        {"/a/ == /a/", false},
        {"!(/a/)", false},
    };
    for (const auto& c2 : cases) {
        std::string error;
        auto e = RuleExpression::Parse(c2.source, &error);
        ASSERT_TRUE(e) << c2.source << ": " << error;
        EXPECT_EQ(e->Allows(c), c2.allowed) << c2.source;
    }
}

TEST(RuleExpressionTest, RefusesMalformedExpressions) {
    std::string deep(200, '(');
    for (const char* source : {"", "auth ==", "(auth != null", "data.", "data.child('a'", "'unterminated",
                               "a ? b", "1 2", "auth #", "[1, 2", deep.c_str(), "'a'.matches(/(/)",
                               "'a'.matches(/a/g)", "'a'.matches(/a)"}) {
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
