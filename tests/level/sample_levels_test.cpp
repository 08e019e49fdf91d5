// The sample levels a new backend is given: each level folder under assets/levels/samples is
// what its source under assets/levels/sources/samples says (scripts/build-sample-levels builds
// one from the other), has a snapshot preview, and is a level the game can play.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/io/jpeg.h"
#include "level/level_file_codec.h"
#include "level/level_folder.h"
#include "level/level_json.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// The beginner's level: a lane from the player's start, where holding fire wins.
const char* kFirstLevel = "First Steps";

TEST(SampleLevels, EachFolderIsItsSourceWithAPreviewAndSpawnPointsSetUp) {
    fs::path sources = fs::path(VARNHOLD_SOURCE_DIR) / "assets/levels/sources/samples";
    fs::path folders = fs::path(VARNHOLD_SOURCE_DIR) / "assets/levels/samples";
    std::set<std::string> fromSources, built;
    for (const auto& e : fs::directory_iterator(sources))
        fromSources.insert(e.path().stem().string());
    for (const auto& e : fs::directory_iterator(folders))
        built.insert(e.path().filename().string());
    EXPECT_EQ(fromSources, built) << "run scripts/build-sample-levels";
    EXPECT_GE(built.size(), 4u);
    EXPECT_LE(built.size(), 6u);
    std::set<int> grounds;
    for (const std::string& name : built) {
        SCOPED_TRACE(name);
        LevelContents source, level;
        std::string error;
        ASSERT_TRUE(LevelJson::Import(test::ReadAll(sources / (name + ".json")), source, error)) << error;
        ASSERT_TRUE(LevelFolder::Load((folders / name).string() + "/", level, &error)) << error;
        EXPECT_EQ(LevelJson::Export(level), LevelJson::Export(source)) << "run scripts/build-sample-levels";

        std::string jpeg = test::ReadAll(folders / name / "Preview.jpg");
        JpegDecodeResult preview = DecodeJpeg(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
        ASSERT_TRUE(preview.ok()) << preview.error;
        EXPECT_EQ(preview.picture.width(), 435);
        EXPECT_EQ(preview.picture.height(), 245);

        // Several spawn points (the first level for a new player may have fewer), each with all
        // seven parameters within the editor's ranges, and the base, its wall and the player's
        // start left free.
        int spawns = 0;
        std::set<int> kinds;
        level.cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& o) {
            kinds.insert(o->categoryID);
            EXPECT_FALSE(c.z >= 0 && c.z <= 1 && c.x >= -2 && c.x <= 1 && !(c.z == 1 && c.x == -2))
                << "a fixed cell is taken: " << c.x << ", " << c.z;
            if (o->categoryID != 5)
                return;
            ++spawns;
            const std::optional<FloatList>* values = level.parameters.Find(c);
            ASSERT_TRUE(values && *values) << c.x << ", " << c.z;
            std::vector<float> v = (*values)->values();
            ASSERT_EQ(v.size(), 7u);
            const float low[] = {1, 1, 50, 200, 0.5f, 0, 0}, high[] = {20, 10, 200, 600, 6, 60, 1};
            for (int k = 0; k < 7; ++k) {
                EXPECT_GE(v[k], low[k]) << k;
                EXPECT_LE(v[k], high[k]) << k;
            }
        });
        EXPECT_GE(spawns, name == kFirstLevel ? 1 : 3);
        EXPECT_GE(kinds.size(), 4u) << "a sample shows several kinds of block";
        if (const AdditionalValue* ground = level.additionalData.Find("Ground"))
            if (std::optional<int32_t> g = ground->AsInt32())
                grounds.insert(*g);
    }
    EXPECT_EQ(grounds.size(), 4u) << "the samples lie on every ground";
}

}  // namespace
}  // namespace vh
