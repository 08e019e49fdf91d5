#pragma once
// FolderUpdate: replaces a set of files of one folder as a whole, so that the folder holds either
// every old file or every new one, whatever stops the update (a full disk, a kill, a crash).
//
// New contents are written into a hidden staging folder inside the folder, ".staging/" (the same
// filesystem, so moving a file into place is an atomic rename; and a folder, so nothing that
// lists the folder's files, such as a loader or an upload, ever meets a half-written file).
// Once every new file is on the disk, a manifest naming the files to move and to remove is
// written; from then on the update counts as made and the files are moved into place. An update
// stopped before its manifest is thrown away by the next Sweep, one stopped after it is finished
// by the next Sweep. Loading and saving a level folder sweep it first.
//
// Names are plain file names inside the folder. A name that is taken by something other than a
// file (a folder of that name) refuses the update before anything changes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

class FolderUpdate {
  public:
    static constexpr const char* kStagingFolder = ".staging";

    // `folder` must exist when Commit runs.
    explicit FolderUpdate(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Gives the file `name` the content `bytes`.
    void Put(std::string name, std::vector<uint8_t> bytes);
    // Removes the file `name` if there is one (a folder of that name is left alone).
    void Remove(std::string name);

    // Sweeps the folder, then makes the update. Returns false with `error` set when it was not
    // made; the folder's files are then as they were.
    bool Commit(std::string* error = nullptr);

    // Replaces one file of `folder` atomically, its temporary file kept in the staging folder.
    static bool WriteFile(const std::filesystem::path& folder, std::string_view name,
                          std::span<const uint8_t> bytes, std::string* error = nullptr);

    // Finishes an update whose manifest was written and throws away one whose manifest was not;
    // removes temporary files that writers which are no longer running left in the folder or in
    // its staging folder (including the ".NAME.tmp-PID-N" files of an atomic file write). Entries
    // of a process that still runs are left to it. Never fails outward; problems are logged.
    static void Sweep(const std::filesystem::path& folder);

    // Whether `name` is the temporary file of an atomic write (".NAME.tmp-PID-N"), which no
    // reader or upload may take for a file of the folder.
    static bool IsTemporaryName(std::string_view name);

    // For tests: called after each new file is staged (FileStaged) and once the update is made,
    // before any file is moved into place (Committed).
    enum class Stage { FileStaged, Committed };
    using CommitObserver = void (*)(Stage stage);
    static void SetCommitObserverForTests(CommitObserver observer);

  private:
    struct Step {
        bool put;
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::filesystem::path folder_;
    std::vector<Step> steps_;
};

}  // namespace vh
