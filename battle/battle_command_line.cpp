#include "battle/battle_command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "battle/battle_runner.h"
#include "engine/io/atomic_file.h"
#include "varnhold_version.h"

namespace vh {
namespace {

struct Args {
    std::string folder, inputs, record;
    uint64_t seed = 1;
    bool headless = false;
    double maxSeconds = 600;
};

bool Parse(int argc, const char* const* argv, Args* a, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool hasValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto take = [&](const char* what) {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                *error = arg + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "--headless") {
            a->headless = true;
        } else if (arg == "--battle") {
            if (!take("a level folder"))
                return false;
            a->folder = value;
        } else if (arg == "--inputs") {
            if (!take("a file"))
                return false;
            a->inputs = value;
        } else if (arg == "--record") {
            if (!take("a file"))
                return false;
            a->record = value;
        } else if (arg == "--seed") {
            if (!take("a number"))
                return false;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), a->seed);
            if (ec != std::errc() || end != value.data() + value.size()) {
                *error = "--seed takes a whole number from 0 up, not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--max-seconds") {
            if (!take("a number of seconds"))
                return false;
            char* end = nullptr;
            double s = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 1e6) {
                *error =
                    "--max-seconds takes seconds above 0 (at most 1000000), not \"" + value + "\"";
                return false;
            }
            a->maxSeconds = s;
        } else {
            *error = "unknown option " + arg + " for a battle";
            return false;
        }
    }
    if (a->folder.empty()) {
        *error = "--battle needs a level folder";
        return false;
    }
    return true;
}

}  // namespace

bool BattleCommandLine::Wants(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--battle") == 0 || std::strncmp(argv[i], "--battle=", 9) == 0)
            return true;
    return false;
}

int BattleCommandLine::Run(int argc, const char* const* argv) {
    Args a;
    std::string error;
    if (!Parse(argc, argv, &a, &error)) {
        std::fprintf(stderr, "varnhold: %s\n", error.c_str());
        return 2;
    }
    BattleRunOptions o;
    o.folder = a.folder;
    o.seed = a.seed;
    o.maxSeconds = a.maxSeconds;
    if (!a.inputs.empty()) {
        auto inputs = BattleInputs::Load(a.inputs, &error);
        if (!inputs) {
            std::fprintf(stderr, "varnhold: %s\n", error.c_str());
            return 2;
        }
        o.inputs = std::move(*inputs);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(a.folder, ec)) {
        std::fprintf(stderr, "varnhold: %s is not a level folder\n", a.folder.c_str());
        return 3;
    }
    if (!a.headless)
        std::fprintf(stderr,
                     "varnhold: this build shows battles only from the menus; playing headless\n");
    BattleResult result;
    if (!BattleRunner::Play(o, &result, &error)) {
        std::fprintf(stderr, "varnhold: cannot read the level in %s: %s\n", a.folder.c_str(),
                     error.c_str());
        return 3;
    }
    if (!a.record.empty()) {
        std::string text = result.played.Write(
            {"varnhold battle inputs", "level " + BattleRunner::ContentDigest(a.folder),
             "seed " + std::to_string(a.seed), "version " VARNHOLD_VERSION});
        std::string why;
        if (!AtomicFile::Write(a.record, text, &why))
            std::fprintf(stderr, "varnhold: cannot write %s: %s\n", a.record.c_str(), why.c_str());
    }
    std::printf("%s\n", result.Json().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace vh
