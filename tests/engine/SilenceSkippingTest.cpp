// Silence is skipped stage by stage: a section, an effect, the STRINGS chain
// or the limiter whose input is exact silence and whose state is at rest is
// not run. That must never be heard: a phrase, a long silence in which every
// stage comes to rest and a phrase again render to the same bits with skipping
// on and off. (The phaser, the resonators and the delay's filters can leave a
// tail frozen a little above the smallest normal number, where flushed
// products stop the decay; such a stage keeps running, as it must. The
// effects' own tests skip them from rest.)

#include "core/Tuning.h"
#include "effects/SilenceSkipping.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
juce::AudioBuffer<double> renderPhrases (bool skipping, double rate)
{
    silenceSkippingEnabled() = skipping;
    ProcessorRig rig (rate, 512);
    for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord", "lhswBrass", "rhswBrass",
                            "lhswCello", "rhswCello", "lhswViolin", "rhswViolin", "vibraSwitch",
                            "EffswBrassFlanger", "EffswPianosChorus", "EffswStringsChorus", "EffswStringsReso" })
        rig.set (id, 1.0f);
    rig.set ("vibraDepth", 0.5f);
    rig.set ("FlaFeedBack", 0.5f);
    rig.set ("bFilterContour", 500.0f);
    rig.set ("bFilterEmphasis", 0.9f);

    using M = juce::MidiMessage;
    const auto at = [rate] (double s) { return (int) (s * rate); };
    std::vector<ProcessorRig::Event> events;
    for (int key : { 40, 52, 64, 71 })
    {
        events.push_back ({ 0, M::noteOn (1, key, (juce::uint8) 100) });
        events.push_back ({ at (0.3), M::noteOff (1, key) });
        // Long after every tail has died away: the same keys again.
        events.push_back ({ at (9.0), M::noteOn (1, key, (juce::uint8) 90) });
        events.push_back ({ at (9.3), M::noteOff (1, key) });
    }
    auto out = rig.render (at (10.0), events);
    silenceSkippingEnabled() = true;
    return out;
}
} // namespace

TEST (SilenceSkipping, APhraseAfterLongSilenceSoundsTheSameWithAndWithoutSkipping)
{
    const double rate = 22050.0; // a low rate keeps the twelve seconds quick
    const auto skipped = renderPhrases (true, rate);
    const auto full = renderPhrases (false, rate);

    const auto left = channel (skipped, 0);
    EXPECT_GT (rms (left, 0, (size_t) (0.3 * rate)), 1.0e-3);
    EXPECT_EQ (peak (left, (size_t) (8.5 * rate), (size_t) (9.0 * rate)), 0.0) << "the tails should have died to exact silence";
    EXPECT_GT (rms (left, (size_t) (9.0 * rate), (size_t) (9.3 * rate)), 1.0e-3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < skipped.getNumSamples(); ++i)
            ASSERT_EQ (skipped.getSample (ch, i), full.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

// Deep idle: once no voice sounds and every tail has come to rest, a block
// only moves what moves in silence (the vibrato and the masters, every sweep,
// every line, the delay's glide) and writes nothing. The keys struck after
// it must start exactly where they would have: on the same master phases,
// sweeps and echo times. The controls move while the instrument rests, and
// the bend wheel with them: its glide and the bent masters run through the
// rest as through sound, on a temperament of unequal steps. The sustain pedal
// goes down in the silence and holds the last phrase. A RESO switched off
// while it rings keeps its tail, and switched on in the silence, ends the
// rest. The echo waits on the BASS bus, which only the second phrase reaches: a delay that has
// echoed keeps a tail of its filters going round a little above the smallest
// normal number, and never rests. Bits are compared, down to the sign of a zero.
namespace
{
struct IdleCase
{
    const char* name;
    bool vibrato;
    bool echoOnTheBass;
    bool floatEntry;
    int bendRange; // 0: the wheel is off
    bool pedalInTheRest = false; // goes down in the silence and holds the last phrase
    bool resoWokenInTheRest = false; // switched off while it rings, on again in the silence
};

const IdleCase kIdleCases[] = {
    { "SweepsAndVibrato", true, false, false, 0 },
    { "SweepsNoVibrato", false, false, false, 0 },
    { "BentNoVibrato", false, false, false, 2 },
    { "BentWithVibrato", true, false, false, 12 },
    { "EchoGlide", false, true, false, 0 },
    { "EchoGlideSinglePrecision", true, true, true, 7 },
    { "PedalDownInTheRest", false, false, false, 0, true },
    { "RingingResoSwitchedOnInTheRest", false, false, false, 0, false, true },
};

std::uint64_t bitsOf (double x)
{
    std::uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

void PrintTo (const IdleCase& c, std::ostream* os) { *os << c.name; }

struct IdleRender
{
    std::vector<std::vector<double>> channels;
    bool restedDuringIdle = false;
};

IdleRender renderAcrossIdle (const IdleCase& c, bool skipping)
{
    silenceSkippingEnabled() = skipping;
    constexpr double rate = 22050.0;
    // Odd blocks: a tail going round two samples must be left where a render would leave it.
    ProcessorRig rig (rate, 375);
    for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord", "lhswBrass", "rhswBrass",
                            "lhswCello", "rhswCello", "lhswViolin", "rhswViolin", "EffswBrassFlanger", "EffswPianosChorus",
                            "EffswStringsChorus" })
        rig.set (id, 1.0f);
    rig.set ("vibraSwitch", c.vibrato ? 1.0f : 0.0f);
    rig.set ("vibraDepth", 0.7f);
    rig.set ("bFilterContour", 400.0f);
    rig.set ("EffswBassDelay", c.echoOnTheBass ? 1.0f : 0.0f);
    rig.set ("DelayFeedBack", 0.3f);
    rig.set ("DelayMixAmount", 0.5f);
    if (c.bendRange != 0)
    {
        // The first unequal temperament of the built-ins: masters a step apart by unequal ratios.
        for (const auto& id : Tunings::builtInIds())
            if (const auto t = Tunings::builtIn (id); t.has_value() && ! t->isDefault())
            {
                EXPECT_EQ (rig.processor().setTuning (*t), "");
                break;
            }
        rig.processor().setBendRange (c.bendRange);
    }

    using M = juce::MidiMessage;
    const auto at = [] (double s) { return (int) (s * rate); };
    IdleRender out;
    out.channels.resize (2);
    const auto keep = [&out, &c, &rig] (int n, const std::vector<ProcessorRig::Event>& events)
    {
        if (c.floatEntry)
        {
            const auto b = rig.renderFloat (n, events);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    out.channels[(size_t) ch].push_back (b.getSample (ch, i));
        }
        else
        {
            const auto b = rig.render (n, events);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    out.channels[(size_t) ch].push_back (b.getSample (ch, i));
        }
    };

    const auto phraseOf = [&at] (std::initializer_list<int> keys)
    {
        std::vector<ProcessorRig::Event> phrase;
        for (int key : keys)
        {
            phrase.push_back ({ 0, M::noteOn (1, key, (juce::uint8) 100) });
            phrase.push_back ({ at (0.3), M::noteOff (1, key) });
        }
        return phrase;
    };
    // The wheel goes up while the keys sound: it is still bent when they stop.
    auto first = phraseOf ({ 60, 67, 76 });
    if (c.bendRange != 0)
        first.push_back ({ at (0.1), M::pitchWheel (1, 12000) });
    if (c.resoWokenInTheRest)
        rig.set ("EffswPianosReso", 1.0f);
    keep (at (1.0), first);
    // Switched off, a ringing resonator keeps its tail, unheard and unchecked.
    if (c.resoWokenInTheRest)
        rig.set ("EffswPianosReso", 0.0f);
    keep (at (9.0), {}); // every tail dies away
    out.restedDuringIdle = rig.processor().getEngine().isResting();

    // The controls move while nothing sounds: a new echo time to glide to,
    // other sweep rates, another vibrato rate.
    rig.set ("DelayTime", 420.0f);
    rig.set ("FlaLfoFreq", 2.5f);
    rig.set ("ChoLfoFreq", 0.4f);
    rig.set ("vibraSpeed", 3.0f);
    // The wheel moves in the silence: one glide inside a block, one across two.
    std::vector<ProcessorRig::Event> moves;
    if (c.bendRange != 0)
        moves = { { 1000, M::pitchWheel (1, 3000) }, { at (1.0) - 50, M::pitchWheel (1, 9000) } };
    // The clavichord's decay follows the pedal: a setting that moves with no parameter.
    if (c.pedalInTheRest)
        moves.push_back ({ at (0.5), M::controllerEvent (1, 64, 127) });
    // Switched on again in the silence, its held tail must ring out: the rest is over.
    if (c.resoWokenInTheRest)
        rig.set ("EffswPianosReso", 1.0f);
    keep (at (1.5), moves);
    keep (at (1.0), phraseOf ({ 36, 48, 60, 67, 76 }));
    silenceSkippingEnabled() = true;
    return out;
}

class DeepIdle : public ::testing::TestWithParam<IdleCase>
{
};

TEST_P (DeepIdle, TheKeysAfterALongRestStartExactlyAsWithoutTheShortcut)
{
    const auto& c = GetParam();
    const auto rested = renderAcrossIdle (c, true);
    const auto full = renderAcrossIdle (c, false);
    EXPECT_TRUE (rested.restedDuringIdle) << "every tail should have come to rest";
    EXPECT_FALSE (full.restedDuringIdle) << "without skipping nothing takes the shortcut";

    const size_t secondPhrase = (size_t) (11.5 * 22050.0);
    ASSERT_EQ (rested.channels[0].size(), full.channels[0].size());
    EXPECT_GT (rms (rested.channels[0], secondPhrase), 1.0e-3) << "the keys after the rest should sound";
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < full.channels[ch].size(); ++i)
            ASSERT_EQ (bitsOf (rested.channels[ch][i]), bitsOf (full.channels[ch][i]))
                << "channel " << ch << ", sample " << i << ": " << rested.channels[ch][i] << " against " << full.channels[ch][i];
}

INSTANTIATE_TEST_SUITE_P (Loads, DeepIdle, ::testing::ValuesIn (kIdleCases), [] (const auto& info) { return std::string (info.param.name); });
} // namespace
