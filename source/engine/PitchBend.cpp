#include "engine/PitchBend.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
void PitchBend::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    glideSamples = juce::jmax (1, (int) std::lround (kGlideSeconds * spec.sampleRate));
}

void PitchBend::setRange (int semitones) noexcept
{
    range = juce::jlimit (0, kMaxRange, semitones);
    // Switched off, the wheel is forgotten: switched on again, it starts from
    // the middle until it sends.
    if (range == 0)
        wheel = kCentre;
}

void PitchBend::setWheel (int value) noexcept
{
    if (range == 0)
        return;
    wheel = juce::jlimit (0, kMaxValue, value);
}

void PitchBend::centre() noexcept
{
    wheel = kCentre;
    goal = 0.0;
    goalRatio = ratio = stepFactor = 1.0;
    remaining = 0;
}

void PitchBend::updateControls() noexcept
{
    // 8192 steps each way: full down is the whole range, full up one step short of it.
    const double semitones = (double) range * (double) (wheel - kCentre) / (double) kCentre;
    if (semitones == goal)
        return;

    goal = semitones;
    goalRatio = goal == 0.0 ? 1.0 : math::exp2 (goal / 12.0);
    remaining = glideSamples;
    stepFactor = math::pow (goalRatio / ratio, 1.0 / (double) glideSamples);
}
} // namespace veltrane
