#pragma once
// AccountStore keeps the accounts of the e-mail/password provider in one SQLite file (WAL,
// synchronous FULL, so an acknowledged change survives a crash). It holds accounts, refresh
// tokens and out-of-band codes; tokens and codes are stored only as SHA-256 digests, so the file
// alone never lets anyone sign in. Every statement binds its values.
//
// Times are milliseconds since the Unix epoch unless a name says otherwise. All calls may come
// from several threads; writes are serialised on one connection, lookups use a second one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct sqlite3 sqlite3;

namespace vh::backend::auth {

struct Account {
    std::string uid;
    std::string email;  // lower case
    std::string passwordHash;
    std::optional<std::string> displayName;
    bool emailVerified = false;
    bool disabled = false;
    std::int64_t createdAt = 0;
    std::int64_t lastLoginAt = 0;
    std::int64_t passwordUpdatedAt = 0;
    std::int64_t validSinceSeconds = 0;  // ID tokens issued before this second are revoked
    std::int64_t tokenGeneration = 0;    // refresh tokens of an older generation are revoked
};

enum class OobKind { VerifyEmail, PasswordReset };

struct OobCode {
    std::string uid;
    std::string email;
    OobKind kind = OobKind::VerifyEmail;
    std::int64_t expiresAt = 0;
};

// An account's sign-in at an outside identity provider ("google.com", "apple.com").
struct Identity {
    std::string provider;
    std::string subject;  // the person's id at that provider
    std::string uid;
    std::string email;
    std::string displayName;
};

// What decides whether an account's ID tokens still count.
struct AccountState {
    bool exists = false;
    bool disabled = false;
    std::int64_t validSinceSeconds = 0;
};

struct RefreshRecord {
    std::string uid;
    std::int64_t generation = 0;
    std::int64_t createdAt = 0;  // when the sign-in that made it happened
};

class AccountStore {
  public:
    enum class Result { Ok, Exists, NotFound, Expired, Failed };

    // Opens or creates `file`. Nullptr with `error` set when the file is not a database, is
    // damaged, or belongs to something else: an unknown file is never reset.
    static std::unique_ptr<AccountStore> Open(const std::filesystem::path& file,
                                              std::string* error);
    ~AccountStore();

    // Exists when the uid or the e-mail is taken.
    Result Create(const Account& account);
    std::optional<Account> FindByEmail(const std::string& email);
    std::optional<Account> FindByUid(const std::string& uid);
    // The state of an account, from memory when known: every request with an ID token asks.
    // The cache is dropped for an account whenever a write here changes its state.
    AccountState State(const std::string& uid);

    // Each returns NotFound when no such account exists.
    Result SetDisplayName(const std::string& uid, const std::optional<std::string>& name);
    // Replaces the hash and revokes every token issued so far.
    Result SetPassword(const std::string& uid, const std::string& hash, std::int64_t now);
    Result RecordLogin(const std::string& uid, std::int64_t now);
    Result SetDisabled(const std::string& uid, bool disabled);
    // Removes the account and its codes. Its refresh tokens stay, so that they answer "user not
    // found" rather than "invalid".
    Result Delete(const std::string& uid);

    // The account linked to a provider's subject, if any.
    std::optional<std::string> FindIdentity(const std::string& provider,
                                            const std::string& subject);
    std::vector<Identity> IdentitiesOf(const std::string& uid);
    // A new account signed in through `identity`, both in one transaction. Exists when the uid,
    // the e-mail or the identity is taken.
    Result CreateWithIdentity(const Account& account, const Identity& identity);
    // Links `identity` to its existing account (optionally marking the address verified: the
    // provider vouched for it). Exists when the identity is linked already.
    Result LinkIdentity(const Identity& identity, bool markVerified);

    Result AddRefreshToken(const std::string& digest, const std::string& uid,
                           std::int64_t generation, std::int64_t now);
    std::optional<RefreshRecord> FindRefreshToken(const std::string& digest);

    // Stores a code and drops codes that have expired.
    Result AddOobCode(const std::string& digest, const OobCode& code, std::int64_t now);
    // The code when it exists and has the given kind; NotFound or Expired otherwise. Nothing
    // is consumed.
    Result PeekOobCode(const std::string& digest, OobKind kind, std::int64_t now, OobCode* out);
    // Consumes a verification code and marks its account verified, in one transaction.
    Result ApplyVerifyEmail(const std::string& digest, std::int64_t now, OobCode* out);
    // Consumes a reset code, sets the new hash (revoking tokens), marks the address verified
    // (the mail reached it) and drops the account's other reset codes, in one transaction.
    Result ApplyPasswordReset(const std::string& digest, const std::string& hash, std::int64_t now,
                              OobCode* out);

  private:
    AccountStore(sqlite3* writer, sqlite3* reader) : writer_(writer), reader_(reader) {}
    std::optional<Account> Find(sqlite3* db, const char* column, const std::string& value);
    Result TakeOobCode(const std::string& digest, OobKind kind, std::int64_t now, OobCode* out);
    void Forget(const std::string& uid);

    std::shared_mutex cacheMutex_;
    std::unordered_map<std::string, AccountState> states_;
    std::uint64_t epoch_ = 0;  // bumped by every Forget, so a lookup racing a write is not kept

    std::mutex writeMutex_;
    std::mutex readMutex_;
    sqlite3* writer_;
    sqlite3* reader_;
};

}  // namespace vh::backend::auth
