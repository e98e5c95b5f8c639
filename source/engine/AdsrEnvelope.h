#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
class VoiceLanes;

/** The instrument's one envelope: attack, decay, sustain and release as
    one-pole approaches towards their targets, a trigger raised by note-on, and
    a hold flag for the sustain pedal. Times in seconds, sustain in dB, output
    a linear gain in [0, 1]. */
class AdsrEnvelope
{
public:
    enum State : int { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Control-rate setter; recomputes only what changed. Returns true when anything differed. */
    bool setTimes (double attackSeconds, double decaySeconds, double sustainDb, double releaseSeconds) noexcept;

    /** One sample. Inline: it runs for every envelope of every sounding key. */
    inline void step() noexcept;

    bool isIdle() const noexcept { return state == idle; }

    /** Stops at once: idle, level and output 0 (panic). A note-on not yet
        stepped is dropped too, so nothing sounds again after a panic. */
    void forceIdle() noexcept
    {
        trigger = false;
        state = idle;
        level = 0.0;
        output = 0.0;
    }

    // Fields the engine reads and writes directly.
    bool trigger = false;
    double output = 0.0;
    int state = idle;
    bool hold = false;
    double level = 0.0;

    double getSustainLevel() const noexcept { return sustainLevel; }
    double getAttackTime() const noexcept { return attackTime; }
    double getDecayTime() const noexcept { return decayTime; }
    double getReleaseTime() const noexcept { return releaseTime; }

private:
    friend class VoiceLanes; // loads and stores the per-sample state lane by lane
    double attackTime = 0.5, decayTime = 0.5, sustainLevel = 0.5, releaseTime = 0.5;
    double lastAttack = 0.5, lastDecay = 0.5, lastSustainDb = 0.5, lastRelease = 0.5;
    double attackCoef = 0.5, decayCoef = 0.5, releaseCoef = 0.5;
    double sampleRate = 48000.0;
};
inline void AdsrEnvelope::step() noexcept
{
    if (trigger)
    {
        // A retrigger rises from wherever the level is, so repeated keys never click to zero.
        trigger = false;
        state = attack;
    }

    switch (state)
    {
        case attack:
            level += (1.0 - level) * attackCoef;
            output = level;
            if (level >= 0.999)
            {
                output = 0.999;
                state = decayTime == 0.0 ? sustain : decay;
            }
            break;

        case decay:
            level += (sustainLevel - level) * decayCoef;
            output = level;
            if (std::abs (level - sustainLevel) <= 0.001)
            {
                output = sustainLevel;
                state = sustain;
            }
            break;

        case sustain:
            if (! hold)
                output = sustainLevel;
            break;

        case release:
            if (hold)
            {
                state = sustain; // the pedal freezes a release at its current output
                break;
            }
            level += (0.0 - level) * releaseCoef;
            output = level;
            if (level <= 0.001)
            {
                output = 0.0;
                state = idle;
            }
            break;

        default:
            break;
    }
}
} // namespace veltrane
