#include "engine/io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vh {
namespace {

std::atomic<AtomicFile::ChunkObserver> gObserver{nullptr};
std::atomic<unsigned> gCounter{0};

bool Fail(std::string* error, const std::string& what, int err) {
    if (error != nullptr) *error = what + ": " + std::strerror(err);
    return false;
}

}  // namespace

void AtomicFile::SetChunkObserverForTests(ChunkObserver observer) { gObserver = observer; }

bool AtomicFile::Write(const std::filesystem::path& path, std::string_view text,
                       std::string* error) {
    return Write(path,
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

bool AtomicFile::Write(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                       std::string* error) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // A name no other writer uses: hidden, next to the target, with this process and a counter.
    std::filesystem::path temp =
        folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                  std::to_string(gCounter.fetch_add(1)));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(error, "cannot create " + temp.string(), errno);

    size_t written = 0;
    while (written < bytes.size()) {
        size_t chunk = std::min(kChunkBytes, bytes.size() - written);
        ssize_t n = ::write(fd, bytes.data() + written, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Fail(error, "cannot write " + temp.string(), err);
        }
        written += static_cast<size_t>(n);
        if (ChunkObserver observer = gObserver.load()) observer(written, bytes.size());
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(error, "cannot flush " + temp.string(), err);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "cannot close " + temp.string(), err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "cannot replace " + path.string(), err);
    }
    // Flush the folder so the new name is on the disk too; a failure here loses nothing that
    // the old file had, so it is not reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace vh
