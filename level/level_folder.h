#pragma once
// LevelFolder: reading and writing the three data files of one level folder as a whole:
// "level_data.txt" (always), "ObjectParams.txt" and "Prefs.txt" (only when their store holds
// something). The folder path ends in "/", as IOHelper builds them.
//
// Saving replaces each file atomically, stops before the optional files when the cell map cannot
// be written, and removes an older optional file when its store is now empty, so that a deleted
// spawn point's parameters cannot come back from an earlier save.

#include <string>

#include "level/level_file_codec.h"

namespace vh {

struct LevelContents {
    CellMap cells;
    ParameterMap parameters;
    AdditionalDataMap additionalData;
};

class LevelFolder {
public:
    static constexpr const char* kCellMapFile = "level_data.txt";
    static constexpr const char* kParametersFile = "ObjectParams.txt";
    static constexpr const char* kAdditionalDataFile = "Prefs.txt";

    // Writes the stores into `folder` (created with its parents when missing). Returns false with
    // `error` set when a file cannot be written; files written before the failure stay written.
    static bool Save(const std::string& folder, const CellMap& cells,
                     const ParameterMap& parameters, const AdditionalDataMap& additionalData,
                     std::string* error = nullptr);

    // Reads all three files; the optional ones read as empty maps when missing. Returns false with
    // `error` set (naming the file and the reason) when a file that is present cannot be read;
    // `out` is then left unchanged.
    static bool Load(const std::string& folder, LevelContents& out, std::string* error = nullptr);
};

}  // namespace vh
