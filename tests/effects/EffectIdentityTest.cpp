#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

// An effect at wet 0 (RESO at dry/wet 0) hands its input on untouched: a
// section routed through it sounds exactly as with its switch off, even
// though the effect runs and its state moves.
struct IdentityCase
{
    const char* name;
    const char* section; // the only section switched on
    int key;
    const char* effectSwitch;
    const char* wetAmount;

    friend std::ostream& operator<< (std::ostream& os, const IdentityCase& c) { return os << c.name; }
};

class EffectAtWetZero : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P (EffectAtWetZero, SectionSoundsExactlyAsDry)
{
    const auto c = GetParam();
    const auto play = [&c] (bool effectOn)
    {
        EngineRig rig;
        rig.set (c.section, 1.0);
        rig.set (c.effectSwitch, effectOn ? 1.0 : 0.0);
        rig.set (c.wetAmount, 0.0);
        // Settings that would be loud if the wet path leaked.
        rig.set ("FlaFeedBack", 0.9);
        rig.set ("PhaseColor", 1.0);
        rig.set ("DelayFeedBack", 0.95);
        rig.set ("DelayTime", 20.0);

        std::vector<double> left, right, l, r;
        rig.engine().noteOn (c.key, 100);
        for (int slice = 0; slice < 60; ++slice)
        {
            if (slice == 40)
                rig.engine().noteOff (c.key);
            rig.render (512, l, r);
            left.insert (left.end(), l.begin(), l.end());
            right.insert (right.end(), r.begin(), r.end());
        }
        return std::pair { left, right };
    };

    const auto dry = play (false);
    const auto through = play (true);
    ASSERT_GT (rms (dry.first), 1.0e-3);
    EXPECT_EQ (through.first, dry.first);
    EXPECT_EQ (through.second, dry.second);
}

INSTANTIATE_TEST_SUITE_P (
    Effects, EffectAtWetZero,
    ::testing::Values (IdentityCase { "phaser", "lhswPiano", 45, "EffswPianosPhasing", "PhaseWetAmount" },
                       IdentityCase { "flanger", "swBassOn", 45, "EffswBassFlanger", "FlaWetAmount" },
                       IdentityCase { "chorus", "rhswBrass", 69, "EffswBrassChorus", "ChoWetAmount" },
                       IdentityCase { "reso", "rhswPiano", 69, "EffswPianosReso", "ResDryWet" },
                       IdentityCase { "delay", "swBassOn", 45, "EffswBassDelay", "DelayMixAmount" },
                       IdentityCase { "stringsChorusInsert", "rhswViolin", 69, "EffswStringsChorus", "ChoWetAmount" }),
    [] (const auto& info) { return std::string (info.param.name); });
