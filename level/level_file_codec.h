#pragma once
// LevelFileCodec: the three binary data files of a level folder, each one MS-NRBF stream whose
// root is the platform's generic dictionary written through its own serialisation (members
// "Version", "Comparer", "HashSize" and, when "HashSize" is not 0, "KeyValuePairs"):
//   "level_data.txt"    LevelCell -> ObjectData                 (CellMap)
//   "ObjectParams.txt"  LevelCell -> object, each a float list   (ParameterMap)
//   "Prefs.txt"         text -> object, "Ground" a boxed Int32   (AdditionalDataMap)
//
// Files are written with fixed class-name strings (docs/level-files.md): the platform core
// library's standard names for the dictionary, key/value pair, default comparer and float list,
// and kLibraryName for LevelCell and ObjectData. Reading resolves classes by name whatever
// library a file names, and accepts either default comparer, so files from any writer of the
// format load. Streams written here match the platform serializer's own output byte for byte.
//
// Reading is for outside data: any stream that is not a map of the expected kind gives an error
// with a reason, never a partial map.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/io/nrbf/graph.h"
#include "engine/io/nrbf/reader.h"
#include "level/level_cell.h"
#include "level/level_dictionary.h"
#include "level/object_data.h"

namespace vh {

// A stored list of spawn point parameters: the platform's float list with its spare capacity.
// items.size() is the capacity; the values are the first `size` items.
struct FloatList {
    std::vector<float> items;
    int32_t size = 0;
    int32_t version = 0;

    static FloatList Of(std::vector<float> values) {
        FloatList l;
        l.size = static_cast<int32_t>(values.size());
        l.items = std::move(values);
        return l;
    }
    std::vector<float> values() const {
        return {items.begin(), items.begin() + std::min<size_t>(items.size(), size)};
    }
};

// A value of the additional data. Kinds besides Int32 come only from other writers and are kept
// so that a save writes them back; Unsupported (an object this game does not know) is written
// back as null.
struct AdditionalValue {
    enum class Kind { Null, Primitive, Text, Unsupported };
    Kind kind = Kind::Null;
    nrbf::Value primitive;  // Kind::Primitive
    std::string text;       // Kind::Text

    static AdditionalValue Int32(int32_t v) {
        AdditionalValue a;
        a.kind = Kind::Primitive;
        a.primitive = nrbf::Value::Int32(v);
        return a;
    }
    // The value as an Int32, when it is one.
    std::optional<int32_t> AsInt32() const {
        if (kind != Kind::Primitive || !primitive.Is(nrbf::PrimitiveType::Int32)) return {};
        return primitive.AsInt32();
    }
};

using CellMap = LevelDictionary<LevelCell, ObjectDataPtr>;
// A value that is not a list of floats is kept as nullopt (it counts as no parameters).
using ParameterMap = LevelDictionary<LevelCell, std::optional<FloatList>>;
using AdditionalDataMap = LevelDictionary<std::string, AdditionalValue>;

template <class T>
struct Decoded {
    bool ok = false;
    std::string error;
    T value;
};

class LevelFileCodec {
public:
    // The library name recorded for LevelCell and ObjectData.
    static constexpr const char* kLibraryName =
        "Varnhold, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    // The platform core library's name, recorded inside the generic class names.
    static constexpr const char* kCoreLibraryName =
        "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    // No level file of this game comes near this; a bigger file is refused unread.
    static constexpr size_t kMaxFileBytes = 32u << 20;

    static Decoded<CellMap> ReadCellMap(std::span<const uint8_t> bytes);
    static Decoded<ParameterMap> ReadParameters(std::span<const uint8_t> bytes);
    static Decoded<AdditionalDataMap> ReadAdditionalData(std::span<const uint8_t> bytes);

    static std::vector<uint8_t> WriteCellMap(const CellMap& map);
    static std::vector<uint8_t> WriteParameters(const ParameterMap& map);
    static std::vector<uint8_t> WriteAdditionalData(const AdditionalDataMap& map);

    // The same for files. A missing or unreadable file is an error naming the path.
    static Decoded<CellMap> ReadCellMapFile(const std::string& path);
    static Decoded<ParameterMap> ReadParametersFile(const std::string& path);
    static Decoded<AdditionalDataMap> ReadAdditionalDataFile(const std::string& path);

    // Reads a whole file of at most `maxBytes`. Returns false with `error` set (naming the path
    // and the reason) otherwise; a folder is not a file.
    static bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                              std::string& error, size_t maxBytes = kMaxFileBytes);
};

}  // namespace vh
