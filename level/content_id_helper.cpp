#include "level/content_id_helper.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "level/folder_update.h"
#include "level/level_file_codec.h"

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
    std::vector<uint8_t> bytes;
    std::string error;
    if (!LevelFileCodec::ReadWholeFile(path, bytes, error))
        return std::nullopt;
    std::string text(bytes.begin(), bytes.end());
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
