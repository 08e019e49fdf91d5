// Reading automation scripts: every step form, and lines a script must not get past.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/automation/script.h"
#include "test_files.h"

namespace vh {
namespace {

using Kind = ScriptStep::Kind;

TEST(ScriptParse, ReadsEveryStepForm) {
    const char* text =
        "# a menu walk\n"
        "\n"
        "click \"Play Button\"   # trailing comment\r\n"
        "press Fire\n"
        "release Fire\n"
        "hold Left 1.5\n"
        "drag Map -40 +12.5\n"
        "drag Knob 10 0 2\n"
        "drag Tile to \"Bin \\\"A\\\"\" 0.5\n"
        "\ttype \"\xd0\x98\xd0\xbc\xd1\x8f 1\"\n"
        "type \"Name Field\" \"C:\\\\tanks\"\n"
        "key ESC\n"
        "wait 0.25\n"
        "wait-real 2\n"
        "wait-until \"Level List\"\n"
        "wait-until Done 0\n"
        "screenshot \"shots/menu one.png\"\n"
        "quit";
    ScriptParseResult r = Script::Parse(text);
    ASSERT_TRUE(r.ok()) << r.errorLine << ": " << r.error;
    ASSERT_EQ(r.steps.size(), 16u);
    const auto& s = r.steps;
    EXPECT_EQ(s[0].kind, Kind::Click);
    EXPECT_EQ(s[0].name, "Play Button");
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[1].kind, Kind::Press);
    EXPECT_EQ(s[2].kind, Kind::Release);
    EXPECT_EQ(s[3].kind, Kind::Hold);
    EXPECT_DOUBLE_EQ(s[3].seconds, 1.5);
    EXPECT_EQ(s[4].kind, Kind::Drag);
    EXPECT_EQ(s[4].offset, Vec2(-40, 12.5f));
    EXPECT_DOUBLE_EQ(s[4].seconds, Script::kDefaultDrag);
    EXPECT_TRUE(s[4].target.empty());
    EXPECT_DOUBLE_EQ(s[5].seconds, 2);
    EXPECT_EQ(s[6].name, "Tile");
    EXPECT_EQ(s[6].target, "Bin \"A\"");
    EXPECT_DOUBLE_EQ(s[6].seconds, 0.5);
    EXPECT_EQ(s[7].kind, Kind::Type);
    EXPECT_TRUE(s[7].name.empty());
    EXPECT_EQ(s[7].text, "\xd0\x98\xd0\xbc\xd1\x8f 1");
    EXPECT_EQ(s[8].name, "Name Field");
    EXPECT_EQ(s[8].text, "C:\\tanks");
    EXPECT_EQ(s[9].kind, Kind::Key);
    EXPECT_EQ(s[9].key, Key::Escape);
    EXPECT_EQ(s[10].kind, Kind::Wait);
    EXPECT_EQ(s[11].kind, Kind::WaitReal);
    EXPECT_EQ(s[12].kind, Kind::WaitUntil);
    EXPECT_DOUBLE_EQ(s[12].seconds, Script::kDefaultWaitUntil);
    EXPECT_DOUBLE_EQ(s[13].seconds, 0);
    EXPECT_EQ(s[14].kind, Kind::Screenshot);
    EXPECT_EQ(s[14].text, "shots/menu one.png");
    EXPECT_EQ(s[15].kind, Kind::Quit);
    EXPECT_EQ(s[15].line, 18);
}

TEST(ScriptParse, EmptyAndCommentOnlyScriptsHaveNoSteps) {
    for (const char* text : {"", "\n\n", "# nothing\n   # at all\n\t\n", "\xef\xbb\xbf# bom\n"}) {
        ScriptParseResult r = Script::Parse(text);
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.steps.empty());
    }
}

// A bad line anywhere refuses the whole script with that line's number and a reason.
TEST(ScriptParse, RefusesBadLinesWithTheirNumber) {
    struct Case {
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"click Play\nclik Play", 2, "unknown step 'clik'"},
        {"\"click\" Play", 1, "unknown step 'click'"},
        {"CLICK Play", 1, "unknown step"},
        {"click", 1, "expected click NAME"},
        {"click A B", 1, "expected click NAME"},
        {"click \"\"", 1, "control name cannot be empty"},
        {"click \"Play", 1, "missing closing quote"},
        {"click \"Play\"x", 1, "followed by a space"},
        {"click Pl\"ay\"", 1, "quote inside an argument"},
        {"type \"a\\nb\"", 1, "unknown escape"},
        {"type \"trailing\\", 1, "unknown escape"},
        {"type \"\"", 1, "needs some text"},
        {"type A B C", 1, "expected type [NAME] TEXT"},
        {"hold Fire", 1, "expected hold NAME SECONDS"},
        {"hold Fire -1", 1, "not a number of seconds"},
        {"hold Fire 3601", 1, "not a number of seconds"},
        {"hold Fire nan", 1, "not a number of seconds"},
        {"hold Fire inf", 1, "not a number of seconds"},
        {"hold Fire 1e3", 1, "not a number of seconds"},
        {"hold Fire 0x10", 1, "not a number of seconds"},
        {"hold Fire 1s", 1, "not a number of seconds"},
        {"wait", 1, "expected wait SECONDS"},
        {"wait 1 2", 1, "expected wait SECONDS"},
        {"wait-real soon", 1, "not a number of seconds"},
        {"wait-until", 1, "expected wait-until NAME [TIMEOUT]"},
        {"wait-until X -0.5", 1, "not a number of seconds"},
        {"drag Map 10", 1, "expected drag NAME DX DY"},
        {"drag Map ten 0", 1, "not a pixel offset"},
        {"drag Map 0 200000", 1, "not a pixel offset"},
        {"drag Map 1 2 3 4", 1, "expected drag NAME DX DY"},
        {"drag Map to", 1, "expected drag NAME DX DY"},
        {"drag Map to B -1", 1, "not a number of seconds"},
        {"drag Map \"to\" B", 1, "not a pixel offset"},
        {"key", 1, "expected key KEYNAME"},
        {"key hyper", 1, "unknown key 'hyper'"},
        {"screenshot", 1, "expected screenshot FILE"},
        {"screenshot \"\"", 1, "needs a file name"},
        {"quit now", 1, "expected quit with nothing after it"},
        {"# ok\nclick A\x01", 2, "control character"},
        {std::string("click A\0B", 9), 1, "control character"},
        {"click \xff\xfe", 1, "not valid UTF-8"},
        {"click \xc0\xaf", 1, "not valid UTF-8"},      // overlong '/'
        {"click \xed\xa0\x80", 1, "not valid UTF-8"},  // a surrogate
        {"click \xe2\x82", 1, "not valid UTF-8"},      // cut short
        {"\n\n\nclick " + std::string(5000, 'x'), 4, "longer than 4096"},
    };
    for (const Case& c : cases) {
        ScriptParseResult r = Script::Parse(c.text);
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.errorLine, c.line) << c.text;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.text << " -> " << r.error;
        EXPECT_TRUE(r.steps.empty()) << c.text;
    }
}

TEST(ScriptParse, RefusesOversizedAndUnreadableFiles) {
    std::string big(Script::kMaxBytes + 1, '\n');
    EXPECT_EQ(Script::Parse(big).errorLine, 0);
    EXPECT_NE(Script::Parse(big).error.find("larger than 1 MiB"), std::string::npos);

    namespace fs = std::filesystem;
    test::TempDir temp("vh_script_");
    const fs::path& dir = temp.path();
    ScriptParseResult missing = Script::Load((dir / "none.txt").string());
    EXPECT_NE(missing.error.find("cannot read the script"), std::string::npos);
    ScriptParseResult folder = Script::Load(dir.string());
    EXPECT_NE(folder.error.find("is a folder"), std::string::npos);
    test::WriteAll(dir / "big.txt", big);
    test::WriteAll(dir / "ok.txt", "click A\nquit\n");
    EXPECT_NE(Script::Load((dir / "big.txt").string()).error.find("larger than 1 MiB"),
              std::string::npos);
    ScriptParseResult ok = Script::Load((dir / "ok.txt").string());
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.steps.size(), 2u);
}

}  // namespace
}  // namespace vh
