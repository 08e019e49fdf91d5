#include "backend/rules/rule_expression.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <regex>

#include "backend/utf8.h"

namespace vh::backend {

using nlohmann::json;

struct RuleExpression::Node {
    enum class Kind { Literal, Variable, Member, Call, Unary, Binary, Ternary, List };
    Kind kind = Kind::Literal;
    std::string name;  // variable, member or method name, or operator
    json literal;
    std::shared_ptr<const std::regex> regex;  // set for a regular expression literal
    std::vector<std::unique_ptr<Node>> args;  // operands; for Member/Call args[0] is the object
};

namespace {

using Node = RuleExpression::Node;
using Kind = Node::Kind;

struct Token {
    enum class Type { End, Identifier, Number, String, Regex, Operator };
    Type type = Type::End;
    std::string text;  // for a Regex: the pattern
    std::string flags;  // for a Regex: the letters after the closing '/'
    double number = 0;
};

// Texts longer than this are not matched against a regular expression: the standard library's
// matcher recurses once per character. Keys are at most 768 bytes.
constexpr size_t kMaxMatchedBytes = 4096;

class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    bool Next(Token* t, std::string* error) {
        bool ok = Scan(t, error);
        // A '/' after an operand divides; anywhere else it opens a regular expression.
        afterOperand_ = t->type == Token::Type::Identifier || t->type == Token::Type::Number ||
                        t->type == Token::Type::String || t->type == Token::Type::Regex ||
                        (t->type == Token::Type::Operator && (t->text == ")" || t->text == "]"));
        return ok;
    }

private:
    bool Scan(Token* t, std::string* error) {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        *t = Token{};
        if (pos_ >= s_.size()) return true;
        char c = s_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
            size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) ||
                                        s_[pos_] == '_' || s_[pos_] == '$')) {
                ++pos_;
            }
            t->type = Token::Type::Identifier;
            t->text = s_.substr(start, pos_ - start);
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t start = pos_;
            while (pos_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
                ++pos_;
            }
            t->type = Token::Type::Number;
            t->text = s_.substr(start, pos_ - start);
            try {
                t->number = std::stod(t->text);
            } catch (...) {
                *error = "bad number " + t->text;
                return false;
            }
            return true;
        }
        if (c == '\'' || c == '"') {
            char quote = c;
            ++pos_;
            std::string text;
            while (pos_ < s_.size() && s_[pos_] != quote) {
                if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
                text += s_[pos_++];
            }
            if (pos_ >= s_.size()) {
                *error = "unterminated string";
                return false;
            }
            ++pos_;
            t->type = Token::Type::String;
            t->text = text;
            return true;
        }
        if (c == '/' && !afterOperand_) {
            ++pos_;
            std::string pattern;
            bool inClass = false;
            while (pos_ < s_.size() && (s_[pos_] != '/' || inClass)) {
                if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) pattern += s_[pos_++];
                else if (s_[pos_] == '[') inClass = true;
                else if (s_[pos_] == ']') inClass = false;
                pattern += s_[pos_++];
            }
            if (pos_ >= s_.size()) {
                *error = "unterminated regular expression";
                return false;
            }
            ++pos_;
            while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) t->flags += s_[pos_++];
            t->type = Token::Type::Regex;
            t->text = pattern;
            return true;
        }
        static const char* kOperators[] = {"===", "!==", "==", "!=", "<=", ">=", "&&", "||",
                                           "<",   ">",   "!",  "+",  "-",  "*",  "/",  "%",
                                           "(",   ")",   "[",  "]",  ",",  ".",  "?",  ":"};
        for (const char* op : kOperators) {
            size_t n = std::char_traits<char>::length(op);
            if (s_.compare(pos_, n, op) == 0) {
                pos_ += n;
                t->type = Token::Type::Operator;
                t->text = op;
                if (t->text == "===") t->text = "==";
                if (t->text == "!==") t->text = "!=";
                return true;
            }
        }
        *error = std::string("unexpected character '") + c + "'";
        return false;
    }

    const std::string& s_;
    size_t pos_ = 0;
    bool afterOperand_ = false;
};

class Parser {
public:
    explicit Parser(const std::string& s) : lexer_(s) {}

    std::unique_ptr<Node> ParseAll(std::string* error) {
        error_ = error;
        if (!Advance()) return nullptr;
        auto node = Expression(0);
        if (node && current_.type != Token::Type::End) {
            Fail("unexpected '" + current_.text + "'");
            return nullptr;
        }
        return node;
    }

private:
    bool Advance() { return lexer_.Next(&current_, error_); }
    bool IsOp(const char* op) const {
        return current_.type == Token::Type::Operator && current_.text == op;
    }
    std::unique_ptr<Node> Fail(const std::string& message) {
        if (error_->empty()) *error_ = message;
        return nullptr;
    }
    bool Expect(const char* op) {
        if (!IsOp(op)) {
            Fail(std::string("expected '") + op + "'");
            return false;
        }
        return Advance();
    }

    static int Precedence(const std::string& op) {
        if (op == "?") return 1;
        if (op == "||") return 2;
        if (op == "&&") return 3;
        if (op == "==" || op == "!=") return 4;
        if (op == "<" || op == "<=" || op == ">" || op == ">=") return 5;
        if (op == "+" || op == "-") return 6;
        if (op == "*" || op == "/" || op == "%") return 7;
        return 0;
    }

    std::unique_ptr<Node> Expression(int minPrecedence) {
        if (++depth_ > 64) return Fail("expression nested too deeply");
        auto left = Unary();
        while (left && current_.type == Token::Type::Operator) {
            std::string op = current_.text;
            int precedence = Precedence(op);
            if (precedence == 0 || precedence <= minPrecedence) break;
            if (!Advance()) return nullptr;
            auto node = std::make_unique<Node>();
            if (op == "?") {
                auto whenTrue = Expression(0);
                if (!whenTrue || !Expect(":")) return nullptr;
                auto whenFalse = Expression(0);
                if (!whenFalse) return nullptr;
                node->kind = Kind::Ternary;
                node->args.push_back(std::move(left));
                node->args.push_back(std::move(whenTrue));
                node->args.push_back(std::move(whenFalse));
            } else {
                auto right = Expression(precedence);
                if (!right) return nullptr;
                node->kind = Kind::Binary;
                node->name = op;
                node->args.push_back(std::move(left));
                node->args.push_back(std::move(right));
            }
            left = std::move(node);
        }
        --depth_;
        return left;
    }

    std::unique_ptr<Node> Unary() {
        if (IsOp("!") || IsOp("-")) {
            std::string op = current_.text;
            if (!Advance()) return nullptr;
            if (++depth_ > 64) return Fail("expression nested too deeply");
            auto operand = Unary();
            --depth_;
            if (!operand) return nullptr;
            auto node = std::make_unique<Node>();
            node->kind = Kind::Unary;
            node->name = op;
            node->args.push_back(std::move(operand));
            return node;
        }
        return Postfix(Primary());
    }

    std::unique_ptr<Node> Primary() {
        auto node = std::make_unique<Node>();
        switch (current_.type) {
            case Token::Type::Number:
                node->literal = current_.number;
                break;
            case Token::Type::String:
                node->literal = current_.text;
                break;
            case Token::Type::Regex: {
                auto options = std::regex::ECMAScript;
                for (char flag : current_.flags) {
                    if (flag != 'i') return Fail(std::string("unknown regular expression flag '") + flag + "'");
                    options |= std::regex::icase;
                }
                try {
                    node->regex = std::make_shared<const std::regex>(current_.text, options);
                } catch (const std::regex_error&) {
                    return Fail("invalid regular expression /" + current_.text + "/");
                }
                break;
            }
            case Token::Type::Identifier:
                if (current_.text == "true" || current_.text == "false") {
                    node->literal = current_.text == "true";
                } else if (current_.text == "null") {
                    node->literal = nullptr;
                } else {
                    node->kind = Kind::Variable;
                    node->name = current_.text;
                }
                break;
            case Token::Type::Operator:
                if (IsOp("(")) {
                    if (!Advance()) return nullptr;
                    auto inner = Expression(0);
                    if (!inner || !IsOp(")")) return Fail("expected ')'");
                    node = std::move(inner);
                    break;
                }
                if (IsOp("[")) {
                    node->kind = Kind::List;
                    if (!Advance()) return nullptr;
                    while (!IsOp("]")) {
                        auto item = Expression(0);
                        if (!item) return nullptr;
                        node->args.push_back(std::move(item));
                        if (IsOp(",")) {
                            if (!Advance()) return nullptr;
                        } else if (!IsOp("]")) {
                            return Fail("expected ']'");
                        }
                    }
                    break;
                }
                return Fail("unexpected '" + current_.text + "'");
            case Token::Type::End:
                return Fail("unexpected end of expression");
        }
        if (!Advance()) return nullptr;
        return node;
    }

    std::unique_ptr<Node> Postfix(std::unique_ptr<Node> node) {
        while (node && IsOp(".")) {
            if (!Advance()) return nullptr;
            if (current_.type != Token::Type::Identifier) return Fail("expected a name after '.'");
            auto member = std::make_unique<Node>();
            member->kind = Kind::Member;
            member->name = current_.text;
            member->args.push_back(std::move(node));
            if (!Advance()) return nullptr;
            if (IsOp("(")) {
                member->kind = Kind::Call;
                if (!Advance()) return nullptr;
                while (!IsOp(")")) {
                    auto arg = Expression(0);
                    if (!arg) return nullptr;
                    member->args.push_back(std::move(arg));
                    if (IsOp(",")) {
                        if (!Advance()) return nullptr;
                    } else if (!IsOp(")")) {
                        return Fail("expected ')'");
                    }
                }
                if (!Advance()) return nullptr;
            }
            node = std::move(member);
        }
        return node;
    }

    Lexer lexer_;
    Token current_;
    std::string* error_ = nullptr;
    int depth_ = 0;
};

// A value during evaluation: plain JSON, or a snapshot (a place in one version of the tree).
struct Value {
    bool error = false;
    const SnapshotSource* source = nullptr;  // set for snapshots
    DbPath path;
    json plain;
    const std::regex* regex = nullptr;  // set for a regular expression

    static Value Error() {
        Value v;
        v.error = true;
        return v;
    }
    static Value Plain(json j) {
        Value v;
        v.plain = std::move(j);
        return v;
    }
    static Value Snapshot(const SnapshotSource* source, DbPath path) {
        Value v;
        v.source = source;
        v.path = std::move(path);
        return v;
    }
    bool IsSnapshot() const { return source != nullptr; }
};

class Evaluator {
public:
    explicit Evaluator(const RuleContext& c) : c_(c) {}

    Value Eval(const Node& n) {
        switch (n.kind) {
            case Kind::Literal: {
                Value v = Value::Plain(n.literal);
                v.regex = n.regex.get();
                return v;
            }
            case Kind::List: {
                json list = json::array();
                for (const auto& item : n.args) {
                    Value v = Eval(*item);
                    if (v.error || v.IsSnapshot() || v.regex) return Value::Error();
                    list.push_back(v.plain);
                }
                return Value::Plain(std::move(list));
            }
            case Kind::Variable:
                return Variable(n.name);
            case Kind::Member:
                return Member(Eval(*n.args[0]), n.name);
            case Kind::Call:
                return Call(n);
            case Kind::Unary: {
                Value v = Eval(*n.args[0]);
                if (v.error || v.IsSnapshot() || v.regex) return Value::Error();
                if (n.name == "!") {
                    if (!v.plain.is_boolean()) return Value::Error();
                    return Value::Plain(!v.plain.get<bool>());
                }
                if (!v.plain.is_number()) return Value::Error();
                return Value::Plain(-v.plain.get<double>());
            }
            case Kind::Ternary: {
                Value cond = Eval(*n.args[0]);
                if (cond.error || !cond.plain.is_boolean()) return Value::Error();
                return Eval(*n.args[cond.plain.get<bool>() ? 1 : 2]);
            }
            case Kind::Binary:
                return Binary(n);
        }
        return Value::Error();
    }

private:
    Value Variable(const std::string& name) {
        if (name == "auth") return Value::Plain(c_.auth ? *c_.auth : json());
        if (name == "now") return Value::Plain(c_.now);
        if (name == "data") return Value::Snapshot(c_.data, c_.location);
        if (name == "newData") return Value::Snapshot(c_.newData, c_.location);
        if (name == "root") return Value::Snapshot(c_.data, {});
        auto it = c_.variables.find(name);
        if (it != c_.variables.end()) return Value::Plain(it->second);
        if (c_.globals && c_.globals->is_object() && c_.globals->contains(name)) {
            return Value::Plain((*c_.globals)[name]);
        }
        return Value::Error();
    }

    static Value Member(const Value& object, const std::string& name) {
        if (object.error || object.IsSnapshot() || object.regex) return Value::Error();
        if (object.plain.is_object()) {
            auto it = object.plain.find(name);
            return it == object.plain.end() ? Value::Plain(nullptr) : Value::Plain(*it);
        }
        if (object.plain.is_string() && name == "length") {
            // Counted as JavaScript counts: UTF-16 code units, not bytes.
            return Value::Plain(static_cast<double>(Utf16Length(object.plain.get_ref<const std::string&>())));
        }
        return Value::Error();
    }

    json SnapshotValue(const Value& snapshot) {
        json scratch;
        const json* node = snapshot.source->Find(snapshot.path, &scratch);
        return node ? *node : json();
    }

    Value Call(const Node& n) {
        Value object = Eval(*n.args[0]);
        if (object.error) return Value::Error();
        std::vector<Value> args;
        for (size_t i = 1; i < n.args.size(); ++i) {
            args.push_back(Eval(*n.args[i]));
            if (args.back().error || args.back().IsSnapshot()) return Value::Error();
        }
        const std::string& m = n.name;
        if (object.IsSnapshot()) {
            for (const auto& a : args) {
                if (a.regex) return Value::Error();
            }
            return SnapshotCall(object, m, args);
        }
        if (object.regex || !object.plain.is_string()) return Value::Error();
        const std::string& s = object.plain.get_ref<const std::string&>();
        if (m == "matches") {
            if (args.size() != 1 || !args[0].regex || s.size() > kMaxMatchedBytes) return Value::Error();
            return Value::Plain(std::regex_search(s, *args[0].regex));
        }
        for (const auto& a : args) {
            if (a.regex) return Value::Error();
        }
        if (m == "toLowerCase" || m == "toUpperCase") {
            std::string out = s;
            for (char& ch : out) {
                ch = m == "toLowerCase" ? static_cast<char>(std::tolower(static_cast<unsigned char>(ch)))
                                        : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
            return Value::Plain(out);
        }
        if (m == "replace") {
            // Every occurrence, as Firebase replaces them; an empty text to find is an error.
            if (args.size() != 2 || !args[0].plain.is_string() || !args[1].plain.is_string()) {
                return Value::Error();
            }
            const std::string& from = args[0].plain.get_ref<const std::string&>();
            const std::string& to = args[1].plain.get_ref<const std::string&>();
            if (from.empty()) return Value::Error();
            std::string out;
            size_t at = 0;
            for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
                out.append(s, at, hit - at);
                out += to;
            }
            out.append(s, at, std::string::npos);
            return Value::Plain(out);
        }
        if (args.size() != 1 || !args[0].plain.is_string()) return Value::Error();
        const std::string& a = args[0].plain.get_ref<const std::string&>();
        if (m == "beginsWith") return Value::Plain(s.compare(0, a.size(), a) == 0 && s.size() >= a.size());
        if (m == "endsWith") {
            return Value::Plain(s.size() >= a.size() && s.compare(s.size() - a.size(), a.size(), a) == 0);
        }
        if (m == "contains") return Value::Plain(s.find(a) != std::string::npos);
        return Value::Error();
    }

    Value SnapshotCall(const Value& snap, const std::string& m, const std::vector<Value>& args) {
        if (m == "child") {
            if (args.size() != 1 || !args[0].plain.is_string()) return Value::Error();
            DbPath relative;
            if (!ParseDbPath(args[0].plain.get_ref<const std::string&>(), &relative)) return Value::Error();
            DbPath path = snap.path;
            path.insert(path.end(), relative.begin(), relative.end());
            return Value::Snapshot(snap.source, std::move(path));
        }
        if (m == "parent") {
            if (!args.empty() || snap.path.empty()) return Value::Error();
            DbPath path = snap.path;
            path.pop_back();
            return Value::Snapshot(snap.source, std::move(path));
        }
        if (!args.empty() && m != "hasChild" && m != "hasChildren") return Value::Error();
        json value = SnapshotValue(snap);
        if (m == "val") return Value::Plain(value);
        if (m == "exists") return Value::Plain(!value.is_null());
        if (m == "isNumber") return Value::Plain(value.is_number());
        if (m == "isString") return Value::Plain(value.is_string());
        if (m == "isBoolean") return Value::Plain(value.is_boolean());
        if (m == "hasChild") {
            if (args.size() != 1 || !args[0].plain.is_string()) return Value::Error();
            return Value::Plain(HasChildPath(value, args[0].plain.get_ref<const std::string&>()));
        }
        if (m == "hasChildren") {
            if (args.empty()) return Value::Plain(value.is_object() && !value.empty());
            if (args.size() != 1 || !args[0].plain.is_array()) return Value::Error();
            for (const auto& name : args[0].plain) {
                if (!name.is_string() || !HasChildPath(value, name.get<std::string>())) return Value::Plain(false);
            }
            return Value::Plain(true);
        }
        return Value::Error();
    }

    static bool HasChildPath(const json& value, const std::string& text) {
        DbPath relative;
        if (!ParseDbPath(text, &relative) || relative.empty()) return false;
        const json* node = &value;
        for (const auto& key : relative) {
            if (!node->is_object()) return false;
            auto it = node->find(key);
            if (it == node->end()) return false;
            node = &*it;
        }
        return !node->is_null();
    }

    Value Binary(const Node& n) {
        const std::string& op = n.name;
        Value left = Eval(*n.args[0]);
        if (left.error || left.IsSnapshot() || left.regex) return Value::Error();
        if (op == "&&" || op == "||") {
            if (!left.plain.is_boolean()) return Value::Error();
            bool l = left.plain.get<bool>();
            if (op == "&&" && !l) return Value::Plain(false);
            if (op == "||" && l) return Value::Plain(true);
            Value right = Eval(*n.args[1]);
            if (right.error || !right.plain.is_boolean()) return Value::Error();
            return right;
        }
        Value right = Eval(*n.args[1]);
        if (right.error || right.IsSnapshot() || right.regex) return Value::Error();
        const json& a = left.plain;
        const json& b = right.plain;
        if (op == "==" || op == "!=") {
            bool equal;
            if (a.is_number() && b.is_number()) {
                equal = a.get<double>() == b.get<double>();
            } else if (a.is_object() || b.is_object() || a.is_array() || b.is_array()) {
                // Only null tests are meaningful for auth and other objects.
                equal = a.is_null() == b.is_null() && (a.is_null() || a == b);
            } else {
                equal = a == b;
            }
            return Value::Plain(op == "==" ? equal : !equal);
        }
        if (op == "+" && a.is_string() && b.is_string()) {
            return Value::Plain(a.get<std::string>() + b.get<std::string>());
        }
        if (a.is_string() && b.is_string()) {
            const std::string& x = a.get_ref<const std::string&>();
            const std::string& y = b.get_ref<const std::string&>();
            if (op == "<") return Value::Plain(x < y);
            if (op == "<=") return Value::Plain(x <= y);
            if (op == ">") return Value::Plain(x > y);
            if (op == ">=") return Value::Plain(x >= y);
            return Value::Error();
        }
        if (!a.is_number() || !b.is_number()) return Value::Error();
        double x = a.get<double>(), y = b.get<double>();
        if (op == "<") return Value::Plain(x < y);
        if (op == "<=") return Value::Plain(x <= y);
        if (op == ">") return Value::Plain(x > y);
        if (op == ">=") return Value::Plain(x >= y);
        if (op == "+") return Value::Plain(x + y);
        if (op == "-") return Value::Plain(x - y);
        if (op == "*") return Value::Plain(x * y);
        if (op == "/") return y == 0 ? Value::Error() : Value::Plain(x / y);
        if (op == "%") return y == 0 ? Value::Error() : Value::Plain(std::fmod(x, y));
        return Value::Error();
    }

    const RuleContext& c_;
};

}  // namespace

RuleExpression::~RuleExpression() = default;

std::unique_ptr<RuleExpression> RuleExpression::Parse(const std::string& source, std::string* error) {
    error->clear();
    Parser parser(source);
    auto root = parser.ParseAll(error);
    if (!root) {
        if (error->empty()) *error = "invalid expression";
        return nullptr;
    }
    std::unique_ptr<RuleExpression> e(new RuleExpression());
    e->source_ = source;
    e->root_ = std::move(root);
    return e;
}

std::unique_ptr<RuleExpression> RuleExpression::Constant(bool value) {
    std::unique_ptr<RuleExpression> e(new RuleExpression());
    e->source_ = value ? "true" : "false";
    e->root_ = std::make_unique<Node>();
    e->root_->literal = value;
    return e;
}

bool RuleExpression::Allows(const RuleContext& context) const {
    Evaluator evaluator(context);
    Value v = evaluator.Eval(*root_);
    return !v.error && !v.IsSnapshot() && v.plain.is_boolean() && v.plain.get<bool>();
}

}  // namespace vh::backend
