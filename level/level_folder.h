#pragma once
// LevelFolder: reading and writing the three data files of one level folder as a whole:
// "level_data.txt" (always), "ObjectParams.txt" and "Prefs.txt" (only when their store holds
// something). The folder path ends in "/", as IOHelper builds them.
//
// Saving replaces the data files as a whole (FolderUpdate): after a failed or interrupted save the
// folder holds every file of the earlier save or every file of the new one, never a mix. It
// removes an older optional file when its store is now empty, so that a deleted spawn point's
// parameters cannot come back from an earlier save. Other files of the folder (the preview, the
// markers) are left as they are. A file is there only when it is a regular file: a folder named
// like a data file reads as no file (and refuses a save that would have to replace it).

#include <string>
#include <vector>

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
    // `error` set when the level cannot be written; the folder's data files are then unchanged.
    static bool Save(const std::string& folder, const CellMap& cells,
                     const ParameterMap& parameters, const AdditionalDataMap& additionalData,
                     std::string* error = nullptr);

    // Reads all three files; the optional ones read as empty maps when missing. Returns false with
    // `error` set (naming the file and the reason) when a file that is present cannot be read;
    // `out` is then left unchanged.
    static bool Load(const std::string& folder, LevelContents& out, std::string* error = nullptr);

    // The files an upload sends, sorted by name: every file of the folder except "online_id" and
    // "ready_to_upload". The folder is swept first, and no temporary file of a write (even one
    // still being written) is among them.
    static std::vector<std::string> UploadFileNames(const std::string& folder);
};

}  // namespace vh
