#pragma once

#include "core/ControllerParser.h"
#include "core/MessageThreadSlack.h"
#include "core/MidiLearn.h"
#include "core/ProcessorView.h"
#include "core/SoundEdits.h"
#include "core/TuningLink.h"
#include "engine/ParameterBlock.h"
#include "effects/OutputLimiter.h"
#include "engine/SoundEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace veltrane
{
/** The plug-in processor: owns the parameters, the engine, MIDI learn and the
    output stage, and turns each host block into render slices split at MIDI
    events on a 32-sample grid. */
class VeltranesAudioProcessor : public juce::AudioProcessor,
                                public ProcessorView
{
public:
    /** Events are moved to this grid so that control updates stay few per block. */
    static constexpr int kEventGrid = 32;
    /** Fixed make-up gain between the soft clipper and the limiter. */
    static constexpr double kOutputGain = 1.25;
    /** The internal buffer never holds fewer samples than this. */
    static constexpr int kMinimumCapacity = 8192;

    VeltranesAudioProcessor();
    ~VeltranesAudioProcessor() override;

    const juce::String getName() const override { return "veltrane-v"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override; // in source/plugin, which joins processor and editor
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Message thread: the next block starts with every note stopped. */
    void requestPanic() noexcept override { panicRequested.store (true); }

    // MIDI learn (message thread).
    void beginMidiLearn (const juce::String& parameterId) override { midiLearn.beginMidiLearn (parameterId); }
    void clearMidiLearn (const juce::String& parameterId) override { midiLearn.clearMidiLearn (parameterId); }
    bool isLearning (const juce::String& parameterId) const override { return midiLearn.isLearning (parameterId); }

    // The rest of the editor's view.
    juce::AudioProcessor& getAudioProcessor() noexcept override { return *this; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept override { return parameters; }
    juce::MidiKeyboardState& getKeyboardState() noexcept override { return keyboardState; }
    juce::SpinLock& getKeyboardListenerLock() noexcept override { return keyboardListenerLock; }
    juce::Rectangle<int> getEditorSize() const noexcept override { return { editorWidth, editorHeight }; }
    void setEditorSize (int width, int height) noexcept override { editorWidth = width; editorHeight = height; }
    void getSoundState (juce::MemoryBlock& destData) override { getStateInformation (destData); }
    bool setSoundState (const void* data, int sizeInBytes) override;
    SoundEdits& getSoundEdits() noexcept override { return soundEdits; }

    // The tuning and the bend range, saved with the sound (message thread).
    Tuning getTuning() const override { return tuningLink.get().tuning; }
    juce::String setTuning (const Tuning& tuning) override;
    int getBendRange() const override { return tuningLink.get().bendRange; }
    void setBendRange (int semitones) override;

    /** The soft clipper of the output stage: odd, monotonic, at most about 0.7506. */
    static double softClip (double x) noexcept
    {
        // A NaN from a jammed filter would poison the limiter's state for good
        // and hold the output at full scale; it leaves the instrument as silence.
        if (std::isnan (x))
            return 0.0;

        constexpr double k = (double) 0.213f;
        const double c = juce::jlimit (-1.25, 1.25, 2.0 * x);
        return (c - k * c * c * c) * 0.9;
    }

    /** Where an event at sample t of a block of numSamples is dispatched. */
    static int snapToGrid (int t, int numSamples) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    MidiLearn midiLearn;
    /** The editor's undo history and the A/B slots; the saved state is always
        the shown slot's sound, as it was before they existed. */
    SoundEdits soundEdits { parameters, midiLearn };
    juce::MidiKeyboardState keyboardState;
    juce::SpinLock keyboardListenerLock;

    SoundEngine& getEngine() noexcept { return engine; }
    const ParameterBlock& getParameterBlock() const noexcept { return parameterBlock; }

private:
    template <typename Sample>
    void processAny (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    void renderBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);
    void renderSlice (juce::AudioBuffer<double>& buffer, int start, int count);
    void handleMidiMessage (int status, int data1, int data2);
    void collectKeyboardNotes (const juce::MidiBuffer& midi, int numSamples) noexcept;

    std::atomic<bool> panicRequested { false };
    int editorWidth = 1000; // a new editor opens at 1000 x 602
    int editorHeight = 602;
    OutputLimiter outputLimiter; // juce::dsp::Limiter to the last bit, free in silence
    SoundEngine engine;
    TuningLink tuningLink { parameters, engine };
    juce::AudioBuffer<double> internalBuffer;
    ControllerParser controllerParser;
    ParameterBlock parameterBlock;

    /** Raised after the tree stores any parameter's value, on whichever thread
        stores it: the engine's snapshot reads the 96 values only when it moved. */
    struct MoveCount : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { count.fetch_add (1, std::memory_order_release); }
        std::atomic<std::uint32_t> count { 0 };
    };
    MoveCount parameterMoves;
    juce::RangedAudioParameter* masterVolume = nullptr;
    MessageThreadSlack messageThreadSlack { *this };

    /** What the on-screen keyboard is given each block: the arriving notes it
        shows, and back from it the notes clicked on it. Reserved once. */
    juce::MidiBuffer keyboardNotes;
    static constexpr int kKeyboardNoteBytes = 8192;
    /** Arriving notes beyond this many bytes are not shown (a chord of a few
        hundred notes in one block); the room above is for the clicked ones. */
    static constexpr int kShownNoteBytes = 2048;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltranesAudioProcessor)
};
} // namespace veltrane
