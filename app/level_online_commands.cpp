// varnhold-level's online commands, for creators and scripts, over the game's own online modules:
//   varnhold-level [OPTIONS] publish FOLDER        publish (or re-publish) the level in FOLDER,
//                                                  once won since its last change, with its preview
//   varnhold-level [OPTIONS] list best|new|mine    the best, the newest, or your own levels
//   varnhold-level [OPTIONS] search TEXT           levels whose name begins with TEXT
//   varnhold-level [OPTIONS] download ID FOLDER    fetch a published level into FOLDER
//   varnhold-level [OPTIONS] rate ID 1..5          rate a level
//   varnhold-level [OPTIONS] unpublish ID          take one of your levels offline
//   varnhold-level verify FOLDER                   replay the level's recorded win headless
//   varnhold-level [OPTIONS] verify ID             the same for a published level
// For the operator of a varnhold-server (or of the game's own backend), with the token the
// server was given (--admin-token-file FILE, the same file) instead of a sign-in:
//   varnhold-level [OPTIONS] admin reports         reported levels, most reported first
//   varnhold-level [OPTIONS] admin takedown ID     remove a level: record, files, list entry,
//                                                  ratings and reports
//   varnhold-level [OPTIONS] admin dismiss ID      keep a level and clear its reports
//   varnhold-level [OPTIONS] admin verify          replay every published level's recorded
//                                                  win, on all cores; list the failures
// OPTIONS: --server URL (a varnhold-server) or --online-config FILE (a Firebase project or one
// address per service); without either, the game's own backend in the data dir. --email E signs
// in; the password comes from VARNHOLD_PASSWORD or is asked for on the terminal, never from the
// command line (it would show in the process list). --data-dir DIR as for the game.
// Each prints what a player would see and exits non-zero with the flow's message on failure.

#include "app/level_online_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/admin_token.h"
#include "battle/winning_run.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/asset_dir.h"
#include "level/io_helper.h"
#include "level/level_folder.h"
#include "online/cds_auth.h"
#include "online/cds_content_database.h"
#include "online/cds_content_rating_database.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"

namespace vh::app {

namespace {

using namespace vh::online;
namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kCommands[] = {"publish",   "list",  "search", "download", "rate",
                                 "unpublish", "admin", "verify"};

int Usage(const std::string& why) {
    std::cerr << "varnhold-level: " << why << "\n"
              << "usage: varnhold-level [--server URL | --online-config FILE] --email E "
                 "[--data-dir DIR] COMMAND\n"
                 "  publish FOLDER | list best|new|mine | search TEXT | download ID FOLDER | rate "
                 "ID 1..5 | unpublish ID | verify ID\n"
                 "  the password comes from VARNHOLD_PASSWORD or a prompt\n"
                 "       varnhold-level [--server URL | --online-config FILE] --admin-token-file "
                 "FILE [--data-dir DIR]\n"
                 "         admin reports | admin takedown ID | admin dismiss ID | admin verify\n";
    return kUsage;
}

std::optional<std::string> ReadPassword() {
    if (const char* p = std::getenv("VARNHOLD_PASSWORD"))
        return std::string(p);
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    std::fputs("Password: ", tty);
    std::fflush(tty);
    termios old{};
    bool echoOff = tcgetattr(fileno(tty), &old) == 0;
    if (echoOff) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    std::string line;
    int c;
    while ((c = std::fgetc(tty)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (echoOff)
        tcsetattr(fileno(tty), TCSAFLUSH, &old);
    std::fputs("\n", tty);
    std::fclose(tty);
    return line;
}

// One program run: the application stepping frames, the connection and the modules.
class Session {
  public:
    Application app;
    OnlineConnection connection;
    CDSModules m;

    Session() {
        app.RegisterScene("Online", [](Scene&) {});
        app.LoadScene("Online");
    }

    bool Run(Component* owner, Routine flow, double limitSeconds = 300) {
        RoutineId id = owner->StartRoutine(std::move(flow));
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (owner->IsRoutineRunning(id)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            connection.service()->WaitForWork(10);
            app.Step();
        }
        return true;
    }
};

// Text from the database as the terminal may show it: control characters (escape sequences
// that would move the cursor or retitle the window) become "?".
// A name as the terminal may show it: control characters (C0, DEL and C1) and the marks that
// reorder text on screen (bidirectional overrides, embeddings, isolates) are written as escapes,
// "\u{202E}", so a name can neither move the cursor nor disguise what follows it; bytes that are
// not UTF-8 become "\xNN".
std::string Shown(const std::string& text) {
    auto hidden = [](uint32_t cp) {
        return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e ||
               cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
    };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        bool valid = len > 0 && i + len <= text.size();
        for (size_t k = 1; valid && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            valid = (d & 0xc0) == 0x80;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms and surrogates are not UTF-8 either.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        char buf[16];
        if (!valid) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
            continue;
        }
        if (hidden(cp)) {
            std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

std::string Stars(const CDSContent& c) {
    char buf[64];
    if (c.ratingCount == 0)
        return "not rated yet";
    std::snprintf(buf, sizeof buf, "%.1f stars (%lld rating%s)",
                  CDSHelper::getAverageRating(c.rating, c.ratingCount),
                  static_cast<long long>(c.ratingCount), c.ratingCount == 1 ? "" : "s");
    return buf;
}

void PrintLevels(std::vector<CDSContent> levels) {
    if (levels.empty()) {
        std::cout << "No levels.\n";
        return;
    }
    for (const auto& c : levels)
        std::cout << Shown(c.contentName) << "  by " << Shown(c.creatorName) << "  " << Stars(c)
                  << "  [" << Shown(c.contentID) << "]\n";
}

// The record of a published level, or nullopt (with the reason printed).
std::optional<CDSContent> FindLevel(Session& s, const std::string& id) {
    std::optional<CDSContent> found;
    bool ok = false, exists = false;
    std::string why;
    s.Run(s.m.content,
          s.m.content->getDataSnapshotValueTask(
              s.m.content->Ref(std::string(CDSContentDatabase::CONTENT_LIST_KEY) + "/" + id),
              [&](const DataSnapshot& snap) {
                  exists = snap.exists();
                  if (exists)
                      found = CDSContent::FromJson(snap.value(), &why);
              },
              &ok));
    if (!ok)
        std::cerr << "varnhold-level: the level could not be looked up\n";
    else if (!exists)
        std::cerr << "varnhold-level: no published level has the id " << id << "\n";
    else if (!found)
        std::cerr << "varnhold-level: the level's record is unusable: " << why << "\n";
    return found;
}


// Connects `s` to `server`, or to the backend `configFile` or the data dir names; 0, else the
// exit status. No session is kept. The game's own backend, started here, takes `adminToken` for
// this run, and a data dir this tool is the first to use gets the samples, as the game would.
int Connect(Session& s, const std::string& server, const fs::path& configFile,
            const fs::path& dataDir, const std::string& adminToken) {
    s.connection.keepSession = false;
    if (!server.empty()) {
        if (!IsServiceAddress(server))
            return Usage("--server is not an http or https address: " + server);
        s.connection.Start(dataDir, BackendConfig::ForServer(server));
        return 0;
    }
    s.connection.adminToken = adminToken;
    s.connection.sampleLevelsDir = AssetDir::File("levels/samples");
    std::string error;
    if (!s.connection.Start(dataDir, configFile, &error)) {
        std::cerr << "varnhold-level: " << error << "\n";
        return kFailed;
    }
    return 0;
}

// Replays the recording of the win in `folder` and says what came of it: 0 when it reproduces
// the win, or when it was recorded with another battle-rules version (not checked, and said so);
// 1 when it parts from the level (the step and the digests), cannot be read, or there is none.
int VerifyFolder(const std::string& shown, const std::string& folder) {
    RunCheck c = WinningRunCheck::Verify(folder);
    if (c.refuses() || c.verdict == RunCheck::Verdict::NoRecording) {
        std::cerr << "varnhold-level: " << shown << ": " << c.message << "\n";
        return kFailed;
    }
    std::cout << shown << ": " << c.message << "\n";
    return 0;
}

// Runs this program with `args`, its output into `outputFile`; the exit status (-1: none).
int RunSelf(const std::vector<std::string>& args, const std::string& outputFile) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return -1;
    std::vector<std::string> all{self.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// ---- the operator's commands: plain requests bearing the operator's token, past the rules.

class Admin {
  public:
    Admin(Session& s, std::string token) : s_(s), token_(std::move(token)) {}

    // One request, waited for; a transport failure comes back with `error` set.
    net::HttpResponse Call(std::string method, std::string url, std::string body = "",
                           std::vector<std::string> headers = {}) {
        net::HttpRequest r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.body = std::move(body);
        r.headers = std::move(headers);
        r.headers.push_back("Authorization: Bearer " + token_);
        if (!r.body.empty())
            r.headers.push_back("Content-Type: application/json");
        CDSService* svc = s_.connection.service();
        Task<net::HttpResponse> t = svc->Send(std::move(r));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!t.IsDone() && std::chrono::steady_clock::now() < end) {
            svc->WaitForWork(10);
            s_.app.Step();
        }
        if (!t.IsDone()) {
            net::HttpResponse late;
            late.error = "no answer in time";
            return late;
        }
        return t.Result();
    }
    std::string Db(const std::string& path, const std::string& query = "") {
        return s_.connection.service()->DatabaseUrl(path, "", query);
    }
    // A node's value; nullopt (with the reason printed) when it could not be read.
    std::optional<nlohmann::json> Read(const std::string& path, const std::string& query = "") {
        net::HttpResponse r = Call("GET", Db(path, query));
        nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
        if (!r.ok() || j.is_discarded()) {
            Refused("reading " + path, r);
            return std::nullopt;
        }
        return j;
    }
    bool Delete(const std::string& path) {
        net::HttpResponse r = Call("DELETE", Db(path));
        if (!r.ok())
            Refused("removing " + path, r);
        return r.ok();
    }
    static void Refused(const std::string& what, const net::HttpResponse& r) {
        std::cerr << "varnhold-level: " << what << " failed: "
                  << (r.transportOk() ? "HTTP " + std::to_string(r.status) : r.error);
        if (r.status == 401 || r.status == 403)
            std::cerr << " (is this the token the server was started with?)";
        std::cerr << "\n";
    }

    int Reports() {
        std::optional<nlohmann::json> all = Read("reports");
        if (!all)
            return kFailed;
        struct Reported {
            std::string id;
            size_t count = 0;
            std::map<std::string, int> reasons;
        };
        std::vector<Reported> levels;
        if (all->is_object())
            for (const auto& [id, reporters] : all->items()) {
                if (!reporters.is_object() || reporters.empty())
                    continue;
                Reported r{id, reporters.size(), {}};
                for (const auto& [uid, report] : reporters.items())
                    ++r.reasons[report.is_object() && report.contains("reason") &&
                                        report["reason"].is_string()
                                    ? report["reason"].get<std::string>()
                                    : std::string("?")];
                levels.push_back(std::move(r));
            }
        std::stable_sort(levels.begin(), levels.end(), [](const Reported& a, const Reported& b) {
            return a.count > b.count;
        });
        if (levels.empty()) {
            std::cout << "No reported levels.\n";
            return 0;
        }
        for (const auto& l : levels) {
            std::optional<nlohmann::json> record = Read(RecordPath(l.id));
            if (!record)
                return kFailed;
            std::string shown = "(no longer online)";
            if (record->is_object()) {
                std::string why;
                if (auto c = CDSContent::FromJson(*record, &why))
                    shown = Shown(c->contentName) + "  by " + Shown(c->creatorName);
                else
                    shown = "(an unusable record)";
            }
            std::vector<std::pair<std::string, int>> reasons(l.reasons.begin(), l.reasons.end());
            std::stable_sort(reasons.begin(), reasons.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            std::cout << l.count << (l.count == 1 ? " report   " : " reports  ") << shown << "  ["
                      << Shown(l.id) << "]  ";
            for (size_t i = 0; i < reasons.size(); ++i)
                std::cout << (i ? ", " : "") << Shown(reasons[i].first) << " " << reasons[i].second;
            std::cout << "\n";
        }
        return 0;
    }

    int Takedown(const std::string& id, bool keepLevel) {
        const std::string recordPath = RecordPath(id);
        std::optional<nlohmann::json> record = Read(recordPath);
        std::optional<nlohmann::json> reports = Read("reports/" + id, "shallow=true");
        std::optional<nlohmann::json> ratings = Read("ratings/" + id, "shallow=true");
        if (!record || !reports || !ratings)
            return kFailed;
        size_t reportCount = reports->is_object() ? reports->size() : 0;
        size_t ratingCount = ratings->is_object() ? ratings->size() : 0;
        if (keepLevel) {
            if (reportCount == 0) {
                std::cerr << "varnhold-level: no reports of " << Shown(id) << "\n";
                return kFailed;
            }
            if (!Delete("reports/" + id) || !Delete("reportCount/" + id))
                return kFailed;
            std::cout << "Cleared " << reportCount << " report" << (reportCount == 1 ? "" : "s")
                      << " of " << Shown(id) << "; the level stays online\n";
            return 0;
        }
        // The creator's id is the part before the first "_", as in every content id.
        size_t cut = id.find('_');
        std::string creator = record->is_object() && (*record)["creatorID"].is_string()
                                  ? (*record)["creatorID"].get<std::string>()
                                  : cut == std::string::npos ? "" : id.substr(0, cut);
        // Only the level's own folder: a record's paths could name another level's files.
        std::string folder = std::string(CDSStorage::CONTENT_STORAGE_FOLDER) + "/" + creator + "/" + id + "/";
        std::vector<std::string> files;
        if (!creator.empty()) {
            net::HttpResponse r =
                Call("GET", s_.connection.service()->FilesUrl("") + "?prefix=" + net::UrlEncode(folder));
            nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
            if (!r.ok() || !j.is_object()) {
                Refused("listing the files of " + id, r);
                return kFailed;
            }
            if (j.contains("items") && j["items"].is_array())
                for (const auto& item : j["items"])
                    if (item.is_object() && item.contains("name") && item["name"].is_string() &&
                        item["name"].get<std::string>().rfind(folder, 0) == 0)
                        files.push_back(item["name"].get<std::string>());
        }
        if (record->is_null() && reportCount == 0 && ratingCount == 0 && files.empty()) {
            std::cerr << "varnhold-level: no level has the id " << Shown(id) << "; nothing was changed\n";
            return kFailed;
        }
        bool ok = true;
        std::string name = id;
        if (!record->is_null()) {
            if (record->is_object() && (*record)["contentName"].is_string())
                name = (*record)["contentName"].get<std::string>();
            // The record first: from then on no player finds the level.
            if (!Delete(recordPath))
                return kFailed;
            if (record->is_object() && (*record)["indexNumber"].is_number_integer())
                ok = RemoveIndex((*record)["indexNumber"].get<int64_t>()) && ok;
        }
        for (const auto& f : files) {
            net::HttpResponse r = Call("DELETE", s_.connection.service()->FilesUrl(f));
            if (!r.ok() && r.status != 404) {
                Refused("removing the file " + f, r);
                ok = false;
            }
        }
        if (ratingCount > 0)
            ok = Delete("ratings/" + id) && ok;
        if (reportCount > 0)
            ok = Delete("reports/" + id) && ok;
        // The count players see goes with the reports, also one left behind by an old client.
        ok = Delete("reportCount/" + id) && ok;
        if (!ok) {
            std::cerr << "varnhold-level: " << Shown(name)
                      << " is offline, but not everything of it was removed; run the takedown "
                         "again\n";
            return kFailed;
        }
        std::cout << "Took down " << Shown(name) << " [" << Shown(id) << "]: "
                  << (record->is_null() ? "no record (already gone), " : "its record and list entry, ")
                  << files.size() << " file" << (files.size() == 1 ? "" : "s") << ", " << ratingCount
                  << " rating" << (ratingCount == 1 ? "" : "s") << " and " << reportCount << " report"
                  << (reportCount == 1 ? "" : "s") << " removed\n";
        return 0;
    }

    // Fetches every published level into a work folder, then replays the recorded wins, one
    // program run each, as many at a time as the machine has cores, with the count done on
    // standard error; lists those that fail and those without a recording.
    int VerifyAll() {
        std::optional<nlohmann::json> all =
            Read(std::string("content/") + CDSContentDatabase::CONTENT_LIST_KEY);
        if (!all)
            return kFailed;
        struct Level {
            std::string id, name, dir;
            bool recording = false;
            int status = -1;
            std::string output;
        };
        std::vector<Level> levels;
        std::error_code ec;
        fs::path work = fs::temp_directory_path(ec) /
                        ("varnhold-verify-" + std::to_string(static_cast<long long>(getpid())));
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        if (ec) {
            std::cerr << "varnhold-level: cannot make the work folder " << work << "\n";
            return kFailed;
        }
        std::vector<Level> unusable;
        if (all->is_object())
            for (const auto& [id, record] : all->items()) {
                std::string why;
                auto c = CDSContent::FromJson(record, &why);
                Level l{id, id, (work / std::to_string(levels.size())).string() + "/", false, -1, ""};
                if (!c) {
                    l.output = "an unusable record: " + why;
                    unusable.push_back(std::move(l));
                    continue;
                }
                l.name = c->contentName;
                fs::create_directories(l.dir, ec);
                // Only the level's own files: a record's paths could name another level's.
                const std::string own = std::string(CDSStorage::CONTENT_STORAGE_FOLDER) + "/" +
                                        c->creatorID + "/" + id + "/";
                bool fetched = true;
                for (const std::string& path : c->filePathes) {
                    std::string file = path.substr(path.rfind('/') + 1);
                    if (path.rfind(own, 0) != 0 || file.empty() || file[0] == '.')
                        continue;
                    net::HttpResponse r =
                        Call("GET", s_.connection.service()->FilesUrl(path) + "?alt=media");
                    if (!r.ok()) {
                        Refused("fetching " + path, r);
                        fetched = false;
                        break;
                    }
                    std::ofstream(l.dir + file, std::ios::binary) << r.body;
                }
                if (!fetched) {
                    l.output = "its files could not be fetched";
                    unusable.push_back(std::move(l));
                    continue;
                }
                l.recording = fs::is_regular_file(l.dir + WinningRun::kFileName, ec);
                levels.push_back(std::move(l));
            }
        std::vector<Level*> toCheck;
        for (Level& l : levels)
            if (l.recording)
                toCheck.push_back(&l);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::atomic<size_t> next{0}, done{0};
        std::mutex out;
        auto worker = [&] {
            for (size_t i; (i = next++) < toCheck.size();) {
                Level& l = *toCheck[i];
                const std::string log = l.dir + ".verify.txt";
                l.status = RunSelf({"verify", l.dir}, log);
                std::ifstream in(log);
                std::getline(in, l.output);
                size_t n = ++done;
                std::lock_guard<std::mutex> lock(out);
                std::cerr << "\rverified " << n << " of " << toCheck.size() << std::flush;
            }
        };
        auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < std::min<size_t>(cores, toCheck.size()); ++i)
            threads.emplace_back(worker);
        for (std::thread& t : threads)
            t.join();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!toCheck.empty())
            std::cerr << "\n";
        size_t failed = 0, none = 0;
        for (const Level& l : levels) {
            if (!l.recording) {
                ++none;
                std::cout << "no recording  " << Shown(l.name) << "  [" << Shown(l.id) << "]\n";
            } else if (l.status != 0) {
                ++failed;
                std::string why = l.output;
                if (size_t cut = why.find(l.dir); cut != std::string::npos)
                    why.erase(0, cut + l.dir.size() + 2);  // "varnhold-level: DIR: "
                std::cout << "fails         " << Shown(l.name) << "  [" << Shown(l.id)
                          << "]  " << Shown(why) << "\n";
            }
        }
        for (const Level& l : unusable) {
            ++failed;
            std::cout << "fails         " << Shown(l.name) << "  [" << Shown(l.id) << "]  "
                      << l.output << "\n";
        }
        char summary[200];
        std::snprintf(summary, sizeof summary,
                      "%zu levels: %zu reproduce their win, %zu fail, %zu have no recording "
                      "(%.1f s on %u cores)\n",
                      levels.size() + unusable.size(), toCheck.size() - (failed - unusable.size()),
                      failed, none, seconds, cores);
        std::cout << summary;
        fs::remove_all(work, ec);
        return failed > 0 ? kFailed : 0;
    }

  private:
    static std::string RecordPath(const std::string& id) {
        return std::string("content/") + CDSContentDatabase::CONTENT_LIST_KEY + "/" + id;
    }
    // Takes `index` out of the list of online levels as the game's removal does: a compare and
    // swap on the list, retried when someone changed it meanwhile, then the count set to match.
    bool RemoveIndex(int64_t index) {
        const std::string ids = std::string("content/") + CDSContentDatabase::IDS_LIST_KEY;
        for (int attempt = 0; attempt < 20; ++attempt) {
            net::HttpResponse r = Call("GET", Db(ids), "", {"X-Firebase-ETag: true"});
            nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
            if (!r.ok() || j.is_discarded()) {
                Refused("reading the list of online levels", r);
                return false;
            }
            std::vector<int64_t> list;
            auto take = [&](const nlohmann::json& v) {
                if (v.is_number_integer())
                    list.push_back(v.get<int64_t>());
            };
            if (j.is_array())
                for (const auto& v : j)
                    take(v);
            else if (j.is_object())
                for (const auto& [k, v] : j.items())
                    take(v);
            auto at = std::find(list.begin(), list.end(), index);
            if (at == list.end())
                return SetCount(list.size());
            list.erase(at);
            std::string etag = r.Header("etag");
            net::HttpResponse w = list.empty()
                                      ? Call("DELETE", Db(ids), "", {"if-match: " + etag})
                                      : Call("PUT", Db(ids), nlohmann::json(list).dump(),
                                             {"if-match: " + etag});
            if (w.status == 412)
                continue;
            if (!w.ok()) {
                Refused("writing the list of online levels", w);
                return false;
            }
            return SetCount(list.size());
        }
        std::cerr << "varnhold-level: the list of online levels kept changing; run the takedown again\n";
        return false;
    }
    bool SetCount(size_t count) {
        net::HttpResponse r =
            Call("PUT", Db(std::string("content/") + CDSContentDatabase::AVAILABLE_CONTENT_COUNT_KEY),
                 std::to_string(count));
        if (!r.ok())
            Refused("setting the count of online levels", r);
        return r.ok();
    }

    Session& s_;
    std::string token_;
};

int RunAdmin(const std::vector<std::string>& args, const std::string& server,
             const fs::path& configFile, const fs::path& tokenFile, const fs::path& dataDir) {
    if (tokenFile.empty())
        return Usage("admin commands need --admin-token-file FILE, the file the server was given");
    std::string token, error;
    if (!backend::ReadAdminTokenFile(tokenFile, &token, &error)) {
        std::cerr << "varnhold-level: " << error << "\n";
        return kFailed;
    }
    Session s;
    if (int failed = Connect(s, server, configFile, dataDir, token))
        return failed;
    Admin admin(s, token);
    if (args[1] == "reports")
        return admin.Reports();
    if (args[1] == "verify")
        return admin.VerifyAll();
    return admin.Takedown(args[2], args[1] == "dismiss");
}

// What keeps the level in `folder` from being published as the game would allow it: nothing, or
// one line for each rule it breaks. The game uploads only a level won since its last change (the
// marker the win writes and every edit removes) and sends its preview with it.
std::string UnpublishableBecause(const std::string& shownFolder, const fs::path& folder) {
    std::string why;
    auto file = [&](const std::string& name) {
        return IOHelper::isLevelFileExists((folder / name).string());
    };
    if (!file(IOHelper::levelCompleteFilename))
        why += "varnhold-level: " + shownFolder +
               " has not been won since its last change: play it to its win in the game first\n";
    if (!file(std::string(IOHelper::previewFilename) + IOHelper::previewFileExtension))
        why += "varnhold-level: " + shownFolder + " has no preview picture: take one in the editor\n";
    return why;
}

// The wait before the account's next upload as "HHh:MMm", from the account's last upload and the
// server's clock in milliseconds. The upload flow's own wait counts both in whole seconds, so
// right after an upload it is a whole day, which its format shows as 00h:00m.
std::optional<std::string> NextUploadWait(Session& s) {
    std::optional<CDSUser> user;
    s.Run(s.m.users, s.m.users->getUserDataTask([&](const CDSUser& u) { user = u; }), 60);
    int64_t now = -1;
    if (user && s.m.serverTime)
        s.Run(s.m.serverTime, s.m.serverTime->GetCurrentTime([&](int64_t t) { now = t; }), 60);
    if (!user || now < 0)
        return std::nullopt;
    // The flow lets the next upload through once the whole seconds have a day between them.
    int64_t opens = (CDSHelper::msToSeconds(user->lastUploadTime) + CDSHelper::SECONDS_IN_DAY) * 1000;
    return CDSHelper::secondsToTimeFormat(std::max<int64_t>(0, opens - now) / 1000);
}

int Run(const std::vector<std::string>& args, const std::string& server, const fs::path& configFile,
        const std::string& email, const fs::path& dataDir, std::string* verifyName = nullptr) {
    // A level that may not be published is refused before anything is sent, or asked for.
    if (args[0] == "publish") {
        std::error_code ec;
        if (!fs::is_directory(args[1], ec)) {
            std::cerr << "varnhold-level: " << args[1] << " is not a level folder\n";
            return kFailed;
        }
        // Other players would get whatever is published: the level's files must read back.
        LevelContents contents;
        std::string why;
        if (!LevelFolder::Load(args[1], contents, &why)) {
            std::cerr << "varnhold-level: " << args[1] << " does not hold a readable level: " << why
                      << "\n";
            return kFailed;
        }
        why = UnpublishableBecause(args[1], args[1]);
        if (!why.empty()) {
            std::cerr << why;
            return kFailed;
        }
        // The recorded win must play again on this build. Publish cannot play a level itself,
        // so a level without a recording is refused (the game still uploads one, as before).
        RunCheck run = WinningRunCheck::Verify(args[1]);
        if (run.verdict == RunCheck::Verdict::NoRecording) {
            std::cerr << "varnhold-level: " << args[1]
                      << " has no recording of its win: play it to its win in the game, which "
                         "records it\n";
            return kFailed;
        }
        if (run.refuses()) {
            std::cerr << "varnhold-level: " << args[1] << " was not published: " << run.message
                      << "\n";
            return kFailed;
        }
        if (run.verdict != RunCheck::Verdict::Reproduced)
            std::cout << args[1] << ": " << run.message << "\n";
    }
    Session s;
    if (int failed = Connect(s, server, configFile, dataDir, ""))
        return failed;
    GameObject* object = s.app.activeScene()->CreateGameObject("Online");
    s.m = AddOnlineModules(*object, s.connection.service());
    s.m.initialization->checkOnStart = false;
    s.m.auth->emailActivationEnabled = false;

    int failures = 0;
    CDSCallbackListener<int> dbFail(s.m.content->onDatabaseRequestFailed.get(),
                                    [&](int) { ++failures; });
    CDSCallbackListener<int> ratingFail(s.m.ratings->onDatabaseRequestFailed.get(),
                                        [&](int) { ++failures; });
    CDSCallbackListener<int> userFail(s.m.users->onDatabaseRequestFailed.get(),
                                      [&](int) { ++failures; });
    CDSCallbackListener<int> storageFail(s.m.storage->onStorageRequestFailed.get(),
                                         [&](int) { ++failures; });

    if (email.empty())
        return Usage("--email is needed to sign in");
    std::optional<std::string> password = ReadPassword();
    if (!password) {
        std::cerr << "varnhold-level: no password: set VARNHOLD_PASSWORD or run on a terminal\n";
        return kFailed;
    }
    int loginError = 0;
    CDSCallbackListener<int> loginFail(s.m.auth->onLoginFailed.get(),
                                       [&](int code) { loginError = code; });
    if (!s.Run(s.m.auth, s.m.auth->LoginWithEmailFlow(email, *password), 60) || loginError != 0 ||
        s.m.auth->getUserID().empty()) {
        std::cerr << "varnhold-level: sign-in failed: " << CDSAuth::AuthErrorName(loginError)
                  << " (" << loginError << ")\n";
        return kFailed;
    }
    failures = 0;

    const std::string& cmd = args[0];
    CDSMain* main = s.m.main;
    if (cmd == "publish") {
        fs::path folder = fs::path(args[1]);
        std::error_code ec;
        folder = fs::absolute(folder, ec).lexically_normal();
        std::string name =
            (folder.has_filename() ? folder : folder.parent_path()).filename().string();
        bool finished = false, limited = false;
        CDSCallbackListener<const std::string&> done(main->onContentUploadFinished.get(),
                                                     [&](const std::string&) { finished = true; });
        CDSCallbackListener<int> limit(main->onUploadLimitReached.get(),
                                       [&](int) { limited = true; });
        std::string path = folder.string();
        if (path.back() != '/')
            path += "/";
        if (!s.Run(main, main->UploadContentFlow(path, name, "Preview"))) {
            std::cerr << "varnhold-level: the upload did not finish in time\n";
            return kFailed;
        }
        if (!finished) {
            std::string failure = main->lastFailure;
            if (limited)
                if (std::optional<std::string> wait = NextUploadWait(s))
                    failure = "The daily upload limit is reached; the next upload is possible in " +
                              *wait + ".";
            std::cerr << "varnhold-level: " << name << " was not published. " << failure << "\n";
            return kFailed;
        }
        std::cout << "Published " << name << " as " << main->lastUploadContentID << "\n";
        return 0;
    }
    if (cmd == "list" || cmd == "search") {
        SearchOptions option = SearchOptions::None;
        std::string text;
        if (cmd == "search")
            text = args[1];
        else if (args[1] == "best")
            option = SearchOptions::TopContent;
        else if (args[1] == "new")
            option = SearchOptions::NewContent;
        else if (args[1] == "mine")
            option = SearchOptions::OwnContent;
        else
            return Usage("list takes best, new or mine");
        std::optional<std::vector<CDSContent>> levels;
        s.Run(main,
              main->GetContentListFlow(option, CDSContentDatabase::MAX_RESULTS, text,
                                       [&](const std::vector<CDSContent>& l) { levels = l; }));
        if (!levels) {
            std::cerr << "varnhold-level: the list could not be read\n";
            return kFailed;
        }
        // The best and the newest first, as the browser shows them.
        if (option == SearchOptions::TopContent || option == SearchOptions::NewContent)
            std::reverse(levels->begin(), levels->end());
        PrintLevels(*levels);
        return 0;
    }
    std::optional<CDSContent> level = FindLevel(s, args[1]);
    if (!level)
        return kFailed;
    if (cmd == "download") {
        bool done = false;
        s.Run(main, main->DownloadContentFlow(*level, args[2], [&] { done = true; }));
        if (!done) {
            std::cerr << "varnhold-level: " << Shown(level->contentName) << " was not downloaded. "
                      << main->lastFailure << "\n";
            return kFailed;
        }
        std::cout << "Downloaded " << Shown(level->contentName) << " by "
                  << Shown(level->creatorName) << " into " << args[2] << "\n";
        return 0;
    }
    if (cmd == "verify") {
        // Fetched here; replayed by the caller once this run's application is gone.
        bool done = false;
        s.Run(main, main->DownloadContentFlow(*level, args[2], [&] { done = true; }));
        if (!done) {
            std::cerr << "varnhold-level: " << Shown(level->contentName) << " was not downloaded. "
                      << main->lastFailure << "\n";
            return kFailed;
        }
        if (verifyName)
            *verifyName = Shown(level->contentName) + " [" + Shown(level->contentID) + "]";
        return 0;
    }
    if (cmd == "rate") {
        char* end = nullptr;
        long score = std::strtol(args[2].c_str(), &end, 10);
        if (args[2].empty() || *end || score < 1 || score > 5)
            return Usage("a rating is 1 to 5 stars");
        if (level->creatorID == s.m.auth->getUserID()) {
            std::cerr << "varnhold-level: you cannot rate your own level\n";
            return kFailed;
        }
        bool rated = false;
        s.Run(main, main->RateContentFlow(*level, score, [&] { rated = true; }));
        if (!rated || failures > 0) {
            std::cerr << "varnhold-level: the rating was not fully stored. " << main->lastFailure
                      << "\n";
            return kFailed;
        }
        std::cout << "Rated " << Shown(level->contentName) << " " << score
                  << (score == 1 ? " star\n" : " stars\n");
        return 0;
    }
    if (cmd == "unpublish") {
        if (level->creatorID != s.m.auth->getUserID()) {
            std::cerr << "varnhold-level: " << Shown(level->contentName) << " is not your level\n";
            return kFailed;
        }
        s.Run(main, main->RemoveContentFlow(*level));
        if (failures > 0) {
            std::cerr << "varnhold-level: " << Shown(level->contentName)
                      << " was only partly unpublished\n";
            return kFailed;
        }
        std::cout << "Unpublished " << Shown(level->contentName) << "\n";
        return 0;
    }
    return Usage("unknown command " + cmd);
}

}  // namespace

int RunOnlineCommand(int argc, char** argv) {
    std::string server, email;
    fs::path configFile, dataDir, tokenFile;
    std::vector<std::string> args;
    bool online = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) -> bool {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--server" || a == "--online-config" || a == "--email" || a == "--data-dir" ||
            a == "--admin-token-file") {
            online = true;
            if (!value(&v) || v.empty())
                return Usage(a + " needs a value");
            if (a == "--server")
                server = v;
            else if (a == "--online-config")
                configFile = v;
            else if (a == "--email")
                email = v;
            else if (a == "--admin-token-file")
                tokenFile = v;
            else
                dataDir = v;
        } else if (a == "--password") {
            return Usage(
                "the password is read from VARNHOLD_PASSWORD or a prompt, never from the command "
                "line");
        } else {
            args.push_back(a);
        }
    }
    bool known = !args.empty() && std::find(std::begin(kCommands), std::end(kCommands), args[0]) !=
                                      std::end(kCommands);
    if (!known)
        return online ? Usage(args.empty() ? "no command" : "unknown command " + args[0]) : -1;
    const std::string& cmd = args[0];
    if (cmd == "admin") {
        const std::string sub = args.size() > 1 ? args[1] : "";
        size_t wantAdmin = sub == "reports" || sub == "verify" ? 2 : 3;
        if (sub != "reports" && sub != "takedown" && sub != "dismiss" && sub != "verify")
            return Usage("admin takes reports, verify, takedown ID or dismiss ID");
        if (args.size() != wantAdmin)
            return Usage("admin " + sub + (wantAdmin == 2 ? " takes no argument" : " takes a level id"));
        if (!server.empty() && !configFile.empty())
            return Usage("give --server or --online-config, not both");
        if (dataDir.empty())
            dataDir = AppDir::Default();
        return RunAdmin(args, server, configFile, tokenFile, dataDir);
    }
    if (cmd == "verify") {
        if (args.size() != 2)
            return Usage("verify takes a level folder or a level id");
        std::error_code ec;
        // A folder on this disk needs no connection; anything else names a published level.
        if (fs::is_directory(args[1], ec))
            return VerifyFolder(args[1], args[1]);
        if (args[1].find('/') != std::string::npos) {
            std::cerr << "varnhold-level: " << args[1] << " is not a level folder\n";
            return kFailed;
        }
        if (dataDir.empty())
            dataDir = AppDir::Default();
        fs::path work = fs::temp_directory_path(ec) /
                        ("varnhold-verify-" + std::to_string(static_cast<long long>(getpid())));
        fs::remove_all(work, ec);
        std::vector<std::string> fetch = {"verify", args[1], work.string() + "/"};
        std::string name;
        int status = Run(fetch, server, configFile, email, dataDir, &name);
        if (status == 0)
            status = VerifyFolder(name, work.string() + "/");
        fs::remove_all(work, ec);
        return status;
    }
    size_t want = cmd == "download" || cmd == "rate" ? 3 : 2;
    if (args.size() != want)
        return Usage(cmd + " takes " + std::to_string(want - 1) + " argument(s)");
    if (!server.empty() && !configFile.empty())
        return Usage("give --server or --online-config, not both");
    if (cmd == "list" && args[1] != "best" && args[1] != "new" && args[1] != "mine")
        return Usage("list takes best, new or mine");
    if (cmd == "rate" && (args[2].size() != 1 || args[2][0] < '1' || args[2][0] > '5'))
        return Usage("a rating is 1 to 5 stars");
    if (dataDir.empty())
        dataDir = AppDir::Default();
    return Run(args, server, configFile, email, dataDir);
}

}  // namespace vh::app
