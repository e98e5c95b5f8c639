#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace veltrane;
using namespace veltrane::test;

// The keyboard splits between G3 (55) and G#3 (56): each hand has its own
// switches and levels, and BASS belongs to the left hand only. The piano and
// bass buses pass no filter after the voices, so silence is exact.
TEST (SectionVoice, SplitBetweenKeys55And56)
{
    struct Case
    {
        int key;
        std::vector<std::pair<Slot, double>> settings;
        bool sounds;
    };
    const Case cases[] = {
        { 55, { { Slot::swBassOn, 1.0 } }, true },
        { 56, { { Slot::swBassOn, 1.0 } }, false },
        { 89, { { Slot::swBassOn, 1.0 } }, false },
        { 55, { { Slot::lhswPiano, 1.0 } }, true },
        { 56, { { Slot::lhswPiano, 1.0 } }, false },
        { 56, { { Slot::rhswPiano, 1.0 } }, true },
        { 55, { { Slot::rhswPiano, 1.0 } }, false },
        { 55, { { Slot::lhswPiano, 1.0 }, { Slot::rhswPiano, 1.0 }, { Slot::lhPiano, -100.0 } }, false },
        { 56, { { Slot::lhswPiano, 1.0 }, { Slot::rhswPiano, 1.0 }, { Slot::lhPiano, -100.0 } }, true },
        { 56, { { Slot::lhswPiano, 1.0 }, { Slot::rhswPiano, 1.0 }, { Slot::rhPiano, -100.0 } }, false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EngineRig rig;
        for (const auto& [slot, value] : c.settings)
            rig.set (slot, value);
        rig.engine().noteOn (c.key, 127);
        const auto out = rig.renderLeft (4800);
        if (c.sounds)
            EXPECT_GT (rms (out), 1.0e-4) << "case " << i;
        else
            EXPECT_EQ (peak (out), 0.0) << "case " << i;
    }
}

// VELOCITY DEPTH 1: BASS, PIANO, CLAVICHORD and BRASS follow 0.2 + 0.8 v^2;
// the strings ignore the velocity. Two engines start from the same master
// phase, so their outputs compare sample for sample.
TEST (SectionVoice, VelocityLaw)
{
    struct Case
    {
        Slot section;
        int key;
        double depth;
        double expectedRatio;
    };
    const double law64 = 0.2 + 0.8 * (64.0 / 127.0) * (64.0 / 127.0); // about 0.403
    const Case cases[] = {
        { Slot::swBassOn, 45, 1.0, law64 },
        { Slot::lhswPiano, 45, 1.0, law64 },
        { Slot::rhswClavichord, 69, 1.0, law64 },
        { Slot::rhswBrass, 69, 1.0, law64 },
        { Slot::rhswCello, 69, 1.0, 1.0 },
        { Slot::rhswViolin, 69, 1.0, 1.0 },
        { Slot::lhswPiano, 45, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        double level[2];
        const int velocities[2] = { 127, 64 };
        for (int v = 0; v < 2; ++v)
        {
            EngineRig rig;
            rig.set (c.section, 1.0);
            rig.set (Slot::velocityDepth, c.depth);
            rig.engine().noteOn (c.key, velocities[v]);
            const auto out = rig.renderLeft (24000);
            level[v] = rms (out, 4800);
        }
        ASSERT_GT (level[0], 1.0e-5) << slotId (c.section);
        EXPECT_NEAR (level[1] / level[0], c.expectedRatio, c.expectedRatio * 0.01) << slotId (c.section);
    }
}

// The brass and cello tone filters depend on the key alone, so they are set
// up once per prepare; they must equal the per-sample definition exactly:
// brass at 3f (20 Hz floor, 0.49 fs ceiling), cello at 3.5f, f from A = 440 Hz
// whatever the tuning.
TEST (SectionVoice, KeyToneFiltersMatchTheirDefinitionAtEveryRate)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        EngineRig rig (rate);
        rig.set (Slot::Accordage, 432.0);
        rig.renderLeft (32);
        for (int key = kLowestKey; key <= kHighestKey; ++key)
        {
            const double f = 440.0 * std::pow (2.0, (key - 69) / 12.0);
            const double brassCutoff = 3.0 * f < 20.0 ? 20.0 : std::min (0.49 * rate, 3.0 * f);
            const double brass = std::min (1.0, 1.0 - std::exp (-6.283185307179586 * brassCutoff / rate));
            const double cello = std::min (1.0, 1.0 - std::exp (-6.283185307179586 * (3.5 * f) / rate));
            const auto& voice = rig.engine().voiceForKey (key);
            EXPECT_EQ (voice.getBrassToneCoefficient(), brass) << rate << " Hz, key " << key;
            EXPECT_EQ (voice.getCelloToneCoefficient(), cello) << rate << " Hz, key " << key;
        }
    }
}
