// varnhold-level: a small tool for level builders and tests.
//   varnhold-level export FOLDER             the level in FOLDER as JSON on stdout
//   varnhold-level import FILE.json FOLDER   replaces the level's data files with that JSON's
//   varnhold-level check FOLDER              reads everything and says what it found
//   varnhold-level generate [--seed N] ... FOLDER   writes a random level (LevelGenerator)
// Bad input gives a message with its reason on stderr and exit status 1, and leaves FOLDER as it
// was: an import writes the new files beside the old ones and then switches to them as a whole.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/level_online_commands.h"
#include "app/varnhold_level_commands.h"
#include "engine/core/log.h"
#include "engine/io/jpeg.h"
#include "level/io_helper.h"
#include "level/le_settings.h"
#include "level/level_bounds.h"
#include "level/level_folder.h"
#include "level/level_generator.h"
#include "level/level_json.h"
#include "level/object_container.h"
#include "level/object_type.h"
#include "level/reserved_cells.h"
#include "varnhold_version.h"

namespace {

using namespace vh;

// A level's JSON is a little larger than its level files; this leaves room for the biggest level
// files the reader takes.
constexpr size_t kMaxJsonBytes = 4 * LevelFileCodec::kMaxFileBytes;

int Problem(const std::string& message) {
    std::cerr << "varnhold-level: " << message << "\n";
    return kLevelToolBadInput;
}

std::string FolderPath(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string CellText(LevelCell c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
}

const char* CategoryName(int32_t c) {
    static const char* names[] = {"Brick", "Metal", "Forest", "Water", "Ice", "Enemy"};
    return c >= 0 && c < 6 ? names[c] : "unknown";
}

int Export(const std::vector<std::string>& args) {
    LevelContents level;
    std::string error;
    if (!LevelFolder::Load(FolderPath(args[0]), level, &error))
        return Problem(error);
    std::cout << LevelJson::Export(level);
    return 0;
}

int Import(const std::vector<std::string>& args) {
    const std::string& file = args[0];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!LevelFileCodec::ReadWholeFile(file, bytes, error, kMaxJsonBytes))
        return Problem(error);
    LevelContents level;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!LevelJson::Import(text, level, error))
        return Problem(file + ": " + error);
    if (!LevelFolder::Save(FolderPath(args[1]), level.cells, level.parameters, level.additionalData,
                           &error)) {
        return Problem("the level was not imported: " + error);
    }
    // The level changed, so it has to be won again before it may be uploaded.
    std::error_code ec;
    std::filesystem::remove(FolderPath(args[1]) + IOHelper::levelCompleteFilename, ec);
    if (ec) {
        return Problem(std::string("the level was imported, but its ") +
                       IOHelper::levelCompleteFilename + " marker could not be removed: " +
                       ec.message());
    }
    return 0;
}

// Cells the game cannot build a playfield for: rows below 0 lie outside the walls, and a field
// wider or deeper than LevelBounds::kMaxExtent gets neither walls nor a path grid.
void ReportBounds(const CellMap& cells) {
    const int64_t max = LevelBounds::kMaxExtent;
    cells.ForEach([&](const LevelCell& c, const ObjectDataPtr&) {
        if (c.z < 0) {
            std::cout << "warning: cell " << CellText(c)
                      << " lies below row 0, outside the playfield; the game cannot reach it\n";
            return;
        }
        LevelBounds alone;
        alone.Include(c.x, c.z);
        alone.IncludeDefaultField(LE_Settings::defaultLevelSize);
        if (!alone.IsBuildable()) {
            std::cout << "warning: cell " << CellText(c)
                      << " lies beyond the largest playfield the game builds (" << max << " x "
                      << max << " cells)\n";
        }
    });
    LevelBounds all = FindLevelBoundPoints(cells, LE_Settings::defaultLevelSize);
    if (!all.IsBuildable()) {
        std::cout << "warning: the playfield would be " << all.Width() << " x " << all.Height()
                  << " cells (columns " << all.leftBound << " to " << all.rightBound
                  << ", rows 0 to " << all.upperBound << "), more than the " << max << " x " << max
                  << " the game builds; the level gets no walls and no path grid\n";
    }
}

int Check(const std::vector<std::string>& args) {
    std::string folder = FolderPath(args[0]);
    LevelContents level;
    std::string error;
    if (!LevelFolder::Load(folder, level, &error))
        return Problem(error);
    std::map<std::string, int> kinds;
    level.cells.ForEach(
        [&](const LevelCell&, const ObjectDataPtr& d) { ++kinds[CategoryName(d->categoryID)]; });
    std::cout << LevelFolder::kCellMapFile << ": " << level.cells.size() << " cells";
    const char* sep = " (";
    for (const auto& [name, n] : kinds) {
        std::cout << sep << name << " " << n;
        sep = ", ";
    }
    std::cout << (kinds.empty() ? "" : ")") << "\n";
    // Records a game would skip, clamp or misplace: reported, not errors (the file itself is
    // sound).
    const ObjectContainer& catalogue = ObjectContainer::Default();
    level.cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) {
        if (ReservedCells::Contains(c)) {
            std::cout << "warning: cell " << CellText(c) << " is " << ReservedCells::Role(c)
                      << ", the same in every level; the game drops the "
                      << CategoryName(d ? d->categoryID : -1) << " object the file holds there\n";
        } else if (catalogue.Find(d->categoryID, d->itemID) == nullptr) {
            std::cout << "warning: cell " << CellText(c) << ": category " << d->categoryID
                      << " item " << d->itemID << " is not in the catalogue; it is not placed\n";
        } else if (d->categoryID == 0 &&
                   (d->variationID < 0 ||
                    d->variationID >= static_cast<int32_t>(catalogue.brickVariations.size()))) {
            std::cout << "warning: cell " << CellText(c) << ": brick variation " << d->variationID
                      << " does not exist; it shows as variation 0\n";
        }
    });
    ReportBounds(level.cells);
    if (IOHelper::isLevelFileExists(folder + LevelFolder::kParametersFile)) {
        size_t lists = 0;
        level.parameters.ForEach(
            [&](const LevelCell&, const std::optional<FloatList>& l) { lists += l.has_value(); });
        std::cout << LevelFolder::kParametersFile << ": " << level.parameters.size()
                  << " spawn points, " << lists << " with a list of floats\n";
        level.parameters.ForEach([&](const LevelCell& c, const std::optional<FloatList>&) {
            const ObjectDataPtr* d = level.cells.Find(c);
            if (d != nullptr && *d && (*d)->categoryID == static_cast<int32_t>(ObjectType::Enemy)) {
                return;
            }
            std::cout << "warning: " << LevelFolder::kParametersFile << ": cell " << CellText(c)
                      << " holds "
                      << (d == nullptr || !*d
                              ? std::string("nothing")
                              : std::string("a ") + CategoryName((*d)->categoryID) + " object")
                      << ", not a spawn point; its parameters are never used\n";
        });
    } else {
        std::cout << LevelFolder::kParametersFile << ": absent\n";
    }
    if (IOHelper::isLevelFileExists(folder + LevelFolder::kAdditionalDataFile)) {
        std::cout << LevelFolder::kAdditionalDataFile << ":";
        level.additionalData.ForEach([&](const std::string& k, const AdditionalValue& v) {
            auto n = v.AsInt32();
            std::cout << " " << k << "=" << (n ? std::to_string(*n) : std::string("(other)"));
        });
        std::cout << "\n";
    } else {
        std::cout << LevelFolder::kAdditionalDataFile << ": absent\n";
    }
    std::string preview = folder + IOHelper::previewFilename + IOHelper::previewFileExtension;
    if (IOHelper::isLevelFileExists(preview)) {
        std::vector<uint8_t> bytes;
        if (!LevelFileCodec::ReadWholeFile(preview, bytes, error))
            return Problem(error);
        JpegDecodeResult jpeg = DecodeJpeg(bytes);
        if (!jpeg.ok())
            return Problem(preview + ": " + jpeg.error);
        std::cout << "Preview.jpg: " << jpeg.picture.width() << " x " << jpeg.picture.height()
                  << "\n";
    } else {
        std::cout << "Preview.jpg: absent\n";
    }
    return 0;
}

constexpr const char* kGenerateArguments =
    "[--seed N] [--hostile | --no-hostile] [--no-spawns] [--no-tanks] FOLDER";

int Generate(const std::vector<std::string>& args) {
    uint64_t seed = 1;
    LevelGeneratorOptions options;
    std::string folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--seed") {
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                return Problem("--seed takes a whole number from 0 up, not \"" + value + "\"");
        } else if (a == "--hostile") {
            options.hostile = LevelGeneratorOptions::Hostile::Always;
        } else if (a == "--no-hostile") {
            options.hostile = LevelGeneratorOptions::Hostile::Never;
        } else if (a == "--no-spawns") {
            options.noSpawnPoints = true;
        } else if (a == "--no-tanks") {
            options.noTanks = true;
        } else if (a.rfind("--", 0) == 0 || !folder.empty()) {
            folder.clear();
            break;
        } else {
            folder = a;
        }
    }
    if (folder.empty()) {
        std::cerr << "usage: varnhold-level generate " << kGenerateArguments << "\n";
        return kLevelToolUsage;
    }
    GeneratedLevel level;
    std::string error;
    if (!LevelGenerator::Write(FolderPath(folder), seed, options, &level, &error))
        return Problem("the level was not written: " + error);
    LevelBounds b = FindLevelBoundPoints(level.contents.cells, LE_Settings::defaultLevelSize);
    std::cout << "seed " << seed << ": " << b.Width() << " x " << b.Height() << " cells, "
              << level.contents.cells.size() << " occupied, spawn points "
              << level.spawnPoints.size() << (level.hostile ? ", hostile parameters" : "")
              << ", walls opened " << level.carvedWalls << "\n";
    return 0;
}

// The level commands. Another file's commands are appended in Commands().
const std::vector<LevelToolCommand>& LevelCommands() {
    static const std::vector<LevelToolCommand> commands = {
        {"export", "FOLDER", "print the level in FOLDER as JSON", 1, 1, Export},
        {"import", "FILE.json FOLDER",
         "replace the data files of the level in FOLDER (made if missing) with the JSON's level", 2,
         2, Import},
        {"check", "FOLDER", "read every file of the level in FOLDER and report what it holds", 1, 1,
         Check},
        {"generate", kGenerateArguments,
         "write a random level into FOLDER (made if missing): the same seed, the same level", 1, 6,
         Generate},
    };
    return commands;
}

// Every command of the program: the level commands, then those of other files
// (all.insert(all.end(), ...) of their lists).
std::vector<LevelToolCommand> Commands() {
    std::vector<LevelToolCommand> all = LevelCommands();
    return all;
}

std::string UsageLines(const std::vector<LevelToolCommand>& commands) {
    std::string text;
    for (size_t i = 0; i < commands.size(); ++i) {
        text += std::string(i == 0 ? "usage: " : "       ") + "varnhold-level " + commands[i].name +
                " " + commands[i].arguments + "\n";
    }
    text += "       varnhold-level --help | --version\n";
    return text;
}

std::string Help(const std::vector<LevelToolCommand>& commands) {
    std::string text = UsageLines(commands) + "\nCommands:\n";
    for (const auto& c : commands) {
        std::string name = c.name;
        name.resize(std::max<size_t>(name.size() + 2, 10), ' ');
        text += "  " + name + c.summary + "\n";
    }
    text += R"(
A level folder holds level_data.txt (the cells), ObjectParams.txt (spawn point
parameters) and Prefs.txt (additional data), the game's binary level files.
import and export use this JSON form of them:

  {"cells": [{"x": 3, "z": 7, "categoryID": 5, "itemID": 0, "variationID": 0}, ...],
   "objectParameters": [{"x": 3, "z": 7, "values": [4, 1, 100, 350, 2, 20, 0]}, ...],
   "additionalData": {"Ground": 2}}

  cells             every occupied cell; x is the column, z the row (0 is the
                    bottom row); categoryID 0 Brick, 1 Metal, 2 Forest, 3 Water,
                    4 Ice, 5 Enemy spawn point; itemID the catalogue item;
                    variationID the brick shape (0 for other objects). All five
                    are required 32-bit integers. "cells" is required ([] for
                    an empty level).
  objectParameters  stored spawn point values in their fixed order: tanks,
                    lives, speed, bullet speed, shortest pause between shots,
                    seconds before heading for the target, bullets break metal
                    (1 yes). A shorter list keeps the spawn point's own values
                    for the rest; null stands for a stored value that is not a
                    list. Optional.
  additionalData    text keys to numbers, text, true/false or null; "Ground" is
                    the ground look's index. Optional.

Keys other than these, a key given twice and a cell given twice are refused.
An import that is refused or fails leaves the folder as it was. A successful
import keeps Preview.jpg and online_id and removes ready_to_upload: the changed
level has to be won again before it can be uploaded. check reports
records the game would skip or cannot place (among them objects on the base,
its wall and the player's start, which every level keeps as they are) as
warnings and exits 0; a file that cannot be read is an error.

Online commands, against the embedded backend or a Firebase project:
  varnhold-level [--server URL | --online-config FILE] --email E [--data-dir DIR]
      publish FOLDER | list best|new|mine | search TEXT | download ID FOLDER |
      rate ID 1..5 | unpublish ID
  publish takes, as the game does, only a level won since its last change
  (ready_to_upload) that has its Preview.jpg, and only with the recording of
  that win (winning_run.txt) when it plays again to the same win on this build.
Recorded wins:
  varnhold-level verify FOLDER | [OPTIONS] verify ID
  replays the level's recorded win headless against its own files: exit 0 when
  it wins as recorded (or was recorded with another battle-rules version, which
  is said and not checked), 1 with the step and the digests where it parts, or
  when there is no recording or it cannot be read.
  The password comes from VARNHOLD_PASSWORD or a prompt, never the command line
  (docs/online-client.md).
For the operator of a varnhold-server, with the token file the server was given:
  varnhold-level [--server URL | --online-config FILE] --admin-token-file FILE
      admin reports | admin takedown ID | admin dismiss ID | admin verify
  admin verify replays every published level's recorded win, on all cores,
  and lists those that fail and those without a recording.

generate makes a level of walls and scattered brick, metal, water, forest and
ice with one to four spawn points, every one of which can reach the base
without crossing metal or water (walls in the way are opened), and spawn point
parameters anywhere in their ranges. One level in four (every one with
--hostile, none with --no-hostile) stores spawn point values the game must
replace by its defaults: not finite, out of range, too few, too many or not a
list. --no-spawns leaves the spawn points out, --no-tanks makes them send none.

Exit status: 0 done, 1 bad input or a file that cannot be used, 2 bad usage.
)";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    vh::Log::SetStderr(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<vh::LevelToolCommand> commands = Commands();
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        std::cout << Help(commands);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "varnhold-level " << VARNHOLD_VERSION << "\n";
        return 0;
    }
    if (int status = vh::app::RunOnlineCommand(argc, argv); status >= 0)
        return status;
    for (const auto& c : commands) {
        if (args.empty() || args[0] != c.name)
            continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        int n = static_cast<int>(rest.size());
        if (n < c.minArguments || n > c.maxArguments) {
            std::cerr << "usage: varnhold-level " << c.name << " " << c.arguments << "\n";
            return vh::kLevelToolUsage;
        }
        return c.run(rest);
    }
    if (!args.empty())
        std::cerr << "varnhold-level: unknown command \"" << args[0] << "\"\n";
    std::cerr << UsageLines(commands)
              << "(varnhold-level --help describes the commands and the JSON)\n";
    return vh::kLevelToolUsage;
}
