#include "shell/command_line.h"

#include <charconv>
#include <span>
#include <string_view>
#include <system_error>

#include "engine/io/app_dir.h"
#include "shell/open_link.h"

namespace vh {
namespace {

struct Option {
    const char* name;
    const char* value;  // the value's name in the help text; null for a flag
    const char* help;
    // Stores the option; returns false with `error` set when the value is not acceptable.
    bool (*apply)(CommandLine& line, std::string_view value, std::string& error);
};

bool ParseLogLevel(CommandLine& line, std::string_view value, std::string& error) {
    static constexpr std::pair<std::string_view, LogLevel> kLevels[] = {
        {"debug", LogLevel::Debug},
        {"info", LogLevel::Info},
        {"warning", LogLevel::Warning},
        {"error", LogLevel::Error}};
    for (const auto& [name, level] : kLevels) {
        if (value == name) {
            line.logLevel = level;
            return true;
        }
    }
    error = "--log-level takes debug, info, warning or error, not '" + std::string(value) + "'";
    return false;
}

bool NonEmptyPath(std::filesystem::path& target, const char* option, std::string_view value,
                  std::string& error) {
    if (value.empty()) {
        error = std::string(option) + " needs a folder";
        return false;
    }
    target = std::filesystem::path(std::string(value));
    return true;
}

bool SetOpenLink(CommandLine& line, std::string_view value, std::string& error) {
    if (line.openLink) {
        error = "only one link can be opened at a time";
        return false;
    }
    line.openLink = std::string(value);
    return true;
}

bool ParseFrames(CommandLine& line, std::string_view value, std::string& error) {
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 10000000) {
        error = "--frames takes a whole number of frames from 1, not '" + std::string(value) + "'";
        return false;
    }
    line.frames = n;
    return true;
}

bool ParseSize(CommandLine& line, std::string_view value, std::string& error) {
    size_t x = value.find('x');
    int w = 0, h = 0;
    bool ok = x != std::string_view::npos;
    if (ok) {
        auto a = std::from_chars(value.data(), value.data() + x, w);
        auto b = std::from_chars(value.data() + x + 1, value.data() + value.size(), h);
        ok = a.ec == std::errc() && a.ptr == value.data() + x && b.ec == std::errc() &&
             b.ptr == value.data() + value.size() && w >= 16 && h >= 16 && w <= 8192 && h <= 8192;
    }
    if (!ok) {
        error =
            "--size takes WIDTHxHEIGHT in pixels (16 to 8192), not '" + std::string(value) + "'";
        return false;
    }
    line.width = w;
    line.height = h;
    return true;
}

const Option kOptions[] = {
    {"--help", nullptr, "show this help and exit",
     [](CommandLine& l, std::string_view, std::string&) { return l.help = true; }},
    {"--version", nullptr, "show the version and exit",
     [](CommandLine& l, std::string_view, std::string&) { return l.version = true; }},
    {"--data-dir", "DIR", "keep settings, levels and logs in DIR (default below)",
     [](CommandLine& l, std::string_view v, std::string& e) {
         return NonEmptyPath(l.dataDir, "--data-dir", v, e);
     }},
    {"--assets", "DIR", "read the game's data files from DIR",
     [](CommandLine& l, std::string_view v, std::string& e) {
         return NonEmptyPath(l.assetDir, "--assets", v, e);
     }},
    {"--online-config", "FILE",
     "share levels through the backend FILE names (docs/online-client.md)",
     [](CommandLine& l, std::string_view v, std::string& e) {
         if (v.empty()) {
             e = "--online-config needs a file";
             return false;
         }
         l.onlineConfig = std::filesystem::path(std::string(v));
         return true;
     }},
    {"--no-samples", nullptr, "a new embedded backend starts with no levels, not the samples",
     [](CommandLine& l, std::string_view, std::string&) { return l.noSamples = true; }},
    {"--open", "LINK",
     "open the shared level of a varnhold://level/ID link (the web gallery's Open in Varnhold)",
     SetOpenLink},
    {"--log-level", "LEVEL", "log debug, info (default), warning or error and above",
     ParseLogLevel},
    {"--setup-only", nullptr, "prepare the data dir, log and settings, then exit",
     [](CommandLine& l, std::string_view, std::string&) { return l.setupOnly = true; }},
    {"--scene", "NAME", "open a window on scene NAME (the scenes are listed below)",
     [](CommandLine& l, std::string_view v, std::string& e) {
         l.scene = std::string(v);
         if (l.scene.empty())
             e = "--scene needs a scene name";
         return !l.scene.empty();
     }},
    {"--screenshot", "FILE", "save the last frame as PNG FILE when the game ends (any way)",
     [](CommandLine& l, std::string_view v, std::string& e) {
         return NonEmptyPath(l.screenshot, "--screenshot", v, e);
     }},
    {"--frames", "N", "stop after N frames, at a steady 60 frames per second of game time",
     ParseFrames},
    {"--size", "WxH", "window size in pixels (default 1280x720)", ParseSize},
    {"--script", "FILE", "play the automation script FILE on the scene (see docs/scripts.md)",
     [](CommandLine& l, std::string_view v, std::string& e) {
         if (v.empty()) {
             e = "--script needs a file";
             return false;
         }
         l.script = std::filesystem::path(std::string(v));
         return true;
     }},
    {"--list-controls", nullptr, "print the names of the scene's controls (for scripts) and exit",
     [](CommandLine& l, std::string_view, std::string&) { return l.listControls = true; }},
    {"--camera", "NAME", "the showcase's cameras: split (default), chase or top",
     [](CommandLine& l, std::string_view v, std::string& e) {
         if (v != "split" && v != "chase" && v != "top") {
             e = "--camera takes split, chase or top, not '" + std::string(v) + "'";
             return false;
         }
         l.camera = std::string(v);
         return true;
     }},
};

// Empty when `dir` is an existing folder, else why it is not one.
std::string NotAFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    auto status = std::filesystem::status(dir, ec);
    if (status.type() == std::filesystem::file_type::directory)
        return "";
    if (status.type() == std::filesystem::file_type::not_found)
        return "there is no folder " + dir.string();
    if (ec)
        return "cannot use " + dir.string() + ": " + ec.message();
    return dir.string() + " is not a folder";
}

// The checks that need the file system: folders the run reads from or writes into are there.
std::string CheckFolders(const CommandLine& line) {
    if (!line.assetDir.empty())
        if (std::string why = NotAFolder(line.assetDir); !why.empty())
            return "--assets: " + why;
    // Better now than after the run: the screenshot's folder is never made on the way.
    if (!line.screenshot.empty()) {
        std::filesystem::path folder = line.screenshot.parent_path();
        if (std::string why = NotAFolder(folder.empty() ? "." : folder); !why.empty())
            return "--screenshot: " + why;
    }
    return "";
}

const Option* Find(std::string_view name) {
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

}  // namespace

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
    CommandLine line;
    std::span<const char* const> args(argv, static_cast<size_t>(argc > 0 ? argc : 0));
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (arg.starts_with("--")) {
            if (size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
        }
        if (name == "-h")
            name = "--help";
        // A desktop's scheme handler may pass the link alone.
        if (OpenLink::LooksLikeLink(arg)) {
            if (!SetOpenLink(line, arg, line.error))
                return line;
            continue;
        }
        // A desktop's entry "--open %u" started with no link.
        if (name == "--open" && !value && i + 1 == args.size())
            continue;
        const Option* option = Find(name);
        if (!option) {
            line.error = arg.starts_with("-") ? "unknown option '" + std::string(name) + "'"
                                              : "unexpected argument '" + std::string(arg) + "'";
            return line;
        }
        if (option->value && !value) {
            if (i + 1 >= args.size()) {
                line.error = std::string(option->name) + " needs a value (" + option->value + ")";
                return line;
            }
            value = args[++i];
        } else if (!option->value && value) {
            line.error = std::string(option->name) + " takes no value";
            return line;
        }
        if (!option->apply(line, value.value_or(""), line.error))
            return line;
    }
    if (!line.script.empty() && line.scene.empty())
        line.error = "--script needs --scene NAME (the scene the script starts on)";
    else if (line.listControls && (!line.script.empty() || !line.screenshot.empty()))
        line.error = "--list-controls goes without --script and --screenshot";
    else if (!line.help && !line.version)
        line.error = CheckFolders(line);
    return line;
}

std::string CommandLine::Help(const std::vector<std::string>& scenes) {
    std::string text =
        "Usage: varnhold [options] [varnhold://level/ID]\n"
        "\n"
        "Tank battles on a square grid, with a level editor and online level sharing.\n"
        "\n"
        "Options:\n";
    for (const Option& option : kOptions) {
        std::string left = std::string("  ") + option.name;
        if (option.value)
            left += std::string(" ") + option.value;
        if (left.size() < 22)
            left.resize(22, ' ');
        else
            left += "  ";
        text += left + option.help + "\n";
    }
    std::string names;
    for (const std::string& scene : scenes)
        names += (names.empty() ? "" : ", ") + scene;
    text += "\nScenes: " + names + " (default " + kDefaultScene + ")\n";
    text += "Data dir: " + AppDir::Default().string() + "\n";
    text += "  ($XDG_DATA_HOME/varnhold, else ~/.local/share/varnhold)\n";
    text += "A varnhold://level/ID link given alone is opened as with --open.\n";
    text += "Relative paths (--data-dir, --assets, --online-config, --screenshot, --script and\n";
    text += "a script's screenshots) are taken from the folder the game is started in.\n";
    return text;
}

}  // namespace vh
