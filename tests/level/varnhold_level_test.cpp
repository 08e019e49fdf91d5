// The varnhold-level tool, run as a program: export, import and check, and bad input that must
// give a message, a non-zero exit and an untouched level folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

using vh::test::ReadAll;

class VarnholdLevelTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = vh::test::MakeTempDir("varnhold-level-cli-"); }
    void TearDown() override { fs::remove_all(dir_); }

    ToolRun Tool(const std::string& args) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        std::string cmd = std::string(VARNHOLD_BINARY_DIR) + "/app/varnhold-level " + args +
                          " >" + out + " 2>" + err;
        int status = std::system(cmd.c_str());
        ToolRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }
    std::string Fixture(const std::string& name) {
        return std::string(VARNHOLD_SOURCE_DIR) + "/tests/level/fixtures/" + name;
    }
    // A level folder made from platform fixtures.
    fs::path PlatformLevel(bool withOptional) {
        fs::path f = dir_ / "platform level";
        fs::create_directories(f);
        fs::copy_file(Fixture("platform/level_small.txt"), f / "level_data.txt");
        if (withOptional) {
            fs::copy_file(Fixture("platform/params_small.txt"), f / "ObjectParams.txt");
            fs::copy_file(Fixture("platform/prefs_ground.txt"), f / "Prefs.txt");
        }
        return f;
    }
    std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir_;
};

TEST_F(VarnholdLevelTest, ExportPrintsSortedJson) {
    ToolRun r = Tool("export " + Q(PlatformLevel(true)));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"cells\":[\n"
              "{\"x\":-2147483648,\"z\":2147483647,\"categoryID\":4,\"itemID\":0,\"variationID\":0},\n"
              "{\"x\":-6,\"z\":0,\"categoryID\":0,\"itemID\":0,\"variationID\":3},\n"
              "{\"x\":2,\"z\":5,\"categoryID\":2,\"itemID\":0,\"variationID\":0},\n"
              "{\"x\":3,\"z\":7,\"categoryID\":5,\"itemID\":0,\"variationID\":0},\n"
              "{\"x\":6,\"z\":2,\"categoryID\":3,\"itemID\":0,\"variationID\":0}\n"
              "],\n"
              "\"objectParameters\":[\n"
              "{\"x\":-1,\"z\":12,\"values\":[1,1,1,1,1,1,0]},\n"
              "{\"x\":0,\"z\":0,\"values\":[9,8,7,6]},\n"
              "{\"x\":3,\"z\":7,\"values\":[4,2,1.5,6.25,0.5,10,1]},\n"
              "{\"x\":5,\"z\":5,\"values\":[]}\n"
              "],\n"
              "\"additionalData\":{\"Ground\":2}}\n");
    fs::remove_all(dir_ / "platform level");
    r = Tool("export " + Q(PlatformLevel(false)));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"objectParameters\":[],\n\"additionalData\":{}}"), std::string::npos)
        << r.out;
}

TEST_F(VarnholdLevelTest, ImportWritesWhatExportReads) {
    ToolRun exported = Tool("export " + Q(PlatformLevel(true)));
    ASSERT_EQ(exported.code, 0);
    std::ofstream(dir_ / "level.json") << exported.out;
    fs::path target = dir_ / "new" / "Fort";
    ToolRun imported = Tool("import " + Q(dir_ / "level.json") + " " + Q(target));
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_TRUE(fs::exists(target / "level_data.txt"));
    ToolRun again = Tool("export " + Q(target));
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, exported.out);

    ToolRun check = Tool("check " + Q(target));
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("level_data.txt: 5 cells"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Prefs.txt: Ground=2"), std::string::npos) << check.out;
    // The shipped catalogue has no category 4 item other than 0 and fewer than 99 variations.
    std::ofstream(dir_ / "odd.json")
        << R"({"cells":[{"x":0,"z":0,"categoryID":9,"itemID":0},)"
        << R"({"x":1,"z":0,"categoryID":0,"itemID":0,"variationID":99}]})";
    ASSERT_EQ(Tool("import " + Q(dir_ / "odd.json") + " " + Q(dir_ / "odd")).code, 0);
    check = Tool("check " + Q(dir_ / "odd"));
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("cell (0, 0): category 9 item 0 is not in the catalogue"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("cell (1, 0): brick variation 99 does not exist"), std::string::npos)
        << check.out;
}

TEST_F(VarnholdLevelTest, BadInputLeavesTheFolderUntouched) {
    fs::path level = PlatformLevel(true);
    std::string before = ReadAll(level / "level_data.txt") + ReadAll(level / "ObjectParams.txt") +
                         ReadAll(level / "Prefs.txt");
    const std::pair<const char*, const char*> cases[] = {
        {"{\"cells\":[", "not valid JSON"},
        {"[1,2]", "not an object"},
        {"{\"cells\":[{\"x\":1,\"z\":2,\"categoryID\":0}]}", "needs an integer \"itemID\""},
        {"{\"cells\":[{\"x\":1.5,\"z\":2,\"categoryID\":0,\"itemID\":0}]}", "needs an integer \"x\""},
        {"{\"cells\":[{\"x\":4294967296,\"z\":2,\"categoryID\":0,\"itemID\":0}]}", "does not fit 32 bits"},
        {"{\"cells\":[{\"x\":1,\"z\":2,\"categoryID\":0,\"itemID\":0},"
         "{\"x\":1,\"z\":2,\"categoryID\":1,\"itemID\":0}]}",
         "cell (1, 2) is given twice"},
        {"{\"objectParameters\":[{\"x\":1,\"z\":2,\"values\":[\"a\"]}]}", "not a number"},
        {"{\"additionalData\":{\"Ground\":[2]}}", "neither a number"},
    };
    for (const auto& [json, message] : cases) {
        std::ofstream(dir_ / "bad.json", std::ios::trunc) << json;
        ToolRun r = Tool("import " + Q(dir_ / "bad.json") + " " + Q(level));
        EXPECT_NE(r.code, 0) << json;
        EXPECT_NE(r.err.find(message), std::string::npos) << json << ": " << r.err;
    }
    // Found by fuzzing: a number beyond the float range would have been stored as infinity.
    fs::copy_file(Fixture("fuzz/json_float_overflow.json"), dir_ / "overflow.json");
    ToolRun overflow = Tool("import " + Q(dir_ / "overflow.json") + " " + Q(level));
    EXPECT_NE(overflow.code, 0);
    EXPECT_NE(overflow.err.find("does not fit a 32-bit float"), std::string::npos) << overflow.err;
    ToolRun missing = Tool("import " + Q(dir_ / "none.json") + " " + Q(level));
    EXPECT_NE(missing.code, 0);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    EXPECT_EQ(ReadAll(level / "level_data.txt") + ReadAll(level / "ObjectParams.txt") +
                  ReadAll(level / "Prefs.txt"),
              before);
    EXPECT_EQ(Tool("frobnicate").code, 2);
}

TEST_F(VarnholdLevelTest, CheckReportsTheExactError) {
    fs::path level = PlatformLevel(true);
    {
        std::string bytes = ReadAll(level / "ObjectParams.txt");
        std::ofstream(level / "ObjectParams.txt", std::ios::binary | std::ios::trunc)
            << bytes.substr(0, bytes.size() / 2);
    }
    ToolRun r = Tool("check " + Q(level));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("ObjectParams.txt: stream ends early"), std::string::npos) << r.err;
    fs::remove(level / "ObjectParams.txt");
    std::ofstream(level / "Preview.jpg") << "not a picture";
    r = Tool("check " + Q(level));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("Preview.jpg"), std::string::npos) << r.err;
    fs::remove(level / "Preview.jpg");
    r = Tool("check " + Q(level));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ObjectParams.txt: absent"), std::string::npos) << r.out;
    r = Tool("check " + Q(dir_ / "no such level"));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

}  // namespace
