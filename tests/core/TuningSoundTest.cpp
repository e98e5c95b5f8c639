// Tunings and the pitch bend, measured in the sound of the real processor:
// the pitch of every key under every built-in temperament, a Scala scale and
// key map, the bend wheel, and what a saved sound brings back.

#include "core/PluginState.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
// The brass's attack and its filter envelope have settled by then.
constexpr double kSettleSeconds = 0.12;
constexpr double kMeasureSeconds = 0.3;

double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

/** Mean frequency from the first to the last rising zero crossing of the window. */
double crossingFrequency (const std::vector<double>& x, size_t start)
{
    const auto t = risingZeroCrossings (x, start);
    if (t.size() < 2)
        return 0.0;
    return (double) (t.size() - 1) * kRate / (t.back() - t.front());
}

/** A processor playing the BRASS of both hands: led by the 8' square, its
    wave rises through zero once per period of the key. */
struct BrassRig
{
    BrassRig()
    {
        rig.set ("lhswBrass", 1.0f);
        rig.set ("rhswBrass", 1.0f);
    }

    /** The pitch of one key held alone, in Hz; events go before the note. */
    double pitchOf (int key, std::vector<ProcessorRig::Event> before = {})
    {
        before.push_back ({ 0, juce::MidiMessage::noteOn (1, key, (juce::uint8) 127) });
        const auto out = channel (rig.render ((int) ((kSettleSeconds + kMeasureSeconds) * kRate), before), 0);
        // Silence before the next key: the panic stops it without a release.
        rig.processor().requestPanic();
        rig.render (512);
        return crossingFrequency (out, (size_t) (kSettleSeconds * kRate));
    }

    ProcessorRig rig { kRate, 512 };
};

/** The cents of each pitch class above C in a tuning's table (the degrees as written). */
std::array<double, 12> tableCents (const Tuning& tuning)
{
    std::array<double, 12> c {};
    for (int pc = 1; pc < 12; ++pc)
        c[(size_t) pc] = tuning.degrees.has_value() ? (*tuning.degrees)[(size_t) pc - 1].getDoubleValue() : 100.0 * pc;
    return c;
}

juce::File writeTemporary (const juce::String& name, const juce::String& text)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
    f = f.withFileExtension (name.fromLastOccurrenceOf (".", false, false));
    f.replaceWithText (text);
    return f;
}

juce::MemoryBlock save (VeltranesAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

juce::MidiMessage bend (int value) { return juce::MidiMessage::pitchWheel (1, value); }
} // namespace

// Every key of every built-in temperament sounds within 0.1 cent of its
// table (A4 at the TUNING frequency), and every octave is pure: a key and the
// one twelve above it are exactly 2:1. Prints the measured octave from C4.
TEST (TuningSound, EveryKeyOfEveryBuiltInPlaysItsTable)
{
    for (const auto& id : Tunings::builtInIds())
    {
        SCOPED_TRACE (id);
        const auto tuning = *Tunings::builtIn (id);
        const auto table = tableCents (tuning);
        BrassRig brass;
        ASSERT_EQ (brass.rig.processor().setTuning (tuning), "");

        std::array<double, kNumKeys> hz {};
        double worst = 0.0;
        for (int key = kLowestKey; key <= kHighestKey; ++key)
        {
            hz[(size_t) (key - kLowestKey)] = brass.pitchOf (key);
            // The table above C, moved so that A4 is 440 Hz.
            const int pc = key % 12;
            const double expected = 100.0 * (key - 69 - pc + 9) + table[(size_t) pc] - table[9];
            const double measured = cents (hz[(size_t) (key - kLowestKey)] / 440.0);
            EXPECT_NEAR (measured, expected, 0.1) << "key " << key;
            worst = std::max (worst, std::abs (measured - expected));
        }
        double worstOctave = 0.0;
        for (int key = kLowestKey; key + 12 <= kHighestKey; ++key)
        {
            const double octave = cents (hz[(size_t) (key + 12 - kLowestKey)] / hz[(size_t) (key - kLowestKey)]);
            EXPECT_NEAR (octave, 1200.0, 0.01) << "key " << key;
            worstOctave = std::max (worstOctave, std::abs (octave - 1200.0));
        }

        std::cout << std::left << std::setw (14) << id << std::right << std::fixed << std::setprecision (3);
        for (int key = 60; key < 72; ++key)
            std::cout << ' ' << std::setw (8) << cents (hz[(size_t) (key - kLowestKey)] / hz[(size_t) (60 - kLowestKey)]);
        std::cout << "   table:";
        for (auto c : table)
            std::cout << ' ' << c;
        std::cout << "   worst key " << std::setprecision (4) << worst << " cent, worst octave " << worstOctave << " cent\n";
    }
}

// Five-limit just intonation on C from a Scala scale, with a key map that
// tunes A4 to 440 Hz: the C major chord is 4:5:6 on 264 Hz.
TEST (TuningSound, AScalaScaleAndKeyMapPlayTheirFrequencies)
{
    const auto scale = writeTemporary ("just.scl", "! just.scl\nFive-limit just intonation\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n"
                                                   "45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    const auto map = writeTemporary ("a440.kbm", "! a440.kbm\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    auto tuning = *Tunings::loadScale (scale).value;
    tuning.keyMap = *Tunings::loadKeyMap (map).value;
    scale.deleteFile();
    map.deleteFile();

    BrassRig brass;
    ASSERT_EQ (brass.rig.processor().setTuning (tuning), "");
    EXPECT_NEAR (brass.pitchOf (60), 264.0, 0.005);
    EXPECT_NEAR (brass.pitchOf (64), 330.0, 0.005);
    EXPECT_NEAR (brass.pitchOf (67), 396.0, 0.005);
    EXPECT_NEAR (brass.pitchOf (69), 440.0, 0.005);
    EXPECT_NEAR (brass.pitchOf (48), 132.0, 0.005);
}

// TUNING moves any tuning as a whole (a key map's reference with it), and the
// vibrato swings it as it swings equal temperament.
TEST (TuningSound, AccordageAndVibratoWorkOnTopOfATuning)
{
    auto werckmeister = *Tunings::builtIn ("werckmeister3");
    const double cSharp = (*werckmeister.degrees)[0].getDoubleValue() - (*werckmeister.degrees)[8].getDoubleValue(); // C#4 below A4

    BrassRig brass;
    ASSERT_EQ (brass.rig.processor().setTuning (werckmeister), "");
    brass.rig.set ("Accordage", 430.0f);
    EXPECT_NEAR (cents (brass.pitchOf (61) / 430.0), cSharp, 0.1);

    werckmeister.keyMap = Tuning::KeyMap {};
    ASSERT_EQ (brass.rig.processor().setTuning (werckmeister), "");
    EXPECT_NEAR (brass.pitchOf (69), 430.0, 0.01) << "the map's 440 Hz follows TUNING";

    brass.rig.set ("vibraSwitch", 1.0f);
    brass.rig.set ("vibraDepth", 1.0f);
    brass.rig.set ("vibraSpeed", 2.0f);
    const auto out = channel (brass.rig.render ((int) (1.5 * kRate), { { 0, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 127) } }), 0);
    const auto t = risingZeroCrossings (out, (size_t) (0.2 * kRate));
    double lo = 1.0e9, hi = 0.0;
    for (size_t i = 1; i < t.size(); ++i)
    {
        lo = std::min (lo, kRate / (t[i] - t[i - 1]));
        hi = std::max (hi, kRate / (t[i] - t[i - 1]));
    }
    const double nominal = 430.0 * std::pow (2.0, cSharp / 1200.0);
    EXPECT_NEAR (hi, nominal * std::pow (2.0, 1.0 / 12.0), 0.3);
    EXPECT_NEAR (lo, nominal * std::pow (2.0, -1.0 / 12.0), 0.3);
}

// Equal chosen in the menu is the instrument's own tuning, bit for bit, and
// a bend range with the wheel at rest changes nothing either. After another
// temperament, Equal gives the masters their own steps back (their phases
// run on from where the other tuning left them).
TEST (TuningSound, EqualIsTheInstrumentBitForBit)
{
    const std::vector<ProcessorRig::Event> chord { { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
                                                   { 0, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90) },
                                                   { 100, bend (8192) },
                                                   { 700, juce::MidiMessage::noteOn (1, 76, (juce::uint8) 110) } };
    const auto setUp = [] (ProcessorRig& rig)
    {
        rig.set ("lhswPiano", 1.0f);
        rig.set ("rhswCello", 1.0f);
        rig.set ("vibraSwitch", 1.0f);
    };

    ProcessorRig plain;
    setUp (plain);
    const auto expected = plain.render (9600, chord);

    ProcessorRig chosen;
    setUp (chosen);
    ASSERT_EQ (chosen.processor().setTuning (*Tunings::builtIn ("equal")), "");
    chosen.processor().setBendRange (2);
    const auto again = chosen.render (9600, chord);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    ASSERT_EQ (chosen.processor().setTuning (*Tunings::builtIn ("meantone")), "");
    chosen.render (512);
    const auto& masters = chosen.processor().getEngine().getMasterOscillators();
    EXPECT_NE (masters.incrementOf (0), plain.processor().getEngine().getMasterOscillators().incrementOf (0));
    ASSERT_EQ (chosen.processor().setTuning (Tuning {}), "");
    chosen.render (512);
    for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
        EXPECT_EQ (masters.incrementOf (k), plain.processor().getEngine().getMasterOscillators().incrementOf (k)) << k;
}

// Full throw at a range of 2: down is the whole range, up one step of 8192
// short of it; measured against the unbent key.
TEST (TuningSound, FullBendAtRangeTwoMovesEveryKeyTwoSemitones)
{
    BrassRig brass;
    brass.rig.processor().setBendRange (2);
    for (const int key : { 45, 69, 81 })
    {
        SCOPED_TRACE (key);
        const double centre = brass.pitchOf (key, { { 0, bend (8192) } });
        const double up = cents (brass.pitchOf (key, { { 0, bend (16383) } }) / centre);
        const double down = cents (brass.pitchOf (key, { { 0, bend (0) } }) / centre);
        EXPECT_NEAR (up, 200.0 * 8191.0 / 8192.0, 0.008); // 0.024 cent below the whole range
        EXPECT_NEAR (down, -200.0, 0.008);
        std::cout << "key " << key << ": full up " << std::fixed << std::setprecision (4) << up << " cents, full down " << down << " cents\n";
    }
}

// With no range the wheel is off: bend messages change nothing at all, as
// before the wheel existed, and never complete a learn request either way.
TEST (TuningSound, RangeZeroIgnoresTheWheelAndTheWheelIsNeverLearned)
{
    const auto play = [] (bool bent, int range)
    {
        BrassRig brass;
        brass.rig.processor().setBendRange (range);
        brass.rig.processor().beginMidiLearn ("rhCello");
        std::vector<ProcessorRig::Event> events { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } };
        if (bent)
            for (int i = 0; i < 20; ++i)
                events.push_back ({ 100 + 333 * i, bend (i * 800) });
        const auto out = brass.rig.render (9600, events);
        EXPECT_TRUE (brass.rig.processor().isLearning ("rhCello"));
        EXPECT_TRUE (brass.rig.processor().midiLearn.copyTable().empty());
        return channel (out, 0);
    };
    EXPECT_EQ (play (true, 0), play (false, 0));
    EXPECT_NE (play (true, 3), play (false, 3));
}

// A saved sound brings its tuning and bend range back; a default one carries
// no trace of either; a refused tuning changes nothing.
TEST (TuningSound, TheSoundSavesAndRestoresItsTuningAndRange)
{
    VeltranesAudioProcessor fresh;
    const auto defaultBytes = save (fresh);
    EXPECT_EQ (textOf (defaultBytes).find ("TUNING"), std::string::npos);

    BrassRig source;
    auto tuning = *Tunings::builtIn ("kirnberger3");
    tuning.keyMap = Tuning::KeyMap {};
    tuning.keyMap->name = "a432";
    tuning.keyMap->referenceHz = "432";
    ASSERT_EQ (source.rig.processor().setTuning (tuning), "");
    source.rig.processor().setBendRange (5);
    const auto bytes = save (source.rig.processor());
    const auto text = textOf (bytes);
    EXPECT_EQ (text.find ("<TUNING "), text.rfind ("<TUNING ")) << "one element";
    EXPECT_LT (text.find ("<TUNING "), text.find ("<MIDI_LEARN")) << "beside the parameters";

    BrassRig restored;
    restored.rig.processor().setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_TRUE (restored.rig.processor().getTuning() == tuning);
    EXPECT_EQ (restored.rig.processor().getBendRange(), 5);
    EXPECT_TRUE (save (restored.rig.processor()) == bytes);
    // E4 of Kirnberger III, a pure third above C, with A4 at 432 Hz.
    EXPECT_NEAR (cents (restored.pitchOf (64) / 432.0), 386.314 - 889.735, 0.1);
    EXPECT_NEAR (cents (restored.pitchOf (69, { { 0, bend (0) } }) / 432.0), -500.0, 0.1);

    // A refusal leaves the sound as it was.
    auto tooHigh = tuning;
    tooHigh.keyMap->referenceHz = "9000";
    EXPECT_EQ (restored.rig.processor().setTuning (tooHigh), "the tuning puts F# more than three octaves from its place");
    EXPECT_TRUE (save (restored.rig.processor()) == bytes);

    // Back to the defaults, the state is the default state, byte for byte.
    ASSERT_EQ (restored.rig.processor().setTuning (Tuning {}), "");
    restored.rig.processor().setBendRange (0);
    restored.rig.set ("lhswBrass", 0.0f);
    restored.rig.set ("rhswBrass", 0.0f);
    EXPECT_TRUE (save (restored.rig.processor()) == defaultBytes) << textOf (save (restored.rig.processor()));
}
