/*
 * Parses a serialized byte stream into a Graph in one forward pass, then links the references in a
 * second step. Read runs a Parser, whose Run checks the header and takes top-level records up to
 * the end marker; for nested objects ReadObject, ClassObject or ArrayObject, and ValueRecord call
 * one another in turn. They share one read position, the growing graph and three id maps, so
 * fields must be read in exactly the order the stream holds them. References are kept as pairs of
 * slot and id until the last record is in, since a target may come later. Format errors are thrown
 * as ParseError and leave Read as text with a byte offset.
 */
#include "engine/io/nrbf/reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vh::nrbf {
namespace {

// Thrown inside the parser only; Read turns it into a ReadResult.
struct ParseError {
    std::string reason;
    // Often the start of the offending field or record, saved before it was read, rather than the
    // position reached when the error was noticed.
    size_t offset;
};

// Returns null for a number outside the enum, which Describe turns into an "unknown record type"
// message.
const char* RecordName(uint8_t type) {
    switch (static_cast<RecordType>(type)) {
        case RecordType::SerializedStreamHeader: return "SerializationHeader";
        case RecordType::ClassWithId: return "ClassWithId";
        case RecordType::SystemClassWithMembers: return "SystemClassWithMembers";
        case RecordType::ClassWithMembers: return "ClassWithMembers";
        case RecordType::SystemClassWithMembersAndTypes: return "SystemClassWithMembersAndTypes";
        case RecordType::ClassWithMembersAndTypes: return "ClassWithMembersAndTypes";
        case RecordType::BinaryObjectString: return "BinaryObjectString";
        case RecordType::BinaryArray: return "BinaryArray";
        case RecordType::MemberPrimitiveTyped: return "MemberPrimitiveTyped";
        case RecordType::MemberReference: return "MemberReference";
        case RecordType::ObjectNull: return "ObjectNull";
        case RecordType::MessageEnd: return "MessageEnd";
        case RecordType::BinaryLibrary: return "BinaryLibrary";
        case RecordType::ObjectNullMultiple256: return "ObjectNullMultiple256";
        case RecordType::ObjectNullMultiple: return "ObjectNullMultiple";
        case RecordType::ArraySinglePrimitive: return "ArraySinglePrimitive";
        case RecordType::ArraySingleObject: return "ArraySingleObject";
        case RecordType::ArraySingleString: return "ArraySingleString";
    }
    return nullptr;
}

// Object, class and library ids to indexes. Writers number ids from 1 (value types negated), so
// ids of small magnitude go to flat tables; any others to a hash map. The tables grow only up to
// kFlatLimit entries, whatever ids a stream claims.
class IdMap {
public:
    static constexpr int32_t kFlatLimit = 1 << 20;
    // Marks both an empty table slot and a failed lookup, so it must not be stored as an index.
    static constexpr uint32_t kNone = UINT32_MAX;

    uint32_t Find(int32_t id) const {
        if (id > -kFlatLimit && id < kFlatLimit) {
            const auto& t = id >= 0 ? positive_ : negative_;
            // The negation is done in 64 bits. Id -3 uses slot 3 of negative_; slot 0 there stays
            // empty because id 0 belongs to positive_.
            size_t i = id >= 0 ? static_cast<size_t>(id) : static_cast<size_t>(-static_cast<int64_t>(id));
            return i < t.size() ? t[i] : kNone;
        }
        auto it = other_.find(id);
        return it == other_.end() ? kNone : it->second;
    }
    // Returns false when the id is already mapped.
    bool Insert(int32_t id, uint32_t value) {
        if (id > -kFlatLimit && id < kFlatLimit) {
            auto& t = id >= 0 ? positive_ : negative_;
            size_t i = id >= 0 ? static_cast<size_t>(id) : static_cast<size_t>(-static_cast<int64_t>(id));
            // New slots are filled with kNone, so gaps between ids read as unmapped. At least
            // doubling the size spares a resize for every id when they count up one by one: with 8
            // slots, inserting id 8 gives 16.
            if (i >= t.size()) t.resize(std::max(i + 1, t.size() * 2), kNone);
            if (t[i] != kNone) return false;
            t[i] = value;
            return true;
        }
        // emplace leaves an existing entry untouched and reports false, matching the table branch
        // above.
        return other_.emplace(id, value).second;
    }

private:
    std::vector<uint32_t> positive_, negative_;
    std::unordered_map<int32_t, uint32_t> other_;
};

// Good for one Run only, which moves the graph out at the end. The bytes are not copied, so the
// span's memory must outlive the parser.
class Parser {
public:
    Parser(std::span<const uint8_t> bytes, const Limits& limits)
        : data_(bytes.data()), size_(bytes.size()), limits_(limits) {}

    Graph Run() {
        if (size_ > limits_.maxBytes) {
            Fail("stream of " + std::to_string(size_) + " bytes is over the limit of " +
                 std::to_string(limits_.maxBytes));
        }
        if (size_ == 0) Fail("empty stream");
        // Every record takes a few bytes; setting room aside up front spares regrowth.
        graph_.nodes.reserve(std::min<size_t>(size_ / 8, limits_.maxRecords));
        // Both reservations are guesses capped by the limits, and the lists can still grow past
        // them. A stream of 2400 bytes sets aside at most 300 nodes and 800 values.
        graph_.values.reserve(std::min<size_t>(size_ / 3, limits_.maxValues));
        uint8_t first = Byte();
        if (first != static_cast<uint8_t>(RecordType::SerializedStreamHeader)) {
            Fail("stream does not start with a serialization header", 0);
        }
        CountRecord();
        // The root id can only be kept for now, because the object that carries it has not been
        // read yet; it is looked up after the main loop.
        int32_t rootId = Int32();
        graph_.headerId = Int32();
        int32_t major = Int32();
        int32_t minor = Int32();
        if (major != 1 || minor != 0) {
            Fail("unsupported format version " + std::to_string(major) + "." +
                 std::to_string(minor));
        }
        while (true) {
            // Saved before the type byte is consumed, so errors about this record point at its
            // first byte.
            size_t at = pos_;
            uint8_t type = Byte();
            if (type == static_cast<uint8_t>(RecordType::MessageEnd)) {
                CountRecord();
                break;
            }
            // A library record defines no object. ValueRecord accepts one as well, because it may
            // also stand just before a nested record.
            if (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
                ReadLibrary();
                continue;
            }
            if (!IsObjectRecord(type)) Fail(Describe(type) + " where an object record belongs", at);
            ReadObject(type, at, 0, false);
        }
        if (pos_ != size_) Fail("data after the end of the message");

        // Links references only now, when each id has been registered, which makes forward and
        // cyclic references work the same as backward ones. Until this loop runs, the slots
        // concerned hold nulls.
        for (const auto& [valueIndex, id] : refs_) {
            uint32_t node = nodeById_.Find(id);
            if (node == IdMap::kNone) {
                Fail("reference to object id " + std::to_string(id) + " that no record defines",
                     size_);
            }
            graph_.values[valueIndex] = Value::OfNode(node);
        }
        // The lookup needs the complete id map, so it cannot move above the record loop.
        uint32_t root = nodeById_.Find(rootId);
        if (root == IdMap::kNone) {
            Fail("root object id " + std::to_string(rootId) + " is not defined", size_);
        }
        graph_.root = root;
        // The explicit move is needed because graph_ is a member, which a plain return would copy.
        return std::move(graph_);
    }

private:
    [[noreturn]] void Fail(std::string reason) { Fail(std::move(reason), pos_); }
    [[noreturn]] void Fail(std::string reason, size_t at) { throw ParseError{std::move(reason), at}; }

    static std::string Describe(uint8_t type) {
        const char* name = RecordName(type);
        if (name != nullptr) return std::string("record ") + name;
        return "unknown record type " + std::to_string(type);
    }

    static bool IsObjectRecord(uint8_t type) {
        switch (static_cast<RecordType>(type)) {
            case RecordType::ClassWithId:
            case RecordType::SystemClassWithMembers:
            case RecordType::ClassWithMembers:
            case RecordType::SystemClassWithMembersAndTypes:
            case RecordType::ClassWithMembersAndTypes:
            case RecordType::BinaryObjectString:
            case RecordType::BinaryArray:
            case RecordType::ArraySinglePrimitive:
            case RecordType::ArraySingleObject:
            case RecordType::ArraySingleString:
                return true;
            default:
                return false;
        }
    }

    void Need(size_t n) {
        // Comparing with the bytes left, instead of adding n to pos_, cannot overflow; pos_ never
        // exceeds size_ because reads advance only after this check.
        if (n > size_ - pos_) Fail("stream ends early (needs " + std::to_string(n) + " more bytes)");
    }
    size_t Remaining() const { return size_ - pos_; }

    uint8_t Byte() {
        Need(1);
        return data_[pos_++];
    }
    // Assembles n little-endian bytes, independent of the host's byte order: 2C 01 gives 0x012C,
    // which is 300. Unused high bits stay zero, so signed types need extending by the caller.
    uint64_t Fixed(int n) {
        Need(static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Fixed(4))); }

    void CountRecord() {
        // Counts before comparing, so a limit of 10 admits ten records and fails on the eleventh.
        // The stream header, libraries, nulls, references and the end marker count too.
        if (++records_ > limits_.maxRecords) {
            Fail("more than " + std::to_string(limits_.maxRecords) + " records");
        }
    }

    // A length-prefixed string: 7-bit groups, low first, at most five bytes, at most 2^31 - 1.
    std::string String() {
        size_t at = pos_;
        uint32_t length = 0;
        for (int i = 0;; ++i) {
            uint8_t b = Byte();
            // The fifth byte supplies bits 28 to 30, so only its low three bits may be set. The
            // mask also covers the continuation bit, which is what ends the loop after five bytes
            // at the latest.
            if (i == 4 && (b & 0xF8) != 0) Fail("string length does not fit 31 bits", at);
            // For the bytes AC 02 the groups are 44 and 2, giving 44 + 2 * 128 = 300.
            length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) break;
        }
        if (length > limits_.maxStringBytes) {
            Fail("string of " + std::to_string(length) + " bytes is over the limit of " +
                     std::to_string(limits_.maxStringBytes),
                 at);
        }
        // Checked before the string is built, so a large claimed length costs no memory when the
        // bytes are not there.
        Need(length);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return s;
    }

    PrimitiveType PrimitiveTypeByte(bool allowStringAndNull) {
        size_t at = pos_;
        uint8_t t = Byte();
        // Null and String are legal numbers of the enum but carry no inline value, so they are let
        // through only when the caller asks for them.
        bool special = t == static_cast<uint8_t>(PrimitiveType::Null) ||
                       t == static_cast<uint8_t>(PrimitiveType::String);
        if (!(IsValidPrimitive(t) || (allowStringAndNull && special))) {
            Fail("invalid primitive type " + std::to_string(t), at);
        }
        return static_cast<PrimitiveType>(t);
    }

    // A primitive value of a known type, as it appears inline.
    Value Primitive(PrimitiveType type) {
        int size = PrimitiveSize(type);
        if (size > 0) {
            uint64_t bits = Fixed(size);
            // Sign-extend the signed integers so AsInt32 and friends read them directly.
            if (type == PrimitiveType::SByte) bits = static_cast<uint64_t>(static_cast<int8_t>(bits));
            if (type == PrimitiveType::Int16) bits = static_cast<uint64_t>(static_cast<int16_t>(bits));
            if (type == PrimitiveType::Int32) bits = static_cast<uint64_t>(static_cast<int32_t>(bits));
            // Any nonzero byte becomes 1, so stored booleans have a single form for true.
            if (type == PrimitiveType::Boolean) bits = bits != 0 ? 1 : 0;
            return Value::OfPrimitive(type, bits);
        }
        if (type == PrimitiveType::Decimal) {
            // The digits are kept as text and the value holds their index. The texts list is
            // shared with string nodes, so its indexes do not match the order of either kind
            // alone.
            graph_.texts.push_back(String());
            return Value::OfPrimitive(type, graph_.texts.size() - 1);
        }
        if (type == PrimitiveType::Char) return Value::OfPrimitive(type, Utf8Char());
        Fail("invalid primitive type " + std::to_string(static_cast<int>(type)));
    }

    // Decodes one UTF-8 sequence to its code point, with the length taken from the lead byte. C3
    // A9 has one extra byte and gives (3 << 6) | 0x29 = 0xE9.
    uint32_t Utf8Char() {
        size_t at = pos_;
        uint8_t lead = Byte();
        // Counts the continuation bytes from the leading one bits; -1 covers a stray continuation
        // byte and leads of five or more ones.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                                    : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) Fail("invalid UTF-8 character", at);
        // The mask keeps the payload bits of the lead byte: five, four or three of them for one,
        // two or three extra bytes.
        uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            uint8_t b = Byte();
            if ((b & 0xC0) != 0x80) Fail("invalid UTF-8 character", at);
            cp = (cp << 6) | (b & 0x3F);
        }
        return cp;
    }

    void ReadLibrary() {
        // The caller has already consumed the type byte, so the record began one byte back.
        size_t at = pos_ - 1;
        CountRecord();
        int32_t id = Int32();
        std::string name = String();
        // Tested before AddLibrary, because the argument of Insert is evaluated first and would
        // append the name even for a duplicate id.
        if (libById_.Find(id) != IdMap::kNone) {
            Fail("library id " + std::to_string(id) + " defined twice", at);
        }
        libById_.Insert(id, graph_.AddLibrary(std::move(name)));
    }

    // Turns a stream library id into an index in Graph::libraries. The library record has to come
    // before the class that uses it, since this lookup is not deferred as object references are.
    int32_t Library(int32_t id, size_t at) {
        uint32_t lib = libById_.Find(id);
        if (lib == IdMap::kNone) Fail("library id " + std::to_string(id) + " is not defined", at);
        return static_cast<int32_t>(lib);
    }

    // Ties a stream id to its node. Ids must be unique over the whole stream, across classes,
    // arrays and strings, or references would be ambiguous.
    void Register(int32_t id, uint32_t node, size_t at) {
        if (!nodeById_.Insert(id, node)) {
            Fail("object id " + std::to_string(id) + " defined twice", at);
        }
        graph_.nodes[node].id = id;
        // The sign of the id is what marks a value type, and it replaces the default the node was
        // created with.
        graph_.nodes[node].valueType = id < 0;
    }

    // Only checks the limit; the caller grows the list afterwards. The 64-bit count keeps the sum
    // from wrapping.
    void ReserveValues(uint64_t count) {
        if (graph_.values.size() + count > limits_.maxValues) {
            Fail("more than " + std::to_string(limits_.maxValues) + " member and element values");
        }
    }

    // Reads ClassInfo (after the object id): name, member count and names.
    ClassInfo ClassHeader() {
        ClassInfo c;
        c.name = String();
        size_t at = pos_;
        int32_t count = Int32();
        if (count < 0 || static_cast<uint32_t>(count) > limits_.maxMembers) {
            Fail("class member count " + std::to_string(count) + " is out of range", at);
        }
        // Every member name takes at least one byte.
        if (static_cast<size_t>(count) > Remaining()) Fail("stream ends early in member names");
        c.memberNames.reserve(count);
        for (int32_t i = 0; i < count; ++i) c.memberNames.push_back(String());
        return c;
    }

    // Reads the extra data that follows a kind byte. How many bytes that takes depends on the
    // kind, and the kinds in the default case have none, so a wrong kind would shift everything
    // read later.
    MemberType TypeInfo(BinaryType kind) {
        switch (kind) {
            case BinaryType::Primitive:
                return MemberType::Primitive(PrimitiveTypeByte(false));
            case BinaryType::PrimitiveArray:
                return MemberType::PrimitiveArray(PrimitiveTypeByte(false));
            case BinaryType::SystemClass:
                return MemberType::SystemClass(String());
            case BinaryType::Class: {
                std::string name = String();
                // The library named here is informational; the class record of the member's
                // value names its library again and that one must be defined.
                return MemberType::Class(std::move(name), Int32());
            }
            default:
                return MemberType::Of(kind);
        }
    }

    // The stream holds the kind bytes of all members first and their extra data after that, so two
    // passes are needed. For kinds Primitive and String that is two kind bytes, then one primitive
    // type byte belonging to the first.
    void MemberTypes(ClassInfo& c) {
        size_t n = c.memberNames.size();
        Need(n);
        std::vector<BinaryType> kinds(n);
        for (size_t i = 0; i < n; ++i) {
            size_t at = pos_;
            uint8_t k = Byte();
            if (k > 7) Fail("invalid member type " + std::to_string(k), at);
            kinds[i] = static_cast<BinaryType>(k);
        }
        c.memberTypes.reserve(n);
        for (size_t i = 0; i < n; ++i) c.memberTypes.push_back(TypeInfo(kinds[i]));
        // Libraries of Class members, remapped to graph indexes when they are known already.
        for (auto& t : c.memberTypes) {
            if (t.kind != BinaryType::Class) continue;
            uint32_t lib = libById_.Find(t.libraryId);
            // An unknown id becomes -1, the same value system classes use; the kind field still
            // tells the two apart.
            t.libraryId = lib == IdMap::kNone ? -1 : static_cast<int32_t>(lib);
        }
    }

    // Reads one object record whose type byte is already consumed, and returns its node index.
    // Depth is 0 at the top level and grows by one for each enclosing object, which bounds the
    // recursion through ValueRecord and with it the use of the call stack.
    uint32_t ReadObject(uint8_t type, size_t at, int depth, bool inlined) {
        if (depth > limits_.maxDepth) {
            Fail("records nested deeper than " + std::to_string(limits_.maxDepth), at);
        }
        CountRecord();
        switch (static_cast<RecordType>(type)) {
            case RecordType::ClassWithId: {
                int32_t id = Int32();
                int32_t metadata = Int32();
                // The metadata id is the object id of an earlier record that spelled the class
                // out, so instances after the first reuse its names and types.
                uint32_t cls = classById_.Find(metadata);
                if (cls == IdMap::kNone) {
                    Fail("class metadata id " + std::to_string(metadata) + " is not defined", at);
                }
                return ClassObject(id, cls, at, depth, inlined);
            }
            case RecordType::SystemClassWithMembers:
            case RecordType::ClassWithMembers:
            case RecordType::SystemClassWithMembersAndTypes:
            case RecordType::ClassWithMembersAndTypes: {
                auto rt = static_cast<RecordType>(type);
                bool typed = rt == RecordType::SystemClassWithMembersAndTypes ||
                             rt == RecordType::ClassWithMembersAndTypes;
                bool system = rt == RecordType::SystemClassWithMembers ||
                              rt == RecordType::SystemClassWithMembersAndTypes;
                int32_t id = Int32();
                ClassInfo c = ClassHeader();
                c.hasTypes = typed;
                // Member types come before the library id in the stream, so this call cannot be
                // moved below the library lookup.
                if (typed) MemberTypes(c);
                if (!system) {
                    size_t libAt = pos_;
                    c.library = Library(Int32(), libAt);
                }
                uint32_t classIndex = graph_.AddClass(std::move(c));
                // Registered before the members are read, because a nested object may already
                // refer to this class by id, as the second node of a linked list stored inside the
                // first does.
                if (!classById_.Insert(id, classIndex)) {
                    Fail("object id " + std::to_string(id) + " defined twice", at);
                }
                return ClassObject(id, classIndex, at, depth, inlined);
            }
            case RecordType::BinaryObjectString: {
                int32_t id = Int32();
                uint32_t node = graph_.AddString(String(), inlined);
                Register(id, node, at);
                return node;
            }
            case RecordType::ArraySinglePrimitive:
            case RecordType::ArraySingleObject:
            case RecordType::ArraySingleString: {
                int32_t id = Int32();
                size_t lenAt = pos_;
                int32_t length = Int32();
                ArrayInfo info;
                info.record = static_cast<RecordType>(type);
                info.lengths = {length};
                if (info.record == RecordType::ArraySinglePrimitive) {
                    info.element = MemberType::Primitive(PrimitiveTypeByte(false));
                } else if (info.record == RecordType::ArraySingleString) {
                    info.element = MemberType::Of(BinaryType::String);
                }
                // The length is judged after the element type has been read, but the saved offset
                // still points at the length field.
                CheckLength(length, lenAt);
                return ArrayObject(id, std::move(info), length, at, depth, inlined);
            }
            case RecordType::BinaryArray: {
                int32_t id = Int32();
                size_t typeAt = pos_;
                uint8_t arrayType = Byte();
                if (arrayType > 5) Fail("invalid binary array type " + std::to_string(arrayType), typeAt);
                size_t rankAt = pos_;
                int32_t rank = Int32();
                if (rank < 1 || rank > 32) Fail("array rank " + std::to_string(rank) + " is out of range", rankAt);
                ArrayInfo info;
                info.record = RecordType::BinaryArray;
                info.binaryArrayType = arrayType;
                // Elements of all dimensions are stored in one flat run, so lengths 3 and 4 ask
                // for 12 slots, and a zero in any dimension makes the array empty.
                int64_t total = 1;
                for (int32_t i = 0; i < rank; ++i) {
                    size_t lenAt = pos_;
                    int32_t len = Int32();
                    CheckLength(len, lenAt);
                    total *= len;
                    // Tested after each factor, so the product is stopped at the first dimension
                    // that passes the limit instead of growing through up to 32 of them.
                    if (total > limits_.maxArrayLength) {
                        Fail("array of more than " + std::to_string(limits_.maxArrayLength) +
                                 " elements",
                             lenAt);
                    }
                    info.lengths.push_back(len);
                }
                if (arrayType >= 3) {
                    // The lower bounds follow the complete list of lengths, one per dimension, and
                    // are present only for the offset kinds 3 to 5.
                    for (int32_t i = 0; i < rank; ++i) info.lowerBounds.push_back(Int32());
                }
                size_t kindAt = pos_;
                uint8_t kind = Byte();
                if (kind > 7) Fail("invalid member type " + std::to_string(kind), kindAt);
                info.element = TypeInfo(static_cast<BinaryType>(kind));
                if (info.element.kind == BinaryType::Class) {
                    // The same remapping MemberTypes does for class members: from stream id to
                    // graph index, or -1 if not yet defined.
                    uint32_t lib = libById_.Find(info.element.libraryId);
                    info.element.libraryId = lib == IdMap::kNone ? -1 : static_cast<int32_t>(lib);
                }
                return ArrayObject(id, std::move(info), static_cast<int32_t>(total), at, depth,
                                   inlined);
            }
            default:
                Fail(Describe(type) + " where an object record belongs", at);
        }
    }

    void CheckLength(int32_t length, size_t at) {
        if (length < 0) Fail("negative array length " + std::to_string(length), at);
        if (length > limits_.maxArrayLength) {
            Fail("array length " + std::to_string(length) + " is over the limit of " +
                     std::to_string(limits_.maxArrayLength),
                 at);
        }
    }

    // Creates the node first and then fills its members in stream order, so a parent has a lower
    // index than the objects nested in it, and its slots form one block ahead of theirs.
    uint32_t ClassObject(int32_t id, uint32_t classIndex, size_t at, int depth, bool inlined) {
        ReserveValues(graph_.classes[classIndex].memberNames.size());
        uint32_t node = graph_.AddClassNodeUninitialised(classIndex, inlined);
        Register(id, node, at);
        // Kept as plain numbers because nested records append nodes, which can move the list and
        // invalidate a reference into it.
        uint32_t first = graph_.nodes[node].first;
        uint32_t count = graph_.nodes[node].count;
        for (uint32_t i = 0; i < count; ++i) {
            // Copy what is needed: reading nested records may grow the class list.
            const ClassInfo& c = graph_.classes[classIndex];
            // Members with a recorded primitive type are written as bare bytes without a record
            // type in front. The others, and each member of a class without types, start with a
            // record byte.
            if (c.hasTypes && c.memberTypes[i].kind == BinaryType::Primitive) {
                graph_.values[first + i] = Primitive(c.memberTypes[i].primitive);
                continue;
            }
            // Always 0 here, since null runs are rejected outside arrays; a member therefore takes
            // exactly one record.
            uint32_t nulls = ValueRecord(first + i, depth, false);
            (void)nulls;
        }
        return node;
    }

    // The count is the total over all dimensions. The array's slots are set aside in one block
    // before any element is read, so objects nested in it place their values behind that block.
    uint32_t ArrayObject(int32_t id, ArrayInfo info, int32_t count, size_t at, int depth,
                         bool inlined) {
        // Copied because info is moved into the graph below while the element type is still needed
        // afterwards.
        const MemberType element = info.element;
        // Arrays of fixed-size primitives must fit in what is left of the stream before any
        // memory is set aside for them.
        if (element.kind == BinaryType::Primitive) {
            int size = PrimitiveSize(element.primitive);
            // Char and Decimal have size 0 but take at least one byte each, so 1 is the lower
            // bound for them. For 1000 Int32 elements, 4000 bytes must remain.
            uint64_t need = static_cast<uint64_t>(count) * static_cast<uint64_t>(size > 0 ? size : 1);
            if (need > Remaining()) Fail("stream ends early in an array of " + std::to_string(count) + " elements");
        }
        // For arrays of records this and the length limit are the only bounds on memory, as a null
        // run of a few bytes can legitimately cover a great many slots.
        ReserveValues(static_cast<uint64_t>(count));
        // Added without elements, to avoid building a temporary list; first and count are then set
        // once the slots exist.
        uint32_t node = graph_.AddArray(std::move(info), {}, inlined);
        Register(id, node, at);
        uint32_t first = static_cast<uint32_t>(graph_.values.size());
        graph_.values.resize(graph_.values.size() + count);
        graph_.nodes[node].first = first;
        graph_.nodes[node].count = static_cast<uint32_t>(count);
        if (element.kind == BinaryType::Primitive) {
            for (int32_t i = 0; i < count; ++i) graph_.values[first + i] = Primitive(element.primitive);
            return node;
        }
        // The step varies: an ordinary record fills one slot, a null run several. With count 5,
        // one object followed by a run of 4 moves i from 0 to 1 to 5.
        for (uint32_t i = 0; i < static_cast<uint32_t>(count);) {
            uint32_t nulls = ValueRecord(first + i, depth, true);
            if (nulls == 0) {
                ++i;
                continue;
            }
            // Subtracting from count instead of adding to i keeps a huge run length from wrapping
            // past the check.
            if (nulls > static_cast<uint32_t>(count) - i) {
                Fail("a run of " + std::to_string(nulls) + " nulls overruns the array");
            }
            i += nulls;  // the slots already hold nulls
        }
        return node;
    }

    // Reads the record of one member or element value into values[slot]. In arrays, a run of
    // nulls fills several slots: the run's length is returned (0 for any other record).
    uint32_t ValueRecord(uint32_t slot, int depth, bool inArray) {
        // Loops only to pass over library records, which fill no slot; every other record returns
        // or fails.
        while (true) {
            size_t at = pos_;
            uint8_t type = Byte();
            switch (static_cast<RecordType>(type)) {
                case RecordType::BinaryLibrary:
                    ReadLibrary();
                    continue;
                case RecordType::MemberReference: {
                    CountRecord();
                    // Stores the slot's index, not its address, because the values list can move
                    // as it grows.
                    refs_.emplace_back(slot, Int32());
                    return 0;
                }
                case RecordType::ObjectNull:
                    CountRecord();
                    graph_.values[slot] = Value::Null();
                    return 0;
                case RecordType::ObjectNullMultiple256:
                case RecordType::ObjectNullMultiple: {
                    if (!inArray) Fail(Describe(type) + " outside an array", at);
                    CountRecord();
                    int64_t n = type == static_cast<uint8_t>(RecordType::ObjectNullMultiple256)
                                    ? Byte()
                                    : Int32();
                    // Zero must be refused because the caller takes a result of 0 to mean that one
                    // slot was filled. It also stops negative 32-bit lengths before the cast to
                    // unsigned.
                    if (n < 1) Fail("null run of length " + std::to_string(n), at);
                    return static_cast<uint32_t>(n);
                }
                case RecordType::MemberPrimitiveTyped: {
                    CountRecord();
                    // The value carries its own type here, since the slot was not declared as a
                    // primitive; this is how a boxed number in an object array arrives.
                    PrimitiveType t = PrimitiveTypeByte(false);
                    graph_.values[slot] = Primitive(t);
                    return 0;
                }
                default:
                    if (!IsObjectRecord(type)) Fail(Describe(type) + " where a value belongs", at);
                    {
                        // The slot is indexed only after the nested object is complete, because
                        // reading it may reallocate the values list.
                        uint32_t node = ReadObject(type, at, depth + 1, true);
                        graph_.values[slot] = Value::OfNode(node);
                    }
                    return 0;
            }
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    Limits limits_;
    Graph graph_;
    uint32_t records_ = 0;
    IdMap nodeById_;
    IdMap classById_;
    IdMap libById_;
    // Filled by ValueRecord and consumed by Run once the records are read.
    std::vector<std::pair<uint32_t, int32_t>> refs_;  // value slot, referenced id
};

}  // namespace

// Failures of these two kinds are reported in the result instead of thrown. The graph is assigned
// only when the whole parse succeeded, so a failed read never exposes a partly linked one.
ReadResult Read(std::span<const uint8_t> bytes, const Limits& limits) {
    ReadResult result;
    try {
        result.graph = Parser(bytes, limits).Run();
        result.ok = true;
    } catch (const ParseError& e) {
        result.error = e.reason + " at byte " + std::to_string(e.offset);
    } catch (const std::bad_alloc&) {
        result.error = "out of memory while reading the stream";
    }
    return result;
}

}  // namespace vh::nrbf
