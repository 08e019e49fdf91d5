// Automation scripts are files a player or a test hands the game: any bytes must give either
// steps that make sense or one error with a line number, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/automation/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vh::ScriptParseResult r = vh::Script::Parse(text);
    if (!r.ok()) {
        if (!r.steps.empty())
            std::abort();
        return 0;
    }
    int last = 0;
    for (const vh::ScriptStep& s : r.steps) {
        // Lines only go forward, and every step that acts on a control names one.
        if (s.line <= last)
            std::abort();
        last = s.line;
        using K = vh::ScriptStep::Kind;
        bool named = s.kind == K::Click || s.kind == K::Press || s.kind == K::Release ||
                     s.kind == K::Hold || s.kind == K::Drag || s.kind == K::WaitUntil;
        if (named && s.name.empty())
            std::abort();
        if (s.seconds < 0 || s.seconds > vh::Script::kMaxSeconds)
            std::abort();
    }
    return 0;
}
