/*
 * Hosts one plug-in instance. prepare runs on the message thread; play or startAudio then spawns
 * an audio thread running audioLoop. Each block, audioLoop fills MIDI from a Performer and calls
 * processBlock, counting heap calls only once warm-up is over. It also feeds the output into a
 * SignalCheck and optionally into a capture vector. The message thread pumps its loop until
 * finished is set, and stopAudio joins the thread and returns lastResult. Performer derives every
 * event from the seed: held keys and a chord on the first block, random notes and pedal on a
 * 32-sample grid, and parameter moves in each block that crosses a grid point.
 */
#include "HostSession.h"

#include "engine/KeyRange.h"

namespace veltrane::validate
{
namespace
{
    constexpr int kMaxHeld = 10;
    // Automation and note events come on the instrument's own 32-sample grid.
    constexpr int kStep = 32;
    constexpr int kMaxAutomatedPerStep = 10;
} // namespace

juce::Array<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    // Matched by pointer, so every parameter after the bypass switch moves down one index.
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            result.add (p);
    return result;
}

HostSession::HostSession (juce::AudioPluginInstance& i) : instance (i) {}

HostSession::~HostSession()
{
    // A std::thread still joinable at destruction calls std::terminate, so a running loop is
    // stopped and joined first.
    if (isPlaying())
        stopAudio();
}

void HostSession::prepare (double rate, int maximumBlockSize)
{
    jassert (! isPlaying());
    sampleRate = rate;
    preparedBlockSize = maximumBlockSize;
    // No setRateAndBufferSizeDetails() first: JUCE's VST3 host skips a
    // prepareToPlay whose rate and size it already holds, and the plug-in would
    // stay prepared for the previous size.
    instance.prepareToPlay (rate, maximumBlockSize);

    // JUCE's LV2 host rebuilds the plug-in on every preparation and restores
    // its "enabled" port through the inverted bypass parameter, which leaves
    // the new instance bypassed. A host that wants to hear the plug-in says so.
    if (auto* bypass = instance.getBypassParameter())
        if (bypass->getValue() != 0.0f)
            bypass->setValue (0.0f);
}

void HostSession::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

PlayResult HostSession::play (const PlayOptions& options)
{
    jassert (options.numSamples >= 0);
    startAudio (options);
    // A negative count never sets finished on this path, hence the assertion above.
    while (! finished.load())
        pumpMessages (5);
    return stopAudio();
}

void HostSession::startAudio (const PlayOptions& options)
{
    jassert (! isPlaying());
    // Both flags are cleared before the thread starts, so that flags left from a previous run
    // cannot end this one at once.
    stopRequested.store (false);
    finished.store (false);
    // The options are copied into the thread, and the Performer in audioLoop refers to that copy
    // for the whole loop.
    audioThread = std::thread ([this, options] { audioLoop (options); });
}

PlayResult HostSession::stopAudio()
{
    stopRequested.store (true);
    if (audioThread.joinable())
        audioThread.join();
    // lastResult was written by the audio thread before it ended, and the join orders that write
    // before this read. Without a running thread, the previous result is returned.
    return lastResult;
}

void HostSession::audioLoop (PlayOptions options)
{
    PlayResult result;
    const int channels = juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int outputs = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    if (options.capture != nullptr)
        options.capture->reserve ((size_t) juce::jmax (0L, options.numSamples) + (size_t) options.blockSize);

    Performer performer (options, instance);
    // Clears the previous run's counts and first stack; the attribution range is kept.
    alloc::reset();

    long played = 0;
    bool first = true;
    while (! stopRequested.load (std::memory_order_relaxed)
           && (options.numSamples < 0 || played < options.numSamples))
    {
        // For example, with 48000 samples and blocks of 512: 93 full blocks make 47616 samples,
        // and the last block has 384.
        const int n = options.numSamples < 0 ? options.blockSize
                                             : (int) juce::jmin ((long) options.blockSize, options.numSamples - played);
        // n never exceeds blockSize, and avoidReallocating keeps the storage.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        midi.clear();
        if (first)
            performer.burst (midi, n);
        else
            performer.nextBlock (midi, n);
        first = false;

        // Decided by where a block starts. With a warm-up of 4096 and blocks of 512, the eight
        // blocks from 0 to 3584 are uncounted, and counting starts with the block at 4096.
        const bool counted = played >= options.warmUpSamples;
        if (counted)
        {
            // The window covers only processBlock, so the MIDI, signal and capture work of this
            // loop stays uncounted.
            alloc::ScopedCounting window;
            instance.processBlock (buffer, midi);
        }
        else
        {
            instance.processBlock (buffer, midi);
        }

        // Every output channel goes into the signal check; the capture keeps channel 0 only.
        for (int ch = 0; ch < outputs; ++ch)
            result.signal.add (buffer.getReadPointer (ch), n);
        if (options.capture != nullptr && outputs > 0)
            options.capture->insert (options.capture->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);

        played += n;
        ++result.blocks;
        if (counted)
            ++result.countedBlocks;
    }

    result.allocations = alloc::counts();
    result.firstAllocationStack = alloc::firstCallStack();
    lastResult = result;
    // Set last, after lastResult, so that play leaves its pumping loop only once the result is
    // complete.
    finished.store (true);
}

//==============================================================================
Performer::Performer (const PlayOptions& o, juce::AudioPluginInstance& instance)
    : options (o), parameters (instrumentParameters (instance)), random (o.seed)
{
    // step adds a note only while fewer than kMaxHeld are held, but the first block pushes the
    // held keys and the chord without that check.
    held.reserve (kMaxHeld + 1);
}

void Performer::burst (juce::MidiBuffer& midi, int numSamples)
{
    // Sixty-four events at the first sample: note-ons and note-offs of keys
    // outside the instrument's range, which leave its sound alone.
    for (int i = 0; i < 32; ++i)
    {
        // Keys 100 to 119, with each note-on followed by its note-off at sample 0.
        midi.addEvent (juce::MidiMessage::noteOn (1, 100 + (i % 20), (juce::uint8) 64), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 100 + (i % 20)), 0);
    }
    nextBlock (midi, numSamples);
}

void Performer::nextBlock (juce::MidiBuffer& midi, int numSamples)
{
    if (! started)
    {
        started = true;
        // The started flag restricts this to the first block, at offset 0.
        for (int key : options.heldKeys)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            held.push_back (key);
        }
        if (options.randomNotes)
        {
            // A chord at once, so the run has sound from its first block.
            for (int key : { 48, 60, 64, 67 })
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 90), 0);
                held.push_back (key);
            }
        }
    }

    bool automationDue = false;
    const long end = position + numSamples;
    // Visits each multiple of kStep in [position, end). For example, position 500 and 512 samples:
    // the first point is ((500 + 31) / 32) * 32 = 512, and end is 1012. That gives 16 steps, at
    // offsets 12 to 492.
    for (long next = ((position + kStep - 1) / kStep) * kStep; next < end; next += kStep)
    {
        if (options.randomNotes)
            step (midi, (int) (next - position));
        automationDue = true;
    }
    position = end;

    // At most one round of automation per block, however many grid points it crossed.
    if (automationDue)
        automate();
}

void Performer::step (juce::MidiBuffer& midi, int offset)
{
    std::uniform_real_distribution<float> chance (0.0f, 1.0f);

    // A 4% chance on each grid point, with keys from kLowestKey - 4 to kHighestKey + 4.
    if (chance (random) < 0.04f && (int) held.size() < kMaxHeld)
    {
        // Mostly the instrument's keys, now and then one outside them.
        const int key = std::uniform_int_distribution<int> (kLowestKey - 4, kHighestKey + 4) (random);
        const int velocity = std::uniform_int_distribution<int> (1, 127) (random);
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), offset);
        held.push_back (key);
    }

    if (chance (random) < 0.04f && ! held.empty())
    {
        // Releases a held key picked at random; erase keeps the remaining keys in order.
        const auto index = (size_t) std::uniform_int_distribution<int> (0, (int) held.size() - 1) (random);
        const int key = held[index];
        // Half the releases as note-on with velocity 0, as many keyboards send them.
        if (chance (random) < 0.5f)
            midi.addEvent (juce::MidiMessage::noteOff (1, key), offset);
        else
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 0), offset);
        held.erase (held.begin() + (std::ptrdiff_t) index);
    }

    // Toggles the sustain pedal (controller 64) with a 0.4% chance on each grid point.
    if (chance (random) < 0.004f)
    {
        pedalDown = ! pedalDown;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, pedalDown ? 127 : 0), offset);
    }
}

void Performer::automate()
{
    if (options.automated.empty())
        return;

    // Between 1 and 10 moves, drawn with repetition, so one parameter can be set more than once in
    // a block.
    const int count = std::uniform_int_distribution<int> (1, kMaxAutomatedPerStep) (random);
    std::uniform_int_distribution<int> pick (0, (int) options.automated.size() - 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
    {
        const int index = options.automated[(size_t) pick (random)];
        float v = value (random);
        // A missing or empty function leaves the raw 0..1 draw as the host value.
        if ((size_t) index < options.travelToHost.size() && options.travelToHost[(size_t) index])
            v = options.travelToHost[(size_t) index] (v);
        // juce::Array's operator[] yields nullptr for an index outside the list, so such an index
        // moves nothing.
        if (auto* parameter = parameters[index])
            parameter->setValue (v);
    }
}
} // namespace veltrane::validate
