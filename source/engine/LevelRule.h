#pragma once

#include "dsp/Math.h"

namespace veltrane
{
/** A level in dB as a gain: 10^(dB/20) above -100 dB, exactly 0 at or below it. */
inline double dbToGain (double db) noexcept
{
    return db > -100.0 ? math::exp10 (db * 0.05) : 0.0;
}
} // namespace veltrane
