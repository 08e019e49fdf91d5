#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level/ground_switcher.h"

namespace vh {
namespace {

TEST(GroundLooks, ShippedLooksLoad) {
    std::string error;
    auto looks = LoadGroundLooks(VARNHOLD_SOURCE_DIR "/assets/ground/looks.json", &error);
    ASSERT_TRUE(looks) << error;
    ASSERT_GE(looks->size(), 3u);
    EXPECT_EQ((*looks)[0].name, "Grass");
    EXPECT_EQ((*looks)[0].pattern, "grass");
    EXPECT_EQ((*looks)[1].tint, 0xfff4e0u);
    for (const GroundLook& look : *looks)
        EXPECT_GT(look.tiling, 0.0f) << look.name;
}

TEST(GroundLooks, DefaultsForOptionalFields) {
    std::string error;
    auto looks = ParseGroundLooks(R"({"looks":[{"name":"A","pattern":"snow"}]})", &error);
    ASSERT_TRUE(looks) << error;
    ASSERT_EQ(looks->size(), 1u);
    EXPECT_EQ((*looks)[0].tint, 0xffffffu);
    EXPECT_EQ((*looks)[0].tiling, 1.0f);
}

TEST(GroundLooks, BadFilesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"looks\": [", "not JSON"},
        {"[]", "no \"looks\" list"},
        {R"({"looks": {}})", "no \"looks\" list"},
        {R"({"looks": [3]})", "not an object"},
        {R"({"looks": [{"pattern": "grass"}]})", "needs a name"},
        {R"({"looks": [{"name": 1, "pattern": "grass"}]})", "needs a name"},
        {R"({"looks": [{"name": "A", "pattern": "lava"}]})", "unknown pattern"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tint": "red"}]})", "tint"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tint": "#12345g"}]})", "tint"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tint": 255}]})", "tint"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tiling": 0}]})", "tiling"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tiling": -2}]})", "tiling"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tiling": "8"}]})", "tiling"},
        {R"({"looks": [{"name": "A", "pattern": "grass", "tiling": 1e300}]})", "tiling"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseGroundLooks(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    EXPECT_FALSE(LoadGroundLooks("/nonexistent/looks.json", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace vh
