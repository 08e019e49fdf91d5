// Feeds arbitrary bytes to the accounts service as request bodies, form bodies and ID tokens.
// The first byte picks the operation. Any answer is fine; crashes, leaks and undefined
// behaviour are not.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "backend/auth/auth_service.h"
#include "backend/auth/form_body.h"
#include "backend/auth/id_token_checker.h"
#include "backend/auth/jwt.h"

namespace {

vh::backend::AuthService& Service() {
    static std::unique_ptr<vh::backend::AuthService> service = [] {
        vh::backend::AuthConfig config;
        config.dataDir = std::filesystem::temp_directory_path() / "varnhold_fuzz_auth";
        config.apiKey = "fuzz";
        config.scrypt = {4, 1, 1};
        config.log = [](std::string_view) {};
        // A provider with a key set, so that signInWithIdp reads the tokens it is given.
        vh::backend::auth::TrustedIdentityProvider provider;
        provider.providerId = "google.com";
        provider.issuer = "https://fuzz.example";
        provider.audiences = {"fuzz"};
        provider.jwks = {{"keys", nlohmann::json::array()}};
        config.identityProviders = {provider};
        return vh::backend::MakeAuthService(config);
    }();
    return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const char* kTargets[] = {
        "/identitytoolkit.googleapis.com/v1/accounts:signUp",
        "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword",
        "/identitytoolkit.googleapis.com/v1/accounts:sendOobCode",
        "/identitytoolkit.googleapis.com/v1/accounts:lookup",
        "/identitytoolkit.googleapis.com/v1/accounts:update",
        "/identitytoolkit.googleapis.com/v1/accounts:resetPassword",
        "/identitytoolkit.googleapis.com/v1/accounts:delete",
        "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp",
        "/securetoken.googleapis.com/v1/token",
        "/__/auth/action",
    };
    constexpr std::size_t kCount = sizeof kTargets / sizeof kTargets[0];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint8_t pick = data[0];
    if (pick % (kCount + 1) == kCount) {
        std::string error;
        Service().Verify(body, &error);
        vh::backend::auth::ParseFormBody(body);
        vh::backend::auth::DecodeJwt(body);
        vh::backend::auth::ParseJwks(nlohmann::json::parse(body, nullptr, false));
        return 0;
    }
    vh::backend::HttpRequest request;
    request.method = "POST";
    request.path = kTargets[pick % (kCount + 1)];
    request.query.emplace("key", "fuzz");
    request.body = std::move(body);
    request.remoteAddress = "fuzz";
    Service().Handle(request);
    return 0;
}
