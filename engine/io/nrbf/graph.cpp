/*
 * Stores an object graph as flat lists tied together by indexes, and provides lookups, building
 * and name normalising on top of them. The Add methods append the payload to its list, then push a
 * Node that records where the payload sits; class and array nodes own one contiguous run of values
 * from first to first + count. Indexes stay valid as the lists grow, but pointers, references and
 * views returned by the lookups point into the vectors and can dangle after a later Add call.
 * Nodes built here keep id 0 until a caller assigns one.
 */
#include "engine/io/nrbf/graph.h"

#include <bit>
#include <cstring>

namespace vh::nrbf {

int PrimitiveSize(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
            return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16:
            return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single:
            return 4;
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::Double:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime:
            return 8;
        // Zero means variable width, not invalid: IsValidPrimitive accepts it, and callers that
        // need a byte count must handle it separately.
        case PrimitiveType::Char:
        case PrimitiveType::Decimal:
            return 0;
        default:
            return -1;
    }
}

bool IsValidPrimitive(uint8_t type) {
    // Casting an arbitrary byte is well defined because the enum has a fixed underlying type;
    // numbers without an enumerator, such as 4, reach the default case and give -1.
    return PrimitiveSize(static_cast<PrimitiveType>(type)) >= 0;
}

int ClassInfo::MemberIndex(std::string_view member) const {
    for (size_t i = 0; i < memberNames.size(); ++i) {
        // With duplicate names the first one wins.
        if (memberNames[i] == member) return static_cast<int>(i);
    }
    return -1;
}

Value Value::Int32(int32_t v) {
    // Going through int64_t sign-extends, so -1 is stored as 64 one bits, the same form the reader
    // produces.
    return OfPrimitive(PrimitiveType::Int32, static_cast<uint64_t>(static_cast<int64_t>(v)));
}
Value Value::Int64(int64_t v) {
    return OfPrimitive(PrimitiveType::Int64, static_cast<uint64_t>(v));
}
Value Value::Single(float v) {
    // The 32 bits are zero-extended: 1.0f is stored as 0x3F800000, and AsSingle narrows back
    // before reinterpreting.
    return OfPrimitive(PrimitiveType::Single, std::bit_cast<uint32_t>(v));
}
Value Value::Double(double v) {
    return OfPrimitive(PrimitiveType::Double, std::bit_cast<uint64_t>(v));
}
Value Value::Boolean(bool v) { return OfPrimitive(PrimitiveType::Boolean, v ? 1 : 0); }

float Value::AsSingle() const { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double Value::AsDouble() const { return std::bit_cast<double>(bits); }

std::string_view Graph::LibraryOf(const ClassInfo& c) const {
    if (c.library < 0 || static_cast<size_t>(c.library) >= libraries.size()) return {};
    return libraries[c.library];
}

const Value* Graph::Member(const Node& n, std::string_view name) const {
    if (n.kind != Node::Kind::Class) return nullptr;
    int i = classes[n.info].MemberIndex(name);
    // The count check keeps the lookup inside the node's own run of values, so it cannot land in a
    // neighbour's.
    if (i < 0 || static_cast<uint32_t>(i) >= n.count) return nullptr;
    return &values[n.first + i];
}

const std::string* Graph::TextOf(const Value& v) const {
    // Target gives null for primitives, so a Decimal yields no text here even though its bits
    // index the same texts list.
    const Node* n = Target(v);
    if (n == nullptr || n->kind != Node::Kind::String) return nullptr;
    return &texts[n->info];
}

uint32_t Graph::AddLibrary(std::string name) {
    libraries.push_back(std::move(name));
    return static_cast<uint32_t>(libraries.size() - 1);
}

uint32_t Graph::AddClass(ClassInfo info) {
    classes.push_back(std::move(info));
    return static_cast<uint32_t>(classes.size() - 1);
}

uint32_t Graph::AddClassNodeUninitialised(uint32_t classIndex, bool inlined, bool valueType) {
    Node n;
    n.kind = Node::Kind::Class;
    n.inlined = inlined;
    n.valueType = valueType;
    n.info = classIndex;
    n.first = static_cast<uint32_t>(values.size());
    n.count = static_cast<uint32_t>(classes[classIndex].memberNames.size());
    // The new slots are default values, which are nulls, so a member nobody fills in reads as
    // null.
    values.resize(values.size() + n.count);
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
}

uint32_t Graph::AddClassNode(uint32_t classIndex, const std::vector<Value>& members, bool inlined,
                             bool valueType) {
    uint32_t index = AddClassNodeUninitialised(classIndex, inlined, valueType);
    Node& n = nodes[index];
    // A short member list leaves the remaining members null and surplus entries are ignored. The
    // reference n stays valid because the loop adds no nodes.
    for (uint32_t i = 0; i < n.count && i < members.size(); ++i) values[n.first + i] = members[i];
    return index;
}

uint32_t Graph::AddString(std::string text, bool inlined) {
    texts.push_back(std::move(text));
    Node n;
    n.kind = Node::Kind::String;
    n.inlined = inlined;
    n.info = static_cast<uint32_t>(texts.size() - 1);
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
}

uint32_t Graph::AddArray(ArrayInfo info, const std::vector<Value>& elements, bool inlined) {
    arrays.push_back(std::move(info));
    Node n;
    n.kind = Node::Kind::Array;
    n.inlined = inlined;
    n.info = static_cast<uint32_t>(arrays.size() - 1);
    n.first = static_cast<uint32_t>(values.size());
    // The count comes from the elements passed in, not from info.lengths, so the caller has to
    // keep the two in agreement.
    n.count = static_cast<uint32_t>(elements.size());
    values.insert(values.end(), elements.begin(), elements.end());
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
}

namespace {

// Appends `name` with the library names of its generic arguments removed. Returns false when
// the brackets do not balance or nest deeper than any real class name does.
bool Strip(std::string_view name, std::string& out, int depth) {
    if (depth > 16) return false;
    size_t i = 0;
    while (i < name.size()) {
        char c = name[i];
        // Only a double bracket opens an argument list; a single one, as in "Int32[]", is copied
        // as it stands.
        if (c == '[' && i + 1 < name.size() && name[i + 1] == '[') {
            // A generic argument list: [[arg, lib],[arg, lib]]
            out += '[';
            ++i;
            while (true) {
                if (i >= name.size() || name[i] != '[') return false;
                // Find the end of this argument, minding nested brackets.
                size_t open = 0, j = i, comma = std::string_view::npos;
                // The scan starts on the argument's own '[', so open is 1 before any ']' can be
                // met. Only a comma at that level separates type from library; those inside nested
                // lists or "[,]" sit deeper and are skipped.
                for (; j < name.size(); ++j) {
                    if (name[j] == '[') ++open;
                    if (name[j] == ']') {
                        if (--open == 0) break;
                    }
                    if (name[j] == ',' && open == 1 && comma == std::string_view::npos) comma = j;
                }
                if (j >= name.size()) return false;
                size_t end = comma == std::string_view::npos ? j : comma;
                std::string_view arg = name.substr(i + 1, end - i - 1);
                out += '[';
                // The recursion cleans arguments that are generic themselves: "A[[B[[C, x]], y]]"
                // passes "B[[C, x]]" down and ends as "A[[B[[C]]]]".
                if (!Strip(arg, out, depth + 1)) return false;
                out += ']';
                i = j + 1;
                if (i < name.size() && name[i] == ',') {
                    out += ',';
                    ++i;
                    continue;
                }
                if (i < name.size() && name[i] == ']') {
                    out += ']';
                    ++i;
                    break;
                }
                return false;
            }
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

}  // namespace

std::string StripLibraryNames(std::string_view className) {
    std::string out;
    out.reserve(className.size());
    // On failure out holds a partial result, so it is dropped and the original name returned.
    if (!Strip(className, out, 0)) return std::string(className);
    return out;
}

}  // namespace vh::nrbf
