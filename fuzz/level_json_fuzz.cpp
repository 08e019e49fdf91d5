// Feeds arbitrary text to the level JSON import. It must refuse or accept without crashing; an
// accepted level must export, import again to the same export, and write level files that read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "level/level_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vh::LevelContents level;
    std::string error;
    if (!vh::LevelJson::Import(text, level, error)) return 0;
    std::string once = vh::LevelJson::Export(level);
    vh::LevelContents again;
    if (!vh::LevelJson::Import(once, again, error)) std::abort();
    if (vh::LevelJson::Export(again) != once) std::abort();
    if (!vh::LevelFileCodec::ReadCellMap(vh::LevelFileCodec::WriteCellMap(level.cells)).ok) std::abort();
    if (!vh::LevelFileCodec::ReadParameters(vh::LevelFileCodec::WriteParameters(level.parameters)).ok) {
        std::abort();
    }
    if (!vh::LevelFileCodec::ReadAdditionalData(
             vh::LevelFileCodec::WriteAdditionalData(level.additionalData)).ok) {
        std::abort();
    }
    return 0;
}
