// Costs of the accounts service: checking an ID token (what every database and file request
// pays: a token seen before comes from the cache, a new one pays for its signature check), a
// lookup, and the scrypt hash at the shipped cost (what every sign-in pays).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/auth_service.h"
#include "backend/auth/password_hasher.h"
#include "backend/auth/token_signer.h"

namespace {

using vh::backend::AuthService;
using vh::backend::HttpRequest;

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<AuthService> service;
    std::string idToken;
    nlohmann::json claims;  // the token's payload, to sign new tokens of the same account
    std::unique_ptr<vh::backend::auth::TokenSigner> signer;

    Fixture() {
        dir = std::filesystem::temp_directory_path() /
              ("varnhold_bench_auth_" + std::to_string(std::random_device()()));
        vh::backend::AuthConfig config;
        config.dataDir = dir;
        config.apiKey = "bench";
        config.log = [](std::string_view) {};
        service = vh::backend::MakeAuthService(config);
        HttpRequest request;
        request.method = "POST";
        request.path = "/identitytoolkit.googleapis.com/v1/accounts:signUp";
        request.query.emplace("key", "bench");
        request.body = R"({"email":"bench@example.com","password":"bench-password"})";
        idToken = nlohmann::json::parse(service->Handle(request).body)["idToken"];
        size_t first = idToken.find('.');
        size_t second = idToken.find('.', first + 1);
        claims = nlohmann::json::parse(
            vh::backend::auth::Base64UrlDecode(idToken.substr(first + 1, second - first - 1))
                .value_or("null"));
        std::string error;
        signer = vh::backend::auth::TokenSigner::LoadOrCreate(dir / "auth-signing-key.pem", &error);
    }
    ~Fixture() {
        service.reset();
        std::filesystem::remove_all(dir);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// new:0 checks the same token again and again (answered from the cache of good tokens); new:1
// checks a token never seen before each time, as the first request of a fresh ID token does:
// signature, claims and account. Making each new token is not timed.
void BM_VerifyIdToken(benchmark::State& state) {
    Fixture& f = Shared();
    bool fresh = state.range(0) != 0;
    nlohmann::json claims = f.claims;
    std::int64_t authTime = claims.value("auth_time", std::int64_t(0)) - 1'000'000;
    std::string token = f.idToken;
    std::string error;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            claims["auth_time"] = authTime++;  // a different token, as valid as the first
            token = f.signer->Sign(claims);
            state.ResumeTiming();
        }
        if (!f.service->Verify(token, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_VerifyIdToken)->ArgName("new")->Arg(0)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_VerifyIdToken)->ArgName("new")->Arg(1)->Iterations(3000);

void BM_RefreshIdToken(benchmark::State& state) {
    Fixture& f = Shared();
    HttpRequest request;
    request.method = "POST";
    request.path = "/identitytoolkit.googleapis.com/v1/accounts:lookup";
    request.query.emplace("key", "bench");
    request.body = nlohmann::json{{"idToken", f.idToken}}.dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.service->Handle(request));
}
BENCHMARK(BM_RefreshIdToken)->Name("BM_LookupThroughHandle");

void BM_ScryptHashShippedCost(benchmark::State& state) {
    vh::backend::auth::PasswordHasher hasher;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher.Hash("bench-password"));
}
BENCHMARK(BM_ScryptHashShippedCost)->Unit(benchmark::kMillisecond);

}  // namespace
