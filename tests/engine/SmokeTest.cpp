#include "support/Rigs.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::test;

// Each section alone on one key: sounds, in tune, and the output stays bounded.
TEST (EngineSmoke, EverySectionSoundsInTune)
{
    struct Case
    {
        const char* sw;
        int key;
        double expectHz;
    };
    const Case cases[] = {
        { "swBassOn", 45, 110.0 / 2.0 },      // BASS: M16, an octave below the key
        { "lhswPiano", 45, 110.0 },
        { "rhswClavichord", 69, 440.0 },
        { "rhswBrass", 69, 440.0 },
        { "rhswCello", 69, 440.0 },
        { "rhswViolin", 69, 880.0 },          // VIOLIN starts at the 4'
    };
    for (const auto& c : cases)
    {
        EngineRig rig;
        rig.set (c.sw, 1.0);
        rig.renderLeft (64);
        rig.engine().noteOn (c.key, 127);
        auto out = rig.renderLeft (48000 / 4);
        std::vector<double> tail (out.begin() + 2400, out.end());
        EXPECT_GT (rms (tail), 1.0e-4) << c.sw;
        EXPECT_LT (peak (out), 1.0) << c.sw;
        EXPECT_NEAR (estimatePitch (tail, 48000.0, 30.0, 2000.0), c.expectHz, c.expectHz * 0.01) << c.sw;
    }
}
