#pragma once
// The durable side of the database: the last snapshot of every namespace's tree plus a log of
// the changes made since, in SQLite (WAL, synchronous=FULL). Changes are applied in memory first,
// then queued here in the same order; one writer thread commits whatever is queued in a single
// transaction (group commit), and a request is acknowledged only once its change is committed.
// When the log grows long, the writer replaces it by a fresh snapshot.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace vh::backend {

class TreeLog {
public:
    // Copies every tree (stored form) and the sequence number of the last change they hold;
    // called on the writer thread, so it must take the trees' lock itself.
    using SnapshotSource = std::function<void(std::map<std::string, nlohmann::json>* trees, uint64_t* seq)>;

    TreeLog() = default;
    TreeLog(const TreeLog&) = delete;
    TreeLog& operator=(const TreeLog&) = delete;
    ~TreeLog();

    // Opens the database file and rebuilds every tree from its snapshot and log.
    bool Open(const std::filesystem::path& file, std::map<std::string, nlohmann::json>* trees,
              std::string* error);
    // Starts the writer. `compactAfter` is the number of logged changes that triggers a snapshot.
    void Start(SnapshotSource snapshots, uint64_t compactAfter = 20000);
    void Stop();

    // Queues one change: the namespace and a list of [path, value] pairs (value null deletes).
    // Must be called in the order the changes were applied. Returns the change's number.
    uint64_t Append(const std::string& ns, const nlohmann::json& sets);
    // Blocks until change `seq` is committed; false when committing failed (the store then
    // refuses all later changes).
    bool WaitDurable(uint64_t seq);
    uint64_t lastSeq() const;
    bool failed() const;

    // Replays one change onto a tree; shared with recovery.
    static void Apply(nlohmann::json& root, const nlohmann::json& sets);

private:
    void Run();
    bool CommitBatch(std::deque<std::pair<uint64_t, std::string>>& batch, std::string* error);
    bool Compact(std::string* error);

    std::filesystem::path file_;
    struct Impl;
    Impl* impl_ = nullptr;
    SnapshotSource snapshots_;
    uint64_t compactAfter_ = 20000;
    uint64_t loggedSinceSnapshot_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable queued_, committed_;
    std::deque<std::pair<uint64_t, std::string>> queue_;  // seq, "ns\n" + sets JSON
    uint64_t nextSeq_ = 1;
    uint64_t durableSeq_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace vh::backend
