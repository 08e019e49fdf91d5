#include "level/folder_update.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/core/log.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest = "COMMIT";
constexpr const char* kManifestTemp = "COMMIT.tmp";
constexpr const char* kManifestHeader = "varnhold folder update 1";
constexpr const char* kUpdatePrefix = "update-";

std::atomic<FolderUpdate::CommitObserver> gObserver{nullptr};
std::atomic<unsigned> gCounter{0};

// The staging folders of this process's updates in progress, which a sweep must not touch.
std::mutex gActiveMutex;
std::set<std::string> gActive;

bool Fail(std::string* error, std::string text) {
    if (error != nullptr)
        *error = std::move(text);
    return false;
}

std::string Reason(int err) {
    return std::strerror(err);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name != FolderUpdate::kStagingFolder &&
           name.find_first_of("/\n\r", 0) == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Whether the process `pid` still runs (a process of another user counts as running).
bool Running(long pid) {
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The decimal number at the start of `s`, and where it ends; -1 when there is none.
long LeadingNumber(std::string_view s, size_t& end) {
    end = 0;
    long v = 0;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9' && end < 12) {
        v = v * 10 + (s[end] - '0');
        ++end;
    }
    return end == 0 ? -1 : v;
}

// The writer's process id in a temporary name ".NAME.tmp-PID-N" or "update-PID-N", or -1 when
// `name` is not such a name.
long WriterOf(std::string_view name, std::string_view marker) {
    size_t at = name.rfind(marker);
    if (at == std::string_view::npos)
        return -1;
    std::string_view rest = name.substr(at + marker.size());
    size_t end;
    long pid = LeadingNumber(rest, end);
    if (pid < 0 || end >= rest.size() || rest[end] != '-')
        return -1;
    size_t counterEnd;
    if (LeadingNumber(rest.substr(end + 1), counterEnd) < 0 ||
        end + 1 + counterEnd != rest.size()) {
        return -1;
    }
    return pid;
}

bool OwnActive(const fs::path& staged) {
    std::lock_guard lock(gActiveMutex);
    return gActive.count(staged.string()) != 0;
}

// A writer of this process whose update is in progress, or a running process.
bool InUse(long pid, const fs::path& entry) {
    if (pid == ::getpid())
        return OwnActive(entry);
    return Running(pid);
}

void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `bytes` as a new file and flushes it to the disk.
bool WriteNew(const fs::path& path, std::span<const uint8_t> bytes, int& err) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = errno;
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            ::close(fd);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        err = errno;
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        err = errno;
        return false;
    }
    return true;
}

void Notify(FolderUpdate::Stage stage) {
    if (FolderUpdate::CommitObserver observer = gObserver.load())
        observer(stage);
}

struct ManifestStep {
    bool put;
    std::string staged;  // the staged file's name (puts)
    std::string name;
};

// Reads a manifest; false when it is not a whole one.
bool ReadManifest(const fs::path& file, std::vector<ManifestStep>& steps) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kManifestHeader)
        return false;
    while (std::getline(in, line)) {
        if (line == "end")
            return true;
        if (line.rfind("put ", 0) == 0) {
            size_t space = line.find(' ', 4);
            if (space == std::string::npos)
                return false;
            steps.push_back({true, line.substr(4, space - 4), line.substr(space + 1)});
        } else if (line.rfind("remove ", 0) == 0) {
            steps.push_back({false, "", line.substr(7)});
        } else {
            return false;
        }
        if (!IsPlainName(steps.back().name))
            return false;
    }
    return false;
}

// Moves the staged files of a made update into place and removes what it removes. When
// `resuming` an interrupted update, steps already done (a staged file no longer there) are
// skipped, so it can run again after a crash.
bool Apply(const fs::path& folder, const fs::path& staged, const std::vector<ManifestStep>& steps,
           bool resuming, std::string* error) {
    for (const ManifestStep& s : steps) {
        fs::path target = folder / s.name;
        if (s.put) {
            fs::path from = staged / s.staged;
            if (::rename(from.c_str(), target.c_str()) != 0 && !(resuming && errno == ENOENT)) {
                return Fail(error, "cannot replace " + target.string() + ": " + Reason(errno));
            }
        } else {
            std::error_code ec;
            auto st = fs::symlink_status(target, ec);
            if ((fs::is_regular_file(st) || fs::is_symlink(st)) && ::unlink(target.c_str()) != 0 &&
                errno != ENOENT) {
                return Fail(error, "cannot remove " + target.string() + ": " + Reason(errno));
            }
        }
    }
    SyncFolder(folder);
    return true;
}

void Discard(const fs::path& staged) {
    std::error_code ec;
    fs::remove_all(staged, ec);
    if (ec)
        Log::Warning("Cannot remove ", staged.string(), ": ", ec.message());
    // The staging folder goes with its last update; another writer's update keeps it.
    ::rmdir(staged.parent_path().c_str());
}

}  // namespace

bool FolderUpdate::IsTemporaryName(std::string_view name) {
    return !name.empty() && name[0] == '.' && WriterOf(name, ".tmp-") >= 0;
}

void FolderUpdate::SetCommitObserverForTests(CommitObserver observer) {
    gObserver = observer;
}

void FolderUpdate::Put(std::string name, std::vector<uint8_t> bytes) {
    steps_.push_back({true, std::move(name), std::move(bytes)});
}

void FolderUpdate::Remove(std::string name) {
    steps_.push_back({false, std::move(name), {}});
}

bool FolderUpdate::Commit(std::string* error) {
    Sweep(folder_);
    std::vector<ManifestStep> manifest;
    std::vector<const Step*> puts;
    for (const Step& s : steps_) {
        if (!IsPlainName(s.name)) {
            return Fail(error, "\"" + s.name + "\" is not a plain file name");
        }
        fs::path target = folder_ / s.name;
        std::error_code ec;
        auto st = fs::symlink_status(target, ec);
        bool file = fs::is_regular_file(st) || fs::is_symlink(st);
        if (s.put) {
            if (fs::exists(st) && !file) {
                return Fail(error, "cannot replace " + target.string() + ": " +
                                       (fs::is_directory(st) ? "it is a folder, not a file"
                                                             : "it is not a regular file"));
            }
            manifest.push_back({true, std::to_string(puts.size()), s.name});
            puts.push_back(&s);
        } else if (file) {
            manifest.push_back({false, "", s.name});
        }
    }
    if (manifest.empty())
        return true;
    if (puts.empty() && manifest.size() == 1)
        return Apply(folder_, {}, manifest, false, error);

    fs::path staging = folder_ / kStagingFolder;
    if (::mkdir(staging.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fail(error, "cannot make " + staging.string() + ": " + Reason(errno));
    }
    fs::path staged;
    for (int tries = 0;; ++tries) {
        staged = staging / (std::string(kUpdatePrefix) + std::to_string(::getpid()) + "-" +
                            std::to_string(gCounter.fetch_add(1)));
        {
            std::lock_guard lock(gActiveMutex);
            gActive.insert(staged.string());
        }
        if (::mkdir(staged.c_str(), 0755) == 0)
            break;
        int err = errno;
        {
            std::lock_guard lock(gActiveMutex);
            gActive.erase(staged.string());
        }
        if (err != EEXIST || tries > 100) {
            ::rmdir(staging.c_str());
            return Fail(error,
                        "cannot make a staging folder in " + staging.string() + ": " + Reason(err));
        }
    }
    auto finish = [&](bool ok) {
        Discard(staged);
        std::lock_guard lock(gActiveMutex);
        gActive.erase(staged.string());
        return ok;
    };

    for (size_t i = 0; i < puts.size(); ++i) {
        int err = 0;
        if (!WriteNew(staged / std::to_string(i), puts[i]->bytes, err)) {
            Fail(error, "cannot write " + (folder_ / puts[i]->name).string() + ": " + Reason(err));
            return finish(false);
        }
        Notify(Stage::FileStaged);
    }
    SyncFolder(staged);
    // One step is one rename (or one removal), atomic by itself; more need the manifest.
    if (manifest.size() > 1) {
        std::string text = std::string(kManifestHeader) + "\n";
        for (const ManifestStep& s : manifest) {
            text += s.put ? "put " + s.staged + " " + s.name + "\n" : "remove " + s.name + "\n";
        }
        text += "end\n";
        int err = 0;
        fs::path temp = staged / kManifestTemp;
        bool written = WriteNew(
            temp, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), err);
        if (written && ::rename(temp.c_str(), (staged / kManifest).c_str()) != 0) {
            err = errno;
            written = false;
        }
        if (!written) {
            Fail(error,
                 "cannot write the save's manifest in " + staged.string() + ": " + Reason(err));
            return finish(false);
        }
        SyncFolder(staged);
    }
    Notify(Stage::Committed);
    if (!Apply(folder_, staged, manifest, false, error)) {
        if (manifest.size() == 1)
            return finish(false);  // nothing moved
        // The update is made: the next sweep finishes it, so its files stay staged.
        std::lock_guard lock(gActiveMutex);
        gActive.erase(staged.string());
        if (error != nullptr)
            *error += " (the rest follows when the folder is next opened)";
        return false;
    }
    return finish(true);
}

bool FolderUpdate::WriteFile(const fs::path& folder, std::string_view name,
                             std::span<const uint8_t> bytes, std::string* error) {
    FolderUpdate update(folder);
    update.Put(std::string(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return update.Commit(error);
}

void FolderUpdate::Sweep(const fs::path& folder) {
    std::error_code ec;
    // Temporary files of atomic writes made beside their targets.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!IsTemporaryName(name))
            continue;
        long pid = WriterOf(name, ".tmp-");
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || Running(pid))
            continue;
        fs::remove(entry.path(), fileEc);
        if (fileEc)
            Log::Warning("Cannot remove ", entry.path().string(), ": ", fileEc.message());
    }
    fs::path staging = folder / kStagingFolder;
    if (!fs::is_directory(fs::symlink_status(staging, ec)))
        return;
    for (const auto& entry : fs::directory_iterator(staging, ec)) {
        std::string name = entry.path().filename().string();
        long pid = name.rfind(kUpdatePrefix, 0) == 0 ? WriterOf(name, kUpdatePrefix) : -1;
        if (pid < 0 || InUse(pid, entry.path()))
            continue;
        std::vector<ManifestStep> steps;
        std::error_code fileEc;
        if (fs::is_regular_file(entry.path() / kManifest, fileEc) &&
            ReadManifest(entry.path() / kManifest, steps)) {
            std::string error;
            if (!Apply(folder, entry.path(), steps, true, &error)) {
                Log::Warning("An interrupted save of ", folder.string(),
                             " cannot be finished yet: ", error);
                continue;
            }
            Log::Info("Finished an interrupted save of ", folder.string());
        }
        fs::remove_all(entry.path(), fileEc);
    }
    ::rmdir(staging.c_str());  // only when empty
}

}  // namespace vh
