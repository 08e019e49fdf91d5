#pragma once
// The embedded backend the online benchmarks run against: a fresh folder under the temporary
// directory, and rules under which any signed-in player reads and writes anything (the
// benchmarks seed records and reset the quota), with the indexes the lists use.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backend/backend.h"

namespace vh::bench {

// Makes `dir` (named after `name` and this process) anew and starts a backend with its data
// in dir/backend; null when it does not start.
inline std::unique_ptr<backend::Backend> StartBackend(const std::string& name,
                                                      std::filesystem::path* dir) {
    namespace fs = std::filesystem;
    *dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(*dir);
    fs::create_directories(*dir);
    {
        std::ofstream(*dir / "rules.json")
            << R"({"rules": {".read": "auth != null", ".write": "auth != null",
  "content": {"List": {".indexOn": ["creatorID", "indexNumber", "rank", "contentName"]}}}})";
    }
    backend::BackendConfig bc;
    bc.dataDir = *dir / "backend";
    bc.port = 0;
    bc.databaseRulesFile = *dir / "rules.json";
    auto b = std::make_unique<backend::Backend>(bc);
    std::string error;
    if (!b->Start(&error))
        return nullptr;
    return b;
}

}  // namespace vh::bench
