#include "ui/downloaded_levels.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "level/io_helper.h"

namespace vh {
namespace fs = std::filesystem;

namespace {

// Content ids name folders here, so only one plain file name component is accepted.
bool PlainName(const std::string& id) {
    return !id.empty() && id != "." && id != ".." && id.size() <= 200 &&
           id.find_first_of("/\\") == std::string::npos && id.find('\0') == std::string::npos;
}

}  // namespace

std::string DownloadedLevels::Directory() {
    return IOHelper::persistentDataPath() + "/" + kFolderName + "/";
}

std::string DownloadedLevels::FolderOf(const std::string& contentID) {
    return PlainName(contentID) ? Directory() + contentID : std::string();
}

bool DownloadedLevels::Keep(const online::CDSContent& content, const std::string& folder) {
    std::string target = FolderOf(content.contentID);
    if (target.empty()) {
        Log::Warning("Downloaded level not kept: its id is not a file name");
        return false;
    }
    std::error_code ec;
    std::string staging = target + ".new";
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    fs::copy(folder, staging, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
    if (!ec && IOHelper::isPreviewCached(content.contentID))
        fs::copy_file(IOHelper::getCachedPreviewPath(content.contentID),
                      fs::path(staging) /
                          (std::string(IOHelper::previewFilename) + IOHelper::previewFileExtension),
                      fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        std::ofstream out(fs::path(staging) / kRecordFile, std::ios::binary);
        out << content.ToJsonText();
        if (!out)
            ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) {
        fs::remove_all(target, ec);
        fs::rename(staging, target, ec);
    }
    if (ec) {
        Log::Warning("Downloaded level not kept: ", ec.message());
        fs::remove_all(staging, ec);
        return false;
    }
    return true;
}

std::vector<online::CDSContent> DownloadedLevels::List() {
    std::vector<std::pair<fs::file_time_type, online::CDSContent>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Directory(), ec)) {
        std::error_code entryEc;
        if (!entry.is_directory(entryEc))
            continue;
        // A kept level whose level file is gone has nothing to play.
        if (!IOHelper::HoldsLevelFile(entry.path().string())) {
            Log::Warning("Downloaded/", entry.path().filename().string(), " holds no ",
                         IOHelper::mainFilename, IOHelper::dataFileExtension,
                         "; it is not listed");
            continue;
        }
        std::ifstream in(entry.path() / kRecordFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto c = online::CDSContent::FromJsonText(text.str(), &error);
        if (!c || c->contentID != entry.path().filename().string())
            continue;
        found.emplace_back(fs::last_write_time(entry.path() / kRecordFile, ec), *c);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<online::CDSContent> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

bool DownloadedLevels::CopyToTemp(const std::string& contentID) {
    std::string from = FolderOf(contentID);
    std::error_code ec;
    if (from.empty() || !fs::is_directory(from, ec))
        return false;
    IOHelper::RemoveTempData();
    std::string to = IOHelper::tempDirectory() + IOHelper::tempLevelName;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::remove(fs::path(to) / kRecordFile, ec);
    return !ec;
}

bool DownloadedLevels::Remove(const std::string& contentID) {
    std::string folder = FolderOf(contentID);
    std::error_code ec;
    return !folder.empty() && fs::remove_all(folder, ec) > 0 && !ec;
}

}  // namespace vh
