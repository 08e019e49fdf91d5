#pragma once
// The durable side of the database: the last snapshot of every namespace's tree plus a log of
// the changes made since, in SQLite (WAL, synchronous=FULL). Changes are applied in memory first,
// then queued here in the same order; one writer thread commits everything queued in a single
// transaction (group commit) and only then reports each change durable, so a request is
// acknowledged once its change is on disk, and no request thread waits meanwhile. A failed
// commit loses every change not yet on disk: they are undone in memory, newest first, so memory
// stays what the disk holds, and later changes are refused.
// When the log grows long it is replaced by a fresh snapshot; the rows it replaces are dropped
// only once it is committed. The snapshot is written out by a thread of its own from a replica of
// the trees that it keeps up to date from the committed changes, so neither requests nor commits
// wait while a large tree is copied and turned into text (the price is a second copy of the trees
// in memory).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/data_tree.h"

struct sqlite3;

namespace vh::backend {

class TreeLog {
public:
    // Told on the writer thread whether the change is on disk (true) or was lost with a failed
    // commit (false); must be quick.
    using Done = std::function<void(bool durable)>;

    TreeLog() = default;
    TreeLog(const TreeLog&) = delete;
    TreeLog& operator=(const TreeLog&) = delete;
    ~TreeLog();

    // Opens the database file and rebuilds every tree from its snapshot and log, at a cost in
    // proportion to the logged changes. Gives up with an error once `cancel` (may be null) is
    // set, so a server asked to stop while starting need not finish the replay.
    bool Open(const std::filesystem::path& file, std::map<std::string, DataTree>* trees,
              const std::atomic<bool>* cancel, std::string* error);
    // Starts the writer. `trees` are the ones Open filled, guarded by `mutex`: the writer undoes
    // lost changes in them. A snapshot is taken once `compactAfter` changes were logged and the
    // log since the last snapshot is at least as large as that snapshot.
    void Start(std::map<std::string, DataTree>* trees, std::shared_mutex* mutex,
               uint64_t compactAfter = 20000);
    // Commits what is queued and stops the writer.
    void Stop();

    // Queues one change: its namespace, the JSON list of [path, value] pairs (value null
    // deletes), what undoes it in memory, and whom to tell. Must be called with `mutex` held
    // exclusively, right after the change was applied, and only while !failed().
    void Append(const std::string& ns, std::string sets, TreeUndo undo, Done done);
    // True once a commit failed; the store then refuses all later changes.
    bool failed() const;

    // Replays one logged change onto a tree; false when the change is malformed.
    static bool Apply(DataTree& tree, const nlohmann::json& sets);

    // Test hook: with VARNHOLD_SERVER_FAULT=stop-inside-snapshot in the environment, the process
    // exits with this status in the middle of its first snapshot, between writing the snapshot
    // and dropping the log rows it replaces, so a test can show that no acknowledged write is
    // lost however far a snapshot got.
    static constexpr int kFaultExitStatus = 86;

private:
    struct Change {
        uint64_t seq;
        std::string ns;
        std::string sets;
        TreeUndo undo;
        Done done;
    };
    // A snapshot ready to be written: every tree as text, as of change `seq`.
    struct Snapshot {
        uint64_t seq = 0;
        std::vector<std::pair<std::string, std::string>> trees;
    };
    void Run();
    void RunSnapshots(uint64_t replicaSeq);
    void StopReplica();
    bool CommitBatch(const std::deque<Change>& batch, std::string* error);
    bool WriteSnapshot(const Snapshot& snapshot, std::string* error);
    void LoseAll(std::deque<Change>& batch);

    std::filesystem::path file_;
    struct Impl;
    Impl* impl_ = nullptr;
    std::map<std::string, DataTree>* trees_ = nullptr;
    std::shared_mutex* treesMutex_ = nullptr;
    uint64_t compactAfter_ = 20000;
    uint64_t loggedSinceSnapshot_ = 0;
    uint64_t logBytesSinceSnapshot_ = 0;
    uint64_t snapshotBytes_ = 0;  // of the last snapshot (the snapshot thread's once started)
    uint64_t dropLogUpTo_ = 0;    // log rows up to here are in the snapshot ...
    uint64_t droppedUpTo_ = 0;    // ... and those up to here are gone (writer thread only)
    bool stopInsideSnapshot_ = false;

    mutable std::mutex mutex_;  // guards what follows; taken after treesMutex_ when both are
    std::condition_variable queued_;
    std::deque<Change> queue_;
    std::optional<Snapshot> snapshot_;  // handed from the snapshot thread to the writer
    uint64_t nextSeq_ = 1;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread writer_;

    // The snapshot thread's side: committed changes (seq, namespace, sets) not yet in the replica.
    std::mutex replicaMutex_;
    std::condition_variable committed_;
    std::deque<std::tuple<uint64_t, std::string, std::string>> toReplica_;
    bool replicaStopping_ = false;
    bool replicaGone_ = false;  // the snapshot thread gave up: nothing more is queued for it
    std::map<std::string, DataTree> replica_;  // only the snapshot thread touches it once started
    std::thread snapshotter_;

    // The checkpoint thread's side.
    static int OnWalCommit(void* self, sqlite3* db, const char* name, int pages);
    void RunCheckpoints();
    std::atomic<int> walPages_{0};
    std::mutex checkpointMutex_;
    std::condition_variable checkpointDue_;
    bool checkpointWanted_ = false;
    bool checkpointStopping_ = false;
    std::thread checkpointer_;
};

}  // namespace vh::backend
