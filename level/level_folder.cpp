#include "level/level_folder.h"

#include <filesystem>
#include <system_error>

#include "engine/io/atomic_file.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

bool SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// Writes the file when `write` is set, removes it otherwise.
bool Replace(const fs::path& file, bool write, const std::vector<uint8_t>& bytes,
             std::string* error) {
    if (write) return AtomicFile::Write(file, bytes, error);
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return SetError(error, "cannot remove " + file.string() + ": " + ec.message());
    return true;
}

}  // namespace

bool LevelFolder::Save(const std::string& folder, const CellMap& cells,
                       const ParameterMap& parameters, const AdditionalDataMap& additionalData,
                       std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        return SetError(error, "cannot create the level folder " + folder + ": " +
                                   (ec ? ec.message() : "not a folder"));
    }
    fs::path dir(folder);
    if (!AtomicFile::Write(dir / kCellMapFile, LevelFileCodec::WriteCellMap(cells), error)) {
        return false;
    }
    std::vector<uint8_t> none;
    if (!Replace(dir / kParametersFile, !parameters.empty(),
                 parameters.empty() ? none : LevelFileCodec::WriteParameters(parameters), error)) {
        return false;
    }
    return Replace(dir / kAdditionalDataFile, !additionalData.empty(),
                   additionalData.empty() ? none
                                          : LevelFileCodec::WriteAdditionalData(additionalData),
                   error);
}

bool LevelFolder::Load(const std::string& folder, LevelContents& out, std::string* error) {
    fs::path dir(folder);
    auto cells = LevelFileCodec::ReadCellMapFile((dir / kCellMapFile).string());
    if (!cells.ok) return SetError(error, cells.error);
    LevelContents loaded;
    loaded.cells = std::move(cells.value);
    std::error_code ec;
    fs::path params = dir / kParametersFile;
    if (fs::exists(params, ec)) {
        auto p = LevelFileCodec::ReadParametersFile(params.string());
        if (!p.ok) return SetError(error, p.error);
        loaded.parameters = std::move(p.value);
    }
    fs::path prefs = dir / kAdditionalDataFile;
    if (fs::exists(prefs, ec)) {
        auto p = LevelFileCodec::ReadAdditionalDataFile(prefs.string());
        if (!p.ok) return SetError(error, p.error);
        loaded.additionalData = std::move(p.value);
    }
    out = std::move(loaded);
    return true;
}

}  // namespace vh
