#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The pitch bend wheel: off until a range is set, then the channel's bend
    moves all twelve masters together, as the vibrato does.

    The wheel's 14-bit position is taken once per control slice, like every
    other control; a new position is reached by a short glide, linear in
    cents, so that a coarse wheel (7-bit, or few messages) slides instead of
    stepping. The glide runs on from where it is when another position comes,
    and it is counted in samples, not slices, so the same messages bend the
    same way whatever the block size. */
class PitchBend
{
public:
    static constexpr int kCentre = 8192;
    static constexpr int kMaxValue = 16383;
    static constexpr int kMaxRange = 12; // semitones
    /** Long enough to bridge the steps of a wheel sending every few milliseconds,
        short enough to follow a quick flick. */
    static constexpr double kGlideSeconds = 0.005;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Semitones at full throw, 0 to 12 (limited to that); 0 switches the wheel
        off and takes the pitch back to the middle. */
    void setRange (int semitones) noexcept;
    int getRange() const noexcept { return range; }

    /** A bend message: 0 (full down) to 16383 (full up, 8191/8192 of the range),
        8192 the middle. With no range it is ignored: the wheel is off. */
    void setWheel (int value) noexcept;
    /** Back to the middle at once (panic). */
    void centre() noexcept;

    /** Control rate: the position taken since the last slice becomes the glide's goal. */
    void updateControls() noexcept;

    /** Per sample: the factor on every master's step. Exactly 1 at the middle. */
    double nextRatio() noexcept
    {
        if (remaining == 0)
            return ratio;
        if (--remaining == 0)
        {
            ratio = goalRatio;
            return ratio;
        }
        ratio *= stepFactor;
        return ratio;
    }

    /** Whether nextRatio() still moves: otherwise it gives the same ratio every sample. */
    bool isGliding() const noexcept { return remaining != 0; }

    /** The bend the glide is heading for, in semitones. */
    double getGoalSemitones() const noexcept { return goal; }

private:
    int range = 0;
    int wheel = kCentre;
    int glideSamples = 240;
    double goal = 0.0;      // semitones
    double goalRatio = 1.0;
    double ratio = 1.0;
    double stepFactor = 1.0;
    int remaining = 0;
};
} // namespace veltrane
