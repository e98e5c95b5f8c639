/*
 * Turns the editor's changes into undoable steps, each added to the EditHistory of the slot now
 * shown. There are three kinds of step. ParameterStep holds the normalised values before and
 * after, SoundStep holds whole patch bytes read back through PluginState, and BindingsStep holds
 * MIDI-learn tables. openStep and closeStep count nesting, and only the outermost close runs
 * commit. If keepWholeSound ran inside the step, commit records the whole sound; otherwise it
 * records the parameters touched. Each step reports its size to the shared tally, which
 * getBytesKept adds to the hidden slot's bytes.
 */
#include "core/SoundEdits.h"

#include "core/PluginState.h"

#include <algorithm>

namespace veltrane
{
namespace
{
    std::size_t bytesOf (const PatchName& name)
    {
        // An estimate rather than an exact count: the struct plus the UTF-8 text of both strings,
        // so an empty name counts as sizeof (PatchName) alone.
        return sizeof (PatchName) + name.name.getNumBytesAsUTF8() + name.file.getNumBytesAsUTF8();
    }

    std::size_t bytesOf (const MidiLearn::Table& table)
    {
        // A map node: the key, the mapping, the links between nodes, the id's text.
        constexpr std::size_t node = sizeof (MidiLearn::Table::value_type) + 4 * sizeof (void*);
        // An empty table counts as the table object alone; each entry adds one node plus its id's
        // UTF-8 length.
        std::size_t bytes = sizeof (table);
        for (const auto& entry : table)
            bytes += node + entry.second.parameterId.getNumBytesAsUTF8();
        return bytes;
    }

    /** Which controllers drive which parameters; the largest value a
        controller has sent (which playing changes) does not count. */
    bool sameBindings (const MidiLearn::Table& a, const MidiLearn::Table& b)
    {
        // The four-iterator std::equal returns false for tables of different length. Entries are
        // paired in iteration order, so equal tables must iterate in the same key order.
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
                           { return x.first == y.first && x.second.parameterId == y.second.parameterId
                                    && x.second.domain == y.second.domain; });
    }

    /** As the player would have: a touch the host records, from the message thread. */
    void setAsPlayer (juce::RangedAudioParameter& parameter, float normalised)
    {
        // The exact float comparison means a value already in place sends the host no gesture and
        // no change.
        if (parameter.getValue() == normalised)
            return;
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }

    /** Gestures on controls: the values before and after of the parameters moved. */
    class ParameterStep final : public EditHistory::Step
    {
    public:
        struct Change
        {
            juce::RangedAudioParameter* parameter;
            float before, after; // normalised
        };

        // The size charged to the tally uses the vector's capacity, so reserved but unused entries
        // count too.
        ParameterStep (EditHistory::Tally& tally, std::vector<Change> c, PatchName& shownName, PatchName before, PatchName after)
            : Step (tally, c.capacity() * sizeof (Change) + bytesOf (before) + bytesOf (after)),
              changes (std::move (c)), name (shownName), nameBefore (std::move (before)), nameAfter (std::move (after))
        {
        }

        std::unique_ptr<Step> mergedWith (const Step& later) const override
        {
            // Only another ParameterStep can join this one; any other kind gives nullptr.
            const auto* next = dynamic_cast<const ParameterStep*> (&later);
            if (next == nullptr)
                return nullptr;

            // The earlier before values are kept and the later after values win. For example, X
            // moving 0.2→0.3 and then X 0.3→0.5 with Y 0.1→0.4 join as X 0.2→0.5 and Y 0.1→0.4.
            auto joined = changes;
            for (const auto& change : next->changes)
            {
                const auto same = std::find_if (joined.begin(), joined.end(), [&change] (const Change& c) { return c.parameter == change.parameter; });
                if (same != joined.end())
                    same->after = change.after;
                else
                    joined.push_back (change);
            }
            // The joined step spans this step's name before to the later step's name after.
            return std::make_unique<ParameterStep> (getTally(), std::move (joined), name, nameBefore, next->nameAfter);
        }

    private:
        void redoStep() override
        {
            for (const auto& change : changes)
                setAsPlayer (*change.parameter, change.after);
            name = nameAfter;
        }

        void undoStep() override
        {
            // Values are put back in the reverse of the order redoStep sets them.
            for (auto it = changes.rbegin(); it != changes.rend(); ++it)
                setAsPlayer (*it->parameter, it->before);
            name = nameBefore;
        }

        std::vector<Change> changes;
        PatchName& name;
        PatchName nameBefore, nameAfter;
    };

    /** Everything the sound holds, before and after, as patch bytes. */
    class SoundStep final : public EditHistory::Step
    {
    public:
        SoundStep (EditHistory::Tally& tally, juce::AudioProcessorValueTreeState& p, MidiLearn& m,
                   juce::MemoryBlock before, juce::MemoryBlock after, PatchName& shownName, PatchName nameBeforeStep, PatchName nameAfterStep)
            : Step (tally, before.getSize() + after.getSize() + bytesOf (nameBeforeStep) + bytesOf (nameAfterStep)),
              parameters (p), midiLearn (m), soundBefore (std::move (before)), soundAfter (std::move (after)),
              name (shownName), nameBefore (std::move (nameBeforeStep)), nameAfter (std::move (nameAfterStep))
        {
        }

    private:
        void redoStep() override
        {
            // The result is not checked; these bytes came from writeSound when the step was made.
            PluginState::read (parameters, midiLearn, soundAfter.getData(), (int) soundAfter.getSize());
            name = nameAfter;
        }

        void undoStep() override
        {
            PluginState::read (parameters, midiLearn, soundBefore.getData(), (int) soundBefore.getSize());
            name = nameBefore;
        }

        juce::AudioProcessorValueTreeState& parameters;
        MidiLearn& midiLearn;
        juce::MemoryBlock soundBefore, soundAfter;
        PatchName& name;
        PatchName nameBefore, nameAfter;
    };

    /** A learn or a forget: the MIDI-learn table before and after. */
    class BindingsStep final : public EditHistory::Step
    {
    public:
        BindingsStep (EditHistory::Tally& tally, MidiLearn& m, MidiLearn::Table before, MidiLearn::Table after)
            : Step (tally, bytesOf (before) + bytesOf (after)), midiLearn (m), tableBefore (std::move (before)), tableAfter (std::move (after))
        {
        }

    private:
        void redoStep() override { midiLearn.replaceTable (tableAfter); }
        void undoStep() override { midiLearn.replaceTable (tableBefore); }

        MidiLearn& midiLearn;
        MidiLearn::Table tableBefore, tableAfter;
    };
} // namespace

//==============================================================================
SoundEdits::Step::Step (SoundEdits& e, const void* key) : edits (e)
{
    // A scope guard: the destructor's closeStep commits once the outermost Step ends.
    edits.openStep (key);
}

SoundEdits::Step::~Step()
{
    edits.closeStep();
}

SoundEdits::NotAStep::NotAStep (SoundEdits& e) : edits (e)
{
    // A counter, so NotAStep scopes can nest; parameter touches are ignored while it is above
    // zero.
    ++edits.quiet;
}

SoundEdits::NotAStep::~NotAStep()
{
    --edits.quiet;
}

//==============================================================================
SoundEdits::SoundEdits (juce::AudioProcessorValueTreeState& p, MidiLearn& m) : parameters (p), midiLearn (m)
{
}

// The slots (and their steps) are declared after the tally they count in, so they go first.
SoundEdits::~SoundEdits() = default;

void SoundEdits::openStep (const void* key)
{
    // Only the outermost open resets the pending state; a nested open's merge key is ignored.
    if (depth++ > 0)
        return;

    // A binding made before this step is a step before it.
    catchUp();
    mergeKey = key;
    touched.clear();
    // Whole-sound mode is chosen afresh for each outermost step, by keepWholeSound.
    soundBefore.reset();
    nameBefore = getPatchName();
}

void SoundEdits::closeStep()
{
    jassert (depth > 0);
    // Also guards release builds, where the assertion does not stop an unmatched close from taking
    // depth below zero.
    if (depth > 0 && --depth == 0)
        commit();
}

void SoundEdits::beginGesture (juce::RangedAudioParameter& parameter)
{
    openStep (nullptr);
    // Once the whole sound is kept, that snapshot already covers every parameter.
    if (quiet > 0 || soundBefore.has_value())
        return;

    const auto same = std::find_if (touched.begin(), touched.end(), [&parameter] (const Touched& t) { return t.parameter == &parameter; });
    // Only the first value is kept, so a second gesture on the same control within one step still
    // starts from the original value.
    if (same == touched.end())
        touched.push_back ({ &parameter, parameter.getValue() });
}

void SoundEdits::endGesture()
{
    closeStep();
}

void SoundEdits::setParameter (juce::RangedAudioParameter& parameter, float normalised)
{
    beginGesture (parameter);
    // beginGesture has already recorded the old value, so endGesture's commit sees the difference.
    setAsPlayer (parameter, normalised);
    endGesture();
}

void SoundEdits::keepWholeSound()
{
    jassert (depth > 0);
    // Only the first call in a step takes the snapshot; outside a step or under NotAStep it does
    // nothing.
    if (depth == 0 || quiet > 0 || soundBefore.has_value())
        return;
    soundBefore = writeSound();
}

void SoundEdits::commit()
{
    auto& slot = shownSlot();

    if (soundBefore.has_value())
    {
        auto before = std::move (*soundBefore);
        soundBefore.reset();
        auto after = writeSound();
        // A change of name alone also makes a step. The name after is the slot's current name,
        // which setPatchName may have changed inside the step.
        if (after != before || slot.name != nameBefore)
        {
            auto step = std::make_unique<SoundStep> (tally, parameters, midiLearn, std::move (before), std::move (after), slot.name, nameBefore, slot.name);
            step->setMergeKey (mergeKey);
            slot.history.add (std::move (step));
        }
        // The load replaced the table a pending learn started from.
        rebasePendingLearn();
        return;
    }

    // Only parameters whose final value differs from their first value count. A drag that returns
    // to where it started records nothing.
    std::vector<ParameterStep::Change> changes;
    for (const auto& t : touched)
        if (const float after = t.parameter->getValue(); after != t.before)
            changes.push_back ({ t.parameter, t.before, after });
    touched.clear();
    if (changes.empty())
        return;

    // A binding made during the gesture comes first.
    catchUp();
    // Any parameter change marks the shown name as edited; undo restores nameBefore, with its own
    // flag.
    auto edited = slot.name;
    edited.edited = true;
    auto step = std::make_unique<ParameterStep> (tally, std::move (changes), slot.name, nameBefore, edited);
    step->setMergeKey (mergeKey);
    slot.history.add (std::move (step));
    slot.name = edited;
}

//==============================================================================
void SoundEdits::beginMidiLearn (const juce::String& parameterId)
{
    // A request that bound nothing yet is replaced, as in the processor.
    catchUp();
    // The table copied here becomes the before of the BindingsStep that catchUp makes once the
    // audio thread binds.
    pendingLearn = PendingLearn { parameterId, midiLearn.copyTable() };
    midiLearn.beginMidiLearn (parameterId);
}

void SoundEdits::clearMidiLearn (const juce::String& parameterId)
{
    catchUp();
    if (pendingLearn.has_value() && pendingLearn->parameterId == parameterId)
        pendingLearn.reset(); // the forget cancels the request

    auto before = midiLearn.copyTable();
    midiLearn.clearMidiLearn (parameterId);
    auto after = midiLearn.copyTable();
    // Forgetting a control that had no controller makes no step.
    if (! sameBindings (before, after))
        shownSlot().history.add (std::make_unique<BindingsStep> (tally, midiLearn, std::move (before), std::move (after)));
}

void SoundEdits::catchUp()
{
    // While the processor is still learning this id, nothing is taken up. After that, the learn
    // either bound something or ended with the table unchanged, which makes no step.
    if (! pendingLearn.has_value() || midiLearn.isLearning (pendingLearn->parameterId))
        return;

    auto now = midiLearn.copyTable();
    auto before = std::move (pendingLearn->before);
    pendingLearn.reset();
    if (! sameBindings (before, now))
        shownSlot().history.add (std::make_unique<BindingsStep> (tally, midiLearn, std::move (before), std::move (now)));
}

void SoundEdits::rebasePendingLearn()
{
    if (! pendingLearn.has_value())
        return;
    // A binding made while the table was being replaced is part of that change.
    if (midiLearn.isLearning (pendingLearn->parameterId))
        pendingLearn->before = midiLearn.copyTable();
    else
        pendingLearn.reset();
}

//==============================================================================
bool SoundEdits::canUndo() const
{
    return slots[(size_t) shown].history.canUndo();
}

bool SoundEdits::canRedo() const
{
    return slots[(size_t) shown].history.canRedo();
}

bool SoundEdits::undo()
{
    // An open step's before values were read from the sound as it is now, so no undo or redo is
    // allowed under it.
    if (depth > 0)
        return false;
    catchUp();
    if (! shownSlot().history.undo())
        return false;
    // The step undone may have replaced the MIDI-learn table.
    rebasePendingLearn();
    return true;
}

bool SoundEdits::redo()
{
    if (depth > 0)
        return false;
    catchUp();
    if (! shownSlot().history.redo())
        return false;
    rebasePendingLearn();
    return true;
}

//==============================================================================
juce::MemoryBlock SoundEdits::writeSound()
{
    juce::MemoryBlock sound;
    PluginState::write (parameters, midiLearn, sound);
    return sound;
}

void SoundEdits::readSound (const juce::MemoryBlock& sound)
{
    PluginState::read (parameters, midiLearn, sound.getData(), (int) sound.getSize());
}

bool SoundEdits::show (Slot slot)
{
    // Slot a is index 0 and slot b is index 1.
    const int next = slot == Slot::a ? 0 : 1;
    if (next == shown || depth > 0)
        return false;
    catchUp();

    auto& leaving = shownSlot();
    auto& arriving = slots[(size_t) next];
    // The sound being left is stored as bytes, which is the only time a slot's sound holds any.
    leaving.sound = writeSound();
    leaving.holdsSound = true;

    if (arriving.holdsSound)
        readSound (arriving.sound);
    else
        arriving.name = leaving.name; // a first look at B finds A's sound
    // The arriving slot's bytes are dropped once read, so at most the hidden slot keeps bytes.
    arriving.holdsSound = false; // it lives in the processor now
    arriving.sound.reset();
    shown = next;

    rebasePendingLearn();
    return true;
}

bool SoundEdits::copy (Slot from, Slot to)
{
    if (from == to || depth > 0)
        return false;
    catchUp();

    auto& source = slots[from == Slot::a ? 0u : 1u];
    auto& target = slots[to == Slot::a ? 0u : 1u];

    // When the target is the shown slot, the source is the hidden one. If it never held bytes, it
    // was never shown and its sound is the one heard.
    if (&target == &shownSlot())
    {
        // Onto the sound that is heard: a step like a patch load. A slot that
        // was never shown holds the shown sound already.
        if (! source.holdsSound || (source.sound == writeSound() && source.name == getPatchName()))
            return false;
        // changeSound makes the load one whole-sound step of the shown slot's history, with the
        // name set inside it.
        changeSound ([&] {
            readSound (source.sound);
            setPatchName (source.name);
        });
        return true;
    }

    // Onto the hidden slot: a step of its history, undone once it is shown.
    auto sound = writeSound();
    if (target.holdsSound && target.sound == sound && target.name == source.name)
        return false;
    // A target that never held a sound gets no history step, only the copied sound and name.
    if (target.holdsSound)
    {
        auto step = std::make_unique<SoundStep> (tally, parameters, midiLearn, std::move (target.sound), juce::MemoryBlock (sound),
                                                 target.name, target.name, source.name);
        target.history.add (std::move (step));
    }
    target.sound = std::move (sound);
    target.holdsSound = true;
    target.name = source.name;
    return true;
}

std::size_t SoundEdits::getBytesKept() const noexcept
{
    // The shown slot's sound block is empty after show resets it, so the sum covers the histories
    // and the hidden sound.
    std::size_t bytes = tally.bytes;
    for (const auto& slot : slots)
        bytes += slot.sound.getSize();
    return bytes;
}
} // namespace veltrane
