#pragma once
// CDSPrefs: the signed-in player's details in the settings store, which outlive the program.

#include <cstdint>
#include <string>
#include <string_view>

namespace vh::online {

class CDSPrefs {
  public:
    enum class SignInMethod : int32_t { Email = 0, Google = 1, Apple = 2 };

    static constexpr const char* nicknamePrefKey = "CDS_NICKNAME";
    static constexpr const char* emailPrefKey = "CDS_EMAIL";
    static constexpr const char* rankPrefKey = "CDS_RANK";
    static constexpr const char* contentCountPrefKey =
        "CDS_COUNTENT_COUNT";  // spelled so on purpose
    static constexpr const char* signInMethodPrefKey = "SIGNIN_METHOD";

    // An empty name stores the default nickname instead.
    static void SetNickname(std::string_view name);
    static std::string GetNickname();
    static void SetEmail(std::string_view email);
    static std::string GetEmail();
    static void SetRank(int64_t rank);
    static int64_t GetRank();
    static void SetContentUploadedCount(int64_t count);
    static int64_t GetContentUploadedCount();
    static void SetSignInMethod(SignInMethod method);
    static SignInMethod GetSignInMethod();
};

}  // namespace vh::online
