// The file store's objects table on its own, over a real data directory's database: a folder's
// total under writers at the same time, through one connection and through two.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/data_dir.h"
#include "backend/storage/object_store.h"
#include "test_files.h"

namespace vh::backend {
namespace {

TEST(ObjectStoreTest, WritersAtTheSameTimeCannotTogetherGoOverAFoldersLimit) {
    vh::test::TempDir dir("vh-objects-");
    DataDir dataDir;
    std::string error;
    ASSERT_TRUE(dataDir.Open(dir.path() / "data", &error)) << error;
    // Two stores on one file, as two connections: only the transaction keeps them apart.
    ObjectStore stores[2];
    for (auto& store : stores) ASSERT_TRUE(store.Open(dataDir.databaseFile(), &error)) << error;
    constexpr int kRounds = 8, kWriters = 24, kFit = 10;
    for (int round = 0; round < kRounds; ++round) {
        // Each object takes 1000 bytes with its name ("Levels/uR/NN") and "{}": ten fit.
        const std::string folder = "Levels/u" + std::to_string(round) + "/";
        const FolderLimit limit{folder, 1000 * kFit};
        std::atomic<int> ready{0};
        std::vector<ObjectStore::PutResult> results(kWriters);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            threads.emplace_back([&, i] {
                StoredObject o;
                o.bucket = "b";
                o.name = folder + std::to_string(10 + i);
                o.contentType = "application/octet-stream";
                std::string data(1000 - o.name.size() - 2, 'x');
                std::string e;
                ++ready;
                while (ready < kWriters) std::this_thread::yield();
                results[i] = stores[i % 2].Put(&o, data, &limit, nullptr, &e);
            });
        }
        for (auto& t : threads) t.join();
        int stored = 0;
        for (auto r : results) {
            EXPECT_NE(r, ObjectStore::PutResult::Failed);
            stored += r == ObjectStore::PutResult::Stored;
        }
        EXPECT_EQ(stored, kFit) << folder;
        EXPECT_EQ(stores[0].List("b", folder, "", 100).size(), static_cast<size_t>(kFit)) << folder;
    }
}

}  // namespace
}  // namespace vh::backend
