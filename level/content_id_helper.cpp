#include "level/content_id_helper.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "level/folder_update.h"

namespace vh {

bool ContentIDHelper::isContentIDExists(std::string_view folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(folder) + ContentIDFileName, ec);
}

std::optional<std::string> ContentIDHelper::getContentID(std::string_view folder) {
    std::string path = std::string(folder) + ContentIDFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return text;
}

void ContentIDHelper::SetContentID(std::string_view folder, std::string_view id) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::string(folder), ec))
        return;
    FolderUpdate::WriteFile(std::string(folder), ContentIDFileName,
                            std::span(reinterpret_cast<const uint8_t*>(id.data()), id.size()));
}

}  // namespace vh
