/*
 * Account data moves over two SQLite connections: changes run on writer_ under writeMutex_,
 * lookups on reader_ under readMutex_, and WAL lets a lookup go on while a change is being
 * written. Open checks and prepares the file before a store object exists. The methods build a
 * Statement, bind values, step it and turn the SQLite code into a Result or an optional. Changes
 * made of several dependent statements sit in a Transaction, so an early return undoes all of
 * them. State answers from an in-memory map that Forget invalidates.
 */
#include "backend/auth/account_store.h"

#include <sqlite3.h>

#include <utility>

namespace vh::backend::auth {
namespace {

// "VHAU": marks the file as ours, so a foreign SQLite file in the data dir is refused.
constexpr int kApplicationId = 0x56484155;
// Written to user_version only when the file is new. A file with a higher number is refused; one
// with a lower number is opened and keeps its number.
constexpr int kSchemaVersion = 1;

// Runs on every open, so each statement must tolerate objects that exist. IF NOT EXISTS adds a
// missing table or index but never alters the columns of one already there. No foreign keys are
// declared, which is why Delete has to remove dependent rows itself.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  display_name TEXT,
  email_verified INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_login_at INTEGER NOT NULL DEFAULT 0,
  password_updated_at INTEGER NOT NULL,
  valid_since INTEGER NOT NULL,
  token_generation INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  digest BLOB PRIMARY KEY,
  uid TEXT NOT NULL,
  generation INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS oob_codes (
  digest BLOB PRIMARY KEY,
  uid TEXT NOT NULL,
  email TEXT NOT NULL,
  kind INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS oob_codes_uid ON oob_codes(uid);
CREATE TABLE IF NOT EXISTS identities (
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  uid TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  display_name TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (provider, subject)
);
CREATE INDEX IF NOT EXISTS identities_uid ON identities(uid);
)sql";

// One prepared statement; values are always bound, never spliced into the text.
class Statement {
  public:
    // A failed prepare is not reported here: stmt_ stays null, the Bind calls then do nothing and
    // Step returns SQLITE_ERROR. Callers can therefore chain everything and check only the result
    // of Step.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // The destructor finalizes stmt_, so a copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Indexes start at 1, matching ?1 in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, so
    // a temporary string may be passed.
    Statement& Bind(int index, const std::string& text) {
        if (stmt_)
            sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Digests have to be bound this way both when stored and when looked up: SQLite never treats a
    // TEXT value as equal to a BLOB, so a digest bound with Bind would match no row.
    Statement& BindBlob(int index, const std::string& bytes) {
        if (stmt_)
            sqlite3_bind_blob(stmt_, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        if (stmt_)
            sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& BindNull(int index) {
        if (stmt_)
            sqlite3_bind_null(stmt_, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Columns count from 0, and the readers from here on do not test stmt_, so call them only
    // after Step returned SQLITE_ROW. NULL becomes an empty string; use IsNull where the
    // difference matters. The byte count is asked for after the text, so it is the length of the
    // UTF-8 form, and it keeps embedded zero bytes.
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  std::size_t(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql, std::string* error = nullptr) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // SQLite may fail without supplying a message, in which case the generic text for the code is
    // used. The message is copied before it is freed below.
    if (rc != SQLITE_OK && error)
        *error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// BEGIN IMMEDIATE ... COMMIT, rolled back unless Commit() succeeded.
class Transaction {
  public:
    // IMMEDIATE takes the write lock at once, so contention shows up in ok() before anything has
    // been read or changed, not halfway through.
    explicit Transaction(sqlite3* db) : db_(db), open_(Exec(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (open_)
            Exec(db_, "ROLLBACK");
    }
    bool ok() const { return open_; }
    bool Commit() {
        if (!open_)
            return false;
        // Cleared first so that the destructor does not roll back a second time. A COMMIT that
        // fails can leave the transaction open, and the explicit ROLLBACK below ends it; otherwise
        // the next BEGIN on this connection would fail.
        open_ = false;
        if (Exec(db_, "COMMIT"))
            return true;
        Exec(db_, "ROLLBACK");
        return false;
    }

  private:
    sqlite3* db_;
    bool open_;
};

// NOMUTEX turns off SQLite's own locking of the connection, so two threads must never use one
// handle at once; writeMutex_ and readMutex_ ensure that. On failure SQLite usually still hands
// back a handle, which carries the error text and must be closed.
sqlite3* OpenConnection(const std::filesystem::path& file, int flags, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        *error = file.string() + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // A lock held by another connection is waited for up to 5000 ms before a statement fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    // Without extended codes a duplicate would come back as plain SQLITE_CONSTRAINT, and the tests
    // for the UNIQUE and PRIMARYKEY variants in Create and CreateWithIdentity would never match.
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// The order is a contract: ReadAccount reads these columns by position 0 to 10 and InsertAccount
// binds them as ?1 to ?11. A new column has to be added in all three places.
const char* kAccountColumns =
    "uid, email, password_hash, display_name, email_verified, disabled, created_at, "
    "last_login_at, password_updated_at, valid_since, token_generation";

Account ReadAccount(const Statement& s) {
    Account a;
    a.uid = s.Text(0);
    a.email = s.Text(1);
    a.passwordHash = s.Text(2);
    if (!s.IsNull(3))
        a.displayName = s.Text(3);
    a.emailVerified = s.Int(4) != 0;
    a.disabled = s.Int(5) != 0;
    a.createdAt = s.Int(6);
    a.lastLoginAt = s.Int(7);
    a.passwordUpdatedAt = s.Int(8);
    a.validSinceSeconds = s.Int(9);
    a.tokenGeneration = s.Int(10);
    return a;
}

// Call this right after the step, with writeMutex_ still held, because sqlite3_changes reports the
// connection's latest change. SQLite counts matched rows even when the value stays the same, so
// disabling an already disabled account gives Ok, and only an unknown uid gives NotFound.
AccountStore::Result Changed(sqlite3* db, int rc) {
    if (rc != SQLITE_DONE)
        return AccountStore::Result::Failed;
    return sqlite3_changes(db) > 0 ? AccountStore::Result::Ok : AccountStore::Result::NotFound;
}

}  // namespace

std::unique_ptr<AccountStore> AccountStore::Open(const std::filesystem::path& file,
                                                 std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    sqlite3* writer = OpenConnection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!writer)
        return nullptr;
    auto fail = [&](const std::string& why) {
        *error = file.string() + ": " + why;
        sqlite3_close(writer);
        return nullptr;
    };
    // Reading the header first: a damaged or non-database file fails here, before anything is
    // written to it.
    int tables = 0;
    int applicationId = 0;
    {
        // Opening is lazy in SQLite, so this query is the first real read of the file. The
        // enclosing scope finalizes both statements before the switch to WAL, which SQLite refuses
        // while a read is still in progress.
        Statement count(writer, "SELECT count(*) FROM sqlite_master");
        if (count.Step() != SQLITE_ROW)
            return fail(sqlite3_errmsg(writer));
        tables = int(count.Int(0));
        Statement id(writer, "PRAGMA application_id");
        if (id.Step() != SQLITE_ROW)
            return fail(sqlite3_errmsg(writer));
        applicationId = int(id.Int(0));
    }
    // A count of 0 means a new or empty database, which has no id yet and is accepted. Once
    // anything is in the schema, the id must match.
    if (tables > 0 && applicationId != kApplicationId) {
        return fail("not an accounts database of this server");
    }
    std::string why;
    if (!Exec(writer, "PRAGMA journal_mode=WAL", &why) ||
        !Exec(writer, "PRAGMA synchronous=FULL", &why)) {
        return fail(why);
    }
    {
        Statement version(writer, "PRAGMA user_version");
        if (version.Step() != SQLITE_ROW)
            return fail(sqlite3_errmsg(writer));
        if (tables > 0 && version.Int(0) > kSchemaVersion) {
            return fail("made by a newer version of this server");
        }
    }
    if (!Exec(writer, kSchema, &why))
        return fail(why);
    // Only a database that was empty at the start gets the marks; an existing one already passed
    // the id check.
    if (tables == 0) {
        std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if (!Exec(writer, pragmas.c_str(), &why))
            return fail(why);
    }
    // Opened last because a read-only connection cannot create the file, and by now the tables its
    // lookups need exist.
    sqlite3* reader = OpenConnection(file, SQLITE_OPEN_READONLY, error);
    if (!reader) {
        sqlite3_close(writer);
        return nullptr;
    }
    return std::unique_ptr<AccountStore>(new AccountStore(writer, reader));
}

AccountStore::~AccountStore() {
    sqlite3_close(reader_);
    sqlite3_close(writer_);
}

namespace {

// SQLITE_DONE, or the error of inserting `a`.
int InsertAccount(sqlite3* db, const Account& a) {
    std::string sql = std::string("INSERT INTO accounts (") + kAccountColumns +
                      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
    Statement s(db, sql.c_str());
    s.Bind(1, a.uid).Bind(2, a.email).Bind(3, a.passwordHash);
    // An absent name is stored as NULL, which ReadAccount turns back into an empty optional; an
    // empty name stays an empty string.
    if (a.displayName) {
        s.Bind(4, *a.displayName);
    } else {
        s.BindNull(4);
    }
    s.Bind(5, std::int64_t(a.emailVerified)).Bind(6, std::int64_t(a.disabled));
    s.Bind(7, a.createdAt).Bind(8, a.lastLoginAt).Bind(9, a.passwordUpdatedAt);
    s.Bind(10, a.validSinceSeconds).Bind(11, a.tokenGeneration);
    return s.Step();
}

}  // namespace

AccountStore::Result AccountStore::Create(const Account& a) {
    std::lock_guard lock(writeMutex_);
    int rc = InsertAccount(writer_, a);
    // State also remembers uids that had no account, so a cached "does not exist" has to go once
    // the row is in.
    Forget(a.uid);
    if (rc == SQLITE_DONE)
        return Result::Ok;
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        return Result::Exists;
    return Result::Failed;
}

// A placeholder cannot stand for a column name, so `column` is joined into the SQL and must be a
// literal from this code, as in both callers; `value` is bound. A failed step yields nullopt just
// as a missing row does.
std::optional<Account> AccountStore::Find(sqlite3* db, const char* column,
                                          const std::string& value) {
    std::string sql =
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + column + " = ?1";
    Statement s(db, sql.c_str());
    s.Bind(1, value);
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadAccount(s);
}

// The comparison is case-sensitive, so pass the address in lower case, the form in which accounts
// hold it.
std::optional<Account> AccountStore::FindByEmail(const std::string& email) {
    std::lock_guard lock(readMutex_);
    return Find(reader_, "email", email);
}

std::optional<Account> AccountStore::FindByUid(const std::string& uid) {
    std::lock_guard lock(readMutex_);
    return Find(reader_, "uid", uid);
}

// Many threads can hit the cache together under the shared lock. That lock is released before the
// database lookup, so a slow read does not hold up Forget.
AccountState AccountStore::State(const std::string& uid) {
    std::uint64_t epoch;
    {
        std::shared_lock lock(cacheMutex_);
        auto it = states_.find(uid);
        if (it != states_.end())
            return it->second;
        epoch = epoch_;
    }
    AccountState state;
    if (std::optional<Account> a = FindByUid(uid)) {
        state = {true, a->disabled, a->validSinceSeconds};
    }
    std::unique_lock lock(cacheMutex_);
    // Suppose epoch 7 was noted, the old row was read, and SetDisabled then committed and called
    // Forget, making it 8. Storing the old state now would hide the change, so it is returned to
    // this caller but not kept. A Forget for any other uid also skips the store, which costs just
    // one more lookup later.
    if (epoch == epoch_) {
        // Bounded: the ids come from tokens we signed, but there may be many accounts.
        if (states_.size() >= 100000)
            states_.clear();
        states_[uid] = state;
    }
    return state;
}

void AccountStore::Forget(const std::string& uid) {
    std::unique_lock lock(cacheMutex_);
    states_.erase(uid);
    // Bumped even when nothing was erased, because a lookup for this uid may be under way and not
    // yet in the map.
    ++epoch_;
}

AccountStore::Result AccountStore::SetDisplayName(const std::string& uid,
                                                  const std::optional<std::string>& name) {
    // No Forget is needed here, as AccountState does not hold the display name. The same goes for
    // the login time in RecordLogin.
    std::lock_guard lock(writeMutex_);
    Statement s(writer_, "UPDATE accounts SET display_name = ?1 WHERE uid = ?2");
    if (name) {
        s.Bind(1, *name);
    } else {
        s.BindNull(1);
    }
    s.Bind(2, uid);
    return Changed(writer_, s.Step());
}

namespace {

// Shared by SetPassword and ApplyPasswordReset so that both revoke tokens alike: valid_since
// covers ID tokens and the raised generation covers refresh tokens.
const char* kSetPasswordSql =
    "UPDATE accounts SET password_hash = ?1, password_updated_at = ?2, valid_since = ?3, "
    "token_generation = token_generation + 1 WHERE uid = ?4";

}  // namespace

AccountStore::Result AccountStore::SetPassword(const std::string& uid, const std::string& hash,
                                               std::int64_t now) {
    std::lock_guard lock(writeMutex_);
    Statement s(writer_, kSetPasswordSql);
    // `now` is in milliseconds but valid_since in whole seconds: 1700000000999 is stored as
    // 1700000000.
    s.Bind(1, hash).Bind(2, now).Bind(3, now / 1000).Bind(4, uid);
    Result result = Changed(writer_, s.Step());
    Forget(uid);
    return result;
}

AccountStore::Result AccountStore::RecordLogin(const std::string& uid, std::int64_t now) {
    std::lock_guard lock(writeMutex_);
    Statement s(writer_, "UPDATE accounts SET last_login_at = ?1 WHERE uid = ?2");
    s.Bind(1, now).Bind(2, uid);
    return Changed(writer_, s.Step());
}

AccountStore::Result AccountStore::SetDisabled(const std::string& uid, bool disabled) {
    std::lock_guard lock(writeMutex_);
    Statement s(writer_, "UPDATE accounts SET disabled = ?1 WHERE uid = ?2");
    s.Bind(1, std::int64_t(disabled)).Bind(2, uid);
    Result result = Changed(writer_, s.Step());
    Forget(uid);
    return result;
}

AccountStore::Result AccountStore::Delete(const std::string& uid) {
    std::lock_guard lock(writeMutex_);
    Transaction tx(writer_);
    if (!tx.ok())
        return Result::Failed;
    Statement s(writer_, "DELETE FROM accounts WHERE uid = ?1");
    s.Bind(1, uid);
    Result result = Changed(writer_, s.Step());
    // Leaving without Commit rolls back, so for an unknown uid the codes and identities are not
    // touched.
    if (result != Result::Ok)
        return result;
    Statement codes(writer_, "DELETE FROM oob_codes WHERE uid = ?1");
    codes.Bind(1, uid);
    if (codes.Step() != SQLITE_DONE)
        return Result::Failed;
    // The provider's person may sign in again later, to a new account.
    Statement identities(writer_, "DELETE FROM identities WHERE uid = ?1");
    identities.Bind(1, uid);
    if (identities.Step() != SQLITE_DONE)
        return Result::Failed;
    bool committed = tx.Commit();
    // Has to follow the commit: until then reader_ still sees the old row, and a State call in
    // between could cache it under the new epoch.
    Forget(uid);
    return committed ? Result::Ok : Result::Failed;
}

AccountStore::Result AccountStore::AddRefreshToken(const std::string& digest,
                                                   const std::string& uid, std::int64_t generation,
                                                   std::int64_t now) {
    std::lock_guard lock(writeMutex_);
    Statement s(writer_,
                "INSERT INTO refresh_tokens (digest, uid, generation, created_at) "
                "VALUES (?1, ?2, ?3, ?4)");
    s.BindBlob(1, digest).Bind(2, uid).Bind(3, generation).Bind(4, now);
    return s.Step() == SQLITE_DONE ? Result::Ok : Result::Failed;
}

std::optional<RefreshRecord> AccountStore::FindRefreshToken(const std::string& digest) {
    std::lock_guard lock(readMutex_);
    Statement s(reader_,
                "SELECT uid, generation, created_at FROM refresh_tokens WHERE digest = ?1");
    s.BindBlob(1, digest);
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    // Filled by position, so the SELECT order must match the field order of RefreshRecord.
    return RefreshRecord{s.Text(0), s.Int(1), s.Int(2)};
}

AccountStore::Result AccountStore::AddOobCode(const std::string& digest, const OobCode& code,
                                              std::int64_t now) {
    std::lock_guard lock(writeMutex_);
    // The same boundary as in ReadCode: a code whose expires_at equals `now` has already expired.
    Statement prune(writer_, "DELETE FROM oob_codes WHERE expires_at <= ?1");
    prune.Bind(1, now);
    if (prune.Step() != SQLITE_DONE)
        return Result::Failed;
    Statement s(writer_,
                "INSERT INTO oob_codes (digest, uid, email, kind, expires_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
    s.BindBlob(1, digest).Bind(2, code.uid).Bind(3, code.email);
    // Stored as 1 for a password reset and 0 for a verification. ReadCode and the DELETE in
    // ApplyPasswordReset rely on these numbers.
    s.Bind(4, std::int64_t(code.kind == OobKind::PasswordReset)).Bind(5, code.expiresAt);
    return s.Step() == SQLITE_DONE ? Result::Ok : Result::Failed;
}

namespace {

// Steps a statement prepared from kSelectCodeSql, with the digest already bound. A code of the
// other kind is reported as NotFound and leaves `out` alone, so TakeOobCode does not consume it.
// For an expired code `out` is still filled, and it may be null.
AccountStore::Result ReadCode(Statement& s, OobKind kind, std::int64_t now, OobCode* out) {
    int rc = s.Step();
    if (rc == SQLITE_DONE)
        return AccountStore::Result::NotFound;
    if (rc != SQLITE_ROW)
        return AccountStore::Result::Failed;
    OobCode code;
    code.uid = s.Text(0);
    code.email = s.Text(1);
    code.kind = s.Int(2) ? OobKind::PasswordReset : OobKind::VerifyEmail;
    code.expiresAt = s.Int(3);
    if (code.kind != kind)
        return AccountStore::Result::NotFound;
    if (out)
        *out = code;
    return code.expiresAt <= now ? AccountStore::Result::Expired : AccountStore::Result::Ok;
}

const char* kSelectCodeSql = "SELECT uid, email, kind, expires_at FROM oob_codes WHERE digest = ?1";

}  // namespace

AccountStore::Result AccountStore::PeekOobCode(const std::string& digest, OobKind kind,
                                               std::int64_t now, OobCode* out) {
    std::lock_guard lock(readMutex_);
    Statement s(reader_, kSelectCodeSql);
    s.BindBlob(1, digest);
    return ReadCode(s, kind, now, out);
}

// Inside a transaction on the writer: reads the code and deletes it when it is live or expired.
AccountStore::Result AccountStore::TakeOobCode(const std::string& digest, OobKind kind,
                                               std::int64_t now, OobCode* out) {
    Statement s(writer_, kSelectCodeSql);
    s.BindBlob(1, digest);
    Result result = ReadCode(s, kind, now, out);
    if (result == Result::Ok || result == Result::Expired) {
        Statement del(writer_, "DELETE FROM oob_codes WHERE digest = ?1");
        del.BindBlob(1, digest);
        if (del.Step() != SQLITE_DONE)
            return Result::Failed;
    }
    return result;
}

AccountStore::Result AccountStore::ApplyVerifyEmail(const std::string& digest, std::int64_t now,
                                                    OobCode* out) {
    std::lock_guard lock(writeMutex_);
    Transaction tx(writer_);
    if (!tx.ok())
        return Result::Failed;
    OobCode code;
    Result result = TakeOobCode(digest, OobKind::VerifyEmail, now, &code);
    // Committing here makes the deletion of the expired code last; returning directly would roll
    // it back.
    if (result == Result::Expired)
        return tx.Commit() ? Result::Expired : Result::Failed;
    if (result != Result::Ok)
        return result;
    // Matching the address as well means a code mailed to one address cannot verify an account
    // that now has another. If no row matches, the rollback also restores the code.
    Statement s(writer_, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1 AND email = ?2");
    s.Bind(1, code.uid).Bind(2, code.email);
    if (Changed(writer_, s.Step()) != Result::Ok)
        return Result::NotFound;
    if (!tx.Commit())
        return Result::Failed;
    // The caller's `out` is written only after the commit, so it never describes a change that was
    // undone.
    if (out)
        *out = code;
    return Result::Ok;
}

AccountStore::Result AccountStore::ApplyPasswordReset(const std::string& digest,
                                                      const std::string& hash, std::int64_t now,
                                                      OobCode* out) {
    std::lock_guard lock(writeMutex_);
    Transaction tx(writer_);
    if (!tx.ok())
        return Result::Failed;
    OobCode code;
    Result result = TakeOobCode(digest, OobKind::PasswordReset, now, &code);
    if (result == Result::Expired)
        return tx.Commit() ? Result::Expired : Result::Failed;
    if (result != Result::Ok)
        return result;
    Statement s(writer_, kSetPasswordSql);
    s.Bind(1, hash).Bind(2, now).Bind(3, now / 1000).Bind(4, code.uid);
    if (Changed(writer_, s.Step()) != Result::Ok)
        return Result::NotFound;
    Statement verified(writer_, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
    verified.Bind(1, code.uid);
    if (verified.Step() != SQLITE_DONE)
        return Result::Failed;
    // kind = 1 selects password resets, so pending verification codes survive. It stops an earlier
    // reset mail from replacing the password just set.
    Statement others(writer_, "DELETE FROM oob_codes WHERE uid = ?1 AND kind = 1");
    others.Bind(1, code.uid);
    if (others.Step() != SQLITE_DONE)
        return Result::Failed;
    bool committed = tx.Commit();
    Forget(code.uid);
    if (!committed)
        return Result::Failed;
    if (out)
        *out = code;
    return Result::Ok;
}

}  // namespace vh::backend::auth

namespace vh::backend::auth {

namespace {

bool InsertIdentity(sqlite3* db, const Identity& identity) {
    Statement s(db,
                "INSERT INTO identities (provider, subject, uid, email, display_name) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, identity.provider).Bind(2, identity.subject).Bind(3, identity.uid);
    s.Bind(4, identity.email).Bind(5, identity.displayName);
    return s.Step() == SQLITE_DONE;
}

}  // namespace

std::optional<std::string> AccountStore::FindIdentity(const std::string& provider,
                                                      const std::string& subject) {
    std::lock_guard lock(readMutex_);
    Statement s(reader_, "SELECT uid FROM identities WHERE provider = ?1 AND subject = ?2");
    s.Bind(1, provider).Bind(2, subject);
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    return s.Text(0);
}

std::vector<Identity> AccountStore::IdentitiesOf(const std::string& uid) {
    std::lock_guard lock(readMutex_);
    // The column order must match the fields of Identity, which are filled by position below;
    // ORDER BY keeps the list stable between calls.
    Statement s(reader_,
                "SELECT provider, subject, uid, email, display_name FROM identities WHERE uid = ?1 "
                "ORDER BY provider, subject");
    s.Bind(1, uid);
    std::vector<Identity> out;
    while (s.Step() == SQLITE_ROW)
        out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)});
    return out;
}

AccountStore::Result AccountStore::CreateWithIdentity(const Account& account,
                                                      const Identity& identity) {
    std::lock_guard lock(writeMutex_);
    Transaction t(writer_);
    if (!t.ok())
        return Result::Failed;
    int rc = InsertAccount(writer_, account);
    Forget(account.uid);
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        return Result::Exists;
    if (rc != SQLITE_DONE)
        return Result::Failed;
    // Returning here rolls back the account inserted above, so no account is left without the
    // sign-in it was created for.
    if (!InsertIdentity(writer_, identity))
        return Result::Exists;
    return t.Commit() ? Result::Ok : Result::Failed;
}

AccountStore::Result AccountStore::LinkIdentity(const Identity& identity, bool markVerified) {
    std::lock_guard lock(writeMutex_);
    Transaction t(writer_);
    if (!t.ok())
        return Result::Failed;
    if (!InsertIdentity(writer_, identity))
        return Result::Exists;
    // Runs in the same transaction as the link, so a failure here also removes the new identity
    // row.
    if (markVerified) {
        Statement v(writer_, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
        v.Bind(1, identity.uid);
        if (v.Step() != SQLITE_DONE)
            return Result::Failed;
    }
    Forget(identity.uid);
    return t.Commit() ? Result::Ok : Result::Failed;
}

}  // namespace vh::backend::auth
