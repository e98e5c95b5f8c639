#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace veltrane
{
/** One sound's undo and redo: the steps the player made, newest last, each
    one already done when it arrives. A new step drops whatever could have
    been redone.

    The list is bounded in count and in memory: a step costs its bytes, but
    never less than a hundredth of the budget, so at most kMaxSteps fit, and
    fewer when steps are large (a sound with thousands of learned controllers).
    The oldest steps go first; the newest one always stays.

    Message thread only: the audio thread never sees a step. */
class EditHistory
{
public:
    /** About as far back as a musician ever undoes. */
    static constexpr int kMaxSteps = 100;
    /** What the kept steps may hold: 100 whole-sound steps of a sound with a
        few hundred learned controllers. */
    static constexpr std::size_t kBudgetBytes = (std::size_t) 8 << 20;

    /** The bytes held by the steps of the histories that share one tally. */
    struct Tally
    {
        std::size_t bytes = 0;
    };

    /** A change the history can take back and make again. */
    class Step : public juce::UndoableAction
    {
    public:
        /** bytes: what the step holds, counted while it lives. */
        Step (Tally& tally, std::size_t bytes);
        ~Step() override;

        /** The key that lets the next step be merged into this one (null: never). */
        const void* getMergeKey() const noexcept { return mergeKey; }
        void setMergeKey (const void* key) noexcept { mergeKey = key; }

        /** This step grown by a later one with the same merge key (the later
            one's effect follows this one's), or null when they do not merge. */
        virtual std::unique_ptr<Step> mergedWith (const Step& later) const;

    protected:
        virtual void redoStep() = 0;
        virtual void undoStep() = 0;
        Tally& getTally() const noexcept { return tally; }
        std::size_t getBytes() const noexcept { return bytes; }

    private:
        bool perform() final;
        bool undo() final;
        int getSizeInUnits() final;
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) final;

        Tally& tally;
        std::size_t bytes;
        const void* mergeKey = nullptr;
        bool done = false; // a step arrives done: the first perform changes nothing
    };

    EditHistory();

    /** Takes a step that has just been done. A step with the merge key of the
        newest step, made within kMergeWindowMs of it, joins that step. */
    void add (std::unique_ptr<Step> step);

    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    bool undo();
    bool redo();

    /** Steps closer together than this on one control (turns of a mouse
        wheel) merge, when they ask to. */
    static constexpr juce::uint32 kMergeWindowMs = 1500;

private:
    juce::UndoManager manager;
    const void* lastMergeKey = nullptr;
    juce::uint32 lastAddedMs = 0;

    JUCE_DECLARE_NON_COPYABLE (EditHistory)
};
} // namespace veltrane
