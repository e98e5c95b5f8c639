#include "core/VeltranesAudioProcessor.h"

#include "core/ParameterTable.h"
#include "core/PluginState.h"
#include "effects/SilenceSkipping.h"

#include <limits>

namespace veltrane
{
VeltranesAudioProcessor::VeltranesAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      midiLearn (parameters),
      engine (&parameterBlock)
{
    // The engine reads every parameter through these addresses, never through the tree.
    for (int i = 0; i < kNumSlots; ++i)
    {
        const auto slot = static_cast<Slot> (i);
        parameterBlock.setAddress (slot, parameters.getRawParameterValue (slotId (slot)));
        // The tree calls its listeners right after it stores the raw value,
        // whichever way the value came (host, editor, state, MIDI learn).
        parameters.addParameterListener (slotId (slot), &parameterMoves);
    }
    parameterBlock.setMoveCount (&parameterMoves.count);

    masterVolume = parameters.getParameter ("masterVolume");
    keyboardNotes.ensureSize (kKeyboardNoteBytes);
}

VeltranesAudioProcessor::~VeltranesAudioProcessor()
{
    for (int i = 0; i < kNumSlots; ++i)
        parameters.removeParameterListener (slotId (static_cast<Slot> (i)), &parameterMoves);
}

void VeltranesAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int capacity = juce::jmax (samplesPerBlock, kMinimumCapacity);
    const int channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    internalBuffer.setSize (juce::jmax (1, channels), capacity);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) capacity, (juce::uint32) getTotalNumOutputChannels() };
    engine.prepare (spec);

    outputLimiter.prepare (spec);
    outputLimiter.setThreshold ((double) -0.3f);
    outputLimiter.setRelease (50.0);
}

bool VeltranesAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void VeltranesAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    renderBlock (buffer, midi);
}

void VeltranesAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    internalBuffer.setSize (channels, numSamples, false, false, true);
    internalBuffer.clear(); // the instrument has no input: every block starts from silence

    renderBlock (internalBuffer, midi);

    // A block left silent is the host's cleared buffer already.
    if (internalBuffer.hasBeenCleared())
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        const double* src = internalBuffer.getReadPointer (ch);
        float* dst = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            dst[i] = (float) src[i];
    }
}

int VeltranesAudioProcessor::snapToGrid (int t, int numSamples) noexcept
{
    // Nearest multiple of the grid, ties going up, but never up to the end of the block.
    const int r = t % kEventGrid;
    int snapped = t - r;
    if (r > 15 && snapped + kEventGrid < numSamples)
        snapped += kEventGrid;
    return snapped;
}

void VeltranesAudioProcessor::renderBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    if (! buffer.hasBeenCleared())
        buffer.clear();

    // Some hosts report a tempo of 0 while stopped; that counts as no tempo.
    // A tempo of 0 is what "none" means to the engine, which falls back to its default.
    double bpm = 0.0;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto hostBpm = position->getBpm())
                bpm = *hostBpm;
    engine.setHostTempo (bpm);

    if (panicRequested.load() && panicRequested.exchange (false))
        engine.panicReset();

    // The on-screen keyboard is not handed the host's buffer: it turns every
    // event it is given into a MidiMessage, which allocates for a long system
    // exclusive message, and adding its notes could grow the host's buffer.
    // It gets the arriving notes, placed after the block, and adds the clicked
    // ones inside the block: those are what comes back below numSamples.
    collectKeyboardNotes (midi, numSamples);
    {
        // An editor adding or removing its keyboard right now: the keyboard
        // shows this block's notes late or not at all (for microseconds,
        // while a window opens or closes), and its clicks wait a block.
        const juce::SpinLock::ScopedTryLockType listenersSteady (keyboardListenerLock);
        if (listenersSteady.isLocked())
            keyboardState.processNextMidiBuffer (keyboardNotes, 0, numSamples, true);
    }
    auto clicked = keyboardNotes.cbegin();
    const auto clickedEnd = keyboardNotes.findNextSamplePosition (numSamples);

    // Learned controllers that arrived while a save or load held the table.
    midiLearn.flushDeferredControllers();

    int cursor = 0;
    const auto handleEvent = [&] (const juce::MidiMessageMetadata& metadata)
    {
        // Hosts should not send events outside the block; such events are
        // clamped into it, so that no slice is ever rendered outside it.
        const int t = juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition);
        const int snapped = snapToGrid (t, numSamples);

        if (snapped > cursor)
        {
            renderSlice (buffer, cursor, snapped - cursor);
            cursor = snapped;
        }

        if (metadata.numBytes > 3)
            return; // system exclusive

        const auto* data = metadata.data;
        const int status = data[0];
        const int data1 = metadata.numBytes > 1 ? data[1] : 0;
        const int data2 = metadata.numBytes > 2 ? data[2] : 0;
        handleMidiMessage (status, data1, data2);
    };

    // A clicked note plays after the host's events at its own position.
    for (const auto metadata : midi)
    {
        for (; clicked != clickedEnd && (*clicked).samplePosition < metadata.samplePosition; ++clicked)
            handleEvent (*clicked);
        handleEvent (metadata);
    }
    for (; clicked != clickedEnd; ++clicked)
        handleEvent (*clicked);

    if (cursor < numSamples)
        renderSlice (buffer, cursor, numSamples - cursor);

    midi.clear();

    // Silence into a limiter at rest comes out as the same silence.
    if (buffer.hasBeenCleared() && silenceSkippingEnabled() && outputLimiter.isAtRest())
        return;

    if (! buffer.hasBeenCleared())
        buffer.applyGain (kOutputGain);

    juce::dsp::AudioBlock<double> block (buffer);
    outputLimiter.process (juce::dsp::ProcessContextReplacing<double> (block));
}

void VeltranesAudioProcessor::collectKeyboardNotes (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    keyboardNotes.clear();
    for (const auto metadata : midi)
    {
        if (keyboardNotes.data.size() >= kShownNoteBytes)
            break;

        // Only what the keyboard shows: note-on, note-off, all notes off.
        const auto* data = metadata.data;
        const int type = data[0] & 0xF0;
        const bool shown = metadata.numBytes == 3
                           && (type == 0x80 || type == 0x90 || (type == 0xB0 && data[1] == 123));
        if (shown)
            keyboardNotes.addEvent (data, 3, numSamples + juce::jlimit (0, std::numeric_limits<int>::max() - numSamples,
                                                                        metadata.samplePosition));
    }
}

void VeltranesAudioProcessor::renderSlice (juce::AudioBuffer<double>& buffer, int start, int count)
{
    engine.updateControls();

    const int channels = buffer.getNumChannels();
    if (channels == 0 || count <= 0)
        return;

    // Nothing sounds and nothing rings: the buffer keeps its silence, and
    // only what moves in silence moves.
    if (buffer.hasBeenCleared() && engine.restThrough (count))
        return;

    // Taking write pointers marks the buffer as no longer clear.
    double* left = buffer.getWritePointer (0, start);
    double* right = channels > 1 ? buffer.getWritePointer (1, start) : left;
    engine.render (left, right, count);

    for (int ch = 0; ch < channels; ++ch)
    {
        double* samples = buffer.getWritePointer (ch, start);
        for (int i = 0; i < count; ++i)
            samples[i] = softClip (samples[i]);
    }
}

void VeltranesAudioProcessor::handleMidiMessage (int status, int data1, int data2)
{
    const int type = status & 0xF0;

    if (type == 0xB0)
    {
        if (data1 == 7 || data1 == 11)
        {
            if (masterVolume != nullptr)
                masterVolume->setValueNotifyingHost ((float) data2 / 127.0f);
        }
        else if (data1 == 64)
        {
            if (data2 < 64)
                engine.sustainOff();
            else
                engine.sustainOn();
        }
        else if (controllerParser.assembleController (status, data1, data2)
                 && controllerParser.state == ControllerParser::complete)
        {
            midiLearn.handleLearnedController (controllerParser.number, controllerParser.value, controllerParser.domain);
            controllerParser.reset();
        }
        return;
    }

    if (type == 0xE0)
    {
        // Heard only once a bend range is set; never a controller, so it never completes a learn.
        engine.pitchWheel (((data2 & 0x7F) << 7) | (data1 & 0x7F));
        return;
    }

    if (type != 0x90 && type != 0x80)
        return;

    const int key = data1;
    if (key < kLowestKey || key > kHighestKey)
        return;

    const int velocity = data2 & 0x7F;
    if (type == 0x90 && velocity > 0)
        engine.noteOn (key, velocity);
    else
        engine.noteOff (key);
}

juce::String VeltranesAudioProcessor::setTuning (const Tuning& tuning)
{
    auto saved = tuningLink.get();
    saved.tuning = tuning;
    return tuningLink.set (saved);
}

void VeltranesAudioProcessor::setBendRange (int semitones)
{
    auto saved = tuningLink.get();
    saved.bendRange = juce::jlimit (0, PitchBend::kMaxRange, semitones);
    tuningLink.set (saved);
}

void VeltranesAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginState::write (parameters, midiLearn, destData);
}

void VeltranesAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setSoundState (data, sizeInBytes);
}

bool VeltranesAudioProcessor::setSoundState (const void* data, int sizeInBytes)
{
    return PluginState::read (parameters, midiLearn, data, sizeInBytes);
}
} // namespace veltrane
