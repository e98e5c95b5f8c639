#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr int kRate = 48000;
constexpr int kC3 = 48;

/** One step of a little score: an action on the engine, then some audio. */
struct Step
{
    std::function<void (SoundEngine&)> action;
    int samples;
};

const auto press = [] (SoundEngine& e) { e.noteOn (kC3, 100); };
const auto lift = [] (SoundEngine& e) { e.noteOff (kC3); };
const auto pedalDown = [] (SoundEngine& e) { e.sustainOn(); };
const auto pedalUp = [] (SoundEngine& e) { e.sustainOff(); };

/** Plays the steps on a left-hand violin (a sustaining section) and returns the output. */
std::vector<double> play (const std::vector<Step>& steps)
{
    EngineRig rig;
    rig.set (Slot::lhswViolin, 1.0);
    std::vector<double> out;
    for (const auto& s : steps)
    {
        s.action (rig.engine());
        const auto part = rig.renderLeft (s.samples);
        out.insert (out.end(), part.begin(), part.end());
    }
    return out;
}
} // namespace

// The pedal holds what is sounding; letting it go releases every held
// envelope, even of a key that is still down.
TEST (NoteHandling, SustainPedalWithHeldAndReleasedKeys)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool soundsAtEnd;
    };
    const auto idle = [] (SoundEngine&) {};
    const Case cases[] = {
        { "key released, no pedal", { { press, kRate / 10 }, { lift, kRate / 2 } }, false },
        { "key released under the pedal", { { press, kRate / 10 }, { pedalDown, kRate / 10 }, { lift, kRate / 2 } }, true },
        { "pedal down before the note", { { pedalDown, 32 }, { press, kRate / 10 }, { lift, kRate / 2 } }, true },
        { "pedal up after the key", { { press, kRate / 10 }, { pedalDown, kRate / 10 }, { lift, kRate / 10 }, { pedalUp, kRate / 2 } }, false },
        { "pedal up while the key is held", { { press, kRate / 10 }, { pedalDown, kRate / 10 }, { pedalUp, kRate / 2 } }, false },
        { "key held, no pedal", { { press, kRate / 10 }, { idle, kRate / 2 } }, true },
    };
    for (const auto& c : cases)
    {
        const auto out = play (c.steps);
        const double tail = rms (out, out.size() - kRate / 5);
        if (c.soundsAtEnd)
            EXPECT_GT (tail, 1.0e-3) << c.name;
        else
            EXPECT_LT (tail, 1.0e-6) << c.name;
    }
}

// A key struck again keeps its one voice: the six attacks restart from where
// they are, the new velocity replaces the old one, and the held-note count
// rises twice.
TEST (NoteHandling, RepeatedKeyRetriggersItsOwnVoice)
{
    EngineRig rig;
    rig.set (Slot::rhswBrass, 1.0);
    auto& engine = rig.engine();
    engine.noteOn (70, 120);
    rig.renderLeft (kRate / 5);

    const auto brass = [&engine] { return engine.voiceForKey (70).envelope (Section::brass); };
    const double before = brass().getOutput();
    ASSERT_GT (before, 0.1);
    ASSERT_EQ (brass().getStage(), AdsrEnvelope::Stage::attack);

    engine.noteOn (70, 30);
    rig.renderLeft (1);
    EXPECT_EQ (brass().getStage(), AdsrEnvelope::Stage::attack);
    EXPECT_GE (brass().getOutput(), before);
    EXPECT_EQ (engine.voiceForKey (70).getVelocity(), 30);
    EXPECT_EQ (engine.countActiveVoices(), 1);
    EXPECT_EQ (engine.getHeldNoteCount(), 2);

    engine.noteOff (70);
    EXPECT_FALSE (engine.getBrassEnvelope().isIdle());
    EXPECT_NE (engine.getBrassEnvelope().getStage(), AdsrEnvelope::Stage::release);
    engine.noteOff (70);
    EXPECT_EQ (engine.getBrassEnvelope().getStage(), AdsrEnvelope::Stage::release);
}

// Panic: silence on the very next sample, the pedal up, no held notes, and
// nothing comes back when the pedal is pressed again. The brass sections are
// on (so the brass filter envelope runs) at zero level, which keeps every bus
// free of filter memory and the silence exact.
TEST (NoteHandling, PanicSilencesEverythingAtOnce)
{
    EngineRig rig;
    for (auto slot : { Slot::swBassOn, Slot::lhswPiano, Slot::rhswPiano, Slot::lhswBrass, Slot::rhswBrass })
        rig.set (slot, 1.0);
    rig.set (Slot::lhBrass, -100.0);
    rig.set (Slot::rhBrass, -100.0);
    auto& engine = rig.engine();
    engine.sustainOn();
    for (int key : { 36, 43, 55, 60, 64, 67, 72 })
        engine.noteOn (key, 110);
    const auto before = rig.renderLeft (kRate / 10);
    ASSERT_GT (rms (before), 1.0e-3);
    engine.noteOff (60);
    // A note struck in the same instant as the panic must not sound either.
    engine.noteOn (79, 110);

    engine.panicReset();
    EXPECT_EQ (engine.getHeldNoteCount(), 0);
    EXPECT_FALSE (engine.isSustainPedalDown());
    EXPECT_TRUE (engine.getBrassEnvelope().isIdle());

    EXPECT_EQ (rig.renderLeft (1)[0], 0.0);
    EXPECT_EQ (engine.countActiveVoices(), 0);

    engine.sustainOn();
    EXPECT_EQ (peak (rig.renderLeft (kRate / 10)), 0.0);
    EXPECT_EQ (engine.countActiveVoices(), 0);
}

// Under the pedal the clavichord rings 2 s longer; the piano's decay is its
// own and does not change. The percussive sections fall to exactly 0 at the
// end of their decay, 1.5 decay times after the attack.
TEST (NoteHandling, PedalLengthensOnlyTheClavichordDecay)
{
    struct Case
    {
        Slot section;
        bool pedal;
        double expectedSeconds;
    };
    const Case cases[] = {
        { Slot::rhswClavichord, false, 1.5 * 1.596 },
        { Slot::rhswClavichord, true, 1.5 * 3.596 },
        { Slot::rhswPiano, false, 1.5 * 3.833 },
        { Slot::rhswPiano, true, 1.5 * 3.833 },
    };
    const double rate = 16000.0;
    for (const auto& c : cases)
    {
        EngineRig rig (rate);
        rig.set (c.section, 1.0);
        if (c.pedal)
            rig.engine().sustainOn();
        rig.engine().noteOn (72, 127);
        const auto out = rig.renderLeft ((int) (rate * 6.5));
        size_t last = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0)
                last = i;
        // The attack (1.5 times 1 ms or 5 ms) comes before the decay.
        const double attack = c.section == Slot::rhswPiano ? 0.0075 : 0.0015;
        EXPECT_NEAR ((double) last / rate, attack + c.expectedSeconds, 0.005) << slotId (c.section) << (c.pedal ? " with pedal" : "");
    }
}

// The very first note after start-up (a MIDI file that begins at time 0)
// reaches the engine before any slice was rendered; it must still hear the
// patch's switches: the brass filter opens and the piano follows the key.
TEST (NoteHandling, FirstNoteAfterStartUpHearsThePatch)
{
    ProcessorRig rig (48000.0, 512);
    rig.set ("rhswBrass", 1.0f);
    rig.set ("rhswPiano", 1.0f);
    rig.set ("bFilterContour", 200.0f);
    rig.set ("bFilterAttack", 0.005f);
    rig.render (512, { { 0, juce::MidiMessage::noteOn (1, 89, (juce::uint8) 127) } });

    const auto& engine = rig.processor().getEngine();
    EXPECT_FALSE (engine.getBrassEnvelope().isIdle());
    EXPECT_GT (engine.getBrassFilter().getCutoff(), 1000.0);
    EXPECT_NEAR (engine.voiceForKey (89).getPianoCutoff(), 100.0 * std::pow (2.0, 29.0 / 12.0), 0.01);
}
