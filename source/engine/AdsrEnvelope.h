#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
/** The instrument's one envelope: attack, decay, sustain and release as
    one-pole approaches towards their targets, a trigger raised by note-on, and
    a hold for the sustain pedal. Times in seconds, sustain in dB, output a
    linear gain in [0, 1]. */
class AdsrEnvelope
{
public:
    enum class Stage : int { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    /** An approach never quite arrives: the attack ends at this level (and
        shows it), and the decay and the release end once they are this close
        to their targets. The voice lanes step their envelopes by the same two. */
    static constexpr double kAttackEnd = 0.999;
    static constexpr double kArrivalTolerance = 0.001;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Control-rate setter; recomputes only what changed. Returns true when anything differed. */
    bool setTimes (double attackSeconds, double decaySeconds, double sustainDb, double releaseSeconds) noexcept;

    /** A note-on: the next step enters the attack, rising from wherever the level is. */
    void trigger() noexcept { triggered = true; }

    /** A key lifted: a sounding envelope that the pedal does not hold starts its release. */
    void release() noexcept
    {
        if (! held && stage != Stage::idle)
            stage = Stage::release;
    }

    /** The sustain pedal: while held, a sustain keeps its output and a release freezes where it is. */
    void hold (bool pedalDown) noexcept { held = pedalDown; }

    /** One sample. Inline: the brass filter's envelope steps every sample. */
    inline void step() noexcept;

    bool isIdle() const noexcept { return stage == Stage::idle; }
    /** Idle with no note-on waiting: a step would move nothing. */
    bool isAtRest() const noexcept { return stage == Stage::idle && ! triggered; }
    Stage getStage() const noexcept { return stage; }
    bool isHeld() const noexcept { return held; }
    /** The gain of the last step. */
    double getOutput() const noexcept { return output; }

    /** Stops at once: idle, level and output 0 (panic). A note-on not yet
        stepped is dropped too, so nothing sounds again after a panic. */
    void forceIdle() noexcept
    {
        triggered = false;
        stage = Stage::idle;
        level = 0.0;
        output = 0.0;
    }

    double getSustainLevel() const noexcept { return sustainLevel; }
    double getAttackTime() const noexcept { return attackTime; }
    double getDecayTime() const noexcept { return decayTime; }
    double getReleaseTime() const noexcept { return releaseTime; }

    /** The share of the way to its target each stage takes per sample: the
        voice lanes step their envelopes by the times set here. */
    double getAttackCoefficient() const noexcept { return attackCoef; }
    double getDecayCoefficient() const noexcept { return decayCoef; }
    double getReleaseCoefficient() const noexcept { return releaseCoef; }

private:
    bool triggered = false;
    double output = 0.0;
    Stage stage = Stage::idle;
    bool held = false;
    double level = 0.0;

    double attackTime = 0.5, decayTime = 0.5, sustainLevel = 0.5, releaseTime = 0.5;
    double lastAttack = 0.5, lastDecay = 0.5, lastSustainDb = 0.5, lastRelease = 0.5;
    double attackCoef = 0.5, decayCoef = 0.5, releaseCoef = 0.5;
    double sampleRate = 48000.0;
};

inline void AdsrEnvelope::step() noexcept
{
    if (triggered)
    {
        // A retrigger rises from wherever the level is, so repeated keys never click to zero.
        triggered = false;
        stage = Stage::attack;
    }

    switch (stage)
    {
        case Stage::attack:
            level += (1.0 - level) * attackCoef;
            output = level;
            if (level >= kAttackEnd)
            {
                output = kAttackEnd;
                stage = decayTime == 0.0 ? Stage::sustain : Stage::decay;
            }
            break;

        case Stage::decay:
            level += (sustainLevel - level) * decayCoef;
            output = level;
            if (std::abs (level - sustainLevel) <= kArrivalTolerance)
            {
                output = sustainLevel;
                stage = Stage::sustain;
            }
            break;

        case Stage::sustain:
            if (! held)
                output = sustainLevel;
            break;

        case Stage::release:
            if (held)
            {
                stage = Stage::sustain; // the pedal freezes a release at its current output
                break;
            }
            level += (0.0 - level) * releaseCoef;
            output = level;
            if (level <= kArrivalTolerance)
            {
                output = 0.0;
                stage = Stage::idle;
            }
            break;

        case Stage::idle:
            break;
    }
}
} // namespace veltrane
