/*
 * Drives one VeltranesAudioProcessor from three threads at once for a wall-clock time and gathers
 * what they see in one SoakReport guarded by reportLock. run starts the audio, control and state
 * threads, sleeps until the time is up, sets stop, joins them and then adds the silence and
 * allocation failures. The state thread gets quiet through a ticket: it stores a fresh number in
 * quietTicket and waits until audioAck and controlAck both hold it, loads a state into the live
 * processor, and stores 0 again. Each thread seeds its own mt19937 from the options' seed plus 0,
 * 1 or 2, so each thread's choices repeat for a seed, though the timing between threads does not.
 */
#include "Soak.h"

#include "core/ParameterTable.h"
#include "core/PluginState.h"
#include "engine/KeyRange.h"

#include <chrono>
#include <thread>

namespace veltrane::soak
{
namespace
{
    constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
    // Besides powers of two, 100 and 480 test block sizes that are not multiples of kStep.
    constexpr int kLargestBlocks[] = { 16, 64, 100, 256, 480, 512, 1024, 2048, 4096, 8192 };
    constexpr int kStep = 32; // the instrument's event grid: automation and events per step
    /** Room for blocks up to twice the largest prepared size (which is at most 8192). */
    constexpr int kCapacity = 16384;
    // fail lists this many failures; later ones collapse into a single marker line.
    constexpr int kMaxReported = 5;

    // Controllers the control thread's learn requests are likely to catch, and
    // 14-bit parameter numbers; everything else stays unlearned.
    constexpr int kLearnable[] = { 1, 2, 16, 17, 18, 19, 20, 21, 70, 71, 72, 73, 74, 91, 93 };
    constexpr int kUnlearned[] = { 0, 3, 32, 65, 66, 67, 80, 81, 96, 97, 120, 121, 123 };

    // Finds the first PARAM of the expected state whose id is missing from the actual state or
    // whose value text differs. It then compares the MIDI_LEARN elements as single-line text,
    // where a missing element counts as an empty string. Parameters present only in the actual
    // state are not looked for, so they fall through to the byte-size message.
    std::string describeDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
    {
        auto a = PluginState::parse (expected.getData(), (int) expected.getSize());
        auto b = PluginState::parse (actual.getData(), (int) actual.getSize());
        if (a == nullptr || b == nullptr)
            return a == nullptr ? "the state does not parse" : "the state saved after loading does not parse";

        for (auto* param : a->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            auto* other = b->getChildByAttribute ("id", id);
            if (other == nullptr)
                return ("parameter " + id + " is missing").toStdString();
            if (other->getStringAttribute ("value") != param->getStringAttribute ("value"))
                return (id + " " + param->getStringAttribute ("value") + " came back as " + other->getStringAttribute ("value")).toStdString();
        }

        auto* learnA = a->getChildByName ("MIDI_LEARN");
        auto* learnB = b->getChildByName ("MIDI_LEARN");
        const auto textA = learnA != nullptr ? learnA->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
        const auto textB = learnB != nullptr ? learnB->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
        if (textA != textB)
            return ("MIDI learn " + textA + " came back as " + textB).toStdString();

        return "same values, different bytes (" + std::to_string (expected.getSize()) + " and " + std::to_string (actual.getSize()) + ")";
    }

    template <typename T, size_t N>
    T pickFrom (const T (&items)[N], std::mt19937& random)
    {
        return items[std::uniform_int_distribution<size_t> (0, N - 1) (random)];
    }

    bool chance (std::mt19937& random, double p)
    {
        // A p of 0 is never true and a p of 1 or more is always true.
        return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p;
    }

    void sleepMs (int ms)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    }

    /** Sets parameters from random values and, when asked, a random MIDI-learn table. */
    void randomise (VeltranesAudioProcessor& p, std::mt19937& random)
    {
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (const auto& row : parameterTable())
            if (auto* parameter = p.parameters.getParameter (row.id))
                parameter->setValueNotifyingHost (value (random));

        MidiLearn::Table table;
        // Up to 6 mappings are drawn. A controller number drawn twice overwrites its earlier
        // mapping, so the table can end up with fewer entries.
        const int mappings = std::uniform_int_distribution<int> (0, 6) (random);
        for (int i = 0; i < mappings; ++i)
        {
            const auto& row = parameterTable()[(size_t) std::uniform_int_distribution<int> (0, kNumParameters - 1) (random)];
            const bool fourteenBit = chance (random, 0.3);
            // A 14-bit mapping takes any number from 0 to 16383 with a value domain of 16384. A
            // 7-bit one picks from kLearnable with a domain of 128. The third field is drawn
            // within that domain.
            const int cc = fourteenBit ? std::uniform_int_distribution<int> (0, 16383) (random) : pickFrom (kLearnable, random);
            const int domain = fourteenBit ? 16384 : 128;
            table[cc] = { row.id, domain, std::uniform_int_distribution<int> (0, domain - 1) (random) };
        }
        p.midiLearn.replaceTable (table);
    }
} // namespace

Soak::Soak (const SoakOptions& o) : options (o)
{
    // parameters is filled in table order, so parameters[i] belongs to row i and the random index
    // 0..kNumParameters-1 used later maps onto it. The control thread indexes learnableIds[0] and
    // draws from 0..size-1, so it relies on at least one learnable row.
    for (const auto& row : parameterTable())
    {
        auto* parameter = processor.parameters.getParameter (row.id);
        parameters.push_back (parameter);
        if (row.learnable)
            learnableIds.push_back (row.id);
    }

    // The default sound is silent; start with every section and effect on.
    for (const auto& row : parameterTable())
        if (row.sectionSwitch || row.effectSwitch)
            processor.parameters.getParameter (row.id)->setValueNotifyingHost (1.0f);
}

void Soak::fail (const std::string& what)
{
    // Three threads can fail at once. Past kMaxReported entries only the marker line is added, and
    // anything after the marker is dropped.
    std::lock_guard<std::mutex> guard (reportLock);
    if ((int) report.failures.size() < kMaxReported)
        report.failures.push_back (what);
    else if ((int) report.failures.size() == kMaxReported)
        report.failures.push_back ("... (further failures not listed)");
}

SoakReport Soak::run()
{
    const auto start = std::chrono::steady_clock::now();
    // Cleared before any thread starts, so the counts cover only this run's counted windows.
    alloc::reset();

    std::thread audio ([this] { audioThread(); });
    std::thread control ([this] { controlThread(); });
    std::thread state ([this] { stateThread(); });

    const auto end = start + std::chrono::duration<double> (options.seconds);
    while (std::chrono::steady_clock::now() < end)
        sleepMs (20);

    // Each thread checks running() at the top of its loops, so it finishes its current block or
    // step before the join returns.
    stop.store (true);
    audio.join();
    control.join();
    state.join();

    // The other threads have been joined, so report is read and written here without the lock.
    report.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    report.allocations = alloc::counts();
    report.firstAllocationStack = alloc::firstCallStack();
    // A soak that never heard the instrument tested nothing.
    if (report.signal.peak < 0.001)
        report.failures.push_back ("the instrument stayed silent: " + report.signal.describe());
    if (report.allocations.total() > 0)
        report.failures.push_back (std::to_string (report.allocations.allocations) + " allocations and "
                                   + std::to_string (report.allocations.deallocations) + " frees on the audio thread in processBlock");
    return report;
}

//==============================================================================
void Soak::audioThread()
{
    std::mt19937 random (options.seed);
    // Both buffers are sized to kCapacity here, before any counting starts. Later setSize calls
    // only shrink or regrow within that space.
    juce::AudioBuffer<float> floatBuffer (2, kCapacity);
    juce::AudioBuffer<double> doubleBuffer (2, kCapacity);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    std::vector<int> held;
    // The note-on branch stops adding once 40 keys are held, so 128 slots are never outgrown.
    held.reserve (128);
    bool pedal = false;
    long blockIndex = 0;
    SignalCheck signal;

    while (running())
    {
        // A new episode: what a host does when the musician changes the
        // device's rate or buffer size, or the host switches precision.
        const double rate = pickFrom (kRates, random);
        const int largest = pickFrom (kLargestBlocks, random);
        const bool useDouble = chance (random, 0.2);
        const bool mono = chance (random, 0.1);
        // Precision, layout, rate and block size are set before prepareToPlay, in the order a host
        // changes its device. channels is read after the layout change, so it is 1 or 2.
        processor.setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        auto layout = processor.getBusesLayout();
        layout.getMainOutputChannelSet() = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (rate, largest);
        processor.prepareToPlay (rate, largest);
        const int channels = processor.getTotalNumOutputChannels();

        // An episode lasts 0.5 to 5 s of audio, for example 24000 to 240000 samples at 48 kHz.
        // Blocks that start in the first 0.05 s (2400 samples at 48 kHz) are not counted for
        // allocations.
        const long episodeSamples = (long) (rate * std::uniform_real_distribution<double> (0.5, 5.0) (random));
        const long warmUp = (long) (rate * 0.05);
        {
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.episodes;
        }

        long played = 0;
        while (running() && played < episodeSamples)
        {
            // Mostly blocks up to the prepared size; now and then a larger one,
            // which some hosts send although they should not.
            const bool oversized = chance (random, 0.02);
            // 2% of blocks are oversized, drawn from largest+1 to 2·largest (513..1024 when
            // largest is 512). Of the rest, 30% are exactly largest and the others are uniform
            // from 1 to largest.
            const int n = oversized ? std::uniform_int_distribution<int> (largest + 1, 2 * largest) (random)
                                    : chance (random, 0.3) ? largest : std::uniform_int_distribution<int> (1, largest) (random);
            // The ack is stored before this block's events are built, so from here on, until the
            // ticket returns to 0, the only events this thread adds are notes and the pedal.
            const long ticket = quietTicket.load();
            const bool quiet = ticket != 0;
            if (quiet)
                audioAck.store (ticket);

            // The block's MIDI, built as a host builds it: before the call.
            midi.clear();
            long notes = 0, controllers = 0;
            // There is one event slot per 32 samples, for example 3 for n = 100. A block shorter
            // than kStep keeps its single slot only with probability n/32, so short blocks carry
            // proportionally fewer events.
            const int steps = juce::jmax (1, n / kStep);
            for (int s = 0; s < steps; ++s)
            {
                if (n < kStep && ! chance (random, (double) n / kStep))
                    break;
                // The position is clamped into the block. For example, with n = 20, s = 0 and an
                // offset of 25, the event lands at 19.
                const int at = juce::jmin (n - 1, s * kStep + std::uniform_int_distribution<int> (0, kStep - 1) (random));

                if (chance (random, 0.06) && held.size() < 40)
                {
                    const int key = std::uniform_int_distribution<int> (20, 100) (random);
                    // Note-ons go to a random channel 1 to 16 with keys 20 to 100 and velocity 1
                    // to 127.
                    midi.addEvent (juce::MidiMessage::noteOn (1 + (int) (random() % 16), key, (juce::uint8) std::uniform_int_distribution<int> (1, 127) (random)), at);
                    held.push_back (key);
                    ++notes;
                }
                if (chance (random, 0.06) && ! held.empty())
                {
                    const auto index = (size_t) std::uniform_int_distribution<int> (0, (int) held.size() - 1) (random);
                    const int key = held[index];
                    // The release is always sent on channel 1, whatever channel its note-on used.
                    // Half the releases are note-offs and half are note-ons with velocity 0.
                    midi.addEvent (chance (random, 0.5) ? juce::MidiMessage::noteOff (1, key) : juce::MidiMessage::noteOn (1, key, (juce::uint8) 0), at);
                    held.erase (held.begin() + (std::ptrdiff_t) index);
                    ++notes;
                }
                if (chance (random, 0.005))
                {
                    // The pedal flips state with each event: values 64 to 127 press it and 0 to 63
                    // release it.
                    pedal = ! pedal;
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, pedal ? std::uniform_int_distribution<int> (64, 127) (random) : std::uniform_int_distribution<int> (0, 63) (random)), at);
                }
                if (quiet)
                    continue; // nothing that moves a parameter while a state is checked

                if (chance (random, 0.01))
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, chance (random, 0.5) ? 7 : 11, (int) (random() % 128)), at);
                    ++controllers;
                }
                if (chance (random, 0.04))
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1 + (int) (random() % 16), pickFrom (kLearnable, random), (int) (random() % 128)), at);
                    ++controllers;
                }
                if (chance (random, 0.01))
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, pickFrom (kUnlearned, random), (int) (random() % 128)), at);
                    ++controllers;
                }
                if (chance (random, 0.006))
                {
                    // A 14-bit parameter number, now and then cut short or out of order.
                    const int number = std::uniform_int_distribution<int> (0, 16383) (random);
                    const int value = std::uniform_int_distribution<int> (0, 16383) (random);
                    // 70% of the time the number goes out as controllers 99 and 98, otherwise as
                    // 101 and 100. The value follows as 6 and 38 in 7-bit halves. About 20% of the
                    // sequences stop after one to three of these four messages.
                    const int pairs[4][2] = { { chance (random, 0.7) ? 99 : 101, number >> 7 }, { chance (random, 0.7) ? 98 : 100, number & 127 },
                                              { 6, value >> 7 }, { 38, value & 127 } };
                    const int count = chance (random, 0.8) ? 4 : std::uniform_int_distribution<int> (1, 3) (random);
                    for (int k = 0; k < count; ++k)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, pairs[k][0], pairs[k][1]), at);
                    ++controllers;
                }
                if (chance (random, 0.01))
                {
                    // Messages the instrument ignores.
                    switch (random() % 4)
                    {
                        case 0: midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (random() % 16384)), at); break;
                        case 1: midi.addEvent (juce::MidiMessage::programChange (1, (int) (random() % 128)), at); break;
                        case 2: midi.addEvent (juce::MidiMessage::channelPressureChange (1, (int) (random() % 128)), at); break;
                        default: midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, (int) (random() % 128)), at); break;
                    }
                }
            }

            // Sized before the window: the host's buffers are the host's business.
            if (useDouble)
                doubleBuffer.setSize (channels, n, false, false, true);
            else
                floatBuffer.setSize (channels, n, false, false, true);

            // A block beyond the prepared size may make the processor grow its
            // buffer: out of contract, so not counted.
            const bool counted = played >= warmUp && ! oversized;
            // From here to endCounting, the automation calls and processBlock are inside the
            // counted window.
            if (counted)
                alloc::beginCounting();

            // Automation arrives from the host inside its process call.
            if (! quiet)
            {
                // At most 8 steps with 1 to 10 changes each, so up to 80 parameter writes go into
                // a block. Under quiet there are none.
                for (int s = 0; s < juce::jmin (steps, 8); ++s)
                {
                    if (n < kStep && ! chance (random, (double) n / kStep))
                        break;
                    const int count = std::uniform_int_distribution<int> (1, 10) (random);
                    for (int k = 0; k < count; ++k)
                    {
                        auto* parameter = parameters[(size_t) std::uniform_int_distribution<int> (0, kNumParameters - 1) (random)];
                        parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
                    }
                }
            }

            SignalCheck blockSignal;
            if (useDouble)
            {
                processor.processBlock (doubleBuffer, midi);
                // Counting stops right after processBlock, so the SignalCheck work on the output
                // is outside the window.
                if (counted)
                    alloc::endCounting();
                for (int ch = 0; ch < channels; ++ch)
                    blockSignal.add (doubleBuffer.getReadPointer (ch), n);
            }
            else
            {
                processor.processBlock (floatBuffer, midi);
                if (counted)
                    alloc::endCounting();
                for (int ch = 0; ch < channels; ++ch)
                    blockSignal.add (floatBuffer.getReadPointer (ch), n);
            }

            // A block that is not clean fails the run with its rate, size, precision and layout,
            // so the case can be told apart from the message.
            if (! blockSignal.clean())
                fail ("block " + std::to_string (blockIndex) + " at " + std::to_string ((int) rate) + " Hz, " + std::to_string (n)
                      + " samples" + (oversized ? " beyond the prepared " + std::to_string (largest) : std::string()) + " ("
                      + (useDouble ? "double" : "single") + " precision, " + (mono ? "mono" : "stereo") + "): " + blockSignal.describe());
            // blockSignal is folded into one summary that spans all episodes and is handed to
            // report once the loop ends.
            signal.merge (blockSignal);

            played += n;
            ++blockIndex;
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.blocks;
            if (counted)
                ++report.countedBlocks;
            // For example, a 512-sample block at 48 kHz adds about 0.0107 s.
            report.audioSeconds += n / rate;
            if (oversized)
                ++report.oversizedBlocks;
            report.notes += notes;
            report.controllers += controllers;
        }
    }

    std::lock_guard<std::mutex> guard (reportLock);
    // Written once, after the last block. run reads it only after the join.
    report.signal = signal;
}

//==============================================================================
void Soak::controlThread()
{
    std::mt19937 random (options.seed + 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    while (running())
    {
        const long ticket = quietTicket.load();
        // While a ticket is out, this thread echoes it and idles in 1 ms sleeps, touching nothing,
        // until the state thread stores 0.
        if (ticket != 0)
        {
            controlAck.store (ticket);
            sleepMs (1);
            continue;
        }

        // Panic takes 3%, learn 5%, clear 2%, a parameter write 50%, the on-screen keyboard 20%,
        // and a learning poll the remaining 20%. With learning off, the learn band falls through
        // to clear, so clear rises to 7%.
        const double action = std::uniform_real_distribution<double> (0.0, 1.0) (random);
        if (action < 0.03)
        {
            processor.requestPanic();
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.panics;
        }
        else if (action < 0.08 && options.learn)
        {
            processor.beginMidiLearn (learnableIds[(size_t) std::uniform_int_distribution<int> (0, (int) learnableIds.size() - 1) (random)]);
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.learnRequests;
        }
        else if (action < 0.10)
        {
            processor.clearMidiLearn (learnableIds[(size_t) std::uniform_int_distribution<int> (0, (int) learnableIds.size() - 1) (random)]);
        }
        else if (action < 0.60)
        {
            parameters[(size_t) std::uniform_int_distribution<int> (0, kNumParameters - 1) (random)]->setValueNotifyingHost (value (random));
        }
        else if (action < 0.80)
        {
            // The on-screen keyboard.
            const int key = std::uniform_int_distribution<int> (kLowestKey, kHighestKey) (random);
            if (chance (random, 0.5))
                processor.keyboardState.noteOn (1, key, value (random));
            else
                processor.keyboardState.noteOff (1, key, 0.0f);
        }
        else
        {
            (void) processor.isLearning (learnableIds[0]); // the controls poll this for their highlight
        }

        sleepMs (std::uniform_int_distribution<int> (0, 3) (random));
    }
}

//==============================================================================
void Soak::stateThread()
{
    std::mt19937 random (options.seed + 2);
    // A second processor that round-trips each saved state. A later setStateInformation overwrites
    // whatever randomise left in it.
    VeltranesAudioProcessor scratch;
    std::vector<juce::MemoryBlock> saved;
    long ticketCounter = 0;

    while (running())
    {
        sleepMs (std::uniform_int_distribution<int> (2, 12) (random));

        // A state saved while everything moves must load, elsewhere, to itself.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // The saved bytes load into scratch and are saved again. Any byte difference fails, and
        // describeDifference names the first differing parameter or learn table.
        scratch.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock again;
        scratch.getStateInformation (again);
        if (state != again)
            fail ("a state saved while playing does not load back: " + describeDifference (state, again));
        // Up to 8 states are kept. After that, each new state replaces a random slot, so older
        // states can still be picked.
        if (saved.size() < 8)
            saved.push_back (state);
        else
            saved[random() % saved.size()] = state;

        {
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.statesChecked;
        }

        // 15% of rounds go on to a live load.
        if (! chance (random, 0.15))
            continue;

        // Now into the live processor while it plays: a saved state or a
        // random one, which must save back byte for byte.
        juce::MemoryBlock next;
        if (chance (random, 0.5))
        {
            // saved already holds at least the state pushed above, so the modulo never divides by
            // zero.
            next = saved[random() % saved.size()];
        }
        else
        {
            randomise (scratch, random);
            scratch.getStateInformation (next);
        }

        // Tickets count up from 1, so they are never 0, which means no quiet, and never equal an
        // ack left over from an earlier round.
        const long ticket = ++ticketCounter;
        quietTicket.store (ticket);
        bool quiet = true;
        const auto guardTime = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        // The wait spins on yield until both threads have echoed this ticket. It gives up if stop
        // is set or 10 s pass, and quiet then records which happened.
        while (audioAck.load() != ticket || controlAck.load() != ticket)
        {
            if (! running() || std::chrono::steady_clock::now() > guardTime)
            {
                quiet = false;
                break;
            }
            std::this_thread::yield();
        }

        if (quiet)
        {
            // The audio thread keeps playing notes through this load; only the parameter-moving
            // input is held back.
            processor.setStateInformation (next.getData(), (int) next.getSize());
            juce::MemoryBlock back;
            processor.getStateInformation (back);
            // The ticket is cleared only after the save, so no automation or GUI write can land
            // between load and save and change the bytes.
            quietTicket.store (0);

            if (back != next)
                fail ("a state loaded while playing does not save back: " + describeDifference (next, back));
            std::lock_guard<std::mutex> guard (reportLock);
            ++report.liveLoads;
        }
        else
        {
            // The ticket is also cleared on a timeout so the other threads resume. A timeout is
            // not reported when stop ended the wait.
            quietTicket.store (0);
            if (running())
                fail ("the audio or control thread did not answer within 10 s");
        }
    }
}
} // namespace veltrane::soak
