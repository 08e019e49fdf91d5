#include "level/content_id_helper.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/io/atomic_file.h"

namespace vh {

bool ContentIDHelper::isContentIDExists(std::string_view folder) {
    std::error_code ec;
    return std::filesystem::exists(std::string(folder) + ContentIDFileName, ec);
}

std::optional<std::string> ContentIDHelper::getContentID(std::string_view folder) {
    std::ifstream in(std::string(folder) + ContentIDFileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return text;
}

void ContentIDHelper::SetContentID(std::string_view folder, std::string_view id) {
    AtomicFile::Write(std::string(folder) + ContentIDFileName, id);
}

}  // namespace vh
