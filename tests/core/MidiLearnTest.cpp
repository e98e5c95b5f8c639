/*
 * Drives MIDI learn through the processor as a host would: a test asks to learn a parameter with
 * beginMidiLearn, plays controller blocks through the rig, then reads back the binding table,
 * normalised parameter values or the saved state. The first complete controller message after a
 * request binds its number, whether a plain controller or a 14-bit parameter number, to that
 * parameter. Later values are scaled against the largest value the binding has seen. Relearning,
 * clearing, excluded controllers and saving and loading are each checked against the table.
 */
#include "core/PluginState.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

using namespace veltrane;
using Event = test::ProcessorRig::Event;

namespace
{
Event cc (int controller, int value, int channel = 1)
{
    // The channel here is 1-based, as juce::MidiMessage expects, and every event sits at sample 0.
    return { 0, juce::MidiMessage::controllerEvent (channel, controller, value) };
}

/** A 14-bit parameter-number message: 99, 98, 6, 38. */
std::vector<Event> nrpn (int number, int value)
{
    // For example, number 8156 and value 128 become 99=63, 98=92, 6=1, 38=0.
    return { cc (99, number >> 7), cc (98, number & 127), cc (6, value >> 7), cc (38, value & 127) };
}

/** One block with the events at its start, through processBlock as a host plays it. */
void play (test::ProcessorRig& rig, const std::vector<Event>& events)
{
    rig.render (256, events);
}

float normalised (test::ProcessorRig& rig, const juce::String& id)
{
    return rig.processor().parameters.getParameter (id)->getValue();
}

MidiLearn::Table table (test::ProcessorRig& rig)
{
    // A copy of the binding table, keyed by controller or parameter number.
    return rig.processor().midiLearn.copyTable();
}

void expectMapping (const MidiLearn::Table& t, int number, const juce::String& id, int domain, int max)
{
    // Exactly one entry must exist for the number before its fields are read.
    ASSERT_EQ (t.count (number), 1u) << number;
    EXPECT_EQ (t.at (number).parameterId, id);
    EXPECT_EQ (t.at (number).domain, domain);
    EXPECT_EQ (t.at (number).max, max);
}
} // namespace

TEST (MidiLearn, FirstControllerBindsAndTheLargestValueSeenReachesTheTop)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();

    processor.beginMidiLearn ("ChoDepth");
    EXPECT_TRUE (processor.isLearning ("ChoDepth"));
    EXPECT_FALSE (processor.isLearning ("ChoWetAmount"));

    play (rig, { cc (20, 0) });
    EXPECT_FALSE (processor.isLearning ("ChoDepth"));
    // The binding message seeds the entry's max with its own value, here 0.
    expectMapping (table (rig), 20, "ChoDepth", 128, 0);
    EXPECT_EQ (rig.get ("ChoDepth"), 0.5f) << "the binding message itself moves nothing";

    // Nothing seen above 0 yet: the bottom of the range.
    play (rig, { cc (20, 0) });
    EXPECT_EQ (normalised (rig, "ChoDepth"), 0.0f);

    struct Step
    {
        int value;
        float expected;
        int max;
    };
    // Each value is divided by the largest value seen so far: 64 raises max to 64 and gives 1.0,
    // 32 gives 0.5, 16 gives 0.25, then 127 raises max to 127 and 0 gives 0. Channel 5 shows that
    // the channel does not matter.
    const Step steps[] = { { 64, 1.0f, 64 }, { 32, 0.5f, 64 }, { 16, 0.25f, 64 }, { 127, 1.0f, 127 }, { 0, 0.0f, 127 } };
    for (const auto& s : steps)
    {
        play (rig, { cc (20, s.value, 5) });
        EXPECT_FLOAT_EQ (normalised (rig, "ChoDepth"), s.expected) << s.value;
        EXPECT_EQ (table (rig).at (20).max, s.max) << s.value;
    }
    // A parameter that nothing was bound to stays at 0.5.
    EXPECT_FLOAT_EQ (normalised (rig, "ChoWetAmount"), 0.5f);
}

TEST (MidiLearn, FourteenBitParameterNumbersBindAndApply)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();

    processor.beginMidiLearn ("rhCello");
    play (rig, nrpn (8156, 128));
    expectMapping (table (rig), 8156, "rhCello", 16384, 128);

    play (rig, nrpn (8156, 64));
    EXPECT_NEAR (normalised (rig, "rhCello"), 0.5f, 1.0e-3f); // snapped to 0.01 dB on a skewed range
    play (rig, nrpn (8156, 16383));
    // A value of 16383 raises max from 128 to 16383, so it reaches the top.
    EXPECT_FLOAT_EQ (normalised (rig, "rhCello"), 1.0f);
    EXPECT_EQ (table (rig).at (8156).max, 16383);
    EXPECT_EQ (rig.get ("rhCello"), 0.0f);

    // Plain controller 20 and parameter number 20 are one entry.
    processor.beginMidiLearn ("ChoDepth");
    play (rig, { cc (20, 100) });
    // The 14-bit value 50 is read against the entry's max of 100 set by plain controller 20,
    // giving 50 / 100 = 0.5; the table holds 8156 and 20 only.
    play (rig, nrpn (20, 50));
    EXPECT_FLOAT_EQ (normalised (rig, "ChoDepth"), 0.5f);
    ASSERT_EQ (table (rig).size(), 2u);
}

TEST (MidiLearn, LearningAgainMovesTheControllerToTheNewParameter)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();

    processor.beginMidiLearn ("lhBrass");
    play (rig, { cc (21, 100) });
    processor.beginMidiLearn ("FlaWetAmount");
    play (rig, { cc (21, 127) });
    // Binding anew replaces the parameter and resets max to the new binding's value of 127.
    expectMapping (table (rig), 21, "FlaWetAmount", 128, 127);

    const float brass = rig.get ("lhBrass");
    play (rig, { cc (21, 0) });
    EXPECT_EQ (rig.get ("FlaWetAmount"), 0.0f);
    EXPECT_EQ (rig.get ("lhBrass"), brass);

    // A second request replaces the first one before anything binds it.
    processor.beginMidiLearn ("ChoDepth");
    processor.beginMidiLearn ("ChoAsym");
    EXPECT_FALSE (processor.isLearning ("ChoDepth"));
    play (rig, { cc (30, 10) });
    // The binding value 10 becomes the new entry's max.
    expectMapping (table (rig), 30, "ChoAsym", 128, 10);
}

TEST (MidiLearn, ClearingRemovesEveryControllerOfThatParameterOnly)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();

    for (const auto& [id, controller] : { std::pair<const char*, int> { "rhCello", 21 }, { "ChoDepth", 22 }, { "rhCello", 23 } })
    {
        processor.beginMidiLearn (id);
        play (rig, { cc (controller, 100) });
    }
    ASSERT_EQ (table (rig).size(), 3u);

    processor.beginMidiLearn ("ChoDepth");
    // Both controllers 21 and 23 go, because clearing matches by parameter rather than by
    // controller.
    processor.clearMidiLearn ("rhCello");
    EXPECT_TRUE (processor.isLearning ("ChoDepth")) << "a request for another parameter stays";
    ASSERT_EQ (table (rig).size(), 1u);
    EXPECT_EQ (table (rig).count (22), 1u);

    const float cello = rig.get ("rhCello");
    play (rig, { cc (21, 0), cc (23, 0) });
    EXPECT_EQ (rig.get ("rhCello"), cello);

    // Clearing a parameter also cancels a pending request for that same parameter.
    processor.clearMidiLearn ("ChoDepth");
    EXPECT_FALSE (processor.isLearning ("ChoDepth"));
    EXPECT_TRUE (table (rig).empty());
    play (rig, { cc (24, 5) });
    EXPECT_TRUE (table (rig).empty()) << "the cancelled request binds nothing";
}

TEST (MidiLearn, VolumeExpressionAndPedalAreNeverLearned)
{
    for (const int controller : { 7, 11, 64 })
    {
        // A fresh rig for each controller, so an earlier one cannot leave a binding or a changed
        // volume behind.
        test::ProcessorRig rig;
        auto& processor = rig.processor();
        processor.beginMidiLearn ("rhCello");
        play (rig, { cc (controller, 64) });

        EXPECT_TRUE (processor.isLearning ("rhCello")) << controller;
        EXPECT_TRUE (table (rig).empty()) << controller;
        if (controller != 64)
        {
            // Controllers 7 and 11 still reach masterVolume as 64 / 127; the pedal is left out of
            // this check.
            EXPECT_NEAR (normalised (rig, "masterVolume"), 64.0f / 127.0f, 1.0e-3f) << controller;
        }
    }
}

TEST (MidiLearn, OnlyCompleteControllerMessagesBind)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();
    processor.beginMidiLearn ("rhCello");

    const juce::uint8 sysex[] = { 1, 2, 3 };
    play (rig, { { 0, juce::MidiMessage::programChange (1, 5) },
                 { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                 { 0, juce::MidiMessage::noteOff (1, 60) },
                 { 0, juce::MidiMessage::pitchWheel (1, 9000) },
                 { 0, juce::MidiMessage::aftertouchChange (1, 60, 20) },
                 { 0, juce::MidiMessage::channelPressureChange (1, 20) },
                 { 0, juce::MidiMessage::createSysExMessage (sysex, 3) },
                 cc (99, 1), cc (98, 2), cc (6, 3), // an unfinished parameter number
                 cc (38, 4, 2) });
    // Number 1 * 128 + 2 = 130, value 3 * 128 + 4 = 388; none of the earlier messages breaks the
    // sequence.
    EXPECT_FALSE (processor.isLearning ("rhCello")) << "the 38 completes the sequence on any channel";
    expectMapping (table (rig), 130, "rhCello", 16384, 388);
}

TEST (MidiLearn, BindingsAreSavedAndLoadedWithTheState)
{
    test::ProcessorRig rig;
    auto& processor = rig.processor();
    processor.beginMidiLearn ("vibraDepth");
    play (rig, nrpn (8156, 1024));
    processor.beginMidiLearn ("ChoDepth");
    play (rig, { cc (20, 90) });

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    test::ProcessorRig other;
    other.processor().setStateInformation (state.getData(), (int) state.getSize());
    const auto t = table (other);
    ASSERT_EQ (t.size(), 2u);
    expectMapping (t, 20, "ChoDepth", 128, 90);
    expectMapping (t, 8156, "vibraDepth", 16384, 1024);

    play (other, { cc (20, 45) });
    // 45 against the loaded max of 90 gives 0.5, so max travels with the state.
    EXPECT_FLOAT_EQ (normalised (other, "ChoDepth"), 0.5f);
}

// A state may carry numbers no controller can send (negative, above 16383):
// they drive nothing, stay in the table and are saved again in their place,
// in ascending order with the others, exactly as they came; clearing removes them.
TEST (MidiLearn, NumbersNoControllerCanSendAreKeptAndSavedInOrder)
{
    // Listed in ascending CC order; indices 0 to 5 name the entries below.
    const std::string mapping[] = {
        "<MAPPING CC=\"-2147483648\" ID=\"lhBrass\" Domain=\"128\" Max=\"5\"/>",
        "<MAPPING CC=\"-1\" ID=\"ChoDepth\" Domain=\"128\" Max=\"64\"/>",
        "<MAPPING CC=\"20\" ID=\"rhCello\" Domain=\"128\" Max=\"100\"/>",
        "<MAPPING CC=\"16383\" ID=\"ChoDepth\" Domain=\"16384\" Max=\"16383\"/>",
        "<MAPPING CC=\"16384\" ID=\"ChoDepth\" Domain=\"16384\" Max=\"9\"/>",
        "<MAPPING CC=\"2147483647\" ID=\"lhBrass\" Domain=\"7\" Max=\"-3\"/>",
    };
    const auto learnElement = [&mapping] (std::initializer_list<int> order)
    {
        std::string text = "<MIDI_LEARN>";
        for (const int i : order)
            text += mapping[i];
        return text + "</MIDI_LEARN>";
    };

    test::ProcessorRig rig;
    auto& processor = rig.processor();

    // The saved text with its empty table replaced by ours, in another order.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The state is "VC2!", a 4-byte length, the text and a zero byte, as written further down:
    // skipping 8 bytes and dropping 9 leaves the text alone.
    std::string text (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    const auto at = text.find ("<MIDI_LEARN/>");
    ASSERT_NE (at, std::string::npos);
    // 13 is the length of "<MIDI_LEARN/>", the empty table being swapped for the shuffled entries.
    text.replace (at, 13, learnElement ({ 5, 2, 0, 4, 1, 3 }));
    juce::MemoryOutputStream bytes;
    bytes.write ("VC2!", 4);
    bytes.writeInt ((int) text.size());
    bytes.write (text.data(), text.size());
    bytes.writeByte (0);
    processor.setStateInformation (bytes.getData(), (int) bytes.getDataSize());

    const auto learnedText = [&]
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const std::string t (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
        // The learn element is taken up to the closing Parameters tag that follows it.
        return t.substr (t.find ("<MIDI_LEARN"), t.find ("</Parameters>") - t.find ("<MIDI_LEARN"));
    };
    EXPECT_EQ (learnedText(), learnElement ({ 0, 1, 2, 3, 4, 5 }));

    // Controllers reach only their own numbers; -1 is not 16383 nor 127.
    play (rig, { cc (20, 50) });
    play (rig, nrpn (16383, 0));
    // 50 against max 100 gives 0.5 for rhCello, while 0 against ChoDepth's 16383 entry gives 0.
    EXPECT_FLOAT_EQ (normalised (rig, "rhCello"), 0.5f);
    EXPECT_EQ (normalised (rig, "ChoDepth"), 0.0f);
    // The -1 entry keeps its max of 64 because no message reached it.
    EXPECT_EQ (table (rig).at (-1).max, 64);

    processor.clearMidiLearn ("ChoDepth");
    // The -1, 16383 and 16384 entries of ChoDepth all go; the others stay in order.
    EXPECT_EQ (learnedText(), learnElement ({ 0, 2, 5 }));
}
