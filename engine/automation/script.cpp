#include "engine/automation/script.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace vh {
namespace {

using Kind = ScriptStep::Kind;

struct Verb {
    const char* name;
    Kind kind;
};

constexpr Verb kVerbs[] = {
    {"click", Kind::Click},
    {"press", Kind::Press},
    {"release", Kind::Release},
    {"hold", Kind::Hold},
    {"drag", Kind::Drag},
    {"type", Kind::Type},
    {"key", Kind::Key},
    {"wait", Kind::Wait},
    {"wait-real", Kind::WaitReal},
    {"wait-until", Kind::WaitUntil},
    {"screenshot", Kind::Screenshot},
    {"quit", Kind::Quit},
};

struct Token {
    std::string text;
    bool quoted = false;
};

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Splits a line into arguments; a '#' that starts an unquoted argument ends the line.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < line.size()) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        error = "unknown escape in quotes (only \\\" and \\\\ are known)";
                        return false;
                    }
                    c = line[i++];
                }
                t.text += c;
            }
            if (!closed) {
                error = "missing closing quote";
                return false;
            }
            if (i < line.size() && !blank(line[i])) {
                error = "a closing quote must be followed by a space";
                return false;
            }
        } else {
            while (i < line.size() && !blank(line[i])) {
                if (line[i] == '"') {
                    error = "a quote inside an argument (quote the whole argument)";
                    return false;
                }
                t.text += line[i++];
            }
        }
        out.push_back(std::move(t));
    }
    return true;
}

std::optional<double> Number(const std::string& s) {
    std::string_view v = s;
    if (v.starts_with('+'))
        v.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::fixed);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

class LineParser {
  public:
    LineParser(const std::vector<Token>& tokens, ScriptStep& step, std::string& error)
        : t_(tokens), step_(step), error_(error) {}

    bool Parse() {
        const std::string& verb = t_[0].text;
        const Verb* found = nullptr;
        if (!t_[0].quoted)
            for (const Verb& v : kVerbs)
                if (verb == v.name)
                    found = &v;
        if (!found)
            return Fail("unknown step '" + verb +
                        "' (click, press, release, hold, drag, type, key, wait, wait-real, "
                        "wait-until, screenshot, quit)");
        step_.kind = found->kind;
        const size_t args = t_.size() - 1;
        switch (step_.kind) {
            case Kind::Click:
            case Kind::Press:
            case Kind::Release:
                return Count(args, 1, 1, "NAME") && Name(1, step_.name);
            case Kind::Hold:
                return Count(args, 2, 2, "NAME SECONDS") && Name(1, step_.name) &&
                       Seconds(2, step_.seconds);
            case Kind::Drag:
                return ParseDrag(args);
            case Kind::Type:
                if (!Count(args, 1, 2, "[NAME] TEXT"))
                    return false;
                if (args == 2 && !Name(1, step_.name))
                    return false;
                step_.text = t_[args].text;
                if (step_.text.empty())
                    return Fail("type needs some text");
                return true;
            case Kind::Key:
                if (!Count(args, 1, 1, "KEYNAME"))
                    return false;
                step_.key = KeyFromName(t_[1].text);
                if (step_.key == vh::Key::Unknown)
                    return Fail("unknown key '" + t_[1].text + "'");
                return true;
            case Kind::Wait:
            case Kind::WaitReal:
                return Count(args, 1, 1, "SECONDS") && Seconds(1, step_.seconds);
            case Kind::WaitUntil:
                step_.seconds = Script::kDefaultWaitUntil;
                return Count(args, 1, 2, "NAME [TIMEOUT]") && Name(1, step_.name) &&
                       (args < 2 || Seconds(2, step_.seconds));
            case Kind::Screenshot:
                if (!Count(args, 1, 1, "FILE"))
                    return false;
                step_.text = t_[1].text;
                if (step_.text.empty())
                    return Fail("screenshot needs a file name");
                return true;
            case Kind::Quit:
                return Count(args, 0, 0, "");
        }
        return Fail("unknown step");
    }

  private:
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool Count(size_t args, size_t min, size_t max, const char* usage) {
        if (args >= min && args <= max)
            return true;
        std::string want =
            *usage ? std::string(" ") + usage : std::string(" with nothing after it");
        return Fail("expected " + t_[0].text + want);
    }
    bool Name(size_t i, std::string& out) {
        if (t_[i].text.empty())
            return Fail("a control name cannot be empty");
        out = t_[i].text;
        return true;
    }
    bool Seconds(size_t i, double& out) {
        std::optional<double> d = Number(t_[i].text);
        if (!d || *d < 0 || *d > Script::kMaxSeconds)
            return Fail("'" + t_[i].text + "' is not a number of seconds (0 to 3600)");
        out = *d;
        return true;
    }
    bool Pixels(size_t i, float& out) {
        std::optional<double> d = Number(t_[i].text);
        if (!d || std::abs(*d) > Script::kMaxPixels)
            return Fail("'" + t_[i].text + "' is not a pixel offset (-100000 to 100000)");
        out = static_cast<float>(*d);
        return true;
    }
    bool ParseDrag(size_t args) {
        step_.seconds = Script::kDefaultDrag;
        const char* usage = "NAME DX DY [SECONDS] or drag NAME to OTHER [SECONDS]";
        if (args >= 2 && t_[2].text == "to" && !t_[2].quoted) {
            if (!Count(args, 3, 4, usage))
                return false;
            return Name(1, step_.name) && Name(3, step_.target) &&
                   (args < 4 || Seconds(4, step_.seconds));
        }
        if (!Count(args, 3, 4, usage))
            return false;
        return Name(1, step_.name) && Pixels(2, step_.offset.x) && Pixels(3, step_.offset.y) &&
               (args < 4 || Seconds(4, step_.seconds));
    }

    const std::vector<Token>& t_;
    ScriptStep& step_;
    std::string& error_;
};

}  // namespace

ScriptParseResult Script::Parse(std::string_view text) {
    ScriptParseResult result;
    auto fail = [&](int line, std::string message) {
        result.steps.clear();
        result.errorLine = line;
        result.error = std::move(message);
        return result;
    };
    if (text.size() > kMaxBytes)
        return fail(0, "the script is larger than 1 MiB");
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);  // a byte order mark some editors write
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() > kMaxLineBytes)
            return fail(number, "the line is longer than 4096 bytes");
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return fail(number, "the line holds a control character");
        if (!ValidUtf8(line))
            return fail(number, "the line is not valid UTF-8");
        std::vector<Token> tokens;
        std::string error;
        if (!Tokenize(line, tokens, error))
            return fail(number, error);
        if (tokens.empty())
            continue;
        ScriptStep step;
        step.line = number;
        if (!LineParser(tokens, step, error).Parse())
            return fail(number, error);
        result.steps.push_back(std::move(step));
    }
    return result;
}

ScriptParseResult Script::Load(const std::string& path) {
    ScriptParseResult result;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        result.error = "'" + path + "' is a folder, not a script";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "cannot read the script '" + path + "'";
        return result;
    }
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxBytes) {
            result.error = "the script is larger than 1 MiB";
            return result;
        }
    }
    if (in.bad()) {
        result.error = "cannot read the script '" + path + "'";
        return result;
    }
    return Parse(text);
}

const char* Script::VerbName(ScriptStep::Kind kind) {
    for (const Verb& v : kVerbs)
        if (v.kind == kind)
            return v.name;
    return "?";
}

}  // namespace vh
