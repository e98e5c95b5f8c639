// Reference renders: the instrument's sound pinned to the last bit.
//
// A few seconds of a chord through every section, with vibrato, the brass
// filter and the effects, rendered through the real processor at 44.1, 48 and
// 96 kHz (and once with tempo sync). Each render is reduced to a 128-bit digest
// of the exact sample bits plus a few spot samples, kept in
// tests/data/reference-renders.txt. Any change to the engine that moves one
// sample by one bit fails here: optimisations must keep the sound identical.
//
// To record the file again after an intended change of sound:
//     VELTRANE_RECORD_REFERENCE=1 build/bin/veltrane-engine-tests --gtest_filter='*ReferenceRender*'
// To look at a failing render, dump the full renders (interleaved L/R doubles,
// little-endian, one .f64 file per render) and compare them with a dump made
// on a good commit:
//     VELTRANE_DUMP_REFERENCE=/tmp/renders build/bin/veltrane-engine-tests --gtest_filter='*ReferenceRender*'

#include "dsp/MathArrays.h"
#include "engine/VoiceLanes.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
// ---------------------------------------------------------------------------
// A 128-bit digest of the sample bits (MurmurHash3, x64 128-bit variant, over
// the little-endian 64-bit patterns of the interleaved samples). Not a
// cryptographic hash: it only has to notice any accidental change.
class Digest128
{
public:
    explicit Digest128 (const std::vector<std::uint64_t>& words)
    {
        constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;
        std::uint64_t h1 = 0x5665c472616e6521ULL, h2 = 0x5265666572656e63ULL;
        const size_t pairs = words.size() / 2;
        for (size_t i = 0; i < pairs; ++i)
        {
            std::uint64_t k1 = words[2 * i], k2 = words[2 * i + 1];
            k1 *= c1; k1 = rotl (k1, 31); k1 *= c2; h1 ^= k1;
            h1 = rotl (h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
            k2 *= c2; k2 = rotl (k2, 33); k2 *= c1; h2 ^= k2;
            h2 = rotl (h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
        }
        if (words.size() % 2 != 0)
        {
            std::uint64_t k1 = words.back();
            k1 *= c1; k1 = rotl (k1, 31); k1 *= c2; h1 ^= k1;
        }
        const std::uint64_t length = (std::uint64_t) words.size() * 8;
        h1 ^= length; h2 ^= length;
        h1 += h2; h2 += h1;
        h1 = mix (h1); h2 = mix (h2);
        h1 += h2; h2 += h1;
        char text[33];
        std::snprintf (text, sizeof (text), "%016" PRIx64 "%016" PRIx64, h1, h2);
        hex = text;
    }

    std::string hex;

private:
    static std::uint64_t rotl (std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t mix (std::uint64_t k)
    {
        k ^= k >> 33; k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33; k *= 0xc4ceb9fe1a85ec53ULL;
        k ^= k >> 33;
        return k;
    }
};

std::uint64_t bitsOf (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

double fromBits (std::uint64_t b)
{
    double x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}

// ---------------------------------------------------------------------------
// The renders.

/** A host that reports a fixed tempo, for the tempo-synced render. */
struct FixedTempo final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (100.0);
        info.setIsPlaying (true);
        return info;
    }
};

enum class Effects { none, everyBus, synced };

struct Case
{
    const char* name;
    double sampleRate;
    Effects effects;
};

const Case kCases[] = {
    { "sections-48000", 48000.0, Effects::none },
    { "effects-44100", 44100.0, Effects::everyBus },
    { "effects-48000", 48000.0, Effects::everyBus },
    { "effects-96000", 96000.0, Effects::everyBus },
    { "synced-48000", 48000.0, Effects::synced },
};

constexpr double kSeconds = 3.0;
// Spot samples, as fractions of the render: in the attack, the held chord, the
// pedal release, the silence between phrases and the second phrase.
constexpr double kSpots[] = { 0.01, 0.2, 0.37, 0.5, 0.58, 0.66, 0.8, 0.97 };

void setAll (ProcessorRig& rig, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        rig.set (id, value);
}

/** The phrase: an eight-note chord over both hands with the pedal, released to
    silence, then two notes again, so attacks, sustains, releases, the idle
    voices between phrases and the retrigger of the brass filter are all heard. */
std::vector<ProcessorRig::Event> phrase (double rate)
{
    using M = juce::MidiMessage;
    const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
    const auto on = [] (int key, int vel) { return M::noteOn (1, key, (juce::uint8) vel); };
    const auto off = [] (int key) { return M::noteOff (1, key); };

    std::vector<ProcessorRig::Event> events;
    const int chord[][2] = { { 36, 100 }, { 48, 80 }, { 55, 110 }, { 60, 90 }, { 64, 70 }, { 67, 127 }, { 72, 60 }, { 84, 100 } };
    for (const auto& [key, vel] : chord)
        events.push_back ({ 0, on (key, vel) });
    events.push_back ({ at (0.25), M::controllerEvent (1, 64, 127) });
    events.push_back ({ at (0.6), off (60) });
    events.push_back ({ at (0.6), off (64) });
    events.push_back ({ at (1.0), M::controllerEvent (1, 64, 0) });
    for (const auto& [key, vel] : chord)
        if (key != 60 && key != 64)
            events.push_back ({ at (1.2), off (key) });
    events.push_back ({ at (1.9), on (41, 90) });
    events.push_back ({ at (1.9), on (70, 100) });
    events.push_back ({ at (2.5), off (41) });
    events.push_back ({ at (2.5), off (70) });
    return events;
}

juce::AudioBuffer<double> renderCase (const Case& c)
{
    ProcessorRig rig (c.sampleRate, 512);
    FixedTempo tempo;
    rig.processor().setPlayHead (&tempo);

    setAll (rig, { { "swBassOn", 1 }, { "lhswPiano", 1 }, { "rhswPiano", 1 }, { "lhswClavichord", 1 }, { "rhswClavichord", 1 },
                   { "lhswBrass", 1 }, { "rhswBrass", 1 }, { "lhswCello", 1 }, { "rhswCello", 1 }, { "lhswViolin", 1 },
                   { "rhswViolin", 1 }, { "vibraSwitch", 1 }, { "vibraDepth", 0.8f }, { "vibraSpeed", 5.5f },
                   { "bFilterContour", 300 }, { "bFilterEmphasis", 0.8f }, { "bFilterAttack", 0.2f }, { "bFilterDecay", 0.5f },
                   { "bswRetrigger", 1 }, { "velocityDepth", 0.6f }, { "pianoTimbre", 0.5f }, { "clavichTimbre", 2500 },
                   { "stringsTimbre", 0.3f }, { "Sustain", 0.4f }, { "stringsAttack", 0.1f }, { "brassAttack", 0.05f },
                   { "lhBrass", -6 }, { "rhCello", -9 }, { "bassVolume", -8 } });

    if (c.effects == Effects::everyBus)
    {
        // Every bus effect at once: STRINGS on the first phaser (no delay), BASS
        // on the second (with delay), BRASS on the first flanger, PIANOS on the
        // second chorus; the STRINGS chorus insert, two resonators, the STRINGS
        // band-pass and the delay. The idle flanger and chorus keep their sweeps.
        setAll (rig, { { "EffswStringsPhasing", 1 }, { "EffswStringsChorus", 1 }, { "EffswBassPhasing", 1 }, { "EffswBassDelay", 1 },
                       { "EffswBassReso", 1 }, { "EffswBrassFlanger", 1 }, { "EffswPianosChorus", 1 }, { "EffswPianosDelay", 1 },
                       { "EffswPianosReso", 1 }, { "PhaseColor", 0.6f }, { "PhaseNbStageActive", 6 }, { "PhaseSpread", 1 },
                       { "PhaseLfoFrequency", 0.7f }, { "PhaseLfoAsymetry", 0.6f }, { "FlaColor", 0.5f }, { "FlaFeedBack", 0.6f },
                       { "FlaSinus", 1 }, { "FlaLfoFreq", 0.5f }, { "FlaWetAmount", 0.7f }, { "ChoDepth", 0.7f },
                       { "ChoWetAmount", 0.6f }, { "ChoAsym", 0.6f }, { "ChoSinus", 1 }, { "ChoLfoFreq", 1.3f },
                       { "ResPattern", 5 }, { "ResDryWet", 0.7f }, { "ResLowGain", 1.5f }, { "DelayTime", 180 },
                       { "DelayFeedBack", 0.5f }, { "DelayMixAmount", 0.5f }, { "DelayFlutter", 0.5f } });
    }
    else if (c.effects == Effects::synced)
    {
        // Vibrato and delay on note values of the host tempo; the other half of
        // the routing table: BRASS through its resonator onto the first phaser,
        // BASS on the second flanger, PIANOS on the first chorus, STRINGS through
        // its resonator dry onto the delay; mono delay, mono effects, triangles.
        setAll (rig, { { "vibraSync", 1 }, { "vibraSpeedSynced", 4 }, { "DelaySync", 1 }, { "DelayTimeSynced", 5 },
                       { "DelayStereo", 0 }, { "DelayMixAmount", 0.5f }, { "DelayFeedBack", 0.7f },
                       { "EffswBrassReso", 1 }, { "EffswBrassPhasing", 1 }, { "EffswBassFlanger", 1 }, { "EffswBassDelay", 1 },
                       { "EffswPianosChorus", 1 }, { "EffswStringsReso", 1 }, { "EffswStringsDelay", 1 },
                       { "PhaseStereo", 0 }, { "PhaseColor", 1 }, { "PhaseNbStageActive", 8 }, { "PhaseSpread", 2 },
                       { "FlaStereoMode", 0 }, { "FlaFeedBack", -0.7f }, { "FlaColor", 0.8f }, { "FlaLfoFreq", 2 },
                       { "ChoStereoMode", 0 }, { "ChoLfoFreq", 3 }, { "ChoDepth", 1 }, { "ResPattern", 11 }, { "ResDryWet", 1 } });
    }

    auto out = rig.render ((int) (kSeconds * c.sampleRate), phrase (c.sampleRate));
    rig.processor().setPlayHead (nullptr);
    return out;
}

// ---------------------------------------------------------------------------
// The recorded file.

struct Record
{
    std::string digest;
    std::vector<std::pair<int, std::pair<std::uint64_t, std::uint64_t>>> spots; // index -> (L bits, R bits)
};

std::string dataPath() { return std::string (VELTRANE_TEST_DATA_DIR) + "/reference-renders.txt"; }

Record describe (const juce::AudioBuffer<double>& b)
{
    std::vector<std::uint64_t> words;
    words.reserve ((size_t) b.getNumSamples() * 2);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            words.push_back (bitsOf (b.getSample (ch, i)));

    Record r;
    r.digest = Digest128 (words).hex;
    for (double f : kSpots)
    {
        const int i = (int) (f * b.getNumSamples());
        r.spots.push_back ({ i, { bitsOf (b.getSample (0, i)), bitsOf (b.getSample (1, i)) } });
    }
    return r;
}

std::string format (const std::string& name, const Record& r)
{
    std::ostringstream line;
    line << name << ' ' << r.digest;
    for (const auto& [i, lr] : r.spots)
    {
        char text[64];
        std::snprintf (text, sizeof (text), " %d:%016" PRIx64 ",%016" PRIx64, i, lr.first, lr.second);
        line << text;
    }
    return line.str();
}

std::map<std::string, Record> readRecords()
{
    std::map<std::string, Record> records;
    std::ifstream in (dataPath());
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name, spot;
        Record r;
        fields >> name >> r.digest;
        while (fields >> spot)
        {
            int i = 0;
            std::uint64_t l = 0, rr = 0;
            if (std::sscanf (spot.c_str(), "%d:%" SCNx64 ",%" SCNx64, &i, &l, &rr) == 3)
                r.spots.push_back ({ i, { l, rr } });
        }
        records[name] = r;
    }
    return records;
}

const char* env (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

void dump (const std::string& name, const juce::AudioBuffer<double>& b)
{
    const char* dir = env ("VELTRANE_DUMP_REFERENCE");
    if (dir == nullptr)
        return;
    juce::File folder (dir);
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile (juce::String (name) + ".f64"));
    out.setPosition (0);
    out.truncate();
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.writeDouble (b.getSample (ch, i));
}

class ReferenceRender : public ::testing::TestWithParam<simd::Target>
{
};

TEST_P (ReferenceRender, EveryRenderIsBitIdenticalToTheRecordedOne)
{
    // Every Highway dispatch (the voice lanes and the math arrays) runs on
    // the best instruction set of this processor, or pinned to AVX2 or to the
    // baseline every x86-64 has: the same bits every way.
    const simd::ScopedTarget pinned (GetParam());
    const std::string target = simd::activeTargetName();
    if (GetParam() == simd::Target::baseline)
    {
        EXPECT_TRUE (target == "SCALAR" || target == "EMU128") << "the baseline could not be pinned: " << target;
    }
    std::printf ("voice lanes on %s, math arrays on %s\n", target.c_str(), math::targets::active());

    const bool recording = env ("VELTRANE_RECORD_REFERENCE") != nullptr;
    const auto recorded = readRecords();
    std::ostringstream file;
    file << "# Reference renders of tests/engine/ReferenceRenderTest.cpp: name, 128-bit digest of the\n"
            "# interleaved sample bits, spot samples (index:bits of L,bits of R). Recorded by\n"
            "# VELTRANE_RECORD_REFERENCE=1 build/bin/veltrane-engine-tests --gtest_filter='*ReferenceRender*'\n";

    for (const auto& c : kCases)
    {
        const auto rendered = renderCase (c);
        dump (c.name, rendered);
        const auto got = describe (rendered);
        std::printf ("  %-16s %s\n", c.name, got.digest.c_str());
        file << format (c.name, got) << '\n';
        if (recording)
            continue;

        EXPECT_GT (rms (channel (rendered, 0)), 1.0e-3) << c.name << " should not be silent";

        const auto it = recorded.find (c.name);
        ASSERT_NE (it, recorded.end()) << "no recorded render named " << c.name << " in " << dataPath();
        const auto& want = it->second;
        for (size_t s = 0; s < want.spots.size() && s < got.spots.size(); ++s)
        {
            const auto& [i, lr] = want.spots[s];
            EXPECT_EQ (lr.first, got.spots[s].second.first)
                << c.name << " L[" << i << "]: recorded " << fromBits (lr.first) << ", now " << fromBits (got.spots[s].second.first);
            EXPECT_EQ (lr.second, got.spots[s].second.second)
                << c.name << " R[" << i << "]: recorded " << fromBits (lr.second) << ", now " << fromBits (got.spots[s].second.second);
        }
        EXPECT_EQ (want.digest, got.digest) << c.name << " differs from the recorded render (voice lanes on " << target << ")";
    }

    if (recording && GetParam() == simd::Target::best)
    {
        std::ofstream out (dataPath());
        out << file.str();
        std::printf ("recorded %s\n", dataPath().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, ReferenceRender, ::testing::Values (simd::Target::best, simd::Target::avx2, simd::Target::baseline),
                          [] (const auto& info) {
                              return std::string (info.param == simd::Target::best ? "Best" : info.param == simd::Target::avx2 ? "Avx2" : "Baseline");
                          });
} // namespace

// All 61 keys fill every lane of every vector: the best instruction set and
// the baseline must still agree to the last bit.
TEST (ReferenceRender, AllKeysGiveTheSameBitsOnEveryInstructionSet)
{
    const auto renderAllKeys = [] (simd::Target target)
    {
        const simd::ScopedTarget pinned (target);
        ProcessorRig rig (48000.0, 512);
        for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord", "lhswBrass", "rhswBrass",
                                "lhswCello", "rhswCello", "lhswViolin", "rhswViolin", "vibraSwitch" })
            rig.set (id, 1.0f);
        rig.set ("vibraDepth", 1.2f);
        rig.set ("velocityDepth", 0.7f);
        std::vector<ProcessorRig::Event> events;
        for (int key = 29; key <= 89; ++key)
        {
            events.push_back ({ (key % 5) * 64, juce::MidiMessage::noteOn (1, key, (juce::uint8) (20 + key)) });
            if (key % 3 == 0)
                events.push_back ({ 6000 + key * 32, juce::MidiMessage::noteOff (1, key) });
        }
        return rig.render (12000, events);
    };
    const auto best = renderAllKeys (simd::Target::best);
    const auto baseline = renderAllKeys (simd::Target::baseline);
    EXPECT_GT (rms (channel (best, 0)), 1.0e-3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < best.getNumSamples(); ++i)
            ASSERT_EQ (best.getSample (ch, i), baseline.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
