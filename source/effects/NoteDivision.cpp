/*
 * Turns a note-division index and a tempo into milliseconds, and swaps an unusable host tempo for
 * the default.
 */
#include "effects/NoteDivision.h"

#include <cmath>

namespace veltrane
{
double noteDivisionMs (int index, double bpm) noexcept
{
    const double quarter = 60000.0 / bpm;
    if (index < 0)
        return 4.0 * quarter;

    static constexpr double lengths[] = { 4.0, 2.0, 1.0, 1.5, 0.5, 0.75, 0.25 };
    // Lengths count quarter notes: index 3 at 120 bpm gives 1.5 * 500 = 750 ms.
    return lengths[index > 6 ? 6 : index] * quarter;
}

double usableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 ? bpm : kDefaultTempo;
}
} // namespace veltrane
