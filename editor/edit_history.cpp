#include "editor/edit_history.h"

#include <utility>

namespace vh {

void EditHistory::Begin() {
    ++depth_;
}

bool EditHistory::End() {
    if (depth_ == 0)
        return false;
    if (--depth_ > 0)
        return false;
    Step step;
    step.swap(pending_);
    // Merged changes may have come back to where they started.
    std::erase_if(step, [](const EditorChange& c) {
        return c.kind == EditorChange::Kind::Cell ? c.before == c.after
                                                  : c.groundBefore == c.groundAfter;
    });
    if (step.empty())
        return false;
    undo_.push_back(std::move(step));
    if (undo_.size() > kMaxSteps)
        undo_.erase(undo_.begin());
    redo_.clear();
    return true;
}

void EditHistory::Record(EditorChange change) {
    if (change.kind == EditorChange::Kind::Cell && change.before == change.after)
        return;
    const bool single = depth_ == 0;
    if (single)
        Begin();
    bool merged = false;
    for (EditorChange& c : pending_) {
        if (c.kind != change.kind)
            continue;
        if (c.kind == EditorChange::Kind::Cell && !(c.cell == change.cell))
            continue;
        c.after = change.after;
        c.groundAfter = change.groundAfter;
        merged = true;
        break;
    }
    if (!merged)
        pending_.push_back(std::move(change));
    if (single)
        End();
}

std::optional<EditHistory::Step> EditHistory::TakeUndo() {
    if (undo_.empty())
        return std::nullopt;
    Step s = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(s);
    return s;
}

std::optional<EditHistory::Step> EditHistory::TakeRedo() {
    if (redo_.empty())
        return std::nullopt;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(s);
    return s;
}

void EditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    pending_.clear();
    depth_ = 0;
}

}  // namespace vh
