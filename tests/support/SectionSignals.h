#pragma once

namespace veltrane
{
/** The four section values of one sample, in bus order: what a voice adds
    to the section buses, or what the buses bring to the effect router. */
struct SectionSignals
{
    double bass = 0.0;
    double brass = 0.0;
    double pianos = 0.0;
    double strings = 0.0;
};
} // namespace veltrane
