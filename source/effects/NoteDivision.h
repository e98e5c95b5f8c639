#pragma once

namespace veltrane
{
/** Length in milliseconds of the note division "1/1", "1/2", "1/4", "1/4D",
    "1/8", "1/8D", "1/16" (index 0 to 6) at the given tempo. An index below 0
    gives a whole note, one above 6 counts as 6. */
double noteDivisionMs (int index, double bpm) noexcept;

/** The tempo synced times follow when the host gives none. */
inline constexpr double kDefaultTempo = 120.0;

/** A host tempo of zero, below zero or not finite is no tempo at all: it would
    give endless notes or a NaN phase that sticks. Such a tempo becomes the default. */
double usableTempo (double bpm) noexcept;
} // namespace veltrane
