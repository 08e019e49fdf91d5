// The web gallery's pages over loopback HTTP on a backend holding 10 000 levels, each request
// answered whole (HTML made and sent): the first and the last page of the best levels, a page in
// the middle of the newest, a search that matches a few names (it reads every name of the index
// of names) and a level's page. Each should answer in well under 50 ms.

#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "backend/backend.h"
#include "backend/gallery/gallery_service.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Measures how long gallery pages take to come back over HTTP from one shared, pre-filled backend.
// The first benchmark to run builds the Server, which starts the backend and writes the levels
// through the same Request method that later fetches the pages. Each benchmark then hands its
// target to Page, which repeats the GET in the timed loop. A null backend is the sign that setup
// failed, and Page checks it before sending anything.
constexpr int kLevels = 10000;
constexpr const char* kToken = "bench-gallery-operator-token";

// libcurl takes a return value other than size * n as a write error and ends the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct Server {
    fs::path dir;
    std::unique_ptr<vh::backend::Backend> backend;
    CURL* curl = nullptr;

    Server() {
        dir = fs::temp_directory_path() / ("bench-gallery-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        vh::backend::BackendConfig config;
        config.dataDir = dir / "data";
        config.port = 0;
        config.adminToken = kToken;
        config.pages = vh::backend::gallery::MakeGallery;
        backend = std::make_unique<vh::backend::Backend>(config);
        std::string error;
        // Returning early still leaves a complete object, so the destructor runs later and removes
        // the folder; curl is still null then.
        if (!backend->Start(&error)) {
            backend.reset();
            return;
        }
        curl = curl_easy_init();
        // The levels, five hundred to an update, as the operator writes them.
        for (int from = 0; from < kLevels; from += 500) {
            json batch = json::object();
            for (int i = from; i < from + 500; ++i) {
                std::string uid = "player" + std::to_string(i % 97);
                std::string name = "Map " + std::to_string(i);
                std::string id = uid + "_" + name;
                // The keys are paths from the root, so one PATCH fills both content/List and
                // reportCount. 7919 shares no factor with 1000, so ranks are scattered but even:
                // levels 1 and 2 get 919 and 838, and each rank falls to ten levels.
                batch["content/List/" + id] = {
                    {"indexNumber", i + 1}, {"contentID", id}, {"contentName", name}, {"creatorID", uid},
                    {"creatorName", "Player " + std::to_string(i % 97)},
                    {"filePathes", {"Levels/" + uid + "/" + name + "/level_data.txt"}},
                    {"previewPath", "Levels/" + uid + "/" + name + "/Preview.jpg"},
                    {"rating", i % 50}, {"ratingCount", i % 11}, {"rank", (i * 7919) % 1000}};
                if (i % 100 == 0) batch["reportCount/" + id] = 5;  // hidden ones to skip
            }
            if (Request("PATCH", "/.json", batch.dump()) != 200) {
                backend.reset();
                return;
            }
        }
    }
    ~Server() {
        // The folder goes last, once the backend that keeps its data there is gone.
        if (curl) curl_easy_cleanup(curl);
        backend.reset();
        fs::remove_all(dir);
    }

    // Returns the HTTP status, or 0 when the transfer itself fails. The target goes into the URL
    // as it is, so callers must percent-encode it.
    long Request(const std::string& method, const std::string& target, const std::string& body = "") {
        std::string out;
        std::string url = backend->baseUrl() + target;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_slist* headers = curl_slist_append(nullptr, (std::string("Authorization: Bearer ") + kToken).c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (method == "GET") {
            // Options stay on the reused handle; without this, a GET after the PATCH calls would
            // still carry the POST setup.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            // libcurl keeps only the pointer, so body must live until the transfer ends.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        return status;
    }
};

Server& TheServer() {
    // Built once on first use, outside the timed loop, although the library may call a benchmark
    // function several times to settle its iteration count.
    static Server server;
    return server;
}

void Page(benchmark::State& state, const std::string& target) {
    Server& s = TheServer();
    if (!s.backend) {
        state.SkipWithError("the backend did not start");
        return;
    }
    for (auto _ : state) {
        if (s.Request("GET", target) != 200) {
            state.SkipWithError(("no page at " + target).c_str());
            return;
        }
    }
}

void BM_BestFirstPage(benchmark::State& state) { Page(state, "/gallery/"); }
void BM_BestLastPage(benchmark::State& state) { Page(state, "/gallery/?page=99"); }
void BM_NewestMiddlePage(benchmark::State& state) { Page(state, "/gallery/new?page=50"); }
// Eleven stored names begin with "Map 999": 999 itself and 9990 to 9999. The query differs from
// them in case.
void BM_SearchAllNames(benchmark::State& state) { Page(state, "/gallery/search?q=MAP%20999"); }
void BM_CreatorPage(benchmark::State& state) { Page(state, "/gallery/creator/player7"); }

BENCHMARK(BM_BestFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BestLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestMiddlePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatorPage)->Unit(benchmark::kMillisecond);

}  // namespace
