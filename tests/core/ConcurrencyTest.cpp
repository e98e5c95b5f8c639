#include "core/PluginState.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace veltrane;

namespace
{
/** The controllers of a saved state that drive the given parameter. */
std::vector<int> controllersOf (VeltranesAudioProcessor& processor, const juce::String& id)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    std::vector<int> result;
    if (auto xml = PluginState::parse (block.getData(), (int) block.getSize()))
        if (auto* learn = xml->getChildByName ("MIDI_LEARN"))
            for (auto* mapping : learn->getChildIterator())
                if (mapping->getStringAttribute ("ID") == id)
                    result.push_back (mapping->getIntAttribute ("CC"));
    return result;
}

/** Spins until the condition holds; false after a generous guard so a broken build cannot hang. */
template <typename Condition, typename Work>
bool waitFor (Condition condition, Work work)
{
    const auto guard = juce::Time::getMillisecondCounter() + 20000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > guard)
            return false;
        work();
    }
    return true;
}

/** Stops and joins a test's audio thread however the test ends. */
struct Joiner
{
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner()
    {
        stop.store (true);
        thread.join();
    }
};

constexpr int kProbeController = 30;
} // namespace

// The audio thread plays blocks full of learned and unlearned controllers
// while the message thread learns, saves, clears and loads as fast as it can.
// Every binding must be in the next save, every clear must see it, and no
// controller value may be dropped because the other thread held the table.
TEST (Concurrency, NoBindingOrControllerValueIsLostBetweenThreads)
{
    test::ProcessorRig rig (48000.0, 64);
    auto& processor = rig.processor();

    // The probe controller drives the tuning; the snapshot that the message
    // thread keeps loading carries that binding.
    MidiLearn::Table probeTable;
    probeTable[kProbeController] = { "Accordage", 128, 127 };
    processor.midiLearn.replaceTable (probeTable);
    juce::MemoryBlock snapshot;
    processor.getStateInformation (snapshot);

    std::atomic<bool> stop { false };
    std::atomic<int> probeRequest { -1 }, probeSent { -1 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int n = 0; ! stop.load(); ++n)
        {
            midi.clear();
            for (int i = 0; i < 4; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + i, 20 + (n + i) % 8, (n * 13 + i) % 128), i * 16);
            if (n % 3 == 0)
            {
                const int number = 1000 + n % 50;
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 99, number >> 7), 40);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 98, number & 127), 40);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 6, n % 128), 40);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 38, 0), 40);
            }
            const int probe = probeRequest.load();
            if (probe >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, kProbeController, probe), 63);

            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            if (probe >= 0)
                probeSent.store (probe);

            // A device asks for a 64-sample block every 1.3 ms; this thread still
            // runs about ten times faster than that. Unpaced, it would fill the
            // waiting room of 4096 messages within the 20 ms for which a busy
            // machine can suspend the message thread while it holds the table,
            // a rate no MIDI input comes near.
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    std::unique_ptr<Joiner> joiner (new Joiner { stop, audio });

    const juce::StringArray ids { "ChoDepth", "rhCello", "lhBrass", "FlaWetAmount", "vibraDepth", "DelayMixAmount", "ResPattern", "PhaseColor" };
    auto* tuning = processor.parameters.getParameter ("Accordage");
    int lostBindings = 0, clearsMissed = 0, lostValues = 0;
   #if defined(__SANITIZE_THREAD__)
    constexpr int kRounds = 1000; // ThreadSanitizer slows both threads several times
   #else
    constexpr int kRounds = 5000;
   #endif

    for (int k = 0; k < kRounds; ++k)
    {
        const auto& id = ids[k % ids.size()];

        processor.beginMidiLearn (id);
        ASSERT_TRUE (waitFor ([&] { return ! processor.isLearning (id); }, [] {})) << "request never bound";
        if (controllersOf (processor, id).empty())
            ++lostBindings;

        if (k % 2 == 0)
        {
            processor.clearMidiLearn (id);
            if (! controllersOf (processor, id).empty())
                ++clearsMissed;
        }

        // The probe: one controller value, sent while this thread keeps taking the table.
        const int value = 1 + (k * 37) % 126;
        probeSent.store (-1);
        probeRequest.store (value);
        ASSERT_TRUE (waitFor ([&] { return probeSent.load() == value; }, [&] { processor.midiLearn.copyTable(); }));
        probeRequest.store (-1);
        processor.midiLearn.copyTable(); // a value that had to wait is in by now
        if (std::abs (tuning->getValue() - (float) value / 127.0f) > 1.0e-3f)
            ++lostValues;

        // No probe may reach the next learn request and move the probe's binding.
        const int seen = blocks.load();
        ASSERT_TRUE (waitFor ([&] { return blocks.load() >= seen + 2; }, [] {}));

        if (k % 4 == 3)
            processor.setStateInformation (snapshot.getData(), (int) snapshot.getSize());
    }

    joiner.reset();

    EXPECT_EQ (lostBindings, 0);
    EXPECT_EQ (clearsMissed, 0);
    EXPECT_EQ (lostValues, 0);
    EXPECT_EQ (processor.midiLearn.getNumOverflowed(), 0);
    ::testing::Test::RecordProperty ("blocks", blocks.load());
    ::testing::Test::RecordProperty ("deferred", processor.midiLearn.getNumDeferred());
    std::cout << "blocks " << blocks.load() << ", controller messages that waited for the table "
              << processor.midiLearn.getNumDeferred() << "\n";
}

// The message thread retunes, changes the bend range and loads tuned states
// as fast as it can while the audio thread plays and bends. Every block must
// play one whole tuning, never some masters of one and some of another, and
// the last tuning set is the one heard once the changes stop.
TEST (Concurrency, EveryBlockPlaysOneWholeTuning)
{
    test::ProcessorRig rig (48000.0, 64);
    auto& processor = rig.processor();
    const auto& masters = processor.getEngine().getMasterOscillators();

    using Steps = std::array<std::uint32_t, MasterOscillators::kNumMasters>;
    const auto stepsNow = [&masters]
    {
        Steps s {};
        for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
            s[(size_t) k] = masters.incrementOf (k);
        return s;
    };
    const auto werckmeister = *Tunings::builtIn ("werckmeister3");
    rig.render (64);
    const auto equalSteps = stepsNow();
    ASSERT_EQ (processor.setTuning (werckmeister), "");
    rig.render (64);
    const auto werckmeisterSteps = stepsNow();
    ASSERT_NE (equalSteps, werckmeisterSteps);
    juce::MemoryBlock tunedState;
    processor.getStateInformation (tunedState);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, torn { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int n = 0; ! stop.load(); ++n)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 977) % 16384), 0);
            processor.processBlock (buffer, midi);
            const auto s = stepsNow();
            if (s != equalSteps && s != werckmeisterSteps)
                torn.fetch_add (1);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    std::unique_ptr<Joiner> joiner (new Joiner { stop, audio });

   #if defined(__SANITIZE_THREAD__)
    constexpr int kRounds = 500;
   #else
    constexpr int kRounds = 3000;
   #endif
    for (int k = 0; k < kRounds; ++k)
    {
        if (k % 5 == 4)
            processor.setStateInformation (tunedState.getData(), (int) tunedState.getSize());
        else
            ASSERT_EQ (processor.setTuning (k % 2 == 0 ? Tuning {} : werckmeister), "");
        processor.setBendRange (k % 13);
        if (k % 64 == 0)
        {
            const int seen = blocks.load();
            ASSERT_TRUE (waitFor ([&] { return blocks.load() >= seen + 1; }, [] {}));
        }
    }
    ASSERT_EQ (processor.setTuning (Tuning {}), "");
    processor.setBendRange (0);
    joiner.reset();

    EXPECT_EQ (torn.load(), 0);
    rig.render (64);
    EXPECT_EQ (stepsNow(), equalSteps);
    std::cout << "blocks " << blocks.load() << " while the tuning changed " << kRounds << " times\n";
}
