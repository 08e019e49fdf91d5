// Feeds arbitrary text to the battle inputs reader. It must refuse with "t:LINE: reason" or
// accept; an accepted file must write back to text that reads to the same changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "battle/battle_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    auto inputs = vh::BattleInputs::Parse(in, "t", &error);
    if (!inputs) {
        if (error.rfind("t:", 0) != 0)
            std::abort();
        return 0;
    }
    std::istringstream again(inputs->Write({"again"}));
    auto back = vh::BattleInputs::Parse(again, "t", &error);
    if (!back || back->changes != inputs->changes)
        std::abort();
    return 0;
}
