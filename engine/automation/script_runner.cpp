#include "engine/automation/script_runner.h"

#include <algorithm>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace vh {
namespace {

using Kind = ScriptStep::Kind;

// Float frame lengths add up a hair short of the whole: a wait this close is over.
constexpr double kSlack = 1e-6;

std::string Seconds(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Levenshtein distance: the fewest single-character insertions, deletions and replacements.
size_t Edits(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

ScriptRunner::ScriptRunner(Application& app, std::vector<ScriptStep> steps, std::string scriptName)
    : app_(app), steps_(std::move(steps)), scriptName_(std::move(scriptName)) {}

ScriptRunner::~ScriptRunner() {
    if (hook_)
        app_.RemoveFrameStartHook(hook_);
}

void ScriptRunner::Install() {
    if (!hook_)
        hook_ = app_.AddFrameStartHook([this] { OnFrameStart(); });
}

int ScriptRunner::exitCode() const {
    switch (state_) {
        case State::Succeeded:
            return 0;
        case State::Failed:
            return kExitStepFailed;
        case State::Running:
            break;
    }
    return 1;
}

int ScriptRunner::currentLine() const {
    return index_ < steps_.size() ? steps_[index_].line : 0;
}

void ScriptRunner::Fail(const ScriptStep& step, const std::string& message) {
    state_ = State::Failed;
    error_ = scriptName_ + ":" + std::to_string(step.line) + ": " + Script::VerbName(step.kind) +
             ": " + message;
    Log::Error("Script failed: ", error_);
    app_.Quit();
}

void ScriptRunner::Succeed() {
    state_ = State::Succeeded;
    Log::Info("Script ", scriptName_, " finished");
    app_.Quit();
}

void ScriptRunner::OnFrameStart() {
    while (state_ == State::Running) {
        if (index_ >= steps_.size()) {
            Succeed();
            return;
        }
        const ScriptStep& step = steps_[index_];
        if (phase_ == 0)
            Log::Debug("Script line ", step.line, ": ", Script::VerbName(step.kind), " ", step.name,
                       step.text);
        if (!RunStep(step))
            return;
        ++index_;
        phase_ = 0;
    }
}

void ScriptRunner::AfterFrame() {
    if (!screenshotDue_ || state_ != State::Running)
        return;
    screenshotDue_ = false;
    const ScriptStep& step = steps_[index_];
    std::string why = saver_(step.text);
    if (!why.empty())
        Fail(step, why);
    else
        Log::Info("Script screenshot ", step.text);
}

std::vector<std::string> ScriptRunner::NearestNames(const std::string& name,
                                                    const std::vector<std::string>& names,
                                                    size_t count) {
    const std::string wanted = Lower(name);
    const std::vector<std::string> wantedWords = Words(wanted);
    struct Scored {
        size_t missingWords, edits;
        const std::string* name;
    };
    std::vector<Scored> scored;
    for (const std::string& candidate : names) {
        const std::string lower = Lower(candidate);
        const std::vector<std::string> words = Words(lower);
        size_t missing = 0;
        for (const std::string& w : wantedWords)
            missing += std::find(words.begin(), words.end(), w) == words.end();
        scored.push_back({missing, Edits(wanted, lower), &candidate});
    }
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.missingWords != b.missingWords)
            return a.missingWords < b.missingWords;
        if (a.edits != b.edits)
            return a.edits < b.edits;
        return *a.name < *b.name;
    });
    std::vector<std::string> nearest;
    for (const Scored& s : scored) {
        if (nearest.size() >= count)
            break;
        if (std::find(nearest.begin(), nearest.end(), *s.name) == nearest.end())
            nearest.push_back(*s.name);
    }
    return nearest;
}

std::string ScriptRunner::Explain(const std::string& name, const Target& target) const {
    if (!target.unknown)
        return target.whyNot;
    std::vector<std::string> names;
    Scene* scenes[] = {app_.activeScene(), &app_.persistentScene()};
    for (Scene* s : scenes)
        if (s)
            for (RectTransform* rt : s->FindObjectsOfType<RectTransform>(true))
                names.push_back(rt->gameObject().name());
    std::vector<std::string> nearest = NearestNames(name, names);
    if (nearest.empty())
        return target.whyNot + ", which has no controls";
    std::string list;
    for (const std::string& n : nearest)
        list += (list.empty() ? "'" : ", '") + n + "'";
    return target.whyNot + "; the nearest names are " + list;
}

ScriptRunner::Target ScriptRunner::Find(const std::string& name, bool mustBeShown) const {
    Target t;
    Scene* scenes[] = {app_.activeScene(), &app_.persistentScene()};
    for (Scene* s : scenes)
        if (s && !t.object)
            t.object = s->Find(name);
    if (!t.object) {
        // Say why an object that exists cannot be used.
        for (Scene* s : scenes) {
            if (!s)
                continue;
            for (RectTransform* rt : s->FindObjectsOfType<RectTransform>(true))
                if (rt->gameObject().name() == name) {
                    t.whyNot = "'" + name + "' is inactive";
                    return t;
                }
        }
        std::string where =
            app_.activeScene() ? " in scene '" + app_.activeScene()->name() + "'" : "";
        t.whyNot = "no control named '" + name + "'" + where;
        t.unknown = true;
        return t;
    }
    auto* rt = t.object->GetComponent<RectTransform>();
    if (!rt) {
        t.whyNot = "'" + name + "' is not a UI control";
        return t;
    }
    t.centre = rt->worldRect().center();
    if (!mustBeShown)
        return t;
    if (CanvasGroup::EffectiveAlpha(*t.object) <= 0) {
        t.whyNot = "'" + name + "' is not shown: its opacity is 0";
        return t;
    }
    if (!CanvasGroup::EffectiveBlocksRaycasts(*t.object)) {
        t.whyNot = "'" + name + "' is not shown: a canvas group above it lets the pointer through";
        return t;
    }
    UISystem* ui = t.object->scene().GetSystem<UISystem>();
    if (!ui) {
        t.whyNot = "'" + name + "' is in a scene with no UI";
        return t;
    }
    Vec2 screen = ui->screenSize();
    if (t.centre.x < 0 || t.centre.y < 0 || t.centre.x >= screen.x || t.centre.y >= screen.y) {
        t.whyNot = "'" + name + "' is not shown: its centre is off the screen";
        return t;
    }
    std::vector<UIHit> hits = ui->RaycastAll(t.centre);
    if (hits.empty()) {
        t.whyNot = "'" + name + "' does not catch the pointer at its centre";
        return t;
    }
    GameObject* top = hits.front().gameObject;
    if (!top->transform().IsChildOf(t.object->transform()))
        t.whyNot = "'" + name + "' is covered by '" + top->name() + "' at its centre";
    return t;
}

bool ScriptRunner::Shown(const ScriptStep& step, Target& target) {
    target = Find(step.name, true);
    if (target.whyNot.empty())
        return true;
    Fail(step, Explain(step.name, target));
    return false;
}

GameObject* ScriptRunner::Focused() const {
    if (Scene* s = app_.activeScene())
        if (UISystem* ui = s->GetSystem<UISystem>())
            if (GameObject* o = ui->selected())
                return o;
    if (UISystem* ui = app_.persistentScene().GetSystem<UISystem>())
        return ui->selected();
    return nullptr;
}

int ScriptRunner::FreePointer() const {
    for (int id = 0;; ++id) {
        bool taken = std::any_of(held_.begin(), held_.end(),
                                 [id](const auto& h) { return h.second.first == id; });
        if (!taken)
            return id;
    }
}

int ScriptRunner::PointerDown(Vec2 at) const {
    const int id = FreePointer();
    if (id == 0)
        Input::InjectMouseHover(at);  // the mouse comes over the point before it presses
    Input::InjectPointerDown(id, at);
    return id;
}

bool ScriptRunner::RunStep(const ScriptStep& step) {
    const double now = Time::unscaledTime();
    Target target;
    switch (step.kind) {
        case Kind::Click:
            // Frame 1: the pointer arrives and goes down; frame 2: it lifts; frame 3: next step.
            if (phase_ == 0) {
                if (!Shown(step, target))
                    return false;
                from_ = target.centre;
                pointer_ = PointerDown(from_);
            } else if (phase_ == 1) {
                Input::InjectPointerUp(pointer_, from_);
            } else {
                return true;
            }
            ++phase_;
            return false;

        case Kind::Press:
            if (phase_ == 0) {
                if (held_.count(step.name)) {
                    Fail(step, "'" + step.name + "' is already pressed");
                    return false;
                }
                if (!Shown(step, target))
                    return false;
                const int id = PointerDown(target.centre);
                held_[step.name] = {id, target.centre};
                ++phase_;
                return false;
            }
            return true;

        case Kind::Release:
            if (phase_ == 0) {
                auto it = held_.find(step.name);
                if (it == held_.end()) {
                    Fail(step, "'" + step.name + "' is not pressed (press it first)");
                    return false;
                }
                // The pointer lifts where it went down, whatever became of the control.
                Input::InjectPointerUp(it->second.first, it->second.second);
                held_.erase(it);
                ++phase_;
                return false;
            }
            return true;

        case Kind::Hold:
            if (phase_ == 0) {
                if (!Shown(step, target))
                    return false;
                from_ = target.centre;
                started_ = now;
                pointer_ = PointerDown(from_);
                ++phase_;
                return false;
            }
            if (phase_ == 1) {
                if (now - started_ + kSlack < step.seconds)
                    return false;
                Input::InjectPointerUp(pointer_, from_);
                ++phase_;
                return false;
            }
            return true;

        case Kind::Drag:
            if (phase_ == 0) {
                if (!Shown(step, target))
                    return false;
                from_ = target.centre;
                if (!step.target.empty()) {
                    Target to = Find(step.target, false);
                    if (!to.whyNot.empty()) {
                        Fail(step, Explain(step.target, to));
                        return false;
                    }
                    to_ = to.centre;
                } else {
                    to_ = from_ + step.offset;
                }
                started_ = now;
                pointer_ = PointerDown(from_);
                ++phase_;
                return false;
            }
            if (phase_ == 1) {
                // One move per frame along the straight line, ending exactly on the end point.
                double f = step.seconds > 0 ? (now - started_ + kSlack) / step.seconds : 1;
                f = std::min(f, 1.0);
                Input::InjectPointerMove(pointer_, from_ + (to_ - from_) * static_cast<float>(f));
                if (f >= 1)
                    ++phase_;
                return false;
            }
            if (phase_ == 2) {
                Input::InjectPointerUp(pointer_, to_);
                ++phase_;
                return false;
            }
            return true;

        case Kind::Type: {
            // Typing into a named control clicks it first (frames 1 and 2), like a player would.
            const int typeAt = step.name.empty() ? 0 : 2;
            if (phase_ < typeAt) {
                if (phase_ == 0) {
                    if (!Shown(step, target))
                        return false;
                    focusTarget_ = target.object;
                    from_ = target.centre;
                    pointer_ = PointerDown(from_);
                } else {
                    Input::InjectPointerUp(pointer_, from_);
                }
                ++phase_;
                return false;
            }
            if (phase_ == typeAt) {
                GameObject* focus = Focused();
                if (!focus) {
                    Fail(step, step.name.empty()
                                   ? "nothing has the keyboard focus (click a field first)"
                                   : "'" + step.name + "' did not take the keyboard focus");
                    return false;
                }
                if (!step.name.empty() && focus != focusTarget_) {
                    Fail(step, "'" + step.name + "' did not take the keyboard focus ('" +
                                   focus->name() + "' has it)");
                    return false;
                }
                Input::InjectText(step.text);
                ++phase_;
                return false;
            }
            return true;
        }

        case Kind::Key:
            if (phase_ == 0)
                Input::InjectKey(step.key, true);
            else if (phase_ == 1)
                Input::InjectKey(step.key, false);
            else
                return true;
            ++phase_;
            return false;

        case Kind::Wait:
        case Kind::WaitReal: {
            const double clock = step.kind == Kind::Wait ? Time::time() : now;
            if (phase_ == 0) {
                started_ = clock;
                ++phase_;
            }
            return clock - started_ + kSlack >= step.seconds;
        }

        case Kind::WaitUntil: {
            if (phase_ == 0) {
                started_ = now;
                ++phase_;
            }
            target = Find(step.name, true);
            if (target.whyNot.empty())
                return true;
            if (now - started_ + kSlack >= step.seconds)
                Fail(step, "timed out after " + Seconds(step.seconds) + " waiting for '" +
                               step.name + "' to be shown (" + Explain(step.name, target) + ")");
            return false;
        }

        case Kind::Screenshot:
            if (phase_ == 0) {
                if (!saver_) {
                    Fail(step, "there is no window to take a screenshot of");
                    return false;
                }
                // Saved by AfterFrame, once this frame is drawn.
                screenshotDue_ = true;
                ++phase_;
                return false;
            }
            return true;

        case Kind::Quit:
            Succeed();
            return false;
    }
    return true;
}

}  // namespace vh
