#pragma once
// A .zip archive of a few files, stored without compression (level files are small and the
// previews already compressed), readable by every unzip tool.

#include <cstdint>
#include <string>
#include <vector>

namespace vh::backend::gallery {

struct ZipEntry {
    std::string name;  // UTF-8; the archive marks it so
    std::string data;
    int64_t modifiedMs = 0;  // Unix time in ms; shown in the archive's local DOS time as UTC
};

std::string MakeZip(const std::vector<ZipEntry>& entries);

uint32_t Crc32(const std::string& data);

}  // namespace vh::backend::gallery
