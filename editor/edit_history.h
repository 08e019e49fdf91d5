#pragma once
// EditHistory: the undo and redo steps of one stay in the editor. A step is a list of changes,
// each holding the state before and after: a cell's record and stored parameters, or the
// level's ground. One paint stroke (press, drag, release) is one step, however many cells it
// touched; a parameter menu save and a ground choice are a step each. The history only records;
// the editor applies a step's states (before for undo, after for redo) to the level.
// Cells are LevelCell keys: one world unit per cell, x across, z up the field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "level/level_cell.h"
#include "level/object_data.h"

namespace vh {

// What one cell holds: a record (none for an empty cell) and its stored parameters, if any.
struct EditorCellState {
    std::optional<ObjectData> record;
    std::optional<std::vector<float>> parameters;
    bool operator==(const EditorCellState&) const = default;
};

struct EditorChange {
    enum class Kind { Cell, Ground };
    Kind kind = Kind::Cell;
    LevelCell cell;
    EditorCellState before, after;                     // Kind::Cell
    std::optional<int32_t> groundBefore, groundAfter;  // Kind::Ground; none: no stored ground
};

class EditHistory {
  public:
    using Step = std::vector<EditorChange>;
    // Steps kept; the oldest go first beyond it.
    static constexpr size_t kMaxSteps = 500;

    // Opens a step: changes recorded until End() form one step. Nested calls are counted, so a
    // stroke that contains single edits is still one step.
    void Begin();
    // Closes the step; a step with no change is dropped. Returns whether a step was added.
    bool End();
    bool open() const { return depth_ > 0; }
    // Records a change (a single edit outside Begin/End is a step of its own). A cell change
    // whose before and after are equal is dropped; a second change of the same cell within a
    // step is merged into the first, so the step goes straight from the first before to the
    // last after.
    void Record(EditorChange change);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    size_t undoCount() const { return undo_.size(); }
    size_t redoCount() const { return redo_.size(); }
    // The step to undo (moved onto the redo list), or none. Its changes are to be applied in
    // reverse order with their before states.
    std::optional<Step> TakeUndo();
    // The step to redo (moved back onto the undo list), or none; applied in order, after states.
    std::optional<Step> TakeRedo();
    void Clear();

  private:
    std::vector<Step> undo_, redo_;
    Step pending_;
    int depth_ = 0;
};

}  // namespace vh
