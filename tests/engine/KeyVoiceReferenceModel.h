#pragma once

// The reference model of the voice lanes: one key and one sample at a time,
// in plain scalar C++, on the voice's own state. The lanes must give its
// section sums to the last bit (VoiceLanesTest), so every operation here is
// the one the lanes perform, in the same order.

#include "engine/KeyVoice.h"
#include "engine/MasterOscillators.h"
#include "support/SectionSignals.h"

#include <array>
#include <cstdint>

namespace veltrane
{
struct KeyVoiceReferenceModel
{
    /** One step of the voice's six envelopes; returns whether any still sounds. */
    static bool stepEnvelopes (KeyVoice& v) noexcept
    {
        bool sounding = false;
        for (auto& e : v.envelopes)
        {
            e.step();
            sounding = sounding || ! e.isIdle();
        }
        return sounding;
    }

    /** One sample of a sounding voice, its masters already advanced to this sample. */
    static SectionSignals render (KeyVoice& v, const MasterOscillators& masters) noexcept
    {
        const auto& p = *v.parameters;
        const int master = v.oscillator.masterIndex;
        const auto& q = renderFootages (v.oscillator, masters.phaseOf (master), masters.scaledIncrement (master));

        const double velocityGain = v.noteVelocityGain;
        const auto sounds = [&v] (Section s) { return ! v.envelopes[(size_t) s].isIdle() && v.sectionOn[(size_t) s]; };
        const auto envelope = [&v] (Section s) { return v.envelopes[(size_t) s].getOutput(); };

        SectionSignals out;

        if (sounds (Section::bass))
        {
            const double cutoff = v.bassFilterCutoff();
            if (cutoff != v.bassFilter.getCutoffFrequency())
                v.bassFilter.setCutoffFrequency (cutoff);
            const double e = v.bassFilter.processSample (v.sectionMix (Section::bass, q)) * v.bassGain;
            out.bass += e * envelope (Section::bass) * velocityGain;
        }

        if (sounds (Section::piano))
        {
            // PIANO TIMBRE adds the 2' square, up to half weight.
            const double t = p.cur (Slot::pianoTimbre);
            const double x = v.sectionMix (Section::piano, q) + t * q[F2] / (t + 1.0);
            const double cutoff = v.pianoFilterCutoff();
            if (cutoff != v.pianoToneFilter.getCutoffFrequency())
                v.pianoToneFilter.setCutoffFrequency (cutoff);
            const double y = v.pianoToneFilter.processSample (x) * (v.leftHand ? v.pianoGainLeft : v.pianoGainRight) * v.pianosGain;
            const double e = v.pianoPhaseFilter.processSample (y);
            out.pianos += e * envelope (Section::piano) * velocityGain;
        }

        if (sounds (Section::clavichord))
        {
            const double y = v.clavichordFilter.processSample (v.sectionMix (Section::clavichord, q));
            const double h = v.clavichordCompensation;
            const double e = y * (v.leftHand ? v.clavichordGainLeft : v.clavichordGainRight) * v.pianosGain * h * h * KeyVoice::kClavichordLevel;
            out.pianos += e * envelope (Section::clavichord) * velocityGain;
        }

        if (sounds (Section::brass))
        {
            const double e = v.brassToneFilter.process (v.sectionMix (Section::brass, q) * (v.leftHand ? v.brassGainLeft : v.brassGainRight));
            out.brass += e * envelope (Section::brass) * velocityGain;
        }

        if (sounds (Section::cello))
        {
            const double e = v.celloFilter.process (v.sectionMix (Section::cello, q) * (v.leftHand ? v.celloGainLeft : v.celloGainRight));
            out.strings += e * envelope (Section::cello);
        }

        if (sounds (Section::violin))
        {
            const double e = v.sectionMix (Section::violin, q) * (v.leftHand ? v.violinGainLeft : v.violinGainRight);
            out.strings += e * envelope (Section::violin);
        }

        return out;
    }

private:
    /** Two-sample polynomial band-limited step around an edge at phase 0. */
    static double blep (double u, double dt) noexcept
    {
        if (u < dt)
        {
            const double x = u / dt;
            return 2.0 * x - x * x - 1.0;
        }
        if (u > 1.0 - dt)
        {
            const double x = (u - 1.0) / dt;
            return x * x + 2.0 * x + 1.0;
        }
        return 0.0;
    }

    /** One sample of the nine footages from the master's phase and step of this sample. */
    static const std::array<double, kNumFootages>& renderFootages (FootageGenerator& f, std::uint32_t phase, std::uint32_t increment) noexcept
    {
        constexpr double kPhaseScale = 1.0 / 4294967296.0; // 2^-32
        const double d = (double) increment * kPhaseScale;

        // The five squares read the master phase shifted left by s bits: exact octaves, edge-aligned.
        double sq[5];
        for (size_t i = 0; i < 5; ++i)
        {
            double value = 0.0;
            if (f.squareScale[i] != 0.0)
            {
                // The fractional part of 2^s * phase is the phase shifted left by s bits, exactly.
                const double t = (double) (std::uint32_t) (phase << f.squareShift[i]) * kPhaseScale;
                const double dt = f.squareScale[i] * d;
                if (dt < 0.5) // at or above Nyquist an octave falls silent instead of aliasing
                {
                    const double naive = t < 0.5 ? 1.0 : -1.0;
                    double u2 = t + 0.5;
                    if (u2 >= 1.0)
                        u2 -= 1.0;
                    value = naive + blep (t, dt) - blep (u2, dt);
                }
            }
            sq[i] = value;
        }

        const double raw[kNumFootages] = {
            sq[0], sq[1], sq[2], sq[3], sq[4],
            (sq[0] + sq[1] / 2.0) / 1.5,
            (sq[1] + sq[2] / 2.0) / 1.5,
            (sq[2] + sq[3] / 2.0) / 1.5,
            (sq[3] + sq[4] / 2.0) / 1.5,
        };

        for (size_t i = 0; i < (size_t) kNumFootages; ++i)
            f.outputs[i] = f.filters[i].process (raw[i]);

        return f.outputs;
    }
};
} // namespace veltrane
