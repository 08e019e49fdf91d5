#pragma once
// PasswordHasher turns passwords into stored scrypt hashes and checks passwords against them.
// A stored hash carries its own cost and salt ("$scrypt$ln=15,r=8,p=1$SALT$HASH", base64), so
// changing the cost later leaves existing accounts working.

#include <string>
#include <string_view>

namespace vh::backend::auth {

struct ScryptParams {
    int log2N = 15;  // N = 2^log2N; 15 costs about 32 MiB and tens of milliseconds per hash
    int r = 8;
    int p = 1;
};

class PasswordHasher {
  public:
    explicit PasswordHasher(ScryptParams params = {}) : params_(params) {}

    // A fresh hash of `password` with a random 16-byte salt.
    std::string Hash(std::string_view password) const;

    // True when `password` matches `stored`. A malformed or unreasonably costly stored hash
    // never matches. The final comparison takes constant time.
    static bool Verify(std::string_view password, std::string_view stored);

  private:
    ScryptParams params_;
};

}  // namespace vh::backend::auth
