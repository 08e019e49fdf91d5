// The building blocks of the accounts service: encodings, password hashes, token signatures,
// the throttle, form bodies and the accounts file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "auth_fixture.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_crypto.h"
#include "backend/auth/form_body.h"
#include "backend/auth/password_hasher.h"
#include "backend/auth/sign_in_throttle.h"
#include "backend/auth/token_signer.h"

namespace vh::backend::test {
namespace {

using namespace auth;

TEST(AuthCrypto, Base64UrlRoundTripsAndRefusesOtherSpellings) {
    // Lengths 0 to 4 cover each remainder by three, where the encodings end differently. The last
    // string is given its length because it holds a zero byte.
    for (const std::string& data : {std::string(), std::string("f"), std::string("fo"),
                                    std::string("foo"), std::string("\xff\xfe\x00\x01", 4)}) {
        EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(data)), data);
        EXPECT_EQ(Base64Decode(Base64Encode(data)), data);
    }
    // The bytes FB FF split into the six-bit groups 62, 63 and 60, the last filled up with zeros,
    // giving "-", "_" and "8". No padding follows.
    EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
    // In order: padding, a character of the plain Base64 alphabet, a single character that can't
    // fill a byte, leftover bits that are not zero ("Zg" is the one spelling of "f"), and the
    // other plain character.
    for (const char* bad : {"Zg=", "Zm9v+", "a", "Zh", "Zm9v/"}) {
        EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
    }
    std::string id = RandomAlphanumeric(28);
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
        std::string::npos);
    EXPECT_NE(RandomToken(32), RandomToken(32));
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
}

TEST(PasswordHasherTest, MatchesOnlyTheRightPassword) {
    PasswordHasher hasher({10, 8, 1});
    std::string stored = hasher.Hash("correct horse");
    EXPECT_EQ(stored.rfind("$scrypt$ln=10,r=8,p=1$", 0), 0u) << stored;
    // Verify is static and takes the cost and salt from the stored string, so a hash stays valid
    // when new ones are made at another cost.
    EXPECT_TRUE(PasswordHasher::Verify("correct horse", stored));
    EXPECT_FALSE(PasswordHasher::Verify("correct horsE", stored));
    EXPECT_FALSE(PasswordHasher::Verify("", stored));
    // A fresh salt each time.
    EXPECT_NE(hasher.Hash("correct horse"), stored);

    // Everything before the last "$": the scheme, the cost and the salt, without the hash.
    std::string salt = stored.substr(0, stored.rfind('$'));
    // Each entry spoils one part: the hash is missing, followed by an extra "$" or only three
    // bytes long, the scheme is another, or the cost is out of range or no number. At r=8, ln=40
    // would need 2^50 bytes of memory, so it has to be refused before any hashing starts.
    for (const std::string& bad :
         {std::string(), std::string("plain"), salt, stored + "$", salt + "$AAAA",
          "$bcrypt$ln=10,r=8,p=1$" + stored.substr(std::string("$scrypt$ln=10,r=8,p=1$").size()),
          "$scrypt$ln=40,r=8,p=1$" + stored.substr(std::string("$scrypt$ln=10,r=8,p=1$").size()),
          "$scrypt$ln=x,r=8,p=1$" + stored.substr(std::string("$scrypt$ln=10,r=8,p=1$").size())}) {
        EXPECT_FALSE(PasswordHasher::Verify("correct horse", bad)) << bad;
    }
}

TEST(TokenSignerTest, SignsVerifiesAndKeepsItsKey) {
    auto dir = MakeTempDir("varnhold_auth_signer_");
    std::string error;
    auto signer = TokenSigner::LoadOrCreate(dir / "key.pem", &error);
    ASSERT_TRUE(signer) << error;
    std::string token = signer->Sign({{"sub", "abc"}});
    auto claims = signer->Verify(token);
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["sub"], "abc");

    // Loading the same file again gives the same key, so tokens issued before a restart stay
    // valid.
    auto again = TokenSigner::LoadOrCreate(dir / "key.pem", &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->KeyId(), signer->KeyId());
    EXPECT_TRUE(again->Verify(token));

    // A path with no file gets a new key, and a token signed by the first one must fail there.
    auto other = TokenSigner::LoadOrCreate(dir / "other.pem", &error);
    ASSERT_TRUE(other) << error;
    EXPECT_FALSE(other->Verify(token));

    // The last dot parts the signature from the header and claims. substr(dot) below keeps that
    // dot, so the third entry carries the true signature under a changed header.
    std::size_t dot = token.rfind('.');
    std::string body = token.substr(0, dot);
    const std::vector<std::string> forged = {
        body + "." + Base64UrlEncode("x"),
        body + ".",
        // HS256 "signed" with the public key id as secret: the header alone is refused.
        Base64UrlEncode(R"({"alg":"HS256","kid":")" + signer->KeyId() + "\"}") +
            body.substr(body.find('.')) + token.substr(dot),
        token + "=",
        std::string(9000, 'a'),
    };
    for (const std::string& f : forged)
        EXPECT_FALSE(signer->Verify(f)) << f.substr(0, 80);

    // A pair being made when the start that wants it stops is given up, and no file is left.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(TokenSigner::LoadOrCreate(dir / "given-up.pem", &error, &stop));
    EXPECT_FALSE(std::filesystem::exists(dir / "given-up.pem"));
    stop = false;
    // The same path works once the flag is down, so the attempt that was given up left nothing in
    // the way.
    EXPECT_TRUE(TokenSigner::LoadOrCreate(dir / "given-up.pem", &error, &stop)) << error;
    std::filesystem::remove_all(dir);
}

TEST(SignInThrottleTest, WaitsGrowThenLockUntilTheWindowPasses) {
    // Waits begin at 2 failures, 4 lock the key, and a failure counts for 60'000 ms.
    SignInThrottle throttle({2, 4, 60'000});
    const std::string key = "k";
    struct Step {
        std::int64_t at;
        bool fail;  // record a failure when allowed
        bool allowed;
    };
    // One throttle goes through the rows, so times must not go back. A wait counts from the latest
    // failure: after the one at 1'000 it is 2 s, so 2'999 is refused and 3'000 allowed.
    const std::vector<Step> steps = {
        {0, true, true},
        {0, true, true},  // 2 failures: from now on waits
        {999, false, false},
        {1'000, true, true},  // waited 1 s; 3rd failure
        {2'999, false, false},
        {3'000, true, true},  // waited 2 s; 4th failure: locked
        {30'000, false, false},
        {59'999, false, false},
        // The two failures at 0 leave the window: two remain, and the last wait has passed.
        {60'000, true, true},
        {60'999, false, false},
        {62'000, true, true},  // four again
        {62'500, false, false},
        {64'000, false, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(throttle.Allowed(key, s.at), s.allowed) << "at " << s.at;
        // Refused tries are not recorded, so asking too early doesn't lengthen the wait.
        if (s.allowed && s.fail)
            throttle.RecordFailure(key, s.at);
    }
    EXPECT_TRUE(throttle.Allowed("other", 0));
    // A success clears the key. With the failure at 62'000 still on record, 3'000 would lie before
    // the end of its wait.
    throttle.RecordSuccess(key);
    EXPECT_TRUE(throttle.Allowed(key, 3'000));
}

TEST(FormBody, ParsesAndEscapes) {
    // "a" comes twice and the first value wins; "flag" has no "=" and is still present; names are
    // decoded as well as values.
    auto fields = ParseFormBody("a=1&b=x+y%21&empty=&flag&a=2&%C3%A9=%C3%A9");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)["a"], "1");
    EXPECT_EQ((*fields)["b"], "x y!");
    EXPECT_EQ((*fields)["empty"], "");
    EXPECT_EQ(fields->count("flag"), 1u);
    EXPECT_EQ((*fields)["\xC3\xA9"], "\xC3\xA9");
    // One broken escape, in a name or a value, refuses the whole body instead of passing it
    // through as text.
    for (const char* bad : {"a=%", "a=%4", "a=%zz", "%g0=1"})
        EXPECT_FALSE(ParseFormBody(bad)) << bad;
    // A space becomes %20 and not "+", and the é is encoded as its two UTF-8 bytes.
    EXPECT_EQ(PercentEncode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
    // Each character is escaped once: the "&" that starts "&lt;" must not become "&amp;" in turn.
    EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(AccountStoreTest, RefusesAForeignDatabase) {
    auto dir = MakeTempDir("varnhold_auth_store_");
    auto file = dir / "auth.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep me')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(AccountStore::Open(file, &error));
    EXPECT_NE(error.find("not an accounts database"), std::string::npos) << error;

    // Opened again with SQLite itself, since the store gave no handle. sqlite_master has a row for
    // each table and index, so 1 means that "notes" is alone.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << "nothing added to the foreign file";
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
}

TEST(AccountStoreTest, KeepsAccountsAcrossReopen) {
    auto dir = MakeTempDir("varnhold_auth_reopen_");
    std::string error;
    {
        // The inner scope closes this store before the second Open, so what is found later was
        // read from the file.
        auto store = AccountStore::Open(dir / "auth.sqlite", &error);
        ASSERT_TRUE(store) << error;
        Account a;
        a.uid = "uid1";
        a.email = "it's@example.com";  // quotes go through bound values unharmed
        a.passwordHash = "h";
        EXPECT_EQ(store->Create(a), AccountStore::Result::Ok);
        // Only the uid changes, so it is the repeated address that makes Create answer Exists.
        a.uid = "uid2";
        EXPECT_EQ(store->Create(a), AccountStore::Result::Exists);
        EXPECT_EQ(store->SetDisplayName("uid1", std::string("Ace")), AccountStore::Result::Ok);
        EXPECT_EQ(store->SetDisplayName("nobody", std::string("x")),
                  AccountStore::Result::NotFound);
    }
    auto store = AccountStore::Open(dir / "auth.sqlite", &error);
    ASSERT_TRUE(store) << error;
    auto a = store->FindByEmail("it's@example.com");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->uid, "uid1");
    EXPECT_EQ(a->displayName, "Ace");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh::backend::test
