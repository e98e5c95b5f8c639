#pragma once

#include "core/EditHistory.h"
#include "core/MidiLearn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace veltrane
{
/** What the patch list shows for a sound: the patch it was loaded from or
    saved as, and whether it has changed since. */
struct PatchName
{
    juce::String name; // empty until a patch is loaded or saved
    juce::String file; // the full path of a user patch; empty for a factory patch
    bool edited = false;

    bool operator== (const PatchName& other) const noexcept
    {
        return name == other.name && file == other.file && edited == other.edited;
    }
    bool operator!= (const PatchName& other) const noexcept { return ! operator== (other); }
};

/** The player's changes to the sound, made undoable, and the A/B compare.

    Steps: every change made in the editor is recorded as one step of the
    shown sound's history, to be undone and redone. A gesture on a control
    (a drag, a typed value, a click) keeps only the values before and after of
    the parameters it moved: a few bytes. A patch load, and any editor action
    that changes more than parameters, keeps the whole sound before and after;
    a learn or a forget keeps the MIDI-learn table. A new editor action becomes
    a step with one call: setParameter for a value, changeSound for anything
    else. Steps nest: whatever happens inside the outermost one (the rules between
    switches answering a click, the controls catching up with a loaded patch)
    joins it. Host automation and MIDI controllers never reach this class, so
    they make no steps; what the editor does only to follow them runs under
    NotAStep.

    A/B: two whole sounds (parameters and MIDI-learn bindings, as a patch
    holds them). The shown one is the processor's live sound, which the host
    saves and hears; the other waits here as patch bytes. Each has its own
    history and its own patch name, so switching forgets nothing and is no
    step: undo and redo act on the sound that is heard. Copying onto a slot is
    a step of that slot's history (undone once that slot is shown).

    Message thread only. The audio thread never touches any of it; everything
    here allocates freely. */
class SoundEdits
{
public:
    enum class Slot
    {
        a,
        b
    };

    SoundEdits (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn);
    ~SoundEdits();

    /** While one lives, everything the editor changes is one step; steps
        opened inside it join it. Steps with the same merge key that follow each
        other closely become one (turns of a mouse wheel on one control). */
    class Step
    {
    public:
        explicit Step (SoundEdits& edits, const void* mergeKey = nullptr);
        ~Step();

    private:
        SoundEdits& edits;
        JUCE_DECLARE_NON_COPYABLE (Step)
    };

    /** While one lives, parameter changes are not the player's (the controls
        follow the host or a controller, and the rules between them answer):
        they join no step. */
    class NotAStep
    {
    public:
        explicit NotAStep (SoundEdits& edits);
        ~NotAStep();

    private:
        SoundEdits& edits;
        JUCE_DECLARE_NON_COPYABLE (NotAStep)
    };

    /** A player's gesture on one parameter: from begin to end it is one step
        (or part of the step that is open). */
    void beginGesture (juce::RangedAudioParameter& parameter);
    void endGesture();

    /** A value the player chose other than on a control of the panel (from a
        menu, say): one step of that parameter, and one touch the host records. */
    void setParameter (juce::RangedAudioParameter& parameter, float normalised);

    /** Inside a step: the step keeps the whole sound before it and restores it
        whole. For patch loads and every change beyond the parameters. */
    void keepWholeSound();

    /** The one call that makes any other editor action a step over the whole sound. */
    template <typename Change>
    void changeSound (Change&& change)
    {
        const Step step (*this);
        keepWholeSound();
        change();
    }

    /** MIDI learn from the editor. The binding the audio thread makes for a
        request is one step (taken up at the next catchUp); forgetting a
        control's controllers is one step. */
    void beginMidiLearn (const juce::String& parameterId);
    void clearMidiLearn (const juce::String& parameterId);

    /** Takes up what happened meanwhile on other threads (a learn the audio
        thread completed). The editor calls it at every tick; every other call
        here does it first. */
    void catchUp();

    bool canUndo() const;
    bool canRedo() const;
    /** Take back or make again the shown sound's last step; false when there
        is none, or while a step is open (a drag in progress). */
    bool undo();
    bool redo();

    /** The shown sound's name. Setting it is no step of its own; inside a
        step it becomes part of it. */
    const PatchName& getPatchName() const noexcept { return slots[(size_t) shown].name; }
    void setPatchName (const PatchName& name) { slots[(size_t) shown].name = name; }

    Slot getShownSlot() const noexcept { return shown == 0 ? Slot::a : Slot::b; }
    /** Puts the slot's sound in the processor, keeping the one shown until now;
        a slot never shown starts as a copy of the other. False when nothing
        changed (already shown, or a step is open). */
    bool show (Slot slot);
    /** Makes the sound of `to` that of `from`, name included: one step of
        the history of `to`. False when nothing changed. */
    bool copy (Slot from, Slot to);

    /** Memory held by both histories and the hidden sound. */
    std::size_t getBytesKept() const noexcept;

private:
    struct SlotState
    {
        EditHistory history;
        juce::MemoryBlock sound; // while hidden, once it holds one
        bool holdsSound = false;
        PatchName name;
    };

    struct Touched
    {
        juce::RangedAudioParameter* parameter;
        float before; // normalised
    };

    struct PendingLearn
    {
        juce::String parameterId;
        MidiLearn::Table before;
    };

    void openStep (const void* mergeKey);
    void closeStep();
    void commit();
    /** After a change that replaced the table while a learn waits. */
    void rebasePendingLearn();
    juce::MemoryBlock writeSound();
    void readSound (const juce::MemoryBlock& sound);
    SlotState& shownSlot() noexcept { return slots[(size_t) shown]; }

    juce::AudioProcessorValueTreeState& parameters;
    MidiLearn& midiLearn;
    EditHistory::Tally tally;
    std::array<SlotState, 2> slots;
    int shown = 0;

    int depth = 0;
    int quiet = 0;
    const void* mergeKey = nullptr;
    std::vector<Touched> touched;
    std::optional<juce::MemoryBlock> soundBefore;
    PatchName nameBefore;
    std::optional<PendingLearn> pendingLearn;

    JUCE_DECLARE_NON_COPYABLE (SoundEdits)
};
} // namespace veltrane
