/*
 * Reads levels, creators and level files from the database and the file store as one fixed
 * signed-in reader, and turns them into the plain structs the gallery pages are built from. A
 * database query does its work inside a single ReadAs callback: a Snapshot takes the report counts
 * once, records are found by key or through an ordered index, hidden ones are dropped, and LevelOf
 * converts the rest. The resulting Level holds its own strings, so it outlives the view. Facts,
 * Files and Preview then follow the file paths in such a Level to the file store.
 */
#include "backend/gallery/gallery_catalog.h"

#include <algorithm>
#include <set>
#include <span>

#include <unicode/unistr.h>

#include "backend/db/data_tree.h"
#include "backend/db/database_service.h"
#include "backend/storage/storage_service.h"
#include "level/io_helper.h"
#include "level/level_bounds.h"
#include "level/level_file_codec.h"
#include "level/level_folder.h"
#include "level/object_type.h"
#include "online/cds_main.h"
#include "online/cds_records.h"

namespace vh::backend::gallery {

using nlohmann::json;

// A function-local static is built on first use, so ReaderAuth can call this while building its
// own static, whatever the order of initialisation between files.
const std::string& ReaderUid() {
    static const std::string uid = "gallery/reader";
    return uid;
}

// The same uid stands in three places, so a rule that looks at the uid and one that looks at the
// token see the same reader. The object is static because ReadAs is handed its address.
const json& ReaderAuth() {
    static const json auth = {
        {"uid", ReaderUid()},
        {"provider", "anonymous"},
        {"token",
         {{"sub", ReaderUid()},
          {"user_id", ReaderUid()},
          {"email_verified", false},
          {"firebase", {{"sign_in_provider", "anonymous"}}}}}};
    return auth;
}

namespace {

// The children of this node are the level records, keyed by level id.
const DbPath kListPath = {"content", "List"};
const DbPath kReportCountPath = {"reportCount"};

// What one read sees: the list of records and the report counts, each read (and checked against
// the rules) once.
struct Snapshot {
    // A reference to the view that ReadAs passes in, so a Snapshot must stay inside that callback.
    const DatabaseService::ReadView& view;
    // Null when the read yields no value; Hidden then treats no level as reported.
    const json* reports;

    explicit Snapshot(const DatabaseService::ReadView& v) : view(v), reports(v.Get(kReportCountPath)) {}

    // A level without a numeric count is shown. The comparison includes the limit itself, so a
    // count equal to kHideReportCount already hides the level.
    bool Hidden(const std::string& id) const {
        if (!reports || !reports->is_object()) return false;
        auto it = reports->find(id);
        return it != reports->end() && it->is_number() &&
               it->get<double>() >= static_cast<double>(online::CDSMain::kHideReportCount);
    }
};

// A record as the game reads it; nothing for a record the game would leave out.
std::optional<Level> LevelOf(const std::string& key, const json& stored) {
    // The record must name itself by the key it is stored under, since the id becomes the level's
    // address and Find looks it up by that same key.
    auto content = online::CDSContent::FromJson(ToWire(stored));
    if (!content || content->contentID != key) return std::nullopt;
    Level l;
    l.id = key;
    l.name = content->contentName;
    l.creatorId = content->creatorID;
    l.creatorName = content->creatorName;
    l.previewPath = content->previewPath;
    l.files = content->filePathes;
    l.indexNumber = content->indexNumber;
    l.rating = content->rating;
    l.ratingCount = content->ratingCount;
    l.rank = content->rank;
    return l;
}

// Walks an index from its end (highest first), skipping hidden levels, and fills page `page`.
LevelPage PageFromEnd(const Snapshot& snap, const OrderedIndex* index, size_t page) {
    // Without an index there is nothing to walk and the page stays empty. Hidden levels are passed
    // over before the skip is counted, so they take no place: page 2 skips 200 unhidden entries
    // and then starts to fill.
    LevelPage out;
    if (!index) return out;
    size_t skip = page * Catalog::kPerPage;
    OrderedIndex::Pos p = index->end();
    // The end position lies past the last entry, so the walk must step back before it reads, and
    // it stops once the first entry has been handled.
    while (p != index->begin()) {
        index->Prev(&p);
        const auto* member = index->At(p).member;
        if (snap.Hidden(member->first)) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        // Tested before the entry is converted: the page already holds 100 levels and one more
        // unhidden entry has turned up, which is what the next link needs to know.
        if (out.levels.size() == Catalog::kPerPage) {
            out.more = true;
            break;
        }
        if (auto level = LevelOf(member->first, member->second)) out.levels.push_back(std::move(*level));
    }
    return out;
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string LastSegment(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsPreview(const std::string& path) {
    return LastSegment(path) == std::string(IOHelper::previewFilename) + IOHelper::previewFileExtension;
}

}  // namespace

// The database and the store are borrowed, not owned; both must outlive the catalog.
Catalog::Catalog(DatabaseService* database, StorageService* storage, std::string databaseNamespace,
                 std::string bucket)
    : database_(database), storage_(storage), namespace_(std::move(databaseNamespace)), bucket_(std::move(bucket)) {}

// Folding goes further than lower-casing: "Straße" and "STRASSE" both become "strasse". Search
// must fold the needle and the names in the same way, or matches are lost.
std::string Catalog::Fold(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(out);
    return out;
}

LevelPage Catalog::List(Order order, size_t page) const {
    LevelPage out;
    database_->ReadAs(namespace_, &ReaderAuth(), [&](const DatabaseService::ReadView& view) {
        Snapshot snap(view);
        out = PageFromEnd(snap, view.Index(kListPath, order == Order::Best ? "rank" : "indexNumber"), page);
    });
    return out;
}

// An empty needle is answered with an empty page, because find would otherwise report it inside
// every name.
LevelPage Catalog::Search(const std::string& text, size_t page) const {
    LevelPage out;
    std::string needle = Fold(text.substr(0, kMaxSearchBytes));
    if (needle.empty()) return out;
    database_->ReadAs(namespace_, &ReaderAuth(), [&](const DatabaseService::ReadView& view) {
        Snapshot snap(view);
        // The index of names: every name once, in name order, and nothing else read.
        const OrderedIndex* index = view.Index(kListPath, "contentName");
        if (!index) return;
        size_t skip = page * kPerPage;
        std::string folded;
        for (OrderedIndex::Pos p = index->begin(); p != index->end(); index->Next(&p)) {
            const auto& entry = index->At(p);
            if (!entry.ordered || !entry.ordered->is_string()) continue;
            const std::string& name = entry.ordered->get_ref<const std::string&>();
            // toUTF8String appends, so the buffer must be emptied for each name; keeping it
            // outside the loop lets its memory be used again.
            folded.clear();
            icu::UnicodeString::fromUTF8(name).foldCase().toUTF8String(folded);
            if (folded.find(needle) == std::string::npos || snap.Hidden(entry.member->first)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            if (out.levels.size() == kPerPage) {
                out.more = true;
                break;
            }
            if (auto level = LevelOf(entry.member->first, entry.member->second)) out.levels.push_back(std::move(*level));
        }
    });
    return out;
}

// The id becomes a path segment, so one that is not a valid key is turned away before the database
// is asked.
std::optional<Level> Catalog::Find(const std::string& id) const {
    std::optional<Level> out;
    if (!IsValidKey(id)) return out;
    database_->ReadAs(namespace_, &ReaderAuth(), [&](const DatabaseService::ReadView& view) {
        Snapshot snap(view);
        DbPath path = kListPath;
        path.push_back(id);
        const json* record = view.Get(path);
        if (record && !snap.Hidden(id)) out = LevelOf(id, *record);
    });
    return out;
}

std::optional<Creator> Catalog::FindCreator(const std::string& uid, size_t page) const {
    std::optional<Creator> out;
    if (!IsValidKey(uid)) return out;
    database_->ReadAs(namespace_, &ReaderAuth(), [&](const DatabaseService::ReadView& view) {
        Snapshot snap(view);
        Creator c;
        c.id = uid;
        // Only the two parts of a player's record that the rules give every signed-in player.
        if (const json* name = view.Get({"users", uid, "username"}); name && name->is_string()) c.name = *name;
        // A missing or non-integer rank leaves the optional empty, which the page shows as unknown
        // rather than as 0.
        if (const json* rank = view.Get({"users", uid, "rank"}); rank && rank->is_number_integer()) c.rank = rank->get<int64_t>();
        std::vector<Level> shown;
        if (const OrderedIndex* index = view.Index(kListPath, "creatorID")) {
            json key = uid;
            // The two bounds enclose the entries whose creatorID equals this uid, so other
            // creators' levels are not walked.
            for (auto p = index->LowerBound(key), end = index->UpperBound(key); p != end; index->Next(&p)) {
                // Counted before the hidden check and the conversion, so this number can be larger
                // than the number of levels shown.
                ++c.uploaded;
                const auto* member = index->At(p).member;
                if (snap.Hidden(member->first)) continue;
                if (auto level = LevelOf(member->first, member->second)) shown.push_back(std::move(*level));
            }
        }
        // A uid with neither a name nor a record counts as no creator. One with records but no
        // username takes the name stored in a shown level; if none is shown, the name stays empty.
        if (c.name.empty() && c.uploaded == 0) return;
        if (c.name.empty() && !shown.empty()) c.name = shown.front().creatorName;
        std::sort(shown.begin(), shown.end(), [](const Level& a, const Level& b) {
            return a.indexNumber != b.indexNumber ? a.indexNumber > b.indexNumber : a.id > b.id;
        });
        // Both ends are clamped to the list. With 120 levels, page 1 runs from 100 to 120 and page
        // 3 from 120 to 120, which is empty; neither reports more.
        size_t from = std::min(shown.size(), page * kPerPage);
        size_t to = std::min(shown.size(), from + kPerPage);
        c.levels.levels.assign(std::make_move_iterator(shown.begin() + static_cast<long>(from)),
                               std::make_move_iterator(shown.begin() + static_cast<long>(to)));
        c.levels.more = to < shown.size();
        out = std::move(c);
    });
    return out;
}

// Each early exit keeps what is known so far: an unreadable file leaves all defaults, while one
// that reads but does not decode still gives the upload time.
LevelFacts Catalog::Facts(const Level& level) const {
    LevelFacts facts;
    for (const auto& path : level.files) {
        if (LastSegment(path) != LevelFolder::kCellMapFile) continue;
        std::string data;
        auto object = storage_->ReadAs(bucket_, path, ReaderUid(), &data);
        if (!object) break;
        facts.uploadedMs = object->created;
        auto cells = LevelFileCodec::ReadCellMap(
            std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        if (!cells.ok) break;
        LevelBounds bounds = FindLevelBoundPoints(cells.value);
        // The bounds are computed in 64 bits and clamped, so a huge field cannot wrap to a
        // negative size.
        facts.width = static_cast<int>(std::min<int64_t>(bounds.Width(), INT32_MAX));
        facts.height = static_cast<int>(std::min<int64_t>(bounds.Height(), INT32_MAX));
        std::set<int> kinds;
        for (const auto& [cell, object] : cells.value) {
            // The range check matters beyond this method: the level page uses each kind directly
            // as an index into its table of names. The set removes repeats and gives ascending
            // order.
            if (object && object->categoryID >= 0 && object->categoryID < vh::kStoredCategoryCount) kinds.insert(object->categoryID);
        }
        facts.kinds.assign(kinds.begin(), kinds.end());
        break;
    }
    return facts;
}

// One unreadable file fails the whole call, so a caller does not get a level with a part missing.
std::optional<std::vector<LevelFile>> Catalog::Files(const Level& level) const {
    std::vector<LevelFile> files;
    for (const auto& path : level.files) {
        if (IsPreview(path)) continue;
        LevelFile f;
        f.name = LastSegment(path);
        auto object = storage_->ReadAs(bucket_, path, ReaderUid(), &f.data);
        if (!object) return std::nullopt;
        f.modifiedMs = object->updated;
        // Two paths with one file name: the game's download writes both, so the last one stays.
        auto same = std::find_if(files.begin(), files.end(), [&](const LevelFile& o) { return o.name == f.name; });
        if (same != files.end()) {
            *same = std::move(f);
        } else {
            files.push_back(std::move(f));
        }
    }
    return files;
}

std::optional<StoredObject> Catalog::Preview(const Level& level, std::string* data) const {
    if (level.previewPath.empty()) return std::nullopt;
    return storage_->ReadAs(bucket_, level.previewPath, ReaderUid(), data);
}

}  // namespace vh::backend::gallery
