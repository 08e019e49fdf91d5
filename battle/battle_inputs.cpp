#include "battle/battle_inputs.h"

#include <charconv>
#include <fstream>
#include <istream>
#include <sstream>

namespace vh {
namespace {

struct Name {
    const char* text;
    BattleControls::Bit bit;
};
constexpr Name kNames[] = {{"up", BattleControls::kUp},     {"down", BattleControls::kDown},
                           {"left", BattleControls::kLeft}, {"right", BattleControls::kRight},
                           {"fire", BattleControls::kFire}, {"pause", BattleControls::kPause},
                           {"continue", BattleControls::kContinue}};

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r')
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::optional<BattleInputs> BattleInputs::Parse(std::istream& in, const std::string& name,
                                                std::string* error) {
    BattleInputs inputs;
    int64_t lineNo = 0;
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = name + ":" + std::to_string(lineNo) + ": " + reason;
        return std::nullopt;
    };
    std::string line;
    for (;;) {
        // Read one line, never holding more than the longest line allowed.
        line.clear();
        int ch;
        bool any = false, tooLong = false;
        while ((ch = in.get()) != EOF) {
            any = true;
            if (ch == '\n')
                break;
            if (line.size() >= kMaxLineLength) {
                tooLong = true;
                break;
            }
            line.push_back(static_cast<char>(ch));
        }
        if (!any)
            break;
        ++lineNo;
        if (tooLong)
            return fail("line longer than " + std::to_string(kMaxLineLength) + " characters");
        if (line.find('\0') != std::string::npos)
            return fail("a NUL byte in the line");
        std::string_view text(line);
        if (size_t hash = text.find('#'); hash != std::string_view::npos)
            text = text.substr(0, hash);
        auto words = Words(text);
        if (words.empty())
            continue;
        InputChange change;
        auto [end, ec] =
            std::from_chars(words[0].data(), words[0].data() + words[0].size(), change.step);
        if (ec != std::errc() || end != words[0].data() + words[0].size())
            return fail("\"" + std::string(words[0].substr(0, 40)) + "\" is not a step number");
        if (change.step < 0 || change.step > kMaxStep)
            return fail("step " + std::string(words[0]) + " out of range");
        if (!inputs.changes.empty() && change.step <= inputs.changes.back().step)
            return fail("step " + std::to_string(change.step) + " does not come after step " +
                        std::to_string(inputs.changes.back().step));
        for (size_t i = 1; i < words.size(); ++i) {
            bool known = false;
            for (const Name& n : kNames)
                if (words[i] == n.text) {
                    change.controls.bits |= n.bit;
                    known = true;
                }
            if (!known)
                return fail("unknown control \"" + std::string(words[i].substr(0, 40)) + "\"");
        }
        inputs.changes.push_back(change);
    }
    if (in.bad())
        return fail("read error");
    return inputs;
}

std::optional<BattleInputs> BattleInputs::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ":0: cannot be read";
        return std::nullopt;
    }
    return Parse(in, path, error);
}

BattleControls BattleInputs::At(int64_t step) const {
    BattleControls c;
    for (const InputChange& ch : changes) {
        if (ch.step > step)
            break;
        c = ch.controls;
    }
    return c;
}

void BattleInputs::Record(int64_t step, BattleControls controls) {
    BattleControls last = changes.empty() ? BattleControls{} : changes.back().controls;
    if (changes.empty() ? controls.bits == 0 : controls == last)
        return;
    if (!changes.empty() && changes.back().step == step)
        changes.back().controls = controls;
    else
        changes.push_back({step, controls});
}

std::string BattleInputs::ControlsText(BattleControls c) {
    std::string out;
    for (const Name& n : kNames)
        if (c.Has(n.bit)) {
            out += ' ';
            out += n.text;
        }
    return out;
}

std::string BattleInputs::Write(const std::vector<std::string>& header) const {
    std::ostringstream out;
    for (const std::string& h : header)
        out << "# " << h << "\n";
    for (const InputChange& c : changes)
        out << c.step << ControlsText(c.controls) << "\n";
    return out.str();
}

}  // namespace vh
