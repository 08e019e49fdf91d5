// Feeds arbitrary bytes to the NRBF reader and to the three level file readers. Whatever the
// input, they must return (an error or a value) without crashing, hanging or running out of
// memory; a stream that reads must also survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/io/nrbf/reader.h"
#include "engine/io/nrbf/writer.h"
#include "level/level_file_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    vh::nrbf::ReadResult r = vh::nrbf::Read(bytes);
    if (r.ok) {
        std::vector<uint8_t> again = vh::nrbf::Write(r.graph);
        vh::nrbf::ReadResult back = vh::nrbf::Read(again);
        if (!back.ok) std::abort();  // what we write must read
    }
    auto cells = vh::LevelFileCodec::ReadCellMap(bytes);
    if (cells.ok) {
        auto back = vh::LevelFileCodec::ReadCellMap(vh::LevelFileCodec::WriteCellMap(cells.value));
        if (!back.ok || back.value.size() != cells.value.size()) std::abort();
    }
    auto params = vh::LevelFileCodec::ReadParameters(bytes);
    if (params.ok) {
        auto back = vh::LevelFileCodec::ReadParameters(vh::LevelFileCodec::WriteParameters(params.value));
        if (!back.ok || back.value.size() != params.value.size()) std::abort();
    }
    auto prefs = vh::LevelFileCodec::ReadAdditionalData(bytes);
    if (prefs.ok) {
        auto back = vh::LevelFileCodec::ReadAdditionalData(
            vh::LevelFileCodec::WriteAdditionalData(prefs.value));
        if (!back.ok || back.value.size() != prefs.value.size()) std::abort();
    }
    return 0;
}
