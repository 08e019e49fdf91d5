/*
 * Keeps a won battle as a text file and checks it by playing it again. WinningRunRecorder hooks
 * into a live battle, seeds the random numbers, starts the battle and notes the controls frame by
 * frame, with a digest every kDigestEvery steps; a win makes it write the file. Load and Parse
 * read such a file back and refuse what does not fit the format. WinningRunCheck::Verify replays
 * the run with BattleRunner and compares first the checks, then the end. Record makes a run from a
 * given seed and inputs without a live battle.
 */
#include "battle/winning_run.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>

#include "battle/battle_builder.h"
#include "battle/battle_runner.h"
#include "battle/continue_menu.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "level/folder_update.h"

namespace vh {
namespace {

// Padded to 16 lower-case digits, so 255 gives 00000000000000ff, the form IsHex accepts when the
// file is read. The 17th byte holds the terminating zero.
std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// The whole text has to be the number: "12x", an empty string and a value too large for T all
// fail. The output may already be changed when this returns false.
template <typename T>
bool Number(std::string_view s, T* out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Upper case is refused, since Verify compares digests as text, where "AB" and "ab" would differ.
bool IsHex(std::string_view s, size_t length) {
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

std::string WinningRun::Write() const {
    std::ostringstream out;
    out << "varnhold winning run " << kFormat << "\n"
        << "rules " << rules << "\n"
        << "level " << level << "\n"
        << "seed " << seed << "\n"
        << "upgrade " << upgrade << "\n"
        << "outcome " << outcome << "\n"
        << "steps " << steps << "\n"
        << "score " << score << "\n"
        << "digest " << digest << "\n";
    // A check carries the number of steps finished when it was taken: the first is at
    // kDigestEvery, the second at twice that. Parse insists on this numbering.
    for (size_t i = 0; i < checks.size(); ++i)
        out << "check " << (i + 1) * BattleRunner::kDigestEvery << " " << Hex(checks[i]) << "\n";
    out << "inputs\n";
    // The inputs come last because Parse hands everything after the "inputs" line to
    // BattleInputs::Parse.
    out << inputs.Write({});
    return out.str();
}

std::optional<WinningRun> WinningRun::Parse(std::istream& in, const std::string& name,
                                            std::string* error) {
    // The whole file, never more than the cap.
    std::string text(kMaxFileBytes + 1, '\0');
    // One byte more than the cap is asked for, so a file that is too large shows up as text.size()
    // above kMaxFileBytes without being read whole.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    int64_t lineNo = 0;
    auto fail = [&](const std::string& reason) -> std::optional<WinningRun> {
        if (error)
            *error = name + ":" + std::to_string(lineNo) + ": " + reason;
        return std::nullopt;
    };
    if (text.size() > kMaxFileBytes)
        return fail("larger than " + std::to_string(kMaxFileBytes) + " bytes");
    WinningRun run;
    run.checks.clear();
    size_t pos = 0;
    bool sawInputs = false;
    unsigned seen = 0;  // the fields met, one bit each
    const char* const fields[] = {"rules", "level",  "seed",  "upgrade",
                                  "outcome", "steps", "score", "digest"};
    while (pos < text.size()) {
        // The last line needs no newline. In that case pos ends up one past the text, which the
        // cut for the inputs part has to allow for.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > BattleInputs::kMaxLineLength)
            return fail("line longer than " + std::to_string(BattleInputs::kMaxLineLength) +
                        " characters");
        // The header must be the very first line, ahead of blank lines and comments. Another
        // format is refused here, before its fields could be read as this one's.
        if (lineNo == 1) {
            const std::string head = "varnhold winning run ";
            int format = 0;
            if (line.substr(0, head.size()) != head || !Number(line.substr(head.size()), &format))
                return fail("not a winning run (no \"varnhold winning run N\" first line)");
            if (format != kFormat)
                return fail("a winning run of format " + std::to_string(format) +
                            ", this build reads format " + std::to_string(kFormat));
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        if (line == "inputs") {
            sawInputs = true;
            break;
        }
        size_t space = line.find(' ');
        std::string_view key = line.substr(0, space);
        // A line without a space gives an empty value, which the field's own test then refuses.
        std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
        auto bad = [&](const char* what) {
            return fail(std::string(key) + " \"" + std::string(value.substr(0, 40)) + "\" is not " +
                        what);
        };
        if (key == "check") {
            size_t sp = value.find(' ');
            int64_t step = 0;
            if (sp == std::string_view::npos || !Number(value.substr(0, sp), &step) ||
                !IsHex(value.substr(sp + 1), 16))
                return bad("a frame and a digest");
            // Checks must come in step order without gaps, so a check's place in the vector alone
            // tells its step. Verify relies on that.
            const int64_t want =
                static_cast<int64_t>(run.checks.size() + 1) * BattleRunner::kDigestEvery;
            if (step != want)
                return fail("check at frame " + std::to_string(step) + " where frame " +
                            std::to_string(want) + " comes");
            if (want > kMaxSteps)
                return fail("more checks than an hour of frames");
            // The conversion's result needs no test: IsHex has found exactly 16 hex digits, which
            // fit in 64 bits.
            uint64_t v = 0;
            std::from_chars(value.data() + sp + 1, value.data() + value.size(), v, 16);
            run.checks.push_back(v);
            continue;
        }
        // The position in fields is both the switch case and the bit in seen, so a new field has
        // to be added to the table, the switch and the loops up to 8 together.
        int index = -1;
        for (int i = 0; i < 8; ++i)
            if (key == fields[i])
                index = i;
        if (index < 0)
            return fail("unknown field \"" + std::string(key.substr(0, 40)) + "\"");
        if (seen & (1u << index))
            return fail(std::string(key) + " given twice");
        seen |= 1u << index;
        switch (index) {
            case 0:
                if (!Number(value, &run.rules) || run.rules < 1)
                    return bad("a rules version");
                break;
            case 1:
                if (!IsHex(value, 64))
                    return bad("a content digest");
                run.level = value;
                break;
            case 2:
                if (!Number(value, &run.seed))
                    return bad("a seed");
                break;
            case 3:
                if (!Number(value, &run.upgrade) || run.upgrade < 0 || run.upgrade > 3)
                    return bad("a tank level from 0 to 3");
                break;
            case 4:
                if (value != "win")
                    return bad("a win");
                run.outcome = value;
                break;
            case 5:
                if (!Number(value, &run.steps) || run.steps < 1 || run.steps > kMaxSteps)
                    return bad("a number of frames from 1 to an hour's");
                break;
            case 6:
                if (!Number(value, &run.score) || run.score < 0)
                    return bad("a score");
                break;
            case 7:
                if (!IsHex(value, 16))
                    return bad("a battle digest");
                run.digest = value;
                break;
        }
    }
    if (lineNo == 0)
        return fail("empty");
    // Fields may come in any order but exactly once: a second one was refused in the loop, a
    // missing one is refused here.
    for (int i = 0; i < 8; ++i)
        if (!(seen & (1u << i)))
            return fail(std::string("no ") + fields[i] + " line");
    if (!sawInputs)
        return fail("no inputs line");
    // Whole division, as the frames after the last full interval have no check. If kDigestEvery
    // were 50, 120 steps would need 2 checks.
    if (static_cast<int64_t>(run.checks.size()) != run.steps / BattleRunner::kDigestEvery)
        return fail(std::to_string(run.checks.size()) + " checks for " +
                    std::to_string(run.steps) + " frames");
    // pos can lie one past the end when "inputs" is the last line and has no newline. substr
    // throws on such a start, so it is held to the size.
    std::istringstream rest(text.substr(pos < text.size() ? pos : text.size()));
    std::string inputsError;
    auto inputs = BattleInputs::Parse(rest, "", &inputsError);
    if (!inputs) {
        // ":LINE: reason" of the inputs part, counted on from the "inputs" line.
        int64_t at = 0;
        size_t colon = inputsError.find(':', 1);
        std::from_chars(inputsError.data() + 1, inputsError.data() + colon, at);
        lineNo += at;
        return fail(colon == std::string::npos ? inputsError : inputsError.substr(colon + 2));
    }
    // Frames count from 0, so a run of 100 steps ends with frame 99 and a change at frame 100
    // would never be played.
    if (!inputs->changes.empty() && inputs->changes.back().step >= run.steps) {
        lineNo = 0;
        return fail("controls at frame " + std::to_string(inputs->changes.back().step) +
                    ", after the last frame " + std::to_string(run.steps - 1));
    }
    run.inputs = std::move(*inputs);
    return run;
}

std::optional<WinningRun> WinningRun::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ":0: cannot be read";
        return std::nullopt;
    }
    return Parse(in, kFileName, error);
}

std::string WinningRunCheck::PathIn(const std::string& folder) {
    return (std::filesystem::path(folder) / WinningRun::kFileName).string();
}

RunCheck WinningRunCheck::Verify(const std::string& folder) {
    RunCheck c;
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as having no
    // recording.
    if (!std::filesystem::is_regular_file(PathIn(folder), ec)) {
        c.verdict = RunCheck::Verdict::NoRecording;
        c.message = "the level has no recording of its win";
        return c;
    }
    std::string error;
    auto run = WinningRun::Load(PathIn(folder), &error);
    if (!run) {
        c.verdict = RunCheck::Verdict::Unreadable;
        c.message = "the recording of the win cannot be read: " + error;
        return c;
    }
    return Verify(folder, *run);
}

RunCheck WinningRunCheck::Verify(const std::string& folder, const WinningRun& run) {
    RunCheck c;
    // Under other rules a replay could differ although the recording is sound, so it is not played
    // at all.
    if (run.rules != WinningRun::kBattleRulesVersion) {
        bool older = run.rules < WinningRun::kBattleRulesVersion;
        c.verdict = older ? RunCheck::Verdict::OlderRules : RunCheck::Verdict::NewerRules;
        c.message = std::string("recorded with ") + (older ? "an older" : "a newer") +
                    " version (battle rules " + std::to_string(run.rules) + ", this build plays " +
                    std::to_string(WinningRun::kBattleRulesVersion) + "): not checked";
        return c;
    }
    // At 50 frames a second, a recording of 3000 steps is given 3001 / 50 = 60.02 s to play.
    BattleRunOptions o;
    o.folder = folder;
    o.seed = run.seed;
    o.inputs = run.inputs;
    o.startUpgrade = run.upgrade;
    // The recorded frames and one more: a replay that parts ends there at the latest.
    o.maxSeconds = static_cast<double>(run.steps + 1) / 50.0;
    BattleResult r;
    std::string error;
    if (!BattleRunner::Play(o, &r, &error)) {
        c.verdict = RunCheck::Verdict::Unreadable;
        c.message = "the level cannot be played: " + error;
        return c;
    }
    // Changed files do not end the check here. A difference in the replay is reported with this
    // note added, and the last comparison fails on changed files even when all else matches.
    const bool sameLevel = BattleRunner::ContentDigest(folder) == run.level;
    const std::string levelNote =
        sameLevel ? "" : " (the level's files are not those it was recorded on)";
    // The first differing check is the one reported, so the replay parted after the check before
    // it and no later than this step.
    for (size_t i = 0; i < run.checks.size(); ++i) {
        const int64_t step = static_cast<int64_t>(i + 1) * BattleRunner::kDigestEvery;
        // A replay that ended early has fewer checks; got then holds its outcome in place of a
        // digest.
        const bool have = i < r.checks.size();
        if (have && r.checks[i] == run.checks[i])
            continue;
        c.verdict = RunCheck::Verdict::Parted;
        c.step = step;
        c.expected = Hex(run.checks[i]);
        c.got = have ? Hex(r.checks[i]) : r.outcome;
        c.message = have ? "the replay parts from the recording at step " + std::to_string(step) +
                               ": digest " + c.got + " where the recording has " + c.expected
                         : "the replay ends in a " + r.outcome + " at step " +
                               std::to_string(r.steps) + ", before step " + std::to_string(step) +
                               " of the recording";
        c.message += levelNote;
        return c;
    }
    // Covers what the checks leave out: how the run ends, its exact length, the score and the
    // level's files.
    if (r.outcome != run.outcome || r.steps != run.steps || r.digest != run.digest ||
        r.score != run.score || !sameLevel) {
        c.verdict = RunCheck::Verdict::Parted;
        c.step = r.steps;
        c.expected = run.digest;
        c.got = r.digest;
        c.message = "the replay ends in a " + r.outcome + " at step " + std::to_string(r.steps) +
                    " with digest " + r.digest + " where the recording wins at step " +
                    std::to_string(run.steps) + " with digest " + run.digest + levelNote;
        return c;
    }
    c.verdict = RunCheck::Verdict::Reproduced;
    c.step = r.steps;
    c.got = c.expected = r.digest;
    char buf[160];
    std::snprintf(buf, sizeof buf, "the recording reproduces its win: %lld steps (%.2f s), digest %s",
                  static_cast<long long>(r.steps), r.gameSeconds, r.digest.c_str());
    c.message = buf;
    return c;
}

std::optional<WinningRun> WinningRunCheck::Record(const std::string& folder, uint64_t seed,
                                                  const BattleInputs& inputs, std::string* error) {
    BattleRunOptions o;
    o.folder = folder;
    o.seed = seed;
    o.inputs = inputs;
    o.maxSeconds = static_cast<double>(WinningRun::kMaxSteps) / 50.0;
    BattleResult r;
    std::string why;
    if (!BattleRunner::Play(o, &r, &why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    if (r.outcome != "win") {
        if (error)
            *error = "the battle ends in a " + r.outcome + " at step " + std::to_string(r.steps);
        return std::nullopt;
    }
    // The fields not set here keep the values a new WinningRun starts with. The inputs are those
    // the runner reports as played, not the list passed in.
    WinningRun run;
    run.level = BattleRunner::ContentDigest(folder);
    run.seed = seed;
    run.steps = r.steps;
    run.score = r.score;
    run.digest = r.digest;
    run.checks = r.checks;
    run.inputs = r.played;
    return run;
}

WinningRunRecorder* WinningRunRecorder::Attach(Battle& battle, const std::string& ownLevelFolder) {
    Application* app = Application::Main();
    if (!app || !battle.controller)
        return nullptr;
    auto* rec = battle.controller->gameObject().AddComponent<WinningRunRecorder>();
    // The recorder owns this copy and deletes it in OnDestroy.
    rec->battle_ = new Battle(battle);
    rec->folder = ownLevelFolder;
    if (!rec->folder.empty() && rec->folder.back() != '/')
        rec->folder += '/';
    // Taken before play, so the digest stands for the files as they are now, even if the level is
    // saved again during the battle.
    if (!rec->folder.empty())
        rec->level_ = BattleRunner::ContentDigest(rec->folder);
    rec->seed = Random::Next() >> 1;
    // The player reads controls_, which FrameStart fills, so the controls played are the ones
    // recorded.
    if (battle.player)
        battle.player->controls = &rec->controls_;
    if (auto* offer = battle.screen ? dynamic_cast<ContinueMenu*>(battle.screen->continueMenu)
                                    : nullptr) {
        auto earlier = std::move(offer->onWatchAd);
        offer->onWatchAd = [rec, earlier] {
            rec->adTaken_ = true;
            if (earlier)
                earlier();
        };
    }
    // The earlier listener is kept and still called, after the win has been noted.
    auto previous = battle.controller->onBattleEvent;
    battle.controller->onBattleEvent = [rec, previous](const std::string& what) {
        if (what == "win")
            rec->won_ = true;
        if (previous)
            previous(what);
    };
    // Ties each frame to one fixed step, so that a frame number can stand for game time in the
    // recording.
    app->SetLockstep(Time::fixedDeltaTime());
    rec->startHook_ = app->AddFrameStartHook([rec] { rec->FrameStart(); }, true);
    rec->endHook_ = app->AddFrameEndHook([rec] { rec->FrameEnd(); });
    return rec;
}

void WinningRunRecorder::OnDestroy() {
    // Both hooks hold a plain pointer to this component, so they have to be removed before it
    // goes.
    if (Application* app = Application::Main()) {
        app->RemoveFrameStartHook(startHook_);
        app->RemoveFrameEndHook(endHook_);
        app->SetLockstep(0);
    }
    delete battle_;
    battle_ = nullptr;
}

void WinningRunRecorder::FrameStart() {
    if (!started_ || done_ || !battle_)
        return;
    GameController* gc = battle_->controller;
    BattleControls c = battle_->screen ? battle_->screen->HeldControls() : BattleControls{};
    // Pausing is not one of the hold buttons, so its bit is taken from the controller's state.
    if (gc && gc->isPaused())
        c.bits |= BattleControls::kPause;
    if (adTaken_)
        c.bits |= BattleControls::kContinue;  // taken before this frame: the replay takes it here
    adTaken_ = false;
    controls_ = c;
    // step_ is the number of the frame about to run, 0 for the first one after StartBattle.
    played_.Record(step_, c);
}

void WinningRunRecorder::FrameEnd() {
    if (done_ || !battle_)
        return;
    if (!started_) {
        // The end of the frame the battle was built in: where the headless runner starts it.
        started_ = true;
        // Seeded before StartBattle, so that random numbers drawn while starting already follow
        // from the recorded seed.
        Random::Seed(seed);
        battle_->controller->StartBattle();
        return;
    }
    if (adTaken_) {
        // Taken during this frame's input: the replay takes it at this frame's start.
        BattleControls taken = controls_;
        // step_ has not been raised yet, so this records the current frame again with the continue
        // bit added. Clearing adTaken_ keeps the next FrameStart from recording it a second time.
        taken.bits |= BattleControls::kContinue;
        played_.Record(step_, taken);
        adTaken_ = false;
    }
    if (step_ == 0 && battle_->player)
        upgrade_ = battle_->player->currentUpgrade;
    // From here on step_ is the count of finished frames. The digest below uses that count, which
    // matches the step numbers Write gives the checks.
    ++step_;
    if (step_ % BattleRunner::kDigestEvery == 0) {
        digest_.Add(scene(), step_);
        checks_.push_back(digest_.value());
    }
    // Tested before the length, so a win on exactly the last allowed step is still written. done_
    // then stops both hooks from recording further.
    if (won_) {
        done_ = true;
        WriteRun();
    } else if (step_ >= WinningRun::kMaxSteps) {
        done_ = true;  // longer than a recording holds: this battle is not recorded
    }
}

void WinningRunRecorder::WriteRun() {
    // Without a folder nothing is written and onWritten is not called.
    if (folder.empty())
        return;
    WinningRun run;
    run.level = level_;
    run.seed = seed;
    run.upgrade = upgrade_;
    run.steps = step_;
    run.score = battle_->controller ? battle_->controller->score : 0;
    run.digest = digest_.hex();
    run.checks = checks_;
    run.inputs = played_;
    std::string text = run.Write(), error;
    // Parse refuses files above the same cap, so a longer text is not written. In that case error
    // stays empty, which is how the warning below tells it from a failed write.
    bool ok = text.size() <= WinningRun::kMaxFileBytes &&
              FolderUpdate::WriteFile(
                  folder, WinningRun::kFileName,
                  {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &error);
    if (ok)
        Log::Info("The winning run is recorded: ", run.steps, " steps, digest ", run.digest);
    else
        Log::Warning("The winning run is not recorded: ",
                     error.empty() ? "larger than a recording holds" : error);
    if (onWritten)
        onWritten(ok);
}

}  // namespace vh
