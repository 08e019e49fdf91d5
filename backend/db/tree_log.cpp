#include "backend/db/tree_log.h"

#include "backend/db/data_tree.h"
#include "backend/sqlite/sqlite_connection.h"
#include "backend/server_log.h"

namespace vh::backend {

using nlohmann::json;

struct TreeLog::Impl {
    SqliteConnection conn;
    SqliteStatement insert;
};

TreeLog::~TreeLog() {
    Stop();
    delete impl_;
}

void TreeLog::Apply(json& root, const json& sets) {
    DataTree tree;
    tree.Reset(std::move(root));
    for (const auto& pair : sets) {
        DbPath path;
        ParseDbPath(pair[0].get<std::string>(), &path);
        tree.Set(path, pair[1]);
    }
    root = tree.root();
}

bool TreeLog::Open(const std::filesystem::path& file, std::map<std::string, json>* trees,
                   std::string* error) {
    file_ = file;
    impl_ = new Impl();
    if (!impl_->conn.Open(file, false, error)) return false;
    if (!impl_->conn.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", error)) return false;
    uint64_t snapshotSeq = 0;
    {
        SqliteStatement s = impl_->conn.Prepare("SELECT ns, seq, tree FROM snapshot", error);
        if (!s.valid()) return false;
        while (s.Step()) {
            json tree = json::parse(s.Text(2), nullptr, false);
            if (tree.is_discarded()) {
                *error = "the database snapshot of namespace " + s.Text(0) + " is damaged";
                return false;
            }
            (*trees)[s.Text(0)] = std::move(tree);
            snapshotSeq = std::max<uint64_t>(snapshotSeq, static_cast<uint64_t>(s.Int(1)));
        }
    }
    uint64_t last = snapshotSeq;
    {
        SqliteStatement s = impl_->conn.Prepare("SELECT seq, ns, change FROM log WHERE seq > ? ORDER BY seq", error);
        if (!s.valid()) return false;
        s.Bind(1, static_cast<int64_t>(snapshotSeq));
        bool done = false;
        while (s.Step(&done)) {
            json sets = json::parse(s.Text(2), nullptr, false);
            if (sets.is_discarded() || !sets.is_array()) {
                *error = "change " + std::to_string(s.Int(0)) + " of the database log is damaged";
                return false;
            }
            Apply((*trees)[s.Text(1)], sets);
            last = static_cast<uint64_t>(s.Int(0));
            ++loggedSinceSnapshot_;
        }
        if (!done) {
            *error = "cannot read the database log: " + impl_->conn.LastError();
            return false;
        }
    }
    nextSeq_ = last + 1;
    durableSeq_ = last;
    impl_->insert = impl_->conn.Prepare("INSERT INTO log(seq, ns, change) VALUES(?, ?, ?)", error);
    return impl_->insert.valid();
}

void TreeLog::Start(SnapshotSource snapshots, uint64_t compactAfter) {
    snapshots_ = std::move(snapshots);
    compactAfter_ = compactAfter;
    writer_ = std::thread([this] { Run(); });
}

void TreeLog::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (writer_.joinable()) writer_.join();
}

uint64_t TreeLog::Append(const std::string& ns, const json& sets) {
    std::string record = ns + '\n' + sets.dump();
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seq = nextSeq_++;
        queue_.emplace_back(seq, std::move(record));
    }
    queued_.notify_one();
    return seq;
}

bool TreeLog::WaitDurable(uint64_t seq) {
    std::unique_lock<std::mutex> lock(mutex_);
    committed_.wait(lock, [&] { return durableSeq_ >= seq || failed_; });
    return durableSeq_ >= seq;
}

bool TreeLog::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

uint64_t TreeLog::lastSeq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextSeq_ - 1;
}

bool TreeLog::CommitBatch(std::deque<std::pair<uint64_t, std::string>>& batch, std::string* error) {
    if (!impl_->conn.Exec("BEGIN", error)) return false;
    for (const auto& [seq, record] : batch) {
        size_t newline = record.find('\n');
        impl_->insert.Reset();
        impl_->insert.Bind(1, static_cast<int64_t>(seq));
        impl_->insert.Bind(2, std::string_view(record).substr(0, newline));
        impl_->insert.Bind(3, std::string_view(record).substr(newline + 1));
        bool done = false;
        impl_->insert.Step(&done);
        if (!done) {
            *error = impl_->conn.LastError();
            std::string ignored;
            impl_->conn.Exec("ROLLBACK", &ignored);
            return false;
        }
    }
    impl_->insert.Reset();
    if (!impl_->conn.Exec("COMMIT", error)) {
        std::string ignored;
        impl_->conn.Exec("ROLLBACK", &ignored);
        return false;
    }
    return true;
}

bool TreeLog::Compact(std::string* error) {
    std::map<std::string, json> trees;
    uint64_t seq = 0;
    snapshots_(&trees, &seq);
    if (!impl_->conn.Exec("BEGIN", error)) return false;
    SqliteStatement put = impl_->conn.Prepare("INSERT OR REPLACE INTO snapshot(ns, seq, tree) VALUES(?, ?, ?)", error);
    SqliteStatement drop = impl_->conn.Prepare("DELETE FROM log WHERE seq <= ?", error);
    bool ok = put.valid() && drop.valid();
    for (auto it = trees.begin(); ok && it != trees.end(); ++it) {
        put.Reset();
        put.Bind(1, it->first);
        put.Bind(2, static_cast<int64_t>(seq));
        put.Bind(3, it->second.dump());
        bool done = false;
        put.Step(&done);
        ok = done;
    }
    if (ok) {
        drop.Bind(1, static_cast<int64_t>(seq));
        bool done = false;
        drop.Step(&done);
        ok = done;
    }
    if (!ok || !impl_->conn.Exec("COMMIT", error)) {
        if (error->empty()) *error = impl_->conn.LastError();
        std::string ignored;
        impl_->conn.Exec("ROLLBACK", &ignored);
        return false;
    }
    return true;
}

void TreeLog::Run() {
    for (;;) {
        std::deque<std::pair<uint64_t, std::string>> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty() && stopping_) return;
            batch.swap(queue_);
        }
        std::string error;
        uint64_t last = batch.back().first;
        bool alreadyFailed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            alreadyFailed = failed_;
        }
        // After a failed commit nothing later may be committed: its change could depend on one
        // that was lost.
        bool ok = !alreadyFailed && CommitBatch(batch, &error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ok) {
                durableSeq_ = last;
            } else {
                failed_ = true;
            }
        }
        committed_.notify_all();
        if (!ok) {
            if (alreadyFailed) continue;
            ServerLog("Database log commit failed, refusing further writes: ", error);
            // Keep draining so waiters learn of the failure instead of hanging.
            continue;
        }
        loggedSinceSnapshot_ += batch.size();
        if (snapshots_ && loggedSinceSnapshot_ >= compactAfter_) {
            if (Compact(&error)) {
                loggedSinceSnapshot_ = 0;
            } else {
                ServerLog("Database snapshot failed, keeping the log: ", error);
            }
        }
    }
}

}  // namespace vh::backend
