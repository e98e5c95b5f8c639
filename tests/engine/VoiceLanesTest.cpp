// The voice lanes against their reference model: the same keys played
// through KeyVoiceReferenceModel one key and one sample at a time, and through
// the SIMD lanes, must give the same section sums to the last bit: on every
// instruction set, with the squares shared between octaves and formed per key,
// across a vibrato sweep and under steps that jump from sample to sample (a
// square that could reach an edge within a pass must take the exact path),
// at sample rates where octaves fall silent (22.05 kHz)
// or where both edges of a square are under way at once (44.1 kHz), and while
// keys fall silent and new ones join them.

#include "engine/KeyVoiceReferenceModel.h"
#include "engine/MasterOscillators.h"
#include "engine/VoiceLanes.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
// A pair and a trio leave one to three keys past the last whole vector of
// every instruction set: the lanes' narrower vectors.
enum class Keys { all, chord, pair, trio };
enum class Sections { all, strings };

struct Case
{
    const char* name;
    double sampleRate;
    Keys keys;
    Sections sections;
    double pianoTimbre; // 0 adds nothing, 1 halves exactly, others divide
    double vibratoSemitones;
    // Each sample's step is moved by up to this fraction, up or down, at
    // random: far rougher than any vibrato or bend, so that the largest step
    // of a pass is often not its first.
    double stepJitter = 0.0;
};

const Case kCases[] = {
    { "AllKeys48k", 48000.0, Keys::all, Sections::all, 0.0, 1.5 },
    { "AllKeys44k", 44100.0, Keys::all, Sections::all, 1.0, 1.0 },
    { "AllKeys22k", 22050.0, Keys::all, Sections::all, 0.3, 1.5 },
    { "AllKeys96kStrings", 96000.0, Keys::all, Sections::strings, 0.0, 0.5 },
    { "Chord48k", 48000.0, Keys::chord, Sections::all, 0.7, 1.5 },
    { "AllKeysRoughSteps48k", 48000.0, Keys::all, Sections::all, 0.0, 0.0, 0.4 },
    { "ChordRoughSteps44k", 44100.0, Keys::chord, Sections::all, 1.0, 2.0, 0.25 },
    { "Pair48k", 48000.0, Keys::pair, Sections::all, 0.7, 1.5 },
    { "Trio44k", 44100.0, Keys::trio, Sections::all, 0.0, 1.0, 0.25 },
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

std::vector<int> keysOf (Keys keys)
{
    if (keys == Keys::chord)
        return { 29, 36, 43, 48, 52, 55, 60, 64, 67, 72, 79, 89 };
    if (keys == Keys::pair)
        return { 41, 84 };
    if (keys == Keys::trio)
        return { 30, 60, 88 };
    std::vector<int> all;
    for (int key = kLowestKey; key <= kHighestKey; ++key)
        all.push_back (key);
    return all;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

/** The same keys twice: the plain voices of the reference model, and the
    voice lanes, driven by the same notes, pedal and control updates; their
    masters advanced as the engine advances them. */
class Keyboard
{
public:
    Keyboard (EngineRig& rig, double rate) : block (rig.block())
    {
        spec = { rate, 8192, 2 };
        masters.setTuning (440.0, spec);
        voices.reserve ((size_t) kNumKeys);
        for (int key = kLowestKey; key <= kHighestKey; ++key)
            voices.emplace_back (key, &block);
        for (auto& v : voices)
            v.prepare (spec);
        lanes->prepare (spec);
    }

    void noteOn (int key, int velocity)
    {
        voice (key).noteOn (velocity);
        lanes->noteOn (key, velocity);
    }

    void noteOff (int key)
    {
        voice (key).noteOff();
        lanes->noteOff (key);
    }

    void pedal (bool down)
    {
        for (auto& v : voices)
            v.setSustainPedal (down);
        lanes->setSustainPedal (down);
    }

    void updateControls()
    {
        for (auto& v : voices)
            v.updateVoiceControls();
        lanes->updateControls();
    }

    /** n samples of the four section sums (index bus * n + j). */
    std::vector<double> render (int n, int startSample, double vibratoSemitones, double stepJitter, bool throughLanes)
    {
        std::vector<double> sums (4 * (size_t) VoiceLanes::kMaxBlock, 0.0);
        std::vector<std::uint64_t> phases ((size_t) (n * 12 + VoiceLanes::kRowPadding)), steps ((size_t) (n * 12 + VoiceLanes::kRowPadding));
        for (int j = 0; j < n; ++j)
        {
            const double lfo = std::sin (2.0 * 3.141592653589793 * 5.5 * (startSample + j) / spec.sampleRate);
            // A fixed pseudo-random jump per sample, from -1/2 to +1/2 of stepJitter.
            const double jump = (double) (((std::uint32_t) (startSample + j) * 2654435761u) >> 24) / 255.0 - 0.5;
            masters.advance (std::pow (2.0, vibratoSemitones * lfo / 12.0) * (1.0 + stepJitter * jump));
            for (int k = 0; k < 12; ++k)
            {
                phases[(size_t) (j * 12 + k)] = masters.phaseOf (k);
                steps[(size_t) (j * 12 + k)] = masters.scaledIncrement (k);
            }
            if (throughLanes)
                continue;

            // The plain voice loop: every envelope steps, then the sounding keys in key order.
            for (auto& v : voices)
            {
                if (! v.stepEnvelopes())
                    continue;
                const auto out = v.render (masters);
                sums[(size_t) j] += out.bass;
                sums[(size_t) (VoiceLanes::kMaxBlock + j)] += out.brass;
                sums[(size_t) (2 * VoiceLanes::kMaxBlock + j)] += out.pianos;
                sums[(size_t) (3 * VoiceLanes::kMaxBlock + j)] += out.strings;
            }
        }

        if (throughLanes)
        {
            double* bus[] = { sums.data(), sums.data() + VoiceLanes::kMaxBlock, sums.data() + 2 * VoiceLanes::kMaxBlock,
                              sums.data() + 3 * VoiceLanes::kMaxBlock };
            lanes->render (phases.data(), steps.data(), n, bus);
        }

        std::vector<double> out;
        for (int b = 0; b < 4; ++b)
            out.insert (out.end(), sums.begin() + b * VoiceLanes::kMaxBlock, sums.begin() + b * VoiceLanes::kMaxBlock + n);
        return out;
    }

    bool lastRenderShared() const { return lanes->sharesSquares(); }

private:
    KeyVoiceReferenceModel& voice (int key) { return voices[(size_t) (key - kLowestKey)]; }

    ParameterBlock& block;
    juce::dsp::ProcessSpec spec;
    MasterOscillators masters;
    std::vector<KeyVoiceReferenceModel> voices;
    std::unique_ptr<VoiceLanes> lanes = std::make_unique<VoiceLanes> (&block);
};

/** The whole phrase: chunk sizes that leave partial sub-blocks, notes, the
    pedal holding a release, retriggers during the release. Returns every sum. */
std::vector<double> play (const Case& c, bool throughLanes, bool* sawShared = nullptr)
{
    EngineRig rig (c.sampleRate);
    const bool all = c.sections == Sections::all;
    for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord", "lhswBrass", "rhswBrass" })
        rig.set (id, all ? 1.0 : 0.0);
    for (const char* id : { "lhswCello", "rhswCello", "lhswViolin", "rhswViolin" })
        rig.set (id, 1.0);
    rig.set ("pianoTimbre", c.pianoTimbre);
    rig.set ("velocityDepth", 0.6);
    rig.set ("clavichTimbre", 2500.0);
    rig.set ("Sustain", 0.0);
    rig.block().takeSnapshot();

    Keyboard keyboard (rig, c.sampleRate);
    const auto keys = keysOf (c.keys);
    const auto at = [&c] (double seconds) { return (int) (seconds * c.sampleRate); };

    struct Event
    {
        int sample;
        std::function<void()> apply;
    };
    std::vector<Event> events;
    events.push_back ({ 0, [&] { for (int k : keys) keyboard.noteOn (k, 20 + k); } });
    events.push_back ({ at (0.04), [&] { keyboard.pedal (true); } });
    events.push_back ({ at (0.06), [&] { for (int k : keys) if (k % 3 == 0) keyboard.noteOff (k); } });
    events.push_back ({ at (0.09), [&] { keyboard.pedal (false); } });
    events.push_back ({ at (0.12), [&] { for (int k : keys) if (k % 2 == 0) keyboard.noteOn (k, 127 - k); } });
    events.push_back ({ at (0.16), [&] { for (int k : keys) if (k % 5 != 0) keyboard.noteOff (k); } });
    // Keys that fell silent (the strings' release is short) and keys not yet
    // heard join the keys still sounding: the lanes move round between renders.
    events.push_back ({ at (0.38), [&] {
        for (int k : keys)
            if (k % 5 == 1)
                keyboard.noteOn (k, 64);
        for (int k : { 31, 58, 83 })
            keyboard.noteOn (k, 90);
    } });

    const int total = at (0.45);
    const int chunks[] = { 256, 37, 100, 3, 256, 130 };
    std::vector<double> out;
    size_t next = 0;
    for (int done = 0, c2 = 0; done < total; ++c2)
    {
        int n = std::min (chunks[c2 % 6], total - done);
        if (next < events.size())
            n = std::min (n, std::max (1, events[next].sample - done));
        while (next < events.size() && events[next].sample <= done)
            events[next++].apply();
        keyboard.updateControls();
        const auto sums = keyboard.render (n, done, c.vibratoSemitones, c.stepJitter, throughLanes);
        if (sawShared != nullptr && throughLanes && keyboard.lastRenderShared())
            *sawShared = true;
        out.insert (out.end(), sums.begin(), sums.end());
        done += n;
    }
    return out;
}

class VoiceLanesTwin : public ::testing::TestWithParam<Case>
{
};

TEST_P (VoiceLanesTwin, LanesGiveTheScalarVoicesSumsOnEveryTargetSharedOrNot)
{
    const auto& c = GetParam();
    const auto scalar = play (c, false);
    double energy = 0.0;
    for (double x : scalar)
        energy += x * x;
    ASSERT_GT (energy, 1.0e-3) << "the phrase should sound";

    for (const auto target : { simd::Target::best, simd::Target::avx2, simd::Target::baseline })
        for (const bool shared : { true, false })
        {
            const simd::ScopedTarget pinned (target);
            const bool wasShared = simd::sharedSquaresEnabled();
            simd::sharedSquaresEnabled() = shared;
            bool sawShared = false;
            const auto lanes = play (c, true, &sawShared);
            simd::sharedSquaresEnabled() = wasShared;

            if (c.keys == Keys::all)
            {
                EXPECT_EQ (sawShared, shared) << "a run of adjacent keys should share its squares exactly when allowed";
            }
            ASSERT_EQ (lanes.size(), scalar.size());
            for (size_t i = 0; i < scalar.size(); ++i)
                ASSERT_EQ (bitsOf (scalar[i]), bitsOf (lanes[i]))
                    << simd::activeTargetName() << (shared ? " shared" : " per key") << ": value " << i << " is " << lanes[i]
                    << ", the scalar voices give " << scalar[i];
        }
}

INSTANTIATE_TEST_SUITE_P (Phrases, VoiceLanesTwin, ::testing::ValuesIn (kCases), [] (const auto& info) { return std::string (info.param.name); });
} // namespace
