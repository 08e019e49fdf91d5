#pragma once
// Script: the steps an automation script runs against the game's UI, one per line.
//
//   # comments and blank lines are skipped
//   click "Play Button"
//   type "Name Field" "Player One"
//   wait-until "Level List" 5
//   screenshot shots/menu.png
//
// Arguments are separated by spaces or tabs; an argument holding spaces is put in double quotes,
// where \" and \\ stand for a quote and a backslash. Control names are matched exactly. Seconds
// are decimal numbers from 0 to kMaxSeconds; offsets are pixels (y up) within +-kMaxPixels.
// docs/scripts.md is the reference for players and test writers.
//
// Parsing never throws: a script that is not understood gives the first bad line's number and
// the reason, and no steps.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/input/input.h"

namespace vh {

struct ScriptStep {
    enum class Kind {
        Click,       // name
        Press,       // name: pointer down on it, held until Release
        Release,     // name: pointer up on it
        Hold,        // name, seconds (real time)
        Drag,        // name, offset or target, seconds (real time)
        Type,        // text, into the focused control; or name (clicked first), text
        Key,         // key: press and release
        Wait,        // seconds of game time
        WaitReal,    // seconds of real time
        WaitUntil,   // name, seconds of real time at most
        Screenshot,  // text: the PNG file
        Quit,
    };
    Kind kind = Kind::Quit;
    int line = 0;        // 1-based line in the script
    std::string name;    // the control acted on; empty for `type TEXT`
    std::string target;  // Drag to a control: that control's name
    std::string text;    // Type: the text; Screenshot: the file
    Vec2 offset;         // Drag by an offset, in screen pixels
    double seconds = 0;
    vh::Key key = vh::Key::Unknown;
};

struct ScriptParseResult {
    std::vector<ScriptStep> steps;  // empty on error
    int errorLine = 0;              // the bad line, 0 when the script as a whole is refused
    std::string error;              // empty when the script was understood
    bool ok() const { return error.empty(); }
};

class Script {
  public:
    // Scripts are small; a bigger file is refused rather than read into memory.
    static constexpr size_t kMaxBytes = 1 << 20;
    static constexpr size_t kMaxLineBytes = 4096;
    static constexpr double kMaxSeconds = 3600;
    static constexpr float kMaxPixels = 100000;
    // How long wait-until waits when the line gives no timeout, in seconds.
    static constexpr double kDefaultWaitUntil = 10;
    // How long a drag takes when the line gives no duration, in seconds.
    static constexpr double kDefaultDrag = 0.25;

    static ScriptParseResult Parse(std::string_view text);
    // Reads and parses a file; an unreadable file is an error with line 0.
    static ScriptParseResult Load(const std::string& path);
    // The step's verb as written in scripts ("click", "wait-until", ...).
    static const char* VerbName(ScriptStep::Kind kind);
};

}  // namespace vh
