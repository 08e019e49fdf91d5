// The varnhold-level tool, run as a program: export, import and check, and bad input that must
// give a message, a non-zero exit and an untouched level folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind: its exit status and the full text of its two output
// streams. The status stays -1 if the process started by the helper did not exit by itself, so a
// crash is not taken for the tool's own 1 or 2.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

using vh::test::ReadAll;

class VarnholdLevelTest : public ::testing::Test {
protected:
    // Each test works in a temporary folder of its own, which holds its levels and JSON files as
    // well as the captured output, and TearDown deletes it with all its contents.
    void SetUp() override { dir_ = vh::test::MakeTempDir("varnhold-level-cli-"); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool through the shell, so `args` is shell text and paths in it have to go through
    // Q(). Both streams are redirected to files in dir_ that the next run overwrites, which is why
    // they are read into the result before returning.
    ToolRun Tool(const std::string& args) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        std::string cmd = std::string(VARNHOLD_BINARY_DIR) + "/app/varnhold-level " + args +
                          " >" + out + " 2>" + err;
        int status = std::system(cmd.c_str());
        ToolRun r;
        // Here the status is the shell's. A tool killed by a signal shows up as a status above 128
        // or, if the shell itself was ended, as -1, so tests that expect exactly 1 or 2 also rule
        // out an abort.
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
        // The space in the folder name is there to be carried through the command line: an
        // argument that is not quoted would reach the tool as two.
        fs::path f = dir_ / "platform level";
        fs::create_directories(f);
        // copy_file throws if the target exists, so a test that calls this twice has to remove the
        // folder in between, as ExportPrintsSortedJson does.
        fs::copy_file(Fixture("platform/level_small.txt"), f / "level_data.txt");
        if (withOptional) {
            fs::copy_file(Fixture("platform/params_small.txt"), f / "ObjectParams.txt");
            fs::copy_file(Fixture("platform/prefs_ground.txt"), f / "Prefs.txt");
        }
        return f;
    }
    // Single quotes keep the shell from splitting or expanding the path. The path itself must not
    // contain a single quote.
    std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

    // Runs the tool directly (no shell) with writes limited to files of at most `maxFileBytes`,
    // as on a disk that fills up: a longer write fails with "File too large".
    ToolRun ToolWithFileLimit(const std::vector<std::string>& args, rlim_t maxFileBytes) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        std::string program = std::string(VARNHOLD_BINARY_DIR) + "/app/varnhold-level";
        // The limit is set between fork and exec, so it binds the tool alone and the test process
        // can go on writing files of any size.
        pid_t child = fork();
        if (child == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            // Soft and hard limit are the same value. The limit counts per file and also holds for
            // the captured stdout and stderr, so those have to stay below it too.
            rlimit limit{maxFileBytes, maxFileBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across execv, whereas a handler function would be
            // reset. Without this line the default action of SIGXFSZ would end the tool and there
            // would be no message to look at.
            signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the program being killed
            // argv points into `program` and `copy`, which both live until execv replaces the
            // process. The copy is needed because execv takes pointers to non-const characters and
            // `args` is const.
            std::vector<char*> argv{program.data()};
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                argv.push_back(a.data());
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit ends the child at once, without running the
            // exit handlers or flushing the stream buffers it inherited from the test process; 127
            // is also the shell's status for a command it cannot find.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ToolRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    // Every entry of a folder with its bytes (folders marked), to show it was left as it was.
    static std::map<std::string, std::string> Contents(const fs::path& folder) {
        // Keyed by the path relative to the folder, so two snapshots compare equal only if no
        // entry was added, removed, renamed or changed. A temporary file left behind by the tool
        // would show up here as well.
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            all[fs::relative(e.path(), folder).string()] =
                e.is_directory() ? std::string("(folder)") : ReadAll(e.path());
        }
        return all;
    }
    // A platform level with a preview and the two markers, as a player's folder has them.
    fs::path FullLevel() {
        // Prefs.txt and ObjectParams.txt are included, so a refused import has six files it could
        // damage: the three of the level, the preview and the two markers.
        fs::path level = PlatformLevel(true);
        vh::test::WriteAll(level / "Preview.jpg", "jpeg bytes");
        vh::test::WriteAll(level / "online_id", "u1_Fort");
        vh::test::WriteAll(level / "ready_to_upload", "");
        return level;
    }
    void WriteJson(const std::string& name, const std::string& json) {
        // The stream is a temporary that is destroyed at the end of the statement, so the file is
        // flushed and closed before the tool is started on it.
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << json;
    }
    fs::path dir_;
};

// Fixes the exact text of an export, line breaks included, first for a level with all its files
// and then for one with the cell map alone.
TEST_F(VarnholdLevelTest, ExportPrintsSortedJson) {
    ToolRun r = Tool("export " + Q(PlatformLevel(true)));
    ASSERT_EQ(r.code, 0) << r.err;
    // Cells and parameters come in rising x: -2147483648, -6, 2, 3, 6 and -1, 0, 3, 5. The first
    // cell holds the smallest and the largest 32-bit integer, which must come out unchanged. An
    // entry with no values keeps its place as an empty list.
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
    // PlatformLevel copies into the same folder again and would throw on the existing
    // level_data.txt; ObjectParams.txt and Prefs.txt have to be gone too for the second export.
    fs::remove_all(dir_ / "platform level");
    r = Tool("export " + Q(PlatformLevel(false)));
    ASSERT_EQ(r.code, 0) << r.err;
    // Files that are absent give an empty list and an empty object. The keys are still written, so
    // a reader of the export finds the same three keys either way.
    EXPECT_NE(r.out.find("\"objectParameters\":[],\n\"additionalData\":{}}"), std::string::npos)
        << r.out;
}

// The round trip goes export, import, export, and the two exports have to be the same text. The
// imported level is then given to check.
TEST_F(VarnholdLevelTest, ImportWritesWhatExportReads) {
    ToolRun exported = Tool("export " + Q(PlatformLevel(true)));
    ASSERT_EQ(exported.code, 0);
    std::ofstream(dir_ / "level.json") << exported.out;
    // Neither "new" nor "Fort" exists yet, so the import has to create the parent folder as well.
    fs::path target = dir_ / "new" / "Fort";
    ToolRun imported = Tool("import " + Q(dir_ / "level.json") + " " + Q(target));
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_TRUE(fs::exists(target / "level_data.txt"));
    ToolRun again = Tool("export " + Q(target));
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, exported.out);

    ToolRun check = Tool("check " + Q(target));
    ASSERT_EQ(check.code, 0) << check.err;
    // Five cells and Ground=2 are what the fixtures hold, as the export in the test above spells
    // out.
    EXPECT_NE(check.out.find("level_data.txt: 5 cells"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Prefs.txt: Ground=2"), std::string::npos) << check.out;
    // The shipped catalogue has no category 4 item other than 0 and fewer than 99 variations.
    std::ofstream(dir_ / "odd.json")
        << R"({"cells":[{"x":3,"z":0,"categoryID":9,"itemID":0,"variationID":0},)"
        << R"({"x":4,"z":0,"categoryID":0,"itemID":0,"variationID":99}]})";
    // The import takes objects the catalogue does not know. It is check that names them, and it
    // still exits with 0, because such a level can be read.
    ASSERT_EQ(Tool("import " + Q(dir_ / "odd.json") + " " + Q(dir_ / "odd")).code, 0);
    check = Tool("check " + Q(dir_ / "odd"));
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("cell (3, 0): category 9 item 0 is not in the catalogue"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("cell (4, 0): brick variation 99 does not exist"), std::string::npos)
        << check.out;
}

// An import changes the level, so a level won before must be won again before it is uploaded;
// the preview and the level's online id stay.
TEST_F(VarnholdLevelTest, ImportRemovesTheReadyToUploadMarkerOnly) {
    // FullLevel puts an empty ready_to_upload file in place, so only its existence counts. The
    // other two files have known contents and are compared by their bytes.
    fs::path level = FullLevel();
    std::ofstream(dir_ / "level.json")
        << R"({"cells":[{"x":0,"z":3,"categoryID":1,"itemID":0,"variationID":0}]})";
    ToolRun r = Tool("import " + Q(dir_ / "level.json") + " " + Q(level));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(level / "ready_to_upload"));
    EXPECT_EQ(ReadAll(level / "online_id"), "u1_Fort");
    EXPECT_EQ(ReadAll(level / "Preview.jpg"), "jpeg bytes");
}

// Found by fuzzing: a float of additional data with a whole value was exported as an integer, which
// read back as another kind of value (or not at all, beyond 32 bits).
TEST_F(VarnholdLevelTest, WholeFloatsOfAdditionalDataStayFloats) {
    fs::copy_file(Fixture("fuzz/json_float_integral.json"), dir_ / "whole.json");
    std::ofstream(dir_ / "two.json") << R"({"cells":[],"additionalData":{"two":2.0,"Ground":2}})";
    // Each level is imported, exported, imported from that export and exported again. A float that
    // lost its ".0" on the way would come back as an integer and make the second round differ or
    // fail.
    for (const char* name : {"whole", "two"}) {
        ASSERT_EQ(
            Tool("import " + Q(dir_ / (std::string(name) + ".json")) + " " + Q(dir_ / name)).code,
            0);
        ToolRun once = Tool("export " + Q(dir_ / name));
        ASSERT_EQ(once.code, 0) << once.err;
        std::ofstream(dir_ / "again.json", std::ios::trunc) << once.out;
        // On the second pass the folder `again` still holds the level of the first, so this import
        // also replaces an existing level.
        ToolRun imported = Tool("import " + Q(dir_ / "again.json") + " " + Q(dir_ / "again"));
        ASSERT_EQ(imported.code, 0) << once.out << imported.err;
        EXPECT_EQ(Tool("export " + Q(dir_ / "again")).out, once.out);
    }
    // 2.0 and 2 are the same number but different kinds of value, and the text has to keep them
    // apart: "two" keeps its decimal point and "Ground" stays a bare integer.
    EXPECT_NE(
        Tool("export " + Q(dir_ / "two")).out.find(R"("additionalData":{"two":2.0,"Ground":2})"),
        std::string::npos);
    // 11551505408 is above 4294967296, so it fits no 32-bit integer. Written without ".0" it could
    // not be read back as one.
    EXPECT_NE(Tool("export " + Q(dir_ / "whole")).out.find(R"({"nd":11551505408.0})"),
              std::string::npos)
        << Tool("export " + Q(dir_ / "whole")).out;
}

TEST_F(VarnholdLevelTest, BadInputLeavesTheFolderUntouched) {
    fs::path level = PlatformLevel(true);
    // The three files are joined into one string, taken again after all the refused imports and
    // compared once at the end.
    std::string before = ReadAll(level / "level_data.txt") + ReadAll(level / "ObjectParams.txt") +
                         ReadAll(level / "Prefs.txt");
    // Each input has one thing wrong and is paired with a part of the message that must name it.
    // 4294967296 is 2 to the power 32, which would turn into 0 if it were simply cut to 32 bits;
    // the two cells at (1, 2) differ in category, so neither could be dropped as a mere copy.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"cells\":[", "not valid JSON"},
        {"[1,2]", "not an object"},
        {"{\"cells\":[{\"x\":1,\"z\":2,\"categoryID\":0}]}", "needs an integer \"itemID\""},
        {"{\"cells\":[{\"x\":1.5,\"z\":2,\"categoryID\":0,\"itemID\":0,\"variationID\":0}]}",
         "needs an integer \"x\""},
        {"{\"cells\":[{\"x\":4294967296,\"z\":2,\"categoryID\":0,\"itemID\":0,\"variationID\":0}]}",
         "does not fit 32 bits"},
        {"{\"cells\":[{\"x\":1,\"z\":2,\"categoryID\":0,\"itemID\":0,\"variationID\":0},"
         "{\"x\":1,\"z\":2,\"categoryID\":1,\"itemID\":0,\"variationID\":0}]}",
         "cell (1, 2) is given twice"},
        {"{\"cells\":[],\"objectParameters\":[{\"x\":1,\"z\":2,\"values\":[\"a\"]}]}",
         "not a number"},
        {"{\"cells\":[],\"additionalData\":{\"Ground\":[2]}}", "neither a number"},
    };
    for (const auto& [json, message] : cases) {
        std::ofstream(dir_ / "bad.json", std::ios::trunc) << json;
        ToolRun r = Tool("import " + Q(dir_ / "bad.json") + " " + Q(level));
        EXPECT_NE(r.code, 0) << json;
        // The message has to be on stderr. The input is added to the failure text, since the loop
        // gives no other hint of which case failed.
        EXPECT_NE(r.err.find(message), std::string::npos) << json << ": " << r.err;
    }
    // Found by fuzzing: a number beyond the float range would have been stored as infinity. (The
    // fuzzer's file also repeats keys, which is refused first now.)
    fs::copy_file(Fixture("fuzz/json_float_overflow.json"), dir_ / "overflow.json");
    ToolRun overflow = Tool("import " + Q(dir_ / "overflow.json") + " " + Q(level));
    EXPECT_NE(overflow.code, 0);
    EXPECT_NE(overflow.err.find("is given twice"), std::string::npos) << overflow.err;
    // This input repeats no key, so it gets as far as the range check. 1e39 is an ordinary double,
    // but the largest 32-bit float is about 3.4e38.
    std::ofstream(dir_ / "overflow.json", std::ios::trunc)
        << R"({"cells":[],"objectParameters":[{"x":0,"z":0,"values":[1e39]}]})";
    overflow = Tool("import " + Q(dir_ / "overflow.json") + " " + Q(level));
    EXPECT_NE(overflow.code, 0);
    EXPECT_NE(overflow.err.find("does not fit a 32-bit float"), std::string::npos) << overflow.err;
    ToolRun missing = Tool("import " + Q(dir_ / "none.json") + " " + Q(level));
    EXPECT_NE(missing.code, 0);
    // The message is checked in two parts, the tool's own words and the system's reason, so the
    // path between them need not be spelled out.
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_EQ(ReadAll(level / "level_data.txt") + ReadAll(level / "ObjectParams.txt") +
                  ReadAll(level / "Prefs.txt"),
              before);
    // An unknown command is a usage error with status 2, apart from the status 1 of an input that
    // is refused.
    EXPECT_EQ(Tool("frobnicate").code, 2);
}

// One fault at a time is put into the level and taken out again before the next, so each message
// can come from that fault alone. The last check of the level shows that it is sound once both are
// gone.
TEST_F(VarnholdLevelTest, CheckReportsTheExactError) {
    fs::path level = PlatformLevel(true);
    {
        // Half of the bytes are kept, so the file starts as a proper stream and breaks off inside.
        // An empty file would test something else.
        std::string bytes = ReadAll(level / "ObjectParams.txt");
        std::ofstream(level / "ObjectParams.txt", std::ios::binary | std::ios::trunc)
            << bytes.substr(0, bytes.size() / 2);
    }
    ToolRun r = Tool("check " + Q(level));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("ObjectParams.txt: stream ends early"), std::string::npos) << r.err;
    // The cut file is deleted rather than restored. It is optional, so the later check of this
    // folder reports it as absent and still exits with 0.
    fs::remove(level / "ObjectParams.txt");
    // The picture is judged by its bytes: the name is right, but the text in it cannot be decoded.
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

// JSON that is not a level, or not quite one, must never empty a level: before, a file without
// "cells" or with unknown keys was taken as an empty level and deleted its parameters.
TEST_F(VarnholdLevelTest, JsonThatIsNotALevelIsRefusedAndTheFolderKept) {
    fs::path level = FullLevel();
    auto before = Contents(level);
    // A complete and valid cell, used to build the longer inputs so that the fault under test is
    // the only one in them.
    const std::string cell = R"({"x":1,"z":2,"categoryID":0,"itemID":0,"variationID":0})";
    const std::pair<std::string, std::string> cases[] = {
        {ReadAll(std::string(VARNHOLD_SOURCE_DIR) + "/assets/ground/looks.json"),
         "unknown key \"comment\""},
        {"{}", "the level has no \"cells\""},
        {R"({"cells":[],"bogus":1})", "unknown key \"bogus\""},
        {R"({"cells":[],"objectParameter":[{"x":3,"z":7,"values":[1]}]})",
         "unknown key \"objectParameter\""},
        {R"({"cells":[{"x":1,"z":2,"categoryID":0,"itemID":0,"variation":1,"variationID":0}]})",
         "cells[0] has an unknown key \"variation\""},
        {R"({"cells":[],"objectParameters":[{"x":3,"z":7,"values":[1],"value":2}]})",
         "objectParameters[0] has an unknown key \"value\""},
        {R"({"cells":[{"x":1,"z":2,"categoryID":0,"itemID":0}]})",
         "cells[0] needs an integer \"variationID\""},
        // Keys given twice: a JSON reader would keep one silently.
        {R"({"cells":[],"additionalData":{"Ground":1,"Ground":2}})",
         "additionalData: the key \"Ground\" is given twice"},
        {"{\"cells\":[" + cell +
             ",{\"x\":5,\"z\":2,\"x\":6,\"categoryID\":0,\"itemID\":0,\"variationID\":0}]}",
         "cells[1]: the key \"x\" is given twice"},
        {R"({"cells":[],"cells":[]})", "the key \"cells\" is given twice"},
        // Syntax errors name their line and column.
        {"{\"cells\":[\n" + cell + ",\n" + cell + "\n", "not valid JSON: line 4, column 1"},
        {"{\"cells\":[\n  {\"x\":1 \"z\":2}]}", "not valid JSON: line 2, column 12"},
    };
    for (const auto& [json, message] : cases) {
        WriteJson("bad.json", json);
        ToolRun r = Tool("import " + Q(dir_ / "bad.json") + " " + Q(level));
        EXPECT_EQ(r.code, 1) << json;
        EXPECT_NE(r.err.find(message), std::string::npos) << json << "\n" << r.err;
        // Compared after each case and not once at the end, so a failure names the input that
        // changed the folder.
        EXPECT_EQ(Contents(level), before) << json;
    }
}

// An import that fails part way leaves the level as it was: before, the new cell map was in
// place and the old parameters beside it.
TEST_F(VarnholdLevelTest, AFailedImportReplacesNothing) {
    fs::path level = FullLevel();
    // A small cell map and a parameter file far larger than the disk takes.
    std::string json = R"({"cells":[{"x":0,"z":5,"categoryID":5,"itemID":0,"variationID":0}],)"
                       R"("objectParameters":[)";
    // 3000 entries of ten values make 30000 numbers, which take the parameter file past the limit,
    // while the cell map with its one cell stays far below. x runs from 0 to 2999 at the same z,
    // so no cell is given twice, which would be refused before anything is written.
    for (int i = 0; i < 3000; ++i) {
        // The comma goes before each entry but the first. The std::string in the middle is needed
        // because two character pointers cannot be added.
        json += (i ? "," : "") + std::string("{\"x\":") + std::to_string(i) +
                ",\"z\":5,\"values\":[1,2,3,4,5,6,7,8,9,10]}";
    }
    json += R"(],"additionalData":{"Ground":3}})";
    WriteJson("big.json", json);
    auto before = Contents(level);
    // 64 << 10 is 65536 bytes. The paths are passed without Q(), as no shell is there to strip the
    // quotes and they would become part of the name.
    ToolRun full =
        ToolWithFileLimit({"import", (dir_ / "big.json").string(), level.string()}, 64 << 10);
    EXPECT_EQ(full.code, 1) << full.err;
    // The error has to name the parameter file. That shows the import failed at the large file and
    // not already at the small cell map.
    EXPECT_NE(full.err.find("ObjectParams.txt: File too large"), std::string::npos) << full.err;
    // The snapshot covers the ready_to_upload marker too: a failed import must not remove it,
    // since the level it vouches for is still the old one.
    EXPECT_EQ(Contents(level), before);
    // It goes through on a disk with room.
    ToolRun ok = Tool("import " + Q(dir_ / "big.json") + " " + Q(level));
    ASSERT_EQ(ok.code, 0) << ok.err;
    // The fixture has Ground 2 and the new JSON has 3, so this value can only come from the import
    // that went through.
    EXPECT_NE(Tool("export " + Q(level)).out.find("\"Ground\":3"), std::string::npos);

    // "Prefs.txt" taken by a folder: refused before anything changes.
    fs::path other = dir_ / "other";
    // Creates `other` itself as well, with a folder sitting where the import has to put a file.
    fs::create_directories(other / "Prefs.txt");
    fs::copy_file(Fixture("platform/level_small.txt"), other / "level_data.txt");
    before = Contents(other);
    ToolRun taken = Tool("import " + Q(dir_ / "big.json") + " " + Q(other));
    EXPECT_EQ(taken.code, 1);
    EXPECT_NE(taken.err.find("Prefs.txt: it is a folder, not a file"), std::string::npos)
        << taken.err;
    EXPECT_EQ(Contents(other), before);
    // A level that was never there leaves no folder behind.
    fs::path fresh = dir_ / "fresh";
    // The same failure as above, but with a target that does not exist. The import has to take
    // back the folder it may have made for it.
    ToolRun none =
        ToolWithFileLimit({"import", (dir_ / "big.json").string(), fresh.string()}, 64 << 10);
    EXPECT_EQ(none.code, 1);
    EXPECT_FALSE(fs::exists(fresh));
}

// Inputs that cannot be read are a message and exit status 1, never an abort.
TEST_F(VarnholdLevelTest, UnreadableInputsAreClearErrors) {
    fs::path level = FullLevel();
    auto before = Contents(level);
    fs::create_directories(dir_ / "a folder.json");
    // The second case gives a level folder in place of the JSON file and names a target that must
    // not be created, which the last line of the test checks. The last case gives check a file
    // where it needs a folder.
    const std::pair<std::string, std::string> cases[] = {
        {"import " + Q(dir_ / "a folder.json") + " " + Q(level), "it is a folder, not a file"},
        {"import " + Q(level) + " " + Q(dir_ / "out"), "it is a folder, not a file"},
        {"import " + Q(dir_ / "nope.json") + " " + Q(level),
         "cannot open " + (dir_ / "nope.json").string() + ": No such file or directory"},
        {"export " + Q(dir_ / "nowhere"), "No such file or directory"},
        {"check " + Q(level / "level_data.txt"), "Not a directory"},
    };
    for (const auto& [args, message] : cases) {
        ToolRun r = Tool(args);
        // Exactly 1 is asked for: a tool that aborted would end with another status even if it had
        // printed the message first.
        EXPECT_EQ(r.code, 1) << args << "\n" << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << "\n" << r.err;
    }
    EXPECT_EQ(Contents(level), before);
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// check names what the game cannot build: cells outside the playfield it accepts and spawn
// point parameters stored where there is no spawn point. Warnings only: the files are sound.
TEST_F(VarnholdLevelTest, CheckReportsCellsOutsideThePlayfieldAndStrayParameters) {
    // One cell far to the right, one below row 0, one at the 32-bit limits, and a pair that is too
    // wide only when taken together. Of the three parameter entries the first lies on a spawn
    // point, the second on a Metal object and the third on an empty cell.
    WriteJson("far.json", R"({"cells":[
        {"x":3,"z":7,"categoryID":5,"itemID":0,"variationID":0},
        {"x":5000,"z":0,"categoryID":1,"itemID":0,"variationID":0},
        {"x":0,"z":-50,"categoryID":1,"itemID":0,"variationID":0},
        {"x":-2147483648,"z":2147483647,"categoryID":4,"itemID":0,"variationID":0},
        {"x":1010,"z":1010,"categoryID":2,"itemID":0,"variationID":0},
        {"x":-1010,"z":3,"categoryID":2,"itemID":0,"variationID":0}],
      "objectParameters":[
        {"x":3,"z":7,"values":[1]},
        {"x":5000,"z":0,"values":[2]},
        {"x":9,"z":9,"values":[3]}]})");
    ASSERT_EQ(Tool("import " + Q(dir_ / "far.json") + " " + Q(dir_ / "far")).code, 0);
    ToolRun r = Tool("check " + Q(dir_ / "far"));
    EXPECT_EQ(r.code, 0) << r.err;
    // The playfield spans the outermost columns, both counted: from -2147483648 to 5000 is
    // 2147488649. Rows count from 0, so 0 to 2147483647 is 2147483648 and the cell at row -50 adds
    // nothing. Both numbers exceed 32-bit signed integers, so the size has to be worked out in a
    // wider type.
    const char* expected[] = {
        "warning: cell (5000, 0) lies beyond the largest playfield the game builds (1024 x 1024 "
        "cells)",
        "warning: cell (0, -50) lies below row 0, outside the playfield",
        "warning: cell (-2147483648, 2147483647) lies beyond the largest playfield",
        "warning: the playfield would be 2147488649 x 2147483648 cells",
        "warning: ObjectParams.txt: cell (5000, 0) holds a Metal object, not a spawn point",
        "warning: ObjectParams.txt: cell (9, 9) holds nothing, not a spawn point",
    };
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Each of these fits alone; together they are too wide, which only the level's line says.
    EXPECT_EQ(r.out.find("cell (1010, 1010) lies"), std::string::npos) << r.out;
    // From column -1010 to column 1010 is 2021 columns, over the 1024 allowed, though neither cell
    // is out of reach without the other.
    EXPECT_EQ(r.out.find("cell (-1010, 3) lies"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cell (3, 7) holds"), std::string::npos) << r.out;

    // A level the game builds gets no such line.
    WriteJson("near.json",
              R"({"cells":[{"x":-1017,"z":1023,"categoryID":1,"itemID":0,"variationID":0},
        {"x":6,"z":0,"categoryID":5,"itemID":0,"variationID":0}],
        "objectParameters":[{"x":6,"z":0,"values":[1]}]})");
    // This level fills the limit exactly: columns -1017 to 6 are 1024 and rows 0 to 1023 are 1024.
    // Being off by one in either count would bring up a warning.
    ASSERT_EQ(Tool("import " + Q(dir_ / "near.json") + " " + Q(dir_ / "near")).code, 0);
    r = Tool("check " + Q(dir_ / "near"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// The base, its wall and the player's start are the same in every level: check names each
// object a file holds on them, as a warning (the game drops them and plays on).
TEST_F(VarnholdLevelTest, CheckWarnsOfObjectsOnTheReservedCells) {
    // Six objects, of which four lie on reserved cells and two right beside them. The categories
    // differ so that the kind named in each warning can be told apart: 1 is Metal, 0 Brick, 3
    // Water and 5 Enemy.
    WriteJson("reserved.json", R"({"cells":[
        {"x":0,"z":0,"categoryID":1,"itemID":0,"variationID":0},
        {"x":-1,"z":1,"categoryID":0,"itemID":0,"variationID":0},
        {"x":1,"z":0,"categoryID":3,"itemID":0,"variationID":0},
        {"x":-2,"z":0,"categoryID":5,"itemID":0,"variationID":0},
        {"x":-2,"z":1,"categoryID":0,"itemID":0,"variationID":0},
        {"x":2,"z":0,"categoryID":0,"itemID":0,"variationID":0}]})");
    // The import writes the reserved cells as given. Dropping them is left to the game and naming
    // them to check.
    ASSERT_EQ(Tool("import " + Q(dir_ / "reserved.json") + " " + Q(dir_ / "reserved")).code, 0);
    ToolRun r = Tool("check " + Q(dir_ / "reserved"));
    EXPECT_EQ(r.code, 0) << r.err;
    const char* expected[] = {
        "warning: cell (0, 0) is the base, the same in every level; the game drops the Metal "
        "object the file holds there",
        "warning: cell (-1, 1) is the base's wall, the same in every level; the game drops the "
        "Brick object",
        "warning: cell (1, 0) is the base's wall, the same in every level; the game drops the "
        "Water object",
        "warning: cell (-2, 0) is the player's start, the same in every level; the game drops "
        "the Enemy object",
    };
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Their neighbours are the level's own.
    EXPECT_EQ(r.out.find("cell (-2, 1)"), std::string::npos) << r.out;
    // The text searched for starts with "cell (", so the warning for cell (-2, 0) does not match
    // it.
    EXPECT_EQ(r.out.find("cell (2, 0)"), std::string::npos) << r.out;
}

// The seed alone decides the level: two runs with 42 have to give the same bytes in all three
// files.
TEST_F(VarnholdLevelTest, GenerateWritesTheSameLevelForTheSameSeed) {
    ToolRun a = Tool("generate --seed 42 " + Q(dir_ / "a"));
    ASSERT_EQ(a.code, 0) << a.err;
    // rfind with position 0 looks at the start of the text only, so this asks for output that
    // begins with the seed.
    EXPECT_EQ(a.out.rfind("seed 42: ", 0), 0u) << a.out;
    // Here the option follows the folder, which has to work the same as the other order.
    ASSERT_EQ(Tool("generate " + Q(dir_ / "b") + " --seed 42").code, 0);
    for (const char* file : {"level_data.txt", "ObjectParams.txt", "Prefs.txt"})
        EXPECT_EQ(ReadAll(dir_ / "a" / file), ReadAll(dir_ / "b" / file)) << file;
    // Seed and switch both differ from the first run. The cell map has to differ as well, or the
    // equal files above would prove little.
    ASSERT_EQ(Tool("generate --seed 43 --no-spawns " + Q(dir_ / "c")).code, 0);
    EXPECT_NE(ReadAll(dir_ / "a" / "level_data.txt"), ReadAll(dir_ / "c" / "level_data.txt"));
    // What the game reads without a complaint.
    ToolRun check = Tool("check " + Q(dir_ / "a"));
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;
    EXPECT_EQ(Tool("generate --seed 42 --no-tanks --hostile " + Q(dir_ / "d")).code, 0);

    // Two kinds of failure: a seed that is missing or no whole number exits with 1, while an
    // unknown option or a wrong number of folders exits with 2 and prints the usage. The long seed
    // has twenty digits and is beyond 64 bits.
    const std::pair<std::string, std::pair<int, const char*>> bad[] = {
        {"generate --seed -3 x", {1, "--seed takes a whole number"}},
        {"generate --seed 99999999999999999999 x", {1, "--seed takes a whole number"}},
        {"generate --seed", {1, "--seed takes a whole number"}},
        {"generate --frob x", {2, "usage: varnhold-level generate"}},
        {"generate x y", {2, "usage: varnhold-level generate"}},
        {"generate", {2, "usage: varnhold-level generate"}},
    };
    for (const auto& [args, expected] : bad) {
        ToolRun r = Tool(args);
        EXPECT_EQ(r.code, expected.first) << args;
        EXPECT_NE(r.err.find(expected.second), std::string::npos) << args << "\n" << r.err;
    }
}

TEST_F(VarnholdLevelTest, HelpVersionAndUsage) {
    ToolRun help = Tool("--help");
    EXPECT_EQ(help.code, 0);
    // Help that was asked for belongs on stdout with status 0. Usage errors, further down, go to
    // stderr with status 2.
    EXPECT_TRUE(help.err.empty()) << help.err;
    for (const char* part :
         {"usage: varnhold-level export FOLDER", "import FILE.json FOLDER", "\"variationID\"",
          "objectParameters", "additionalData", "Exit status"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    }
    ToolRun version = Tool("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("varnhold-level ", 0), 0u) << version.out;
    // The usage shown depends on how far the command line was understood: the general one if no
    // command is given, and the command's own if only its arguments are wrong.
    const std::pair<const char*, const char*> usage[] = {
        {"", "usage: varnhold-level"},
        {"frobnicate", "unknown command \"frobnicate\""},
        {"import only.json", "usage: varnhold-level import FILE.json FOLDER"},
        {"check a b", "usage: varnhold-level check FOLDER"},
    };
    for (const auto& [args, message] : usage) {
        ToolRun r = Tool(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << "\n" << r.err;
    }
}

}  // namespace
