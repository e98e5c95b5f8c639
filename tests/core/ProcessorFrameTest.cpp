#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
juce::MidiMessage noteOn (int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity);
}

juce::MidiMessage controller (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}

/** Piano on both hands: percussive, no ensemble, so its onset is sharp. */
void playPiano (ProcessorRig& rig)
{
    rig.set ("lhswPiano", 1.0f);
    rig.set ("rhswPiano", 1.0f);
}

/** Violin on both hands: a tone that holds while the key is down. */
void playViolin (ProcessorRig& rig)
{
    rig.set ("lhswViolin", 1.0f);
    rig.set ("rhswViolin", 1.0f);
}

/** Index of the first sample that is not exactly zero, or -1. */
int firstSound (const std::vector<double>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0)
            return (int) i;
    return -1;
}

void expectSameSamples (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
            {
                ADD_FAILURE() << "channel " << c << " differs first at sample " << i;
                return;
            }
}

/** The output stage as the instrument defines it, written out independently. */
double referenceClip (double x)
{
    const double c = juce::jlimit (-1.25, 1.25, 2.0 * x);
    return (c - (double) 0.213f * c * c * c) * 0.9;
}

class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
};
} // namespace

// Events move to the nearest multiple of 32 samples, ties up, never to the end of the block.
TEST (ProcessorFrame, EventsSnapToTheThirtyTwoSampleGrid)
{
    struct Case
    {
        int blockSize, eventSample, expectedStart;
    };
    const Case cases[] = {
        { 64, 0, 0 },   { 64, 15, 0 },   { 64, 16, 32 },  { 64, 20, 32 }, { 32, 20, 0 },
        { 128, 47, 32 }, { 128, 48, 64 }, { 64, 48, 32 }, { 64, 63, 32 }, { 512, 500, 480 },
    };

    // Where a note on the very first sample of a block becomes audible: the
    // offset between dispatch and the first non-zero sample.
    auto onsetOf = [] (int blockSize, int sampleInBlock)
    {
        ProcessorRig rig (48000.0, blockSize);
        playPiano (rig);
        const int start = 2 * blockSize; // away from the very first block
        const auto out = rig.render (4 * blockSize, { { start + sampleInBlock, noteOn (60) } });
        return firstSound (channel (out, 0)) - start;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block " + std::to_string (c.blockSize) + ", event at " + std::to_string (c.eventSample));
        const int latency = onsetOf (c.blockSize, 0);
        ASSERT_GE (latency, 0);
        ASSERT_LT (latency, 4);
        EXPECT_EQ (onsetOf (c.blockSize, c.eventSample), c.expectedStart + latency);
    }
}

TEST (ProcessorFrame, EventsOnOneGridPositionAreDispatchedBackToBack)
{
    auto renderWith = [] (int firstAt, int secondAt)
    {
        ProcessorRig rig (48000.0, 128);
        playPiano (rig);
        return rig.render (1024, { { firstAt, noteOn (60) }, { secondAt, noteOn (67) } });
    };

    expectSameSamples (renderWith (33, 40), renderWith (32, 32));
}

TEST (ProcessorFrame, KeysOutsideTwentyNineToEightyNineAreIgnored)
{
    struct Case
    {
        int key;
        bool sounds;
    };
    for (const auto& c : { Case { 28, false }, Case { 29, true }, Case { 89, true }, Case { 90, false } })
    {
        SCOPED_TRACE ("key " + std::to_string (c.key));
        ProcessorRig rig;
        playPiano (rig);
        const auto out = rig.render (4800, { { 0, noteOn (c.key) }, { 2400, juce::MidiMessage::noteOff (1, c.key) } });
        auto& engine = rig.processor().getEngine();

        EXPECT_EQ (peak (channel (out, 0)) > 1.0e-3, c.sounds);
        EXPECT_EQ (engine.getHeldNoteCount(), 0); // a note-off out of range must not unbalance the count
        if (! c.sounds)
        {
            EXPECT_EQ (engine.countActiveVoices(), 0);
        }
    }
}

TEST (ProcessorFrame, NoteOnWithVelocityZeroReleasesLikeNoteOff)
{
    auto renderWithRelease = [] (std::optional<juce::MidiMessage> release)
    {
        ProcessorRig rig;
        playViolin (rig);
        std::vector<ProcessorRig::Event> events { { 0, noteOn (60) } };
        if (release.has_value())
            events.push_back ({ 9600, *release });
        return rig.render (24000, events);
    };

    const auto byNoteOff = renderWithRelease (juce::MidiMessage::noteOff (1, 60));
    const auto byVelocityZero = renderWithRelease (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    const auto held = renderWithRelease (std::nullopt);

    expectSameSamples (byVelocityZero, byNoteOff);
    // ...and the release really happened: the violin fades while the held one sings on.
    EXPECT_LT (rms (channel (byNoteOff, 0), 20000), 0.1 * rms (channel (held, 0), 20000));
}

TEST (ProcessorFrame, VolumeAndExpressionControllersSetTheMainVolume)
{
    struct Case
    {
        int number, value;
        float expectedDb;
    };
    const Case cases[] = {
        { 7, 127, 0.0f }, { 7, 0, -100.0f }, { 7, 64, -11.87f }, { 11, 64, -11.87f }, { 11, 127, 0.0f },
        { 10, 64, -3.0f }, // pan is no volume: the default stays
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("CC " + std::to_string (c.number) + " = " + std::to_string (c.value));
        ProcessorRig rig;
        rig.render (512, { { 0, controller (c.number, c.value) } });
        EXPECT_NEAR (rig.get ("masterVolume"), c.expectedDb, 0.006f);
    }

    // And the sound follows: half travel on the volume pedal is about 11.9 dB down.
    auto levelWithVolume = [] (int value)
    {
        ProcessorRig rig;
        playPiano (rig);
        const auto out = rig.render (9600, { { 0, controller (7, value) }, { 0, noteOn (60) } });
        return rms (channel (out, 0), 480);
    };
    const double dropDb = 20.0 * std::log10 (levelWithVolume (64) / levelWithVolume (127));
    EXPECT_NEAR (dropDb, -11.87, 0.3);
}

TEST (ProcessorFrame, SustainPedalPressesFromSixtyFour)
{
    struct Case
    {
        int value;
        bool down;
    };
    for (const auto& c : { Case { 127, true }, Case { 64, true }, Case { 63, false }, Case { 0, false } })
    {
        SCOPED_TRACE ("CC 64 = " + std::to_string (c.value));
        ProcessorRig rig;
        // Press first so that a release is visible as a change.
        rig.render (512, { { 0, controller (64, 127) }, { 256, controller (64, c.value) } });
        EXPECT_EQ (rig.processor().getEngine().isSustainPedalDown(), c.down);
    }
}

TEST (ProcessorFrame, SystemExclusiveMessagesAreSkipped)
{
    // A sysex splits the block like any event but does nothing; an ignored
    // program change at the same place must therefore sound the same.
    const juce::uint8 gmReset[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    auto renderWith = [] (const juce::MidiMessage& extra)
    {
        ProcessorRig rig;
        playPiano (rig);
        return rig.render (2048, { { 0, noteOn (60) }, { 700, extra } });
    };

    expectSameSamples (renderWith (juce::MidiMessage (gmReset, (int) sizeof (gmReset))),
                       renderWith (juce::MidiMessage::programChange (1, 5)));
}

TEST (ProcessorFrame, SoftClipperCurve)
{
    struct Case
    {
        double x, y;
    };
    const Case cases[] = {
        { 0.0, 0.0 },
        { 0.1, 0.17846640000343322 },        // (0.2 - 0.213f * 0.008) * 0.9
        { 0.625, 0.7505859383381903 },       // the top of the curve
        { 1.0, 0.7505859383381903 },         // full scale stays there
        { 40.0, 0.7505859383381903 },
        { -1.0, -0.7505859383381903 },
        { std::numeric_limits<double>::infinity(), 0.7505859383381903 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VeltranesAudioProcessor::softClip (c.x), c.y, 1.0e-12) << "x = " << c.x;

    // Full scale leaves the 1.25 gain stage at about 0.9382324229.
    EXPECT_NEAR (VeltranesAudioProcessor::softClip (1.0) * VeltranesAudioProcessor::kOutputGain, 0.9382324229, 1.0e-10);

    // Odd and monotonic.
    double previous = -1.0;
    for (double x = -0.7; x <= 0.7; x += 0.001)
    {
        const double y = VeltranesAudioProcessor::softClip (x);
        EXPECT_DOUBLE_EQ (VeltranesAudioProcessor::softClip (-x), -y);
        EXPECT_GE (y, previous);
        previous = y;
    }
}

// Whatever the host writes into a parameter, the output stays a signal: a NaN
// that jams a filter must not hold the speakers at full scale.
TEST (ProcessorFrame, NaNParameterNeverReachesTheOutput)
{
    for (auto* id : { "bFilterContour", "stringsTimbre", "masterVolume", "Accordage" })
    {
        SCOPED_TRACE (id);
        ProcessorRig rig;
        for (auto* sw : { "rhswPiano", "rhswViolin", "rhswBrass", "rhswClavichord" })
            rig.set (sw, 1.0f);
        const auto before = rig.render (4800, { { 0, noteOn (60) } });

        auto* raw = rig.processor().parameters.getRawParameterValue (id);
        const float kept = raw->load();
        raw->store (std::numeric_limits<float>::quiet_NaN()); // a host gone wrong
        const auto during = rig.render (9600, { { 0, noteOn (64) } });
        raw->store (kept);
        const auto after = rig.render (9600);

        for (const auto* buffer : { &during, &after })
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer->getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer->getSample (c, i)));
        EXPECT_LT (peak (channel (after, 0), 4800), 2.0 * peak (channel (before, 0)) + 1.0e-3);
    }
}

// The output is the engine, clipped, times 1.25, through a limiter with its
// threshold at -0.3 dB and a 50 ms release; a loud chord drives every stage.
TEST (ProcessorFrame, OutputStageIsClipperGainAndLimiter)
{
    constexpr int blockSize = 512, numBlocks = 40;
    ProcessorRig rig (48000.0, blockSize);
    for (auto* id : { "masterVolume", "bassVolume", "pianoVolume", "lhPiano", "rhPiano", "lhViolin", "rhViolin", "lhBrass", "rhBrass" })
        rig.set (id, 0.0f);
    for (auto* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswViolin", "rhswViolin", "lhswBrass", "rhswBrass" })
        rig.set (id, 1.0f);

    const int chord[] = { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };
    std::vector<ProcessorRig::Event> events;
    for (int key : chord)
        events.push_back ({ 0, noteOn (key, 127) });
    const auto out = rig.render (blockSize * numBlocks, events);

    // The same engine on the processor's own parameter values, slice for slice.
    EngineRig engineRig (48000.0, 2);
    for (const auto& row : parameterTable())
        engineRig.set (row.slot, rig.get (row.id));
    for (int key : chord)
        engineRig.engine().noteOn (key, 127);

    juce::dsp::Limiter<double> limiter;
    limiter.prepare ({ 48000.0, 8192, 2 });
    limiter.setThreshold ((double) -0.3f);
    limiter.setRelease (50.0);

    double loudestBeforeLimiter = 0.0;
    std::vector<double> left, right;
    juce::AudioBuffer<double> expected (2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        engineRig.render (blockSize, left, right);
        for (int i = 0; i < blockSize; ++i)
        {
            expected.setSample (0, i, 1.25 * referenceClip (left[(size_t) i]));
            expected.setSample (1, i, 1.25 * referenceClip (right[(size_t) i]));
            loudestBeforeLimiter = std::max (loudestBeforeLimiter, std::abs (expected.getSample (0, i)));
        }
        juce::dsp::AudioBlock<double> block (expected);
        limiter.process (juce::dsp::ProcessContextReplacing<double> (block));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (out.getSample (c, b * blockSize + i), expected.getSample (c, i), 1.0e-12)
                    << "channel " << c << ", sample " << b * blockSize + i;
    }

    // The chord really reached the top of the clipper.
    EXPECT_NEAR (loudestBeforeLimiter, 0.9382324229, 1.0e-9);
    EXPECT_LE (peak (channel (out, 0)), 1.0);
}

TEST (ProcessorFrame, SingleAndDoublePrecisionSoundTheSame)
{
    const std::vector<ProcessorRig::Event> events {
        { 0, noteOn (48) }, { 100, noteOn (60, 70) }, { 3000, controller (64, 127) },
        { 5000, juce::MidiMessage::noteOff (1, 48) }, { 9000, controller (64, 0) },
    };
    ProcessorRig doubleRig, singleRig;
    for (auto* rig : { &doubleRig, &singleRig })
    {
        playPiano (*rig);
        playViolin (*rig);
    }

    const auto d = doubleRig.render (14000, events);
    const auto f = singleRig.renderFloat (14000, events);
    ASSERT_GT (peak (channel (d, 0)), 1.0e-3);
    // The processor narrows with denormals flushed to zero; so does the comparison.
    const juce::ScopedNoDenormals noDenormals;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < d.getNumSamples(); ++i)
            ASSERT_EQ (f.getSample (c, i), (float) d.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST (ProcessorFrame, AcceptsMonoAndStereoOutputOnly)
{
    VeltranesAudioProcessor processor;
    auto layoutWith = [&] (const juce::AudioChannelSet& set)
    {
        auto layout = processor.getBusesLayout();
        layout.outputBuses.getReference (0) = set;
        return processor.checkBusesLayoutSupported (layout);
    };

    EXPECT_TRUE (layoutWith (juce::AudioChannelSet::mono()));
    EXPECT_TRUE (layoutWith (juce::AudioChannelSet::stereo()));
    EXPECT_FALSE (layoutWith (juce::AudioChannelSet::quadraphonic()));
    EXPECT_FALSE (layoutWith (juce::AudioChannelSet::disabled()));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
}

TEST (ProcessorFrame, MonoLayoutSoundsLikeTheLeftSide)
{
    ProcessorRig mono (48000.0, 512, 1), stereo (48000.0, 512, 2);
    playPiano (mono);
    playPiano (stereo);
    ASSERT_EQ (mono.processor().getTotalNumOutputChannels(), 1);

    const std::vector<ProcessorRig::Event> events { { 0, noteOn (45) }, { 700, noteOn (62) } };
    const auto m = channel (mono.render (9600, events), 0);
    const auto s = channel (stereo.render (9600, events), 0);

    ASSERT_GT (peak (m), 1.0e-3);
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_NEAR (m[i], s[i], 1.0e-12) << "sample " << i;
}

TEST (ProcessorFrame, PanicSilencesEverythingAtTheNextBlock)
{
    ProcessorRig rig;
    playViolin (rig);
    const auto before = rig.render (24000, { { 0, controller (64, 127) }, { 0, noteOn (48) }, { 0, noteOn (64) },
                                             { 12000, juce::MidiMessage::noteOff (1, 48) } });
    ASSERT_GT (rms (channel (before, 0), 18000), 1.0e-3);

    rig.processor().requestPanic();
    const auto after = rig.render (24000);
    auto& engine = rig.processor().getEngine();
    EXPECT_FALSE (engine.isSustainPedalDown());
    EXPECT_EQ (engine.countActiveVoices(), 0);
    // What remains is the decay of the shared filters, gone well within a few milliseconds.
    EXPECT_LT (peak (channel (after, 0), 4800), 1.0e-6);

    // Pressing and lifting the pedal again wakes nothing.
    const auto later = rig.render (24000, { { 0, controller (64, 127) }, { 12000, controller (64, 0) } });
    EXPECT_LT (peak (channel (later, 0)), 1.0e-6);
    EXPECT_EQ (engine.countActiveVoices(), 0);
}

// Synced vibrato and delay follow the host tempo, or 120 bpm when the host gives none.
TEST (ProcessorFrame, HostTempoOrOneHundredTwenty)
{
    struct Case
    {
        const char* name;
        bool playHead, position;
        std::optional<double> bpm;
        double expectedBpm;
    };
    const Case cases[] = {
        { "no play head", false, false, std::nullopt, 120.0 },
        { "no position", true, false, std::nullopt, 120.0 },
        { "no tempo", true, true, std::nullopt, 120.0 },
        { "90 bpm", true, true, 90.0, 90.0 },
        { "zero tempo", true, true, 0.0, 120.0 },
        { "NaN tempo", true, true, std::nan (""), 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;
        rig.set ("vibraSwitch", 1.0f);
        rig.set ("vibraSync", 1.0f); // "1/4" by default: one cycle per beat
        TestPlayHead playHead;
        playHead.hasPosition = c.position;
        playHead.bpm = c.bpm;
        rig.processor().setPlayHead (c.playHead ? &playHead : nullptr);

        rig.render (512);
        const auto& engine = rig.processor().getEngine();
        EXPECT_EQ (engine.getHostTempo(), c.expectedBpm);
        EXPECT_NEAR (engine.getVibratoRate(), c.expectedBpm / 60.0, 1.0e-6);
        rig.processor().setPlayHead (nullptr);
    }
}

// The on-screen keyboard lights the keys the host plays, long system-exclusive
// messages among them included, and plays the keys clicked on it.
TEST (ProcessorFrame, OnScreenKeyboardShowsArrivingNotesAndPlaysClickedOnes)
{
    ProcessorRig rig (48000.0, 256);
    playViolin (rig);
    auto& keyboard = rig.processor().keyboardState;

    std::vector<juce::uint8> body (300, 0x11);
    const auto sysex = juce::MidiMessage::createSysExMessage (body.data(), (int) body.size());
    rig.render (256, { { 0, noteOn (60) }, { 10, sysex }, { 20, juce::MidiMessage::noteOn (3, 72, (juce::uint8) 90) } });
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));
    EXPECT_TRUE (keyboard.isNoteOn (3, 72));

    rig.render (256, { { 5, juce::MidiMessage::noteOff (1, 60) } });
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
    // All notes off clears the keys shown; the instrument itself ignores it.
    rig.render (256, { { 5, juce::MidiMessage::allNotesOff (3) } });
    EXPECT_FALSE (keyboard.isNoteOnForChannels (0xFFFF, 72));
    rig.render (256, { { 0, juce::MidiMessage::noteOff (3, 72) } });

    // A key clicked and released on the on-screen keyboard plays and stops.
    rig.render (48000);
    ASSERT_EQ (peak (channel (rig.render (256), 0)), 0.0);
    keyboard.noteOn (1, 62, 0.8f);
    EXPECT_GT (rms (channel (rig.render (4800), 0), 2400), 1.0e-3);
    keyboard.noteOff (1, 62, 0.0f);
    rig.render (48000);
    ASSERT_EQ (peak (channel (rig.render (256), 0)), 0.0);

    // A click among the host's own notes of the block: both keys sound (the
    // violin an octave above each key).
    keyboard.noteOn (1, 67, 0.8f);
    const auto played = channel (rig.render (9600, { { 100, noteOn (48) }, { 300, controller (1, 20) } }), 0);
    const std::vector<double> held (played.begin() + 4800, played.end());
    const double g4 = magnitudeAt (held, 48000.0, 784.0), c3 = magnitudeAt (held, 48000.0, 261.6);
    EXPECT_GT (g4, 0.1 * c3);
    EXPECT_GT (c3, 0.1 * g4);
    EXPECT_LT (magnitudeAt (held, 48000.0, 600.0), 0.05 * std::min (g4, c3));
}

// While an editor's keyboard starts or stops listening (the lock is held on
// the message thread), the audio thread neither waits nor walks the state's
// listeners: the host's notes still sound, the keyboard catches up with the
// clicks at the next free block.
TEST (ProcessorFrame, KeyboardBusyWithItsListenersNeverHoldsUpTheSound)
{
    ProcessorRig rig (48000.0, 256);
    playViolin (rig);
    auto& keyboard = rig.processor().keyboardState;
    auto& listenerLock = rig.processor().getKeyboardListenerLock();

    keyboard.noteOn (1, 62, 0.8f); // a click waiting for the audio thread
    {
        const juce::SpinLock::ScopedLockType editorBuildingItsKeyboard (listenerLock);
        const auto played = channel (rig.render (9600, { { 0, noteOn (48) } }), 0);
        const std::vector<double> held (played.begin() + 4800, played.end());
        EXPECT_GT (magnitudeAt (held, 48000.0, 261.6), 1.0e-3) << "the host's note must sound";
        EXPECT_LT (magnitudeAt (held, 48000.0, 587.3), 0.01 * magnitudeAt (held, 48000.0, 261.6))
            << "the click waits while the keyboard is busy";
        EXPECT_FALSE (keyboard.isNoteOn (1, 48));
    }

    const auto played = channel (rig.render (9600), 0);
    const std::vector<double> held (played.begin() + 4800, played.end());
    EXPECT_GT (magnitudeAt (held, 48000.0, 587.3), 1.0e-3) << "the click plays once the keyboard is free";
}
