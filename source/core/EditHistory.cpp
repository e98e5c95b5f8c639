/*
 * Wraps a juce::UndoManager around steps that add their byte size to a shared tally while they
 * exist. add opens a new transaction unless the step's merge key matches the last one, something
 * can be undone, and the previous add was within the merge window. Inside a transaction the
 * manager may coalesce actions through createCoalescedAction, which needs equal keys and a result
 * from mergedWith. undo and redo clear the last key, so the next edit never joins a transaction
 * already undone or redone.
 */
#include "core/EditHistory.h"

namespace veltrane
{
EditHistory::Step::Step (Tally& t, std::size_t b) : tally (t), bytes (b)
{
    tally.bytes += bytes;
}

EditHistory::Step::~Step()
{
    tally.bytes -= bytes;
}

std::unique_ptr<EditHistory::Step> EditHistory::Step::mergedWith (const Step&) const
{
    return nullptr;
}

// The first call, from manager.perform in add, only marks the step done. Every later call is a
// redo and runs redoStep.
bool EditHistory::Step::perform()
{
    if (done)
        redoStep();
    done = true;
    return true;
}

bool EditHistory::Step::undo()
{
    undoStep();
    return true;
}

// Each step costs at least budget / kMaxSteps units, so at most kMaxSteps steps fit in the budget
// however small they are. A step is capped at the whole budget.
int EditHistory::Step::getSizeInUnits()
{
    // Units are bytes; the floor is what bounds the count.
    constexpr std::size_t floor = kBudgetBytes / (std::size_t) kMaxSteps;
    return (int) juce::jmin (kBudgetBytes, juce::jmax (floor, bytes));
}

// The base mergedWith returns nullptr, so steps coalesce only when a subclass returns a merged
// step.
juce::UndoableAction* EditHistory::Step::createCoalescedAction (juce::UndoableAction* next)
{
    const auto* later = dynamic_cast<const Step*> (next);
    if (later == nullptr || mergeKey == nullptr || later->mergeKey != mergeKey)
        return nullptr;

    auto merged = mergedWith (*later);
    if (merged == nullptr)
        return nullptr;
    merged->mergeKey = mergeKey;
    // Marked done so that the manager's first perform of the merged step does not run redoStep.
    merged->done = true;
    return merged.release();
}

EditHistory::EditHistory() : manager ((int) kBudgetBytes, 1)
{
}

void EditHistory::add (std::unique_ptr<Step> step)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto* key = step->getMergeKey();
    const bool merges = key != nullptr && key == lastMergeKey && manager.canUndo() && now - lastAddedMs <= kMergeWindowMs;
    lastMergeKey = key;
    lastAddedMs = now;

    if (! merges)
        manager.beginNewTransaction();
    manager.perform (step.release());
}

bool EditHistory::undo()
{
    lastMergeKey = nullptr;
    return manager.undo();
}

bool EditHistory::redo()
{
    lastMergeKey = nullptr;
    return manager.redo();
}
} // namespace veltrane
