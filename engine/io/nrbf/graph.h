#pragma once
// nrbf::Graph: the object graph of one MS-NRBF stream (the .NET binary serializer's format), as
// read by nrbf::Read and written by nrbf::Write. Objects are nodes in one flat list; member and
// element values live in one shared list and point at nodes by index, so cyclic and shared
// references cost nothing special and walking the graph never needs recursion.
//
// Conventions: a class is known by the name the stream records for it (for generic classes the
// full name with its type arguments, each qualified by its library); TypeNames strips those
// library names so code can match classes whatever library wrote them. Primitive values keep
// their recorded type; Int32 and Single are what level files use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh::nrbf {

// The primitive types of the format, with their recorded numbers.
enum class PrimitiveType : uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

// How a member's type is recorded in a class's member type information.
enum class BinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

// The record numbers of the format.
enum class RecordType : uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
};

// Size in bytes of a fixed-size primitive, 0 for Char (1 to 4 bytes of UTF-8) and Decimal (text),
// -1 for types that are not values (Null, String, unknown numbers).
int PrimitiveSize(PrimitiveType type);
bool IsValidPrimitive(uint8_t type);

// A member's recorded type: its kind, plus the primitive type (Primitive, PrimitiveArray) or the
// class name and library id (SystemClass: library -1; Class: the recorded library id).
struct MemberType {
    BinaryType kind = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::Int32;
    std::string className;
    int32_t libraryId = -1;

    static MemberType Primitive(PrimitiveType t) { return {BinaryType::Primitive, t, {}, -1}; }
    static MemberType PrimitiveArray(PrimitiveType t) {
        return {BinaryType::PrimitiveArray, t, {}, -1};
    }
    static MemberType Of(BinaryType k) { return {k, PrimitiveType::Int32, {}, -1}; }
    static MemberType SystemClass(std::string name) {
        return {BinaryType::SystemClass, PrimitiveType::Int32, std::move(name), -1};
    }
    // `library` is an index into Graph::libraries.
    static MemberType Class(std::string name, int32_t library) {
        return {BinaryType::Class, PrimitiveType::Int32, std::move(name), library};
    }
};

// A class as the stream describes it. library is an index into Graph::libraries, or -1 for a
// class of the platform's core library (a "system" class). hasTypes is false for classes recorded
// without member types; their member values are then all records.
struct ClassInfo {
    std::string name;
    int32_t library = -1;
    std::vector<std::string> memberNames;
    std::vector<MemberType> memberTypes;
    bool hasTypes = true;

    // Index of the member with this name, or -1.
    int MemberIndex(std::string_view member) const;
};

// One member or array element.
struct Value {
    enum class Kind : uint8_t { Null, Primitive, Node };
    Kind kind = Kind::Null;
    PrimitiveType type = PrimitiveType::Null;  // Primitive only
    uint32_t node = 0;                         // Node only: index into Graph::nodes
    // Primitive bits: integers sign- or zero-extended, Single/Double as their IEEE bits, Char as a
    // code point, Boolean 0/1, Decimal as an index into Graph::texts.
    uint64_t bits = 0;

    static Value Null() { return {}; }
    static Value OfNode(uint32_t index) { return {Kind::Node, PrimitiveType::Null, index, 0}; }
    static Value Int32(int32_t v);
    static Value Single(float v);
    static Value Boolean(bool v);
    static Value Double(double v);
    static Value Int64(int64_t v);
    // Any fixed-size primitive from its raw bits as above.
    static Value OfPrimitive(PrimitiveType type, uint64_t bits) {
        return {Kind::Primitive, type, 0, bits};
    }

    bool IsNull() const { return kind == Kind::Null; }
    bool IsNode() const { return kind == Kind::Node; }
    bool Is(PrimitiveType t) const { return kind == Kind::Primitive && type == t; }
    int32_t AsInt32() const { return static_cast<int32_t>(bits); }
    float AsSingle() const;
    double AsDouble() const;
};

// Array shapes beyond the single-dimension zero-based kind, and how the array was recorded.
struct ArrayInfo {
    RecordType record = RecordType::ArraySingleObject;  // one of the four array records
    uint8_t binaryArrayType = 0;  // BinaryArray only: 0 single, 1 jagged, 2 rectangular, +3 offset
    MemberType element = MemberType::Of(BinaryType::Object);
    std::vector<int32_t> lengths;      // one per dimension
    std::vector<int32_t> lowerBounds;  // empty unless an offset kind
};

struct Node {
    enum class Kind : uint8_t { Class, Array, String };
    Kind kind = Kind::Class;
    bool inlined = false;    // recorded inside another record rather than at the top level
    bool valueType = false;  // a value type: writers give it a negative id, as the platform does
    int32_t id = 0;          // the object id in the stream
    uint32_t info = 0;       // Class: index into Graph::classes; Array: into arrays; String: texts
    uint32_t first = 0;      // Class and Array: first value in Graph::values
    uint32_t count = 0;      // number of members or elements
};

class Graph {
public:
    std::vector<std::string> libraries;
    std::vector<ClassInfo> classes;
    std::vector<ArrayInfo> arrays;
    std::vector<std::string> texts;
    std::vector<Node> nodes;
    std::vector<Value> values;
    uint32_t root = 0;  // index of the root node
    int32_t headerId = -1;

    const Node& node(uint32_t index) const { return nodes[index]; }
    const ClassInfo& classOf(const Node& n) const { return classes[n.info]; }
    const ArrayInfo& arrayOf(const Node& n) const { return arrays[n.info]; }
    const std::string& text(const Node& n) const { return texts[n.info]; }
    // The library name of a class ("" for system classes).
    std::string_view LibraryOf(const ClassInfo& c) const;

    // The value of a class node's named member, or nullptr when it has no such member.
    const Value* Member(const Node& n, std::string_view name) const;
    const Value& Element(const Node& n, uint32_t i) const { return values[n.first + i]; }
    // The node a value points at, or nullptr for nulls and primitives.
    const Node* Target(const Value& v) const { return v.IsNode() ? &nodes[v.node] : nullptr; }
    // The text of a value that points at a string node, or nullptr.
    const std::string* TextOf(const Value& v) const;

    // Building, for writers. Each returns the new index.
    uint32_t AddLibrary(std::string name);
    uint32_t AddClass(ClassInfo info);
    uint32_t AddClassNode(uint32_t classIndex, const std::vector<Value>& members, bool inlined,
                          bool valueType = false);
    uint32_t AddString(std::string text, bool inlined = true);
    uint32_t AddArray(ArrayInfo info, const std::vector<Value>& elements, bool inlined = false);
    // Reserves a class node whose members are filled in later through MutableMembers.
    uint32_t AddClassNodeUninitialised(uint32_t classIndex, bool inlined, bool valueType = false);
    Value* MutableMembers(uint32_t node) { return &values[nodes[node].first]; }
};

// Class names without the library names of their generic arguments, so that
// "System.Collections.Generic.List`1[[System.Single, mscorlib, Version=4.0.0.0, ...]]" becomes
// "System.Collections.Generic.List`1[[System.Single]]". Names that are not well formed come back
// unchanged.
std::string StripLibraryNames(std::string_view className);

}  // namespace vh::nrbf
