#include "backend/db/tree_log.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/server_log.h"
#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend {

using nlohmann::json;

struct TreeLog::Impl {
    SqliteConnection conn;
    SqliteStatement insert;
    SqliteStatement dropOld;
};

namespace {

// Log rows a snapshot made obsolete are dropped a few at a time with the next commits, so no
// commit waits for all of them.
constexpr uint64_t kDropPerCommit = 500;
// Pages in the write-ahead file that start a checkpoint on the checkpoint thread, and the many
// more at which the writer checkpoints itself (when commits follow so closely that the file is
// never wholly copied and cannot start over).
constexpr int kCheckpointPages = 250;
constexpr int kWriterCheckpointPages = 4000;

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

const char* kInterrupted = "stopped while reading the database";

}  // namespace

TreeLog::~TreeLog() {
    Stop();
    delete impl_;
}

bool TreeLog::Apply(DataTree& tree, const json& sets) {
    if (!sets.is_array()) return false;
    for (const auto& pair : sets) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) return false;
        DbPath path;
        if (!ParseDbPath(pair[0].get_ref<const std::string&>(), &path)) return false;
        tree.Set(path, pair[1]);
    }
    return true;
}

bool TreeLog::Open(const std::filesystem::path& file, std::map<std::string, DataTree>* trees,
                   const std::atomic<bool>* cancel, std::string* error) {
    file_ = file;
    impl_ = new Impl();
    if (!impl_->conn.Open(file, false, error)) return false;
    if (!impl_->conn.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", error)) return false;
    uint64_t snapshotSeq = 0;
    {
        SqliteStatement s = impl_->conn.Prepare("SELECT ns, seq, tree FROM snapshot", error);
        if (!s.valid()) return false;
        while (s.Step()) {
            if (Cancelled(cancel)) {
                *error = kInterrupted;
                return false;
            }
            json tree = json::parse(s.Text(2), nullptr, false);
            if (tree.is_discarded()) {
                *error = "the database snapshot of namespace " + s.Text(0) + " is damaged";
                return false;
            }
            (*trees)[s.Text(0)].Reset(std::move(tree));
            snapshotBytes_ += s.Text(2).size();
            snapshotSeq = std::max<uint64_t>(snapshotSeq, static_cast<uint64_t>(s.Int(1)));
        }
    }
    uint64_t last = snapshotSeq;
    {
        SqliteStatement s = impl_->conn.Prepare("SELECT seq, ns, change FROM log WHERE seq > ? ORDER BY seq", error);
        if (!s.valid()) return false;
        s.Bind(1, static_cast<int64_t>(snapshotSeq));
        bool done = false;
        // Each change is applied where it belongs, never to a copy of the tree, so replaying costs
        // what the writes cost when they were made.
        while (s.Step(&done)) {
            if (loggedSinceSnapshot_ % 256 == 0 && Cancelled(cancel)) {
                *error = kInterrupted;
                return false;
            }
            std::string text = s.Text(2);
            logBytesSinceSnapshot_ += text.size();
            json sets = json::parse(text, nullptr, false);
            if (sets.is_discarded() || !Apply((*trees)[s.Text(1)], sets)) {
                *error = "change " + std::to_string(s.Int(0)) + " of the database log is damaged";
                return false;
            }
            last = static_cast<uint64_t>(s.Int(0));
            ++loggedSinceSnapshot_;
        }
        if (!done) {
            *error = "cannot read the database log: " + impl_->conn.LastError();
            return false;
        }
    }
    nextSeq_ = last + 1;
    // Rows the snapshot holds already (a crash came before they were dropped) are ignored above
    // and dropped from here on.
    int64_t oldest = 0;
    if (!impl_->conn.QueryInt("SELECT coalesce(min(seq), 0) FROM log", &oldest, error)) return false;
    dropLogUpTo_ = snapshotSeq;
    droppedUpTo_ = oldest > 0 ? std::min<uint64_t>(static_cast<uint64_t>(oldest) - 1, snapshotSeq) : snapshotSeq;
    impl_->insert = impl_->conn.Prepare("INSERT INTO log(seq, ns, change) VALUES(?, ?, ?)", error);
    impl_->dropOld = impl_->conn.Prepare("DELETE FROM log WHERE seq <= ?", error);
    return impl_->insert.valid() && impl_->dropOld.valid();
}

int TreeLog::OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    auto* log = static_cast<TreeLog*>(self);
    log->walPages_ = pages;
    if (pages >= kCheckpointPages) {
        {
            std::lock_guard<std::mutex> lock(log->checkpointMutex_);
            log->checkpointWanted_ = true;
        }
        log->checkpointDue_.notify_one();
    }
    return SQLITE_OK;
}

void TreeLog::RunCheckpoints() {
    // Copying the write-ahead file into the database and syncing it happens here, on a connection
    // of its own, so that no commit waits for it; commits go on appending meanwhile.
    SqliteConnection conn;
    std::string error;
    if (!conn.Open(file_, false, &error)) {
        ServerLog("Database checkpoints left to the writer: ", error);
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(checkpointMutex_);
            checkpointDue_.wait(lock, [&] { return checkpointWanted_ || checkpointStopping_; });
            if (checkpointStopping_) return;
            checkpointWanted_ = false;
        }
        sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void TreeLog::Start(std::map<std::string, DataTree>* trees, std::shared_mutex* mutex, uint64_t compactAfter) {
    trees_ = trees;
    treesMutex_ = mutex;
    compactAfter_ = compactAfter;
    const char* fault = std::getenv("VARNHOLD_SERVER_FAULT");
    stopInsideSnapshot_ = fault && std::strcmp(fault, "stop-inside-snapshot") == 0;
    replica_ = *trees;
    // Replaces SQLite's own checkpoint after commits, which would make the committing request wait.
    sqlite3_wal_hook(impl_->conn.handle(), &TreeLog::OnWalCommit, this);
    checkpointer_ = std::thread([this] { RunCheckpoints(); });
    writer_ = std::thread([this] { Run(); });
    snapshotter_ = std::thread([this, seq = nextSeq_ - 1] { RunSnapshots(seq); });
}

void TreeLog::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (writer_.joinable()) writer_.join();
    {
        std::lock_guard<std::mutex> lock(replicaMutex_);
        replicaStopping_ = true;
    }
    committed_.notify_all();
    if (snapshotter_.joinable()) snapshotter_.join();
    {
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        checkpointStopping_ = true;
    }
    checkpointDue_.notify_all();
    if (checkpointer_.joinable()) checkpointer_.join();
}

void TreeLog::Append(const std::string& ns, std::string sets, TreeUndo undo, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Change{nextSeq_++, ns, std::move(sets), std::move(undo), std::move(done)});
    }
    queued_.notify_one();
}

bool TreeLog::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

bool TreeLog::CommitBatch(const std::deque<Change>& batch, std::string* error) {
    if (!impl_->conn.Exec("BEGIN IMMEDIATE", error)) return false;
    for (const Change& change : batch) {
        impl_->insert.Reset();
        impl_->insert.Bind(1, static_cast<int64_t>(change.seq));
        impl_->insert.Bind(2, change.ns);
        impl_->insert.Bind(3, change.sets);
        bool done = false;
        impl_->insert.Step(&done);
        if (!done) {
            *error = impl_->conn.LastError();
            impl_->insert.Reset();
            std::string ignored;
            impl_->conn.Exec("ROLLBACK", &ignored);
            return false;
        }
    }
    impl_->insert.Reset();
    uint64_t dropTo = std::min(dropLogUpTo_, droppedUpTo_ + kDropPerCommit);
    if (dropTo > droppedUpTo_) {
        impl_->dropOld.Reset();
        impl_->dropOld.Bind(1, static_cast<int64_t>(dropTo));
        bool done = false;
        impl_->dropOld.Step(&done);
        impl_->dropOld.Reset();
        if (!done) {
            *error = impl_->conn.LastError();
            std::string ignored;
            impl_->conn.Exec("ROLLBACK", &ignored);
            return false;
        }
    }
    if (!impl_->conn.Exec("COMMIT", error)) {
        std::string ignored;
        impl_->conn.Exec("ROLLBACK", &ignored);
        return false;
    }
    droppedUpTo_ = dropTo;
    return true;
}

bool TreeLog::WriteSnapshot(const Snapshot& snapshot, std::string* error) {
    // The snapshot is committed before any log row it replaces is dropped (replay skips the rows
    // a snapshot holds), so a crash at any point leaves either the old snapshot with the whole
    // log or the new snapshot.
    if (!impl_->conn.Exec("BEGIN IMMEDIATE", error)) return false;
    SqliteStatement put = impl_->conn.Prepare("INSERT OR REPLACE INTO snapshot(ns, seq, tree) VALUES(?, ?, ?)", error);
    bool ok = put.valid();
    for (auto it = snapshot.trees.begin(); ok && it != snapshot.trees.end(); ++it) {
        put.Reset();
        put.Bind(1, it->first);
        put.Bind(2, static_cast<int64_t>(snapshot.seq));
        put.Bind(3, it->second);
        bool done = false;
        put.Step(&done);
        ok = done;
    }
    if (!ok && error->empty()) *error = impl_->conn.LastError();
    put = SqliteStatement();
    if (!ok || !impl_->conn.Exec("COMMIT", error)) {
        std::string ignored;
        impl_->conn.Exec("ROLLBACK", &ignored);
        return false;
    }
    if (stopInsideSnapshot_) _exit(kFaultExitStatus);
    dropLogUpTo_ = snapshot.seq;
    return true;
}

void TreeLog::StopReplica() {
    std::lock_guard<std::mutex> lock(replicaMutex_);
    replicaGone_ = true;
    toReplica_.clear();
}

void TreeLog::RunSnapshots(uint64_t replicaSeq) {
    uint64_t sinceSnapshot = loggedSinceSnapshot_;
    uint64_t logBytes = logBytesSinceSnapshot_;
    for (;;) {
        std::deque<std::tuple<uint64_t, std::string, std::string>> work;
        {
            std::unique_lock<std::mutex> lock(replicaMutex_);
            committed_.wait(lock, [&] { return !toReplica_.empty() || replicaStopping_; });
            if (replicaStopping_) return;
            work.swap(toReplica_);
        }
        for (auto& [seq, ns, sets] : work) {
            json parsed = json::parse(sets, nullptr, false);
            if (parsed.is_discarded() || !Apply(replica_[ns], parsed)) {
                // Cannot happen for a change this process wrote; without the replica no snapshot
                // can be trusted, so the log simply grows.
                ServerLog("Database snapshots stopped: change ", std::to_string(seq), " cannot be replayed");
                return StopReplica();
            }
            replicaSeq = seq;
            ++sinceSnapshot;
            logBytes += sets.size();
        }
        // A snapshot is due after `compactAfter_` changes, and only once the log since the last
        // one is as large as it was: writing snapshots then costs at most about what writing the
        // log costs, however large the tree, and replaying the log no more than loading one.
        if (sinceSnapshot < compactAfter_ || logBytes < snapshotBytes_) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (snapshot_) continue;  // the writer has not yet written the last one
        }
        Snapshot snapshot;
        snapshot.seq = replicaSeq;
        try {
            for (const auto& [ns, tree] : replica_) snapshot.trees.emplace_back(ns, tree.root().dump());
        } catch (const json::exception& e) {
            ServerLog("Database snapshots stopped: ", e.what());
            return StopReplica();
        }
        sinceSnapshot = 0;
        logBytes = 0;
        snapshotBytes_ = 0;
        for (const auto& tree : snapshot.trees) snapshotBytes_ += tree.second.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot_ = std::move(snapshot);
        }
        queued_.notify_one();
    }
}

void TreeLog::LoseAll(std::deque<Change>& batch) {
    std::deque<Change> later;
    {
        std::unique_lock trees(*treesMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            later.swap(queue_);
        }
        // Newest first, so each undo finds the tree as its change left it.
        for (auto it = later.rbegin(); it != later.rend(); ++it) (*trees_)[it->ns].Undo(&it->undo);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) (*trees_)[it->ns].Undo(&it->undo);
    }
    for (Change& change : batch) change.done(false);
    for (Change& change : later) change.done(false);
}

void TreeLog::Run() {
    for (;;) {
        std::deque<Change> batch;
        std::optional<Snapshot> snapshot;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return !queue_.empty() || snapshot_ || stopping_; });
            if (queue_.empty() && !snapshot_) return;
            batch.swap(queue_);
            snapshot.swap(snapshot_);
        }
        std::string error;
        if (!batch.empty()) {
            if (!CommitBatch(batch, &error)) {
                ServerLog("Database log commit failed, refusing further writes: ", error);
                LoseAll(batch);
                continue;
            }
            std::deque<std::tuple<uint64_t, std::string, std::string>> committed;
            for (Change& change : batch) {
                change.done(true);
                committed.emplace_back(change.seq, std::move(change.ns), std::move(change.sets));
            }
            {
                std::lock_guard<std::mutex> lock(replicaMutex_);
                if (!replicaGone_) {
                    for (auto& c : committed) toReplica_.push_back(std::move(c));
                }
            }
            committed_.notify_one();
            batch.clear();
        }
        if (walPages_ >= kWriterCheckpointPages) {
            sqlite3_wal_checkpoint_v2(impl_->conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // After a failed commit nothing more is written, a snapshot included: the log and the
        // replica stay as the last good commit left them.
        if (snapshot && !failed()) {
            error.clear();
            if (!WriteSnapshot(*snapshot, &error)) ServerLog("Database snapshot failed, keeping the log: ", error);
        }
    }
}

}  // namespace vh::backend
