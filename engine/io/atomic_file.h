#pragma once
// AtomicFile: replaces a file's content so that, whatever happens during the write (a crash, a
// kill, a full disk), the file afterwards holds either its whole old content or the whole new
// one. The new bytes go to a temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over the target; then the folder itself is flushed so the rename
// survives a power loss. A failed write removes its temporary file and leaves the target as it
// was.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vh {

class AtomicFile {
public:
    // Writes `bytes` as the whole content of `path` (its folder must exist). Returns false with
    // `error` set to a reason when anything fails; the old file is then untouched.
    static bool Write(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      std::string* error = nullptr);
    static bool Write(const std::filesystem::path& path, std::string_view text,
                      std::string* error = nullptr);

    // For tests: called after each chunk written to the temporary file, with the bytes written
    // so far and the total. Null (the default) for none.
    using ChunkObserver = void (*)(size_t written, size_t total);
    static void SetChunkObserverForTests(ChunkObserver observer);
    // Bytes written per chunk.
    static constexpr size_t kChunkBytes = 64 * 1024;
};

}  // namespace vh
