#pragma once

namespace veltrane
{
/** The band every tone filter of the voices and the brass filter keeps its
    cutoff in, whatever the key tracking, the contour or the envelope ask for. */
inline constexpr double kLowestCutoffHz = 20.0;
inline constexpr double kHighestCutoffHz = 20000.0;
} // namespace veltrane
