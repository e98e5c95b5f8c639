#pragma once

// The reference model of the STRINGS ensemble: one sample at a time, on the
// ensemble's own state, each tap's sweep computed just before its tap is
// read. StringEnsemble::process computes the sweeps of a whole block first
// and must give these samples to the last bit.

#include "effects/StringEnsemble.h"

#include <algorithm>

namespace veltrane
{
struct StringEnsembleReferenceModel
{
    static double processSample (StringEnsemble& e, double x) noexcept
    {
        e.slowLfo.advanceLfo();
        e.fastLfo.advanceLfo();

        const auto& s = e.activeSettings;
        const double offsets[] = { s.tapOffset1, s.tapOffset2, s.tapOffset3 };
        double sum = 0.0;
        e.line.pushSample (x);
        for (size_t k = 0; k < 3; ++k)
        {
            const double t = e.slowLfo.sine (offsets[k]) * s.slowDepthMs + (double) s.centreDelayMs + e.fastLfo.sine (offsets[k]) * s.fastDepthMs;
            sum += e.lowpass[k].processSample (e.line.readTap (std::max (0.1, t) * e.sampleRate / 1000.0));
        }
        e.line.stepRead();
        return sum * 0.3333333333333333;
    }
};
} // namespace veltrane
