// The NRBF reader and writer: every record kind through a write/read round trip, and hostile
// streams that must end in an error with a reason (never a crash, a hang or a huge allocation).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/io/nrbf/reader.h"
#include "engine/io/nrbf/writer.h"

namespace vh::nrbf {
namespace {

// Builds streams byte by byte.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t x = n & 0x7F;
            n >>= 7;
            b.push_back(n ? (x | 0x80) : x);
        } while (n);
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(std::initializer_list<uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
    Bytes& header(int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    // A system class with one Object-typed member named "m".
    Bytes& objectHolder(int32_t id, const std::string& name = "Holder") {
        return u8(4).i32(id).str(name).i32(1).str("m").u8(2);
    }
    Bytes& end() { return u8(11); }
};

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(VARNHOLD_SOURCE_DIR) + "/tests/level/fixtures/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A graph holding one of everything the format has.
Graph EveryKind() {
    Graph g;
    uint32_t lib = g.AddLibrary("Tests, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null");
    ClassInfo point;
    point.name = "Point";
    point.library = static_cast<int32_t>(lib);
    point.memberNames = {"x", "y"};
    point.memberTypes = {MemberType::Primitive(PrimitiveType::Int32),
                         MemberType::Primitive(PrimitiveType::Double)};
    uint32_t pointClass = g.AddClass(point);

    ClassInfo loose;  // recorded without member types
    loose.name = "Loose";
    loose.library = static_cast<int32_t>(lib);
    loose.memberNames = {"a", "b"};
    loose.hasTypes = false;
    uint32_t looseClass = g.AddClass(loose);
    ClassInfo looseSystem = loose;
    looseSystem.name = "System.LooseSystem";
    looseSystem.library = -1;
    uint32_t looseSystemClass = g.AddClass(looseSystem);

    ClassInfo root;
    root.name = "System.Root";
    root.memberNames = {"b", "by", "c", "d", "f", "i16", "i64", "sb", "span", "date", "u16",
                        "u32", "u64", "text", "obj", "boxed", "pt", "ref", "prims", "objs",
                        "strs", "grid", "jag", "loose", "looseSys", "self"};
    using P = PrimitiveType;
    root.memberTypes = {
        MemberType::Primitive(P::Boolean), MemberType::Primitive(P::Byte),
        MemberType::Primitive(P::Char),    MemberType::Primitive(P::Decimal),
        MemberType::Primitive(P::Single),  MemberType::Primitive(P::Int16),
        MemberType::Primitive(P::Int64),   MemberType::Primitive(P::SByte),
        MemberType::Primitive(P::TimeSpan), MemberType::Primitive(P::DateTime),
        MemberType::Primitive(P::UInt16),  MemberType::Primitive(P::UInt32),
        MemberType::Primitive(P::UInt64),  MemberType::Of(BinaryType::String),
        MemberType::Of(BinaryType::Object), MemberType::Of(BinaryType::Object),
        MemberType::Class("Point", static_cast<int32_t>(lib)),
        MemberType::Class("Point", static_cast<int32_t>(lib)),
        MemberType::PrimitiveArray(P::Int32), MemberType::Of(BinaryType::ObjectArray),
        MemberType::Of(BinaryType::StringArray), MemberType::SystemClass("System.Int32[,]"),
        MemberType::Of(BinaryType::ObjectArray), MemberType::Class("Loose", static_cast<int32_t>(lib)),
        MemberType::SystemClass("System.LooseSystem"), MemberType::Of(BinaryType::Object)};
    uint32_t rootClass = g.AddClass(root);
    uint32_t r = g.AddClassNodeUninitialised(rootClass, false);
    g.root = r;

    uint32_t p1 = g.AddClassNode(pointClass, {Value::Int32(-5), Value::Double(2.5)}, true, true);
    uint32_t p2 = g.AddClassNode(pointClass, {Value::Int32(7), Value::Double(-1)}, false);
    g.texts.push_back("79228162514264337593543950335");
    uint32_t decimalText = static_cast<uint32_t>(g.texts.size() - 1);

    ArrayInfo prims;
    prims.record = RecordType::ArraySinglePrimitive;
    prims.element = MemberType::Primitive(P::Int32);
    uint32_t primArray = g.AddArray(prims, {Value::Int32(1), Value::Int32(INT_MIN), Value::Int32(INT_MAX)});

    std::vector<Value> objs = {Value::OfNode(p2), Value::Null(), Value::Boolean(true)};
    for (int i = 0; i < 3; ++i) objs.push_back(Value::Null());
    objs.push_back(Value::Int64(-9));
    for (int i = 0; i < 300; ++i) objs.push_back(Value::Null());
    objs.push_back(Value::OfNode(g.AddString("after the nulls")));
    ArrayInfo objInfo;
    objInfo.record = RecordType::ArraySingleObject;
    uint32_t objArray = g.AddArray(objInfo, objs);

    uint32_t shared = g.AddString("shared text");
    ArrayInfo strInfo;
    strInfo.record = RecordType::ArraySingleString;
    strInfo.element = MemberType::Of(BinaryType::String);
    uint32_t strArray = g.AddArray(strInfo, {Value::OfNode(shared), Value::Null(), Value::OfNode(shared)});

    ArrayInfo grid;  // 2 x 3, starting at (1, -1)
    grid.record = RecordType::BinaryArray;
    grid.binaryArrayType = 5;
    grid.lengths = {2, 3};
    grid.lowerBounds = {1, -1};
    grid.element = MemberType::Primitive(P::Int32);
    std::vector<Value> cells;
    for (int i = 0; i < 6; ++i) cells.push_back(Value::Int32(i * 11));
    uint32_t gridArray = g.AddArray(grid, cells);

    ArrayInfo jag;
    jag.record = RecordType::BinaryArray;
    jag.binaryArrayType = 1;
    jag.lengths = {2};
    jag.element = MemberType::PrimitiveArray(P::Int32);
    uint32_t jagArray = g.AddArray(jag, {Value::OfNode(primArray), Value::Null()});

    uint32_t looseNode = g.AddClassNode(looseClass, {Value::Int32(3), Value::OfNode(g.AddString("x"))}, true);
    uint32_t looseSys = g.AddClassNode(looseSystemClass, {Value::Single(1.5f), Value::Null()}, false);

    std::vector<Value> m = {
        Value::Boolean(true),
        Value::OfPrimitive(P::Byte, 200),
        Value::OfPrimitive(P::Char, 0x41A),  // a Cyrillic letter: two bytes of UTF-8
        Value::OfPrimitive(P::Decimal, decimalText),
        Value::Single(-0.25f),
        Value::OfPrimitive(P::Int16, static_cast<uint64_t>(static_cast<int64_t>(-300))),
        Value::Int64(INT64_MIN),
        Value::OfPrimitive(P::SByte, static_cast<uint64_t>(static_cast<int64_t>(-7))),
        Value::OfPrimitive(P::TimeSpan, 10000000),
        Value::OfPrimitive(P::DateTime, 0x48D0000000000000ULL),
        Value::OfPrimitive(P::UInt16, 65535),
        Value::OfPrimitive(P::UInt32, 4000000000u),
        Value::OfPrimitive(P::UInt64, UINT64_MAX),
        Value::OfNode(shared),
        Value::OfNode(objArray),
        Value::Double(3.25),
        Value::OfNode(p1),
        Value::OfNode(p2),
        Value::OfNode(primArray),
        Value::OfNode(objArray),
        Value::OfNode(strArray),
        Value::OfNode(gridArray),
        Value::OfNode(jagArray),
        Value::OfNode(looseNode),
        Value::OfNode(looseSys),
        Value::OfNode(r),  // a cycle back to the root
    };
    std::copy(m.begin(), m.end(), g.MutableMembers(r));
    return g;
}

TEST(Nrbf, EveryRecordKindSurvivesWriteAndRead) {
    Graph g = EveryKind();
    std::vector<uint8_t> first = Write(g);
    ReadResult r = Read(first);
    ASSERT_TRUE(r.ok) << r.error;
    // Writing what was read gives the same stream: nothing was lost or reinterpreted.
    EXPECT_EQ(Write(r.graph), first);

    const Graph& back = r.graph;
    const Node& root = back.node(back.root);
    EXPECT_EQ(back.classOf(root).name, "System.Root");
    EXPECT_EQ(back.Member(root, "c")->bits, 0x41Au);
    EXPECT_EQ(back.Member(root, "i16")->AsInt32(), -300);
    EXPECT_EQ(back.Member(root, "sb")->AsInt32(), -7);
    EXPECT_EQ(static_cast<int64_t>(back.Member(root, "i64")->bits), INT64_MIN);
    EXPECT_EQ(back.Member(root, "u64")->bits, UINT64_MAX);
    EXPECT_EQ(back.texts[back.Member(root, "d")->bits], "79228162514264337593543950335");
    EXPECT_EQ(back.Member(root, "boxed")->AsDouble(), 3.25);
    EXPECT_EQ(*back.TextOf(*back.Member(root, "text")), "shared text");
    // The cycle resolves to the root itself.
    EXPECT_EQ(back.Member(root, "self")->node, back.root);

    const Node* objs = back.Target(*back.Member(root, "objs"));
    ASSERT_NE(objs, nullptr);
    ASSERT_EQ(objs->count, 308u);
    EXPECT_TRUE(back.Element(*objs, 1).IsNull());
    EXPECT_TRUE(back.Element(*objs, 2).Is(PrimitiveType::Boolean));
    EXPECT_TRUE(back.Element(*objs, 306).IsNull());
    EXPECT_EQ(*back.TextOf(back.Element(*objs, 307)), "after the nulls");
    // The same Point node is reached from a member and from the array.
    EXPECT_EQ(back.Element(*objs, 0).node, back.Member(root, "ref")->node);

    const Node* grid = back.Target(*back.Member(root, "grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(back.arrayOf(*grid).lengths, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(back.arrayOf(*grid).lowerBounds, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(back.Element(*grid, 5).AsInt32(), 55);

    const Node* loose = back.Target(*back.Member(root, "loose"));
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(back.classOf(*loose).hasTypes);
    EXPECT_EQ(back.Member(*loose, "a")->AsInt32(), 3);
    EXPECT_EQ(back.LibraryOf(back.classOf(*loose)),
              "Tests, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null");
}

TEST(Nrbf, LibraryNamesAreStrippedFromGenericClassNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"System.Collections.Generic.List`1[[System.Single, mscorlib, Version=4.0.0.0, "
         "Culture=neutral, PublicKeyToken=b77a5c561934e089]]",
         "System.Collections.Generic.List`1[[System.Single]]"},
        {"D`2[[LevelCell, A, Version=0.0.0.0],[ObjectData, B]]", "D`2[[LevelCell],[ObjectData]]"},
        {"K`2[[L, A],[M`1[[N, B]], C]][]", "K`2[[L],[M`1[[N]]]][]"},
        {"LevelCell", "LevelCell"},
        {"Broken`1[[A, B]", "Broken`1[[A, B]"},  // not well formed: left as it is
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(StripLibraryNames(in), out) << in;
    // Hostile nesting does not recurse without bound.
    std::string deep = "A";
    for (int i = 0; i < 2000; ++i) deep = "G`1[[" + deep + ", L]]";
    EXPECT_TRUE(StripLibraryNames(deep) == deep);
}

TEST(Nrbf, EveryTruncationOfARealFileFailsCleanly) {
    for (const char* name : {"platform/level_small.txt", "platform/params_small.txt",
                             "platform/prefs_mixed.txt"}) {
        std::vector<uint8_t> full = Fixture(name);
        ASSERT_FALSE(full.empty()) << name;
        ASSERT_TRUE(Read(full).ok) << name;
        for (size_t n = 0; n < full.size(); ++n) {
            ReadResult r = Read(std::span(full.data(), n));
            ASSERT_FALSE(r.ok) << name << " cut at " << n;
            ASSERT_FALSE(r.error.empty());
        }
    }
}

TEST(Nrbf, HostileStreamsFailWithAReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    Bytes deep;
    deep.header();
    for (int i = 0; i < 200; ++i) deep.objectHolder(i + 1, "N" + std::to_string(i));
    std::vector<Case> cases = {
        {"no header", Bytes().objectHolder(1).u8(10).end().b, "does not start with"},
        {"format version 2.0", Bytes().u8(0).i32(1).i32(-1).i32(2).i32(0).end().b,
         "unsupported format version"},
        {"string length 2^31 - 1",
         Bytes().header().u8(6).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x07}).end().b,
         "over the limit"},
        {"string length over 31 bits",
         Bytes().header().u8(6).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).end().b,
         "does not fit 31 bits"},
        {"primitive array of 2^31 - 1 elements",
         Bytes().header().u8(15).i32(1).i32(INT_MAX).u8(8).end().b, "over the limit"},
        {"object array of 2^31 - 1 elements", Bytes().header().u8(16).i32(1).i32(INT_MAX).end().b,
         "over the limit"},
        {"primitive array longer than the stream",
         Bytes().header().u8(15).i32(1).i32(1000).u8(11).i32(0).end().b, "ends early"},
        {"negative array length", Bytes().header().u8(16).i32(1).i32(-1).end().b, "negative"},
        {"rectangular array whose dimensions multiply past the limit",
         Bytes().header().u8(7).i32(1).u8(2).i32(2).i32(65536).i32(65536).u8(0).u8(8).end().b,
         "more than"},
        {"class with 2^31 - 1 members", Bytes().header().u8(4).i32(1).str("C").i32(INT_MAX).end().b,
         "out of range"},
        {"reference to an undefined id", Bytes().header().objectHolder(1).u8(9).i32(42).end().b,
         "object id 42 that no record defines"},
        {"root id never defined", Bytes().header(7).objectHolder(1).u8(10).end().b,
         "root object id 7"},
        {"object id defined twice",
         Bytes().header().objectHolder(1).u8(6).i32(1).str("again").end().b, "defined twice"},
        {"class id reused without metadata", Bytes().header().u8(1).i32(1).i32(99).end().b,
         "metadata id 99"},
        {"class naming an undefined library",
         Bytes().header().u8(5).i32(1).str("C").i32(0).i32(3).end().b, "library id 3"},
        {"null run longer than its array",
         Bytes().header().u8(16).i32(1).i32(3).u8(13).u8(4).end().b, "overruns the array"},
        {"null run inside a class", Bytes().header().objectHolder(1).u8(13).u8(2).end().b,
         "outside an array"},
        {"zero-length null run", Bytes().header().u8(16).i32(1).i32(3).u8(14).i32(0).end().b,
         "null run of length 0"},
        {"unknown record type", Bytes().header().objectHolder(1).u8(99).end().b,
         "unknown record type 99"},
        {"message end inside an object", Bytes().header().objectHolder(1).end().b,
         "MessageEnd where a value belongs"},
        {"invalid primitive type", Bytes().header().objectHolder(1).u8(8).u8(17).i32(0).end().b,
         "invalid primitive type 17"},
        {"invalid member type", Bytes().header().u8(4).i32(1).str("C").i32(1).str("m").u8(9).end().b,
         "invalid member type 9"},
        {"records nested too deep", deep.b, "nested deeper than"},
        {"data after the message end", Bytes().header().objectHolder(1).u8(10).end().u8(0).b,
         "after the end"},
        {"no message end", Bytes().header().objectHolder(1).u8(10).b, "ends early"},
    };
    for (const auto& c : cases) {
        ReadResult r = Read(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(Nrbf, CyclesAndSharedObjectsReadAsOneGraph) {
    // Two objects that reference each other, and one referencing itself.
    auto b = Bytes()
                 .header()
                 .objectHolder(1, "A")
                 .u8(9).i32(2)
                 .u8(1).i32(2).i32(1).u8(9).i32(1)  // object 2 of class A points back to 1
                 .u8(1).i32(3).i32(1).u8(9).i32(3)  // object 3 points at itself (unreachable)
                 .end();
    ReadResult r = Read(b.b);
    ASSERT_TRUE(r.ok) << r.error;
    const Graph& g = r.graph;
    const Node* second = g.Target(*g.Member(g.node(g.root), "m"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g.Member(*second, "m")->node, g.root);
    // Writing a cyclic graph terminates and reads back the same way.
    ReadResult again = Read(Write(g));
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(Write(again.graph), Write(g));
}

TEST(Nrbf, LimitsAreHonoured) {
    std::vector<uint8_t> small = Fixture("platform/level_small.txt");
    Limits tiny;
    tiny.maxRecords = 10;
    EXPECT_NE(Read(small, tiny).error.find("more than 10 records"), std::string::npos);
    tiny = {};
    tiny.maxBytes = 100;
    EXPECT_NE(Read(small, tiny).error.find("over the limit of 100"), std::string::npos);
    tiny = {};
    tiny.maxValues = 20;
    EXPECT_NE(Read(small, tiny).error.find("more than 20 member and element values"),
              std::string::npos);
}

}  // namespace
}  // namespace vh::nrbf
