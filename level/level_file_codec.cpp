#include "level/level_file_codec.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "engine/io/nrbf/writer.h"

namespace vh {
namespace {

using nrbf::BinaryType;
using nrbf::ClassInfo;
using nrbf::Graph;
using nrbf::MemberType;
using nrbf::Node;
using nrbf::PrimitiveType;
using nrbf::Value;

constexpr std::string_view kDictionary = "System.Collections.Generic.Dictionary`2";
constexpr std::string_view kPair = "System.Collections.Generic.KeyValuePair`2";
constexpr std::string_view kObjectComparer = "System.Collections.Generic.ObjectEqualityComparer`1";
constexpr std::string_view kGenericComparer = "System.Collections.Generic.GenericEqualityComparer`1";
constexpr std::string_view kFloatList = "System.Collections.Generic.List`1[[System.Single]]";

// Type arguments as files name them, and as they read once library names are stripped.
struct TypeArg {
    std::string qualified;  // "LevelCell, Varnhold, Version=..."
    std::string bare;       // "LevelCell"
};

TypeArg OwnType(const char* name) {
    return {std::string(name) + ", " + LevelFileCodec::kLibraryName, name};
}
TypeArg CoreType(const char* name) {
    return {std::string(name) + ", " + LevelFileCodec::kCoreLibraryName, name};
}

std::string Generic2(std::string_view name, const std::string& a, const std::string& b) {
    return std::string(name) + "[[" + a + "],[" + b + "]]";
}
std::string Generic1(std::string_view name, const std::string& a) {
    return std::string(name) + "[[" + a + "]]";
}

std::string Shorten(const std::string& s) {
    return s.size() <= 160 ? s : s.substr(0, 160) + "...";
}

// ---- reading ----

// Remembers, per class, whether its name stripped of library names is the expected one; level
// files have a handful of classes and thousands of objects.
class ClassMatcher {
public:
    explicit ClassMatcher(const Graph& g) : g_(g) {}
    bool Is(const Node& n, std::string_view bareName) {
        if (n.kind != Node::Kind::Class) return false;
        for (const auto& m : memo_) {
            if (m.cls == n.info && m.name == bareName) return m.ok;
        }
        bool ok = nrbf::StripLibraryNames(g_.classOf(n).name) == bareName;
        if (memo_.size() < 64) memo_.push_back({n.info, std::string(bareName), ok});
        return ok;
    }

private:
    struct Memo {
        uint32_t cls;
        std::string name;
        bool ok;
    };
    const Graph& g_;
    std::vector<Memo> memo_;
};

struct PairView {
    const Value* key;
    const Value* value;
};

struct DictionaryView {
    int32_t version = 0;
    int32_t hashSize = 0;
    std::vector<PairView> pairs;
};

// The value of a member by name; the index found for a class is remembered in `slot` (classes
// repeat for thousands of objects).
struct MemberSlot {
    uint32_t cls = UINT32_MAX;
    int index = -1;
};

const Value* CachedMember(const Graph& g, const Node& n, std::string_view name, MemberSlot& slot) {
    if (n.kind != Node::Kind::Class) return nullptr;
    if (slot.cls != n.info) {
        slot.cls = n.info;
        slot.index = g.classes[n.info].MemberIndex(name);
    }
    if (slot.index < 0 || static_cast<uint32_t>(slot.index) >= n.count) return nullptr;
    return &g.values[n.first + slot.index];
}

bool Int32Member(const Graph& g, const Node& n, std::string_view name, int32_t& out,
                 MemberSlot& slot) {
    const Value* v = CachedMember(g, n, name, slot);
    if (v == nullptr || !v->Is(PrimitiveType::Int32)) return false;
    out = v->AsInt32();
    return true;
}

bool Int32Member(const Graph& g, const Node& n, std::string_view name, int32_t& out) {
    const Value* v = g.Member(n, name);
    if (v == nullptr || !v->Is(PrimitiveType::Int32)) return false;
    out = v->AsInt32();
    return true;
}

// Checks that the root is the platform dictionary of key type `key` and value type `value`
// (bare names) and collects its pairs.
bool ReadDictionary(const Graph& g, ClassMatcher& match, const std::string& key,
                    const std::string& value, DictionaryView& out, std::string& error) {
    const Node& root = g.node(g.root);
    std::string expected = Generic2(kDictionary, key, value);
    if (root.kind != Node::Kind::Class) {
        error = "the stream's root is not an object, so it is not a map of " + key + " to " + value;
        return false;
    }
    if (!match.Is(root, expected)) {
        error = "the stream's root is " + Shorten(g.classOf(root).name) + ", not a map of " + key +
                " to " + value;
        return false;
    }
    if (!Int32Member(g, root, "Version", out.version)) {
        error = "the map has no Int32 \"Version\"";
        return false;
    }
    if (!Int32Member(g, root, "HashSize", out.hashSize)) {
        error = "the map has no Int32 \"HashSize\"";
        return false;
    }
    if (out.hashSize < 0) {
        error = "the map's \"HashSize\" is negative (" + std::to_string(out.hashSize) + ")";
        return false;
    }
    const Value* comparer = g.Member(root, "Comparer");
    const Node* comparerNode = comparer ? g.Target(*comparer) : nullptr;
    if (comparerNode == nullptr || !(match.Is(*comparerNode, Generic1(kObjectComparer, key)) ||
                                     match.Is(*comparerNode, Generic1(kGenericComparer, key)))) {
        error = "the map's key comparer is not the default comparer of " + key;
        return false;
    }
    if (out.hashSize == 0) return true;  // a map that never held an entry; no pairs follow
    const Value* pairs = g.Member(root, "KeyValuePairs");
    const Node* array = pairs ? g.Target(*pairs) : nullptr;
    if (array == nullptr || array->kind != Node::Kind::Array) {
        error = "the map has a \"HashSize\" but no \"KeyValuePairs\" array";
        return false;
    }
    std::string pairName = Generic2(kPair, key, value);
    out.pairs.reserve(array->count);
    MemberSlot keySlot, valueSlot;
    for (uint32_t i = 0; i < array->count; ++i) {
        const Node* p = g.Target(g.Element(*array, i));
        if (p == nullptr || !match.Is(*p, pairName)) {
            error = "pair " + std::to_string(i) + " is not a key/value pair of " + key + " and " +
                    value;
            return false;
        }
        const Value* k = CachedMember(g, *p, "key", keySlot);
        const Value* v = CachedMember(g, *p, "value", valueSlot);
        if (k == nullptr || v == nullptr) {
            error = "pair " + std::to_string(i) + " lacks its key or value";
            return false;
        }
        out.pairs.push_back({k, v});
    }
    return true;
}

struct CellSlots {
    MemberSlot x, z;
};

bool ReadCell(const Graph& g, ClassMatcher& match, const Value& v, LevelCell& cell,
              CellSlots& slots) {
    const Node* n = g.Target(v);
    return n != nullptr && match.Is(*n, "LevelCell") && Int32Member(g, *n, "x", cell.x, slots.x) &&
           Int32Member(g, *n, "z", cell.z, slots.z);
}

std::string CellText(LevelCell c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
}

template <class T>
Decoded<T> Failure(std::string error) {
    Decoded<T> d;
    d.error = std::move(error);
    return d;
}

// Parses a file that holds one dictionary from `key` to `value` into `r` and `view`; on
// failure `out` says why. `match` must be made on `r.graph`.
template <class T>
bool ReadDictionaryFile(std::span<const uint8_t> bytes, const std::string& key,
                        const std::string& value, nrbf::ReadResult& r, ClassMatcher& match,
                        DictionaryView& view, Decoded<T>& out) {
    nrbf::Limits limits;
    limits.maxBytes = LevelFileCodec::kMaxFileBytes;
    r = nrbf::Read(bytes, limits);
    if (!r.ok) {
        out.error = r.error;
        return false;
    }
    return ReadDictionary(r.graph, match, key, value, view, out.error);
}

template <class Map>
void Finish(Map& map, const DictionaryView& view) {
    int32_t hashSize = view.hashSize;
    // A writer must give at least as many buckets as pairs; keep ours sound when one did not.
    if (static_cast<size_t>(hashSize) < map.size()) {
        hashSize = level_dictionary_detail::GetPrime(static_cast<int32_t>(map.size()));
    }
    map.SetStoredState(view.version, hashSize);
}

// ---- writing ----

struct DictionaryWriter {
    Graph g;
    int32_t ownLibrary = -1;
    uint32_t root = 0;
    uint32_t pairClass = 0;

    int32_t OwnLibrary() {
        if (ownLibrary < 0) ownLibrary = static_cast<int32_t>(g.AddLibrary(LevelFileCodec::kLibraryName));
        return ownLibrary;
    }

    // Sets up the root dictionary, its comparer and the pair class. Returns the values of the
    // members to fill: the caller adds the pairs array through Pairs.
    void Begin(const TypeArg& key, const TypeArg& value, std::string_view comparer,
               MemberType keyType, MemberType valueType, int32_t version, int32_t hashSize) {
        std::string pairName = Generic2(kPair, key.qualified, value.qualified);
        ClassInfo dict;
        dict.name = Generic2(kDictionary, key.qualified, value.qualified);
        dict.memberNames = {"Version", "Comparer", "HashSize"};
        std::string comparerName = Generic1(comparer, key.qualified);
        dict.memberTypes = {MemberType::Primitive(PrimitiveType::Int32),
                            MemberType::SystemClass(comparerName),
                            MemberType::Primitive(PrimitiveType::Int32)};
        if (hashSize != 0) {
            dict.memberNames.push_back("KeyValuePairs");
            dict.memberTypes.push_back(MemberType::SystemClass(pairName + "[]"));
        }
        uint32_t dictClass = g.AddClass(std::move(dict));
        ClassInfo cmp;
        cmp.name = comparerName;
        uint32_t cmpClass = g.AddClass(std::move(cmp));
        ClassInfo pair;
        pair.name = pairName;
        pair.memberNames = {"key", "value"};
        pair.memberTypes = {std::move(keyType), std::move(valueType)};
        pairClass = g.AddClass(std::move(pair));

        root = g.AddClassNodeUninitialised(dictClass, false);
        uint32_t cmpNode = g.AddClassNode(cmpClass, {}, false);
        Value* m = g.MutableMembers(root);
        m[0] = Value::Int32(version);
        m[1] = Value::OfNode(cmpNode);
        m[2] = Value::Int32(hashSize);
        g.root = root;
    }

    uint32_t Pair(Value key, Value value) {
        return g.AddClassNode(pairClass, {key, value}, true, true);
    }

    void Pairs(const TypeArg& key, const TypeArg& value, const std::vector<uint32_t>& pairNodes) {
        if (g.classes[g.nodes[root].info].memberNames.size() < 4) return;
        nrbf::ArrayInfo info;
        info.record = nrbf::RecordType::BinaryArray;
        info.binaryArrayType = 0;
        info.lengths = {static_cast<int32_t>(pairNodes.size())};
        info.element = MemberType::SystemClass(Generic2(kPair, key.qualified, value.qualified));
        std::vector<Value> elements;
        elements.reserve(pairNodes.size());
        for (uint32_t n : pairNodes) elements.push_back(Value::OfNode(n));
        uint32_t array = g.AddArray(std::move(info), elements, false);
        g.MutableMembers(root)[3] = Value::OfNode(array);
    }

    uint32_t cellClass = UINT32_MAX;
    uint32_t Cell(LevelCell c) {
        if (cellClass == UINT32_MAX) {
            ClassInfo info;
            info.name = "LevelCell";
            info.library = OwnLibrary();
            info.memberNames = {"x", "z"};
            info.memberTypes = {MemberType::Primitive(PrimitiveType::Int32),
                                MemberType::Primitive(PrimitiveType::Int32)};
            cellClass = g.AddClass(std::move(info));
        }
        return g.AddClassNode(cellClass, {Value::Int32(c.x), Value::Int32(c.z)}, true, true);
    }
};

// The member type of a LevelCell key: a class of our own library.
MemberType CellKeyType(DictionaryWriter& w) { return MemberType::Class("LevelCell", w.OwnLibrary()); }

}  // namespace

// ---- cell map ----

Decoded<CellMap> LevelFileCodec::ReadCellMap(std::span<const uint8_t> bytes) {
    Decoded<CellMap> out;
    nrbf::ReadResult r;
    ClassMatcher match(r.graph);
    DictionaryView view;
    if (!ReadDictionaryFile(bytes, "LevelCell", "ObjectData", r, match, view, out)) return out;
    const Graph& g = r.graph;
    std::vector<ObjectDataPtr> records(g.nodes.size());  // node -> record: shared ones stay shared
    out.value.Reserve(view.pairs.size());
    CellSlots cellSlots;
    MemberSlot category, item, variation;
    for (size_t i = 0; i < view.pairs.size(); ++i) {
        LevelCell cell;
        if (!ReadCell(g, match, *view.pairs[i].key, cell, cellSlots)) {
            return Failure<CellMap>("pair " + std::to_string(i) + " has a key that is not a LevelCell");
        }
        const Value& v = *view.pairs[i].value;
        const Node* n = g.Target(v);
        ObjectData data;
        if (n == nullptr || !match.Is(*n, "ObjectData") ||
            !Int32Member(g, *n, "categoryID", data.categoryID, category) ||
            !Int32Member(g, *n, "itemID", data.itemID, item) ||
            !Int32Member(g, *n, "variationID", data.variationID, variation)) {
            return Failure<CellMap>("cell " + CellText(cell) + " holds no ObjectData record");
        }
        ObjectDataPtr& record = records[v.node];  // v points at a node: checked above
        if (!record) record = std::make_shared<ObjectData>(data);
        if (!out.value.Add(cell, record)) {
            return Failure<CellMap>("cell " + CellText(cell) + " appears twice");
        }
    }
    Finish(out.value, view);
    out.ok = true;
    return out;
}

std::vector<uint8_t> LevelFileCodec::WriteCellMap(const CellMap& map) {
    DictionaryWriter w;
    TypeArg key = OwnType("LevelCell"), value = OwnType("ObjectData");
    MemberType keyType = CellKeyType(w);
    w.Begin(key, value, kObjectComparer, keyType, MemberType::Class("ObjectData", w.OwnLibrary()),
            map.version(), map.hashSize());
    ClassInfo dataClass;
    dataClass.name = "ObjectData";
    dataClass.library = w.OwnLibrary();
    dataClass.memberNames = {"categoryID", "itemID", "variationID"};
    dataClass.memberTypes.assign(3, MemberType::Primitive(PrimitiveType::Int32));
    uint32_t dataIndex = w.g.AddClass(std::move(dataClass));
    std::unordered_map<const ObjectData*, uint32_t> shared;
    std::vector<uint32_t> pairs;
    pairs.reserve(map.size());
    map.ForEach([&](const LevelCell& cell, const ObjectDataPtr& data) {
        Value v = Value::Null();
        if (data) {
            auto [it, added] = shared.emplace(data.get(), 0);
            if (added) {
                it->second = w.g.AddClassNode(dataIndex,
                                              {Value::Int32(data->categoryID),
                                               Value::Int32(data->itemID),
                                               Value::Int32(data->variationID)},
                                              false);
            }
            v = Value::OfNode(it->second);
        }
        pairs.push_back(w.Pair(Value::OfNode(w.Cell(cell)), v));
    });
    w.Pairs(key, value, pairs);
    return nrbf::Write(w.g);
}

// ---- spawn point parameters ----

Decoded<ParameterMap> LevelFileCodec::ReadParameters(std::span<const uint8_t> bytes) {
    Decoded<ParameterMap> out;
    nrbf::ReadResult r;
    ClassMatcher match(r.graph);
    DictionaryView view;
    if (!ReadDictionaryFile(bytes, "LevelCell", "System.Object", r, match, view, out)) return out;
    const Graph& g = r.graph;
    out.value.Reserve(view.pairs.size());
    CellSlots cellSlots;
    for (size_t i = 0; i < view.pairs.size(); ++i) {
        LevelCell cell;
        if (!ReadCell(g, match, *view.pairs[i].key, cell, cellSlots)) {
            return Failure<ParameterMap>("pair " + std::to_string(i) +
                                         " has a key that is not a LevelCell");
        }
        std::optional<FloatList> list;
        const Node* n = g.Target(*view.pairs[i].value);
        FloatList l;
        if (n != nullptr && match.Is(*n, std::string(kFloatList)) &&
            Int32Member(g, *n, "_size", l.size) && Int32Member(g, *n, "_version", l.version)) {
            const Value* items = g.Member(*n, "_items");
            const Node* a = items ? g.Target(*items) : nullptr;
            bool floats = a != nullptr && a->kind == Node::Kind::Array &&
                          g.arrayOf(*a).element.kind == BinaryType::Primitive &&
                          g.arrayOf(*a).element.primitive == PrimitiveType::Single;
            if (floats && l.size >= 0 && static_cast<uint32_t>(l.size) <= a->count) {
                l.items.reserve(a->count);
                for (uint32_t k = 0; k < a->count; ++k) l.items.push_back(g.Element(*a, k).AsSingle());
                list = std::move(l);
            }
        }
        if (!out.value.Add(cell, std::move(list))) {
            return Failure<ParameterMap>("cell " + CellText(cell) + " appears twice");
        }
    }
    Finish(out.value, view);
    out.ok = true;
    return out;
}

std::vector<uint8_t> LevelFileCodec::WriteParameters(const ParameterMap& map) {
    DictionaryWriter w;
    TypeArg key = OwnType("LevelCell"), value = CoreType("System.Object");
    MemberType keyType = CellKeyType(w);
    w.Begin(key, value, kObjectComparer, keyType, MemberType::Of(BinaryType::Object),
            map.version(), map.hashSize());
    ClassInfo listClass;
    listClass.name = Generic1("System.Collections.Generic.List`1",
                              CoreType("System.Single").qualified);
    listClass.memberNames = {"_items", "_size", "_version"};
    listClass.memberTypes = {MemberType::PrimitiveArray(PrimitiveType::Single),
                             MemberType::Primitive(PrimitiveType::Int32),
                             MemberType::Primitive(PrimitiveType::Int32)};
    uint32_t listIndex = w.g.AddClass(std::move(listClass));
    nrbf::ArrayInfo itemsInfo;
    itemsInfo.record = nrbf::RecordType::ArraySinglePrimitive;
    itemsInfo.element = MemberType::Primitive(PrimitiveType::Single);
    uint32_t emptyItems = UINT32_MAX;  // lists without capacity share one empty array
    std::vector<uint32_t> pairs;
    map.ForEach([&](const LevelCell& cell, const std::optional<FloatList>& list) {
        Value v = Value::Null();
        if (list) {
            uint32_t items;
            if (list->items.empty() && emptyItems != UINT32_MAX) {
                items = emptyItems;
            } else {
                std::vector<Value> values;
                values.reserve(std::max<size_t>(list->items.size(), list->size));
                for (float f : list->items) values.push_back(Value::Single(f));
                // Capacity is never below the size.
                while (values.size() < static_cast<size_t>(std::max(0, list->size))) {
                    values.push_back(Value::Single(0));
                }
                items = w.g.AddArray(itemsInfo, values, false);
                if (list->items.empty()) emptyItems = items;
            }
            int32_t size = std::max(0, list->size);
            uint32_t node = w.g.AddClassNode(
                listIndex, {Value::OfNode(items), Value::Int32(size), Value::Int32(list->version)},
                false);
            v = Value::OfNode(node);
        }
        pairs.push_back(w.Pair(Value::OfNode(w.Cell(cell)), v));
    });
    w.Pairs(key, value, pairs);
    return nrbf::Write(w.g);
}

// ---- additional data ----

Decoded<AdditionalDataMap> LevelFileCodec::ReadAdditionalData(std::span<const uint8_t> bytes) {
    Decoded<AdditionalDataMap> out;
    nrbf::ReadResult r;
    ClassMatcher match(r.graph);
    DictionaryView view;
    if (!ReadDictionaryFile(bytes, "System.String", "System.Object", r, match, view, out)) return out;
    const Graph& g = r.graph;
    for (size_t i = 0; i < view.pairs.size(); ++i) {
        const std::string* key = g.TextOf(*view.pairs[i].key);
        if (key == nullptr) {
            return Failure<AdditionalDataMap>("pair " + std::to_string(i) +
                                              " has a key that is not text");
        }
        const Value& v = *view.pairs[i].value;
        AdditionalValue a;
        if (v.IsNull()) {
            a.kind = AdditionalValue::Kind::Null;
        } else if (v.kind == Value::Kind::Primitive) {
            a.kind = AdditionalValue::Kind::Primitive;
            a.primitive = v;
            if (v.type == PrimitiveType::Decimal) {
                // Decimals keep their text: carry it over as the writer's graph needs it.
                a.kind = AdditionalValue::Kind::Unsupported;
            }
        } else if (const std::string* text = g.TextOf(v)) {
            a.kind = AdditionalValue::Kind::Text;
            a.text = *text;
        } else {
            a.kind = AdditionalValue::Kind::Unsupported;
        }
        if (!out.value.Add(*key, std::move(a))) {
            return Failure<AdditionalDataMap>("key \"" + Shorten(*key) + "\" appears twice");
        }
    }
    Finish(out.value, view);
    out.ok = true;
    return out;
}

std::vector<uint8_t> LevelFileCodec::WriteAdditionalData(const AdditionalDataMap& map) {
    DictionaryWriter w;
    TypeArg key = CoreType("System.String"), value = CoreType("System.Object");
    w.Begin(key, value, kGenericComparer, MemberType::Of(BinaryType::String),
            MemberType::Of(BinaryType::Object), map.version(), map.hashSize());
    std::vector<uint32_t> pairs;
    map.ForEach([&](const std::string& k, const AdditionalValue& a) {
        Value v = Value::Null();
        if (a.kind == AdditionalValue::Kind::Primitive) v = a.primitive;
        if (a.kind == AdditionalValue::Kind::Text) v = Value::OfNode(w.g.AddString(a.text));
        uint32_t keyNode = w.g.AddString(k);
        pairs.push_back(w.Pair(Value::OfNode(keyNode), v));
    });
    w.Pairs(key, value, pairs);
    return nrbf::Write(w.g);
}

// ---- files ----

bool LevelFileCodec::ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                                   std::string& error, size_t maxBytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // A folder opens like a file here and fails only when read.
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        error = "cannot read " + path + ": it is a folder, not a file";
        return false;
    }
    out.clear();
    uint8_t buffer[65536];
    while (true) {
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) break;
        if (out.size() + n > maxBytes) {
            std::fclose(f);
            error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    int err = errno;
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

namespace {
template <class T, class Fn>
Decoded<T> ReadFileWith(const std::string& path, Fn decode) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!LevelFileCodec::ReadWholeFile(path, bytes, error)) return Failure<T>(error);
    Decoded<T> d = decode(bytes);
    if (!d.ok) d.error = path + ": " + d.error;
    return d;
}
}  // namespace

Decoded<CellMap> LevelFileCodec::ReadCellMapFile(const std::string& path) {
    return ReadFileWith<CellMap>(path, [](const auto& b) { return ReadCellMap(b); });
}
Decoded<ParameterMap> LevelFileCodec::ReadParametersFile(const std::string& path) {
    return ReadFileWith<ParameterMap>(path, [](const auto& b) { return ReadParameters(b); });
}
Decoded<AdditionalDataMap> LevelFileCodec::ReadAdditionalDataFile(const std::string& path) {
    return ReadFileWith<AdditionalDataMap>(path, [](const auto& b) { return ReadAdditionalData(b); });
}

}  // namespace vh
