#pragma once
// DownloadedLevels: every level the player downloaded, kept in DATA/Downloaded/<content id>/
// with its files, its record ("record.json") and its preview, so it can be played again with no
// connection. Removing one frees its folder.

#include <optional>
#include <string>
#include <vector>

#include "online/cds_records.h"

namespace vh {

class DownloadedLevels {
  public:
    static constexpr const char* kFolderName = "Downloaded";
    static constexpr const char* kRecordFile = "record.json";

    static std::string Directory();
    // Copies the downloaded level in `folder` (and the cached preview, if any) under the record's
    // content id, replacing an earlier copy. False (logged) when it cannot be kept.
    static bool Keep(const online::CDSContent& content, const std::string& folder);
    // The kept levels, newest download first; folders whose record does not read, or that hold
    // no level file, are left out (and left on the disk).
    static std::vector<online::CDSContent> List();
    static std::string FolderOf(const std::string& contentID);
    // Puts the kept level into the temporary level folder, ready for the game scene.
    static bool CopyToTemp(const std::string& contentID);
    static bool Remove(const std::string& contentID);
};

}  // namespace vh
