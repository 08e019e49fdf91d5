// Costs of the accounts service: checking an ID token (what every database and file request
// pays), signing one, and the scrypt hash at the shipped cost (what every sign-in pays).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "backend/auth/auth_service.h"
#include "backend/auth/password_hasher.h"

namespace {

using vh::backend::AuthService;
using vh::backend::HttpRequest;

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<AuthService> service;
    std::string idToken;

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

void BM_VerifyIdToken(benchmark::State& state) {
    Fixture& f = Shared();
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.service->Verify(f.idToken, &error));
}
BENCHMARK(BM_VerifyIdToken)->ThreadRange(1, 4)->UseRealTime();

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
