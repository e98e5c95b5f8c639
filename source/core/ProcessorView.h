#pragma once

#include "core/Tuning.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace veltrane
{
class SoundEdits;

/** What the editor may see of the processor, and nothing more: the parameter
    tree, the MIDI-learn requests, the on-screen keyboard's state, the panic
    request, the editor's last size, the whole sound as bytes (for the patch
    list) and the player's undoable edits with the A/B compare. The editor is built on this view alone, so the user interface never
    reaches into the engine or the output stage. */
class ProcessorView
{
public:
    virtual ~ProcessorView() = default;

    /** The processor the editor belongs to (the framework's editor base needs it). */
    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;
    virtual juce::AudioProcessorValueTreeState& getParameterState() noexcept = 0;
    virtual juce::MidiKeyboardState& getKeyboardState() noexcept = 0;
    /** Held while an on-screen keyboard starts or stops listening to the
        keyboard state. The state's listener list takes no lock of its own and
        the audio thread walks it for every note; the audio thread only tries
        this lock and leaves the keyboard out of a block that finds it held. */
    virtual juce::SpinLock& getKeyboardListenerLock() noexcept = 0;

    /** The next audio block starts with every note stopped. */
    virtual void requestPanic() noexcept = 0;

    // MIDI learn (message thread).
    virtual void beginMidiLearn (const juce::String& parameterId) = 0;
    virtual void clearMidiLearn (const juce::String& parameterId) = 0;
    virtual bool isLearning (const juce::String& parameterId) const = 0;

    /** The size of the last editor, kept while the processor lives so that a
        reopened editor comes back as the player left it (message thread). */
    virtual juce::Rectangle<int> getEditorSize() const noexcept = 0;
    virtual void setEditorSize (int width, int height) noexcept = 0;

    /** The whole sound (parameters and MIDI-learn bindings) as patch bytes;
        setting it returns false (and changes nothing) for bytes that hold none. */
    virtual void getSoundState (juce::MemoryBlock& destData) = 0;
    virtual bool setSoundState (const void* data, int sizeInBytes) = 0;

    /** The player's changes as undoable steps, and the A/B compare; they live
        as long as the processor, so a reopened editor finds them (message thread). */
    virtual SoundEdits& getSoundEdits() noexcept = 0;

    /** The sound's tuning of the twelve masters and its pitch bend range
        (message thread). Each change is one call: "" when made, otherwise the
        one line that says why the instrument cannot play it, nothing changed. */
    virtual Tuning getTuning() const = 0;
    virtual juce::String setTuning (const Tuning& tuning) = 0;
    virtual int getBendRange() const = 0;
    /** Semitones at full throw, 0 (the wheel off) to 12; limited to that. */
    virtual void setBendRange (int semitones) = 0;
};
} // namespace veltrane
