#include "engine/io/nrbf/writer.h"

#include <algorithm>
#include <deque>
#include <string_view>

namespace vh::nrbf {
namespace {

class Emitter {
public:
    explicit Emitter(const Graph& g)
        : g_(g), ids_(g.nodes.size(), 0), libIds_(g.libraries.size(), 0),
          classMeta_(g.classes.size(), 0) {}

    std::vector<uint8_t> Run() {
        out_.reserve(256 + g_.values.size() * 6);
        Byte(static_cast<uint8_t>(RecordType::SerializedStreamHeader));
        int32_t rootId = Assign(g_.root);
        Int32(rootId);
        Int32(g_.headerId);
        Int32(1);
        Int32(0);
        queue_.push_back(g_.root);
        while (!queue_.empty()) {
            uint32_t n = queue_.front();
            queue_.pop_front();
            Object(n);
        }
        Byte(static_cast<uint8_t>(RecordType::MessageEnd));
        return std::move(out_);
    }

private:
    int32_t Assign(uint32_t node) {
        ++counter_;
        ids_[node] = g_.nodes[node].valueType ? -counter_ : counter_;
        return ids_[node];
    }

    void Byte(uint8_t b) { out_.push_back(b); }
    void Fixed(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Int32(int32_t v) { Fixed(static_cast<uint32_t>(v), 4); }
    void String(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t b = n & 0x7F;
            n >>= 7;
            if (n != 0) b |= 0x80;
            out_.push_back(b);
        } while (n != 0);
        out_.insert(out_.end(), s.begin(), s.end());
    }

    void Primitive(PrimitiveType type, const Value& v) {
        int size = PrimitiveSize(type);
        if (size > 0) {
            Fixed(v.bits, size);
        } else if (type == PrimitiveType::Decimal) {
            String(v.bits < g_.texts.size() ? std::string_view(g_.texts[v.bits]) : "0");
        } else if (type == PrimitiveType::Char) {
            uint32_t cp = static_cast<uint32_t>(v.bits);
            if (cp < 0x80) {
                Byte(static_cast<uint8_t>(cp));
            } else if (cp < 0x800) {
                Byte(static_cast<uint8_t>(0xC0 | (cp >> 6)));
                Byte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                Byte(static_cast<uint8_t>(0xE0 | (cp >> 12)));
                Byte(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
                Byte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            } else {
                Byte(static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07)));
                Byte(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
                Byte(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
                Byte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            }
        }
    }

    // The stream id of a graph library, writing its record first if it has none yet.
    int32_t Library(int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= libIds_.size()) return 0;
        if (libIds_[index] == 0) {
            libIds_[index] = ++counter_;
            Byte(static_cast<uint8_t>(RecordType::BinaryLibrary));
            Int32(libIds_[index]);
            String(g_.libraries[index]);
        }
        return libIds_[index];
    }

    void TypeInfo(const MemberType& t) {
        switch (t.kind) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                Byte(static_cast<uint8_t>(t.primitive));
                break;
            case BinaryType::SystemClass:
                String(t.className);
                break;
            case BinaryType::Class:
                String(t.className);
                Int32(Library(t.libraryId));
                break;
            default:
                break;
        }
    }

    void EnsureTypeLibrary(const MemberType& t) {
        if (t.kind == BinaryType::Class) Library(t.libraryId);
    }

    void Object(uint32_t index) {
        const Node& n = g_.nodes[index];
        if (ids_[index] == 0) Assign(index);
        int32_t id = ids_[index];
        switch (n.kind) {
            case Node::Kind::String:
                Byte(static_cast<uint8_t>(RecordType::BinaryObjectString));
                Int32(id);
                String(g_.texts[n.info]);
                return;
            case Node::Kind::Class:
                ClassRecord(n, id);
                return;
            case Node::Kind::Array:
                ArrayRecord(n, id);
                return;
        }
    }

    void ClassRecord(const Node& n, int32_t id) {
        const ClassInfo& c = g_.classes[n.info];
        if (classMeta_[n.info] != 0) {
            Byte(static_cast<uint8_t>(RecordType::ClassWithId));
            Int32(id);
            Int32(classMeta_[n.info]);
        } else {
            bool system = c.library < 0;
            int32_t lib = system ? 0 : Library(c.library);
            if (c.hasTypes) {
                for (const auto& t : c.memberTypes) EnsureTypeLibrary(t);
            }
            RecordType rt = c.hasTypes ? (system ? RecordType::SystemClassWithMembersAndTypes
                                                 : RecordType::ClassWithMembersAndTypes)
                                       : (system ? RecordType::SystemClassWithMembers
                                                 : RecordType::ClassWithMembers);
            Byte(static_cast<uint8_t>(rt));
            Int32(id);
            String(c.name);
            Int32(static_cast<int32_t>(c.memberNames.size()));
            for (const auto& m : c.memberNames) String(m);
            if (c.hasTypes) {
                for (const auto& t : c.memberTypes) Byte(static_cast<uint8_t>(t.kind));
                for (const auto& t : c.memberTypes) TypeInfo(t);
            }
            if (!system) Int32(lib);
            classMeta_[n.info] = id;
        }
        for (uint32_t i = 0; i < n.count; ++i) {
            const Value& v = g_.values[n.first + i];
            if (c.hasTypes && i < c.memberTypes.size() &&
                c.memberTypes[i].kind == BinaryType::Primitive) {
                Primitive(c.memberTypes[i].primitive, v);
            } else {
                ValueRecord(v);
            }
        }
    }

    void ArrayRecord(const Node& n, int32_t id) {
        const ArrayInfo& a = g_.arrays[n.info];
        bool primitive = a.element.kind == BinaryType::Primitive;
        if (a.record == RecordType::BinaryArray) {
            EnsureTypeLibrary(a.element);
            Byte(static_cast<uint8_t>(RecordType::BinaryArray));
            Int32(id);
            Byte(a.binaryArrayType);
            if (a.lengths.empty()) {
                Int32(1);
                Int32(static_cast<int32_t>(n.count));
            } else {
                Int32(static_cast<int32_t>(a.lengths.size()));
                for (int32_t len : a.lengths) Int32(len);
            }
            if (a.binaryArrayType >= 3) {
                for (size_t i = 0; i < std::max<size_t>(a.lengths.size(), 1); ++i) {
                    Int32(i < a.lowerBounds.size() ? a.lowerBounds[i] : 0);
                }
            }
            Byte(static_cast<uint8_t>(a.element.kind));
            TypeInfo(a.element);
        } else {
            RecordType rt = primitive ? RecordType::ArraySinglePrimitive
                            : a.record == RecordType::ArraySingleString
                                ? RecordType::ArraySingleString
                                : RecordType::ArraySingleObject;
            Byte(static_cast<uint8_t>(rt));
            Int32(id);
            Int32(static_cast<int32_t>(n.count));
            if (primitive) Byte(static_cast<uint8_t>(a.element.primitive));
        }
        if (primitive) {
            for (uint32_t i = 0; i < n.count; ++i) Primitive(a.element.primitive, g_.values[n.first + i]);
            return;
        }
        for (uint32_t i = 0; i < n.count;) {
            if (!g_.values[n.first + i].IsNull()) {
                ValueRecord(g_.values[n.first + i]);
                ++i;
                continue;
            }
            uint32_t run = 0;
            while (i + run < n.count && g_.values[n.first + i + run].IsNull()) ++run;
            if (run == 1) {
                Byte(static_cast<uint8_t>(RecordType::ObjectNull));
            } else if (run < 256) {
                Byte(static_cast<uint8_t>(RecordType::ObjectNullMultiple256));
                Byte(static_cast<uint8_t>(run));
            } else {
                Byte(static_cast<uint8_t>(RecordType::ObjectNullMultiple));
                Int32(static_cast<int32_t>(run));
            }
            i += run;
        }
    }

    void ValueRecord(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Null:
                Byte(static_cast<uint8_t>(RecordType::ObjectNull));
                return;
            case Value::Kind::Primitive:
                Byte(static_cast<uint8_t>(RecordType::MemberPrimitiveTyped));
                Byte(static_cast<uint8_t>(v.type));
                Primitive(v.type, v);
                return;
            case Value::Kind::Node:
                break;
        }
        uint32_t target = v.node;
        if (ids_[target] != 0) {
            Byte(static_cast<uint8_t>(RecordType::MemberReference));
            Int32(ids_[target]);
            return;
        }
        if (g_.nodes[target].inlined) {
            Object(target);
            return;
        }
        int32_t id = Assign(target);
        Byte(static_cast<uint8_t>(RecordType::MemberReference));
        Int32(id);
        queue_.push_back(target);
    }

    const Graph& g_;
    std::vector<int32_t> ids_;
    std::vector<int32_t> libIds_;
    std::vector<int32_t> classMeta_;
    std::deque<uint32_t> queue_;
    std::vector<uint8_t> out_;
    int32_t counter_ = 0;
};

}  // namespace

std::vector<uint8_t> Write(const Graph& graph) {
    if (graph.nodes.empty()) return {};
    return Emitter(graph).Run();
}

}  // namespace vh::nrbf
