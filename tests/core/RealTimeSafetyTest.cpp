/*
 * Checks that the processor's audio callback neither allocates nor frees heap memory once its
 * first block has run. One processor replays the block cases in order. For each case, its before
 * step runs outside any counter, its MIDI is placed in a host buffer, and one block is processed
 * under an allocation counter. Learned bindings carry from case to case, and the final learn table
 * is checked at the end. A second test plays blocks on their own thread while the test thread
 * drives undo, redo, patch loads, learning and A/B switching through the processor's edit object,
 * summing the counts of every block after the first.
 */
#include "core/FactoryBank.h"
#include "support/AllocationCounter.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace veltrane;

namespace
{
// Controller change on a 1-based MIDI channel, the numbering JUCE's controllerEvent takes.
juce::MidiMessage cc (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

// Builds a system-exclusive message of size bytes in total, so size must be at least 2. JUCE's
// createSysExMessage adds the F0 start and F7 end bytes, which is why two are subtracted. Body
// bytes are masked to 7 bits, since bytes inside the message must stay below 0x80. For example,
// sysex (9) has a 7-byte body of 0..6.
juce::MidiMessage sysex (int size)
{
    std::vector<juce::uint8> body ((size_t) size - 2);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (juce::uint8) (i & 0x7F);
    return juce::MidiMessage::createSysExMessage (body.data(), (int) body.size());
}

/** What happens on the message thread before the block, and what the host sends in it. */
struct BlockCase
{
    const char* name;
    // Runs on the test thread before the counter exists, so anything it allocates is not counted
    // against the block.
    std::function<void (VeltranesAudioProcessor&)> before;
    // Called once per block, so the messages are built before counting starts.
    std::function<std::vector<juce::MidiMessage>()> events;
};

// Spreads notes over keys 29 to 89 and over channels 1 to 16 in turn. For example, chord (0, 8,
// true) turns on keys 29..36 on channels 1..8, and chord (0, 4, false) releases keys 29..32 on
// channels 1..4, the same pairs. Beyond 61 notes the keys repeat, on other channels.
std::vector<juce::MidiMessage> chord (int first, int count, bool on)
{
    std::vector<juce::MidiMessage> m;
    for (int i = 0; i < count; ++i)
    {
        const int key = 29 + (first + i) % 61;
        m.push_back (on ? juce::MidiMessage::noteOn (1 + i % 16, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1 + i % 16, key));
    }
    return m;
}

// A parameter number sent as four controllers: 99 and 98 carry the number's high and low 7 bits,
// and 6 and 38 carry the value's. For example, nrpn (8156, 128) sends 63, 92, 1, 0, while nrpn
// (16383, 16383) sends 127 four times, the largest 14-bit number and value.
std::vector<juce::MidiMessage> nrpn (int number, int value)
{
    return { cc (99, number >> 7), cc (98, number & 127), cc (6, value >> 7), cc (38, value & 127) };
}

const auto nothing = [] (VeltranesAudioProcessor&) {};

// In order: each block starts from what the ones before it left.
const std::vector<BlockCase> blockCases = {
    { "NotesAndPedal", nothing, [] {
          // Eight notes, then the sustain pedal (controller 64) down and four of them released
          // under it. Then comes a velocity-0 note-on, a note-off by MIDI convention, for key 80,
          // which is not sounding, and finally the pedal up.
          auto m = chord (0, 8, true);
          m.push_back (cc (64, 127));
          for (auto& off : chord (0, 4, false))
              m.push_back (off);
          m.push_back (juce::MidiMessage::noteOn (1, 80, (juce::uint8) 0));
          m.push_back (cc (64, 0));
          return m;
      } },
    { "VolumeAndExpression", nothing, [] { return std::vector<juce::MidiMessage> { cc (7, 100), cc (11, 90), cc (7, 127) }; } },
    { "PlainControllerBinds", [] (VeltranesAudioProcessor& p) { p.beginMidiLearn ("ChoDepth"); },
      [] { return std::vector<juce::MidiMessage> { cc (20, 64) }; } },
    { "PlainControllerApplies", nothing, [] { return std::vector<juce::MidiMessage> { cc (20, 10), cc (20, 127), cc (21, 3) }; } },
    { "FourteenBitBinds", [] (VeltranesAudioProcessor& p) { p.beginMidiLearn ("rhCello"); }, [] { return nrpn (8156, 128); } },
    { "FourteenBitApplies", nothing, [] { return nrpn (8156, 1000); } },
    { "BindingMovesAController", [] (VeltranesAudioProcessor& p) { p.beginMidiLearn ("lhBrass"); },
      [] { return std::vector<juce::MidiMessage> { cc (20, 5), cc (20, 6) }; } },
    { "HighestParameterNumberBinds", [] (VeltranesAudioProcessor& p) { p.beginMidiLearn ("vibraDepth"); }, [] { return nrpn (16383, 16383); } },
    { "LongSystemExclusive", nothing, [] { return std::vector<juce::MidiMessage> { sysex (9), sysex (100), sysex (4000), cc (20, 1) }; } },
    { "OnScreenKeyboardPlays", [] (VeltranesAudioProcessor& p) {
          // Keys pressed on the on-screen keyboard state rather than sent by the host; the block
          // itself carries no events, so it gets the empty buffer.
          p.keyboardState.noteOn (1, 60, 0.8f);
          p.keyboardState.noteOn (1, 64, 0.8f);
      },
      [] { return std::vector<juce::MidiMessage>(); } },
    { "OnScreenKeyboardReleases", [] (VeltranesAudioProcessor& p) { p.keyboardState.allNotesOff (1); }, [] { return chord (10, 3, false); } },
    { "OtherMessages", nothing, [] {
          return std::vector<juce::MidiMessage> { juce::MidiMessage::programChange (1, 5), juce::MidiMessage::pitchWheel (1, 9000),
                                                  juce::MidiMessage::aftertouchChange (1, 60, 20), juce::MidiMessage::channelPressureChange (1, 20),
                                                  juce::MidiMessage::allNotesOff (1), juce::MidiMessage::midiClock(),
                                                  juce::MidiMessage (0xF4, 0.0) };
      } },
    { "Panic", [] (VeltranesAudioProcessor& p) { p.requestPanic(); }, [] { return chord (20, 5, true); } },
    { "HundredsOfNotesInOneBlock", nothing, [] {
          // 800 events in one block, with keys repeating every 61 notes.
          auto m = chord (0, 400, true);
          for (auto& off : chord (0, 400, false))
              m.push_back (off);
          return m;
      } },
    { "TuningAndBendRangeChanged", [] (VeltranesAudioProcessor& p) {
          // The tuning is looked up by name and dereferenced, so the test needs that built-in to
          // exist.
          p.setTuning (*Tunings::builtIn ("kirnberger3"));
          p.setBendRange (7);
      },
      [] {
          // Bends to both ends of the 14-bit wheel range, 16383 and 0, plays a note, then returns
          // channel 1 to the centre at 8192.
          return std::vector<juce::MidiMessage> { juce::MidiMessage::pitchWheel (1, 16383), juce::MidiMessage::pitchWheel (2, 0),
                                                  juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), juce::MidiMessage::pitchWheel (1, 8192) };
      } },
    { "LearnClearedOnTheMessageThread", [] (VeltranesAudioProcessor& p) { p.clearMidiLearn ("lhBrass"); },
      [] { return std::vector<juce::MidiMessage> { cc (20, 100) }; } },
};

// The parameter is true for double-precision blocks and false for single.
class AudioThreadAllocation : public ::testing::TestWithParam<bool>
{
};
} // namespace

// After the first block, playing the instrument never touches the heap on the
// audio thread: not for notes, the pedal, volume, learning or applying a
// controller, long system-exclusive messages, the on-screen keyboard or a panic.
TEST_P (AudioThreadAllocation, NoneInAnyBlockAfterTheFirst)
{
    const bool doublePrecision = GetParam();
    constexpr int kBlock = 512;
    VeltranesAudioProcessor processor;
    // Precision is chosen before prepareToPlay, the order JUCE expects, so the processor prepares
    // for the buffer type the blocks will use.
    processor.setProcessingPrecision (doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay (48000.0, kBlock);

    // Both buffers are made here, outside any counter; only the one matching the precision is
    // processed.
    juce::AudioBuffer<double> doubleBlock (2, kBlock);
    juce::AudioBuffer<float> floatBlock (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16); // the host's buffer, sized by the host

    const auto play = [&] (const std::vector<juce::MidiMessage>& events)
    {
        midi.clear();
        // Event i goes to sample (i * 37) % 512. Events 0..13 land at 0..481, and event 14 wraps
        // to 6, so long cases spread over the whole block.
        for (size_t i = 0; i < events.size(); ++i)
            midi.addEvent (events[i], (int) (i * 37) % kBlock);
        // A host with nothing to send may hand over a buffer with no room at all.
        juce::MidiBuffer noRoom;
        // With no events the processor gets noRoom, which has nothing reserved. Any event the
        // block added to its host buffer would then have to grow it, and the counter would see
        // that.
        auto& hostMidi = events.empty() ? noRoom : midi;

        // The counter starts after the buffer is filled and is destroyed before noRoom, so neither
        // the filling nor noRoom's release is counted.
        test::ScopedAllocationCounter counter;
        if (doublePrecision)
            processor.processBlock (doubleBlock, hostMidi);
        else
            processor.processBlock (floatBlock, hostMidi);
        return std::pair<int, int> { counter.allocations(), counter.releases() };
    };

    play (chord (0, 4, true)); // the first block may settle what JUCE sets up lazily

    for (const auto& c : blockCases)
    {
        // Learn and panic requests may allocate here; only the block that follows must not.
        c.before (processor);
        const auto [allocations, releases] = play (c.events());
        // Releases are checked as well, so a block that frees memory made earlier still fails.
        EXPECT_EQ (allocations, 0) << c.name;
        EXPECT_EQ (releases, 0) << c.name;
    }

    // The bindings made on the audio thread are all there for the next save.
    const auto table = processor.midiLearn.copyTable();
    // Two entries are expected: rhCello at parameter number 8156 and vibraDepth at 16383.
    // Controller 20 was bound to ChoDepth, then taken over by lhBrass, and lhBrass's binding was
    // later cleared.
    ASSERT_EQ (table.size(), 2u);
    EXPECT_EQ (table.at (8156).parameterId, "rhCello");
    EXPECT_EQ (table.at (16383).parameterId, "vibraDepth");
    EXPECT_EQ (table.count (20), 0u) << "controller 20 moved to lhBrass, whose bindings were cleared";
}

// Runs the block test twice, named by precision instead of by the bool.
INSTANTIATE_TEST_SUITE_P (Entries, AudioThreadAllocation, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "DoublePrecision" : "SinglePrecision"); });

// The player edits while the instrument plays: gestures, patch loads, undo and
// redo, learning and forgetting, switching and copying A and B, all on the
// message thread as fast as it can. The audio thread, playing notes and a
// learned controller all the while, never touches the heap for any of it.
TEST (AudioThreadAllocation, NoneWhileThePlayerEditsUndoesAndCompares)
{
    constexpr int kBlock = 256;
    VeltranesAudioProcessor processor;
    processor.prepareToPlay (48000.0, kBlock);
    auto& edits = processor.getSoundEdits();

    std::atomic<bool> playing { true };
    // Shared between the two threads, so each is atomic; every counted block adds into them.
    std::atomic<int> blocks { 0 }, allocations { 0 }, releases { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        // Keeps running while the editing loop goes on, and for at least 8 blocks in all, so
        // counted blocks exist even if editing ends first.
        for (int i = 0; playing.load() || i < 8; ++i)
        {
            midi.clear();
            // Each block starts one note and ends the one started 12 blocks earlier. At i = 20,
            // key 68 starts and key 48 + 32 % 24 = 56 ends, the key started at i = 8. Controller
            // 20 rises by 7 per block, wrapping at 128, so whatever it is learned to keeps moving.
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
            midi.addEvent (cc (20, (i * 7) % 128), 64);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i + 12) % 24), 128);
            const test::ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            if (i > 0) // the first block may settle what JUCE sets up lazily
            {
                allocations += counter.allocations();
                releases += counter.releases();
            }
            blocks.fetch_add (1);
        }
    });

    const FactoryBank bank;
    const auto names = bank.getNames();
    auto* fader = processor.parameters.getParameter ("rhCello");
    // A twenty-second ceiling keeps a stalled audio thread from hanging the test; the block count
    // checked after the join fails if the ceiling cut the loop short.
    const auto guard = juce::Time::getMillisecondCounter() + 20000;
    // Runs at least 60 rounds and until 200 blocks have played, whichever takes longer, within the
    // ceiling.
    for (int round = 0; (round < 60 || blocks.load() < 200) && juce::Time::getMillisecondCounter() < guard; ++round)
    {
        // One gesture through five values; round 7, for example, sets 0.7, 0.8, 0.9, 0.0, 0.1.
        edits.beginGesture (*fader);
        for (int k = 0; k < 5; ++k)
            fader->setValueNotifyingHost ((float) ((round + k) % 10) / 10.0f);
        edits.endGesture();

        juce::MemoryBlock patch;
        // Patches are taken from the bank in turn, wrapping at the end of its list.
        bank.loadPatch (names[round % names.size()], patch);
        edits.changeSound ([&] { processor.setSoundState (patch.getData(), (int) patch.getSize()); });

        // A learn is requested on every third round and cleared on rounds 4, 9, 14 and so on;
        // controller 20, sent in every block, is what can bind it.
        if (round % 3 == 0)
            edits.beginMidiLearn ("ChoDepth");
        if (round % 5 == 4)
            edits.clearMidiLearn ("ChoDepth");
        edits.catchUp();

        // Two undos and a redo, then a slot switch and a copy of A onto B, so history and compare
        // changes land between playing blocks.
        edits.undo();
        edits.undo();
        edits.redo();
        edits.show (round % 2 == 0 ? SoundEdits::Slot::b : SoundEdits::Slot::a);
        edits.copy (SoundEdits::Slot::a, SoundEdits::Slot::b);
    }
    playing.store (false);
    audio.join();

    // Fails if the time ceiling ended the loop before 200 blocks ran.
    EXPECT_GE (blocks.load(), 200);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}
