#pragma once

// The reference model of the voice lanes: the plain voice of one key, one
// sample at a time, in scalar C++, with its own envelopes and filters. The
// lanes must give its section sums to the last bit (VoiceLanesTest), so every
// operation here is the one the lanes perform, in the same order.

#include "dsp/Math.h"
#include "effects/TptOnePole.h"
#include "engine/AdsrEnvelope.h"
#include "engine/CutoffLimits.h"
#include "engine/FootageLayout.h"
#include "engine/KeyRange.h"
#include "engine/LevelRule.h"
#include "engine/MasterOscillators.h"
#include "engine/OnePoleFilter.h"
#include "engine/ParameterBlock.h"
#include "engine/VoiceLanes.h"
#include "support/SectionSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace veltrane
{
/** The sound of one key: six sections formed from the nine footages, each
    with its filter, hand level, velocity law and envelope. */
class KeyVoiceReferenceModel
{
public:
    KeyVoiceReferenceModel (int k, const ParameterBlock* params) noexcept
        : key (k), leftHand (isLeftHand (k)), layout (FootageLayout::ofKey (k)), parameters (params)
    {
        using Type = TptOnePole::Type;
        pianoToneFilter.setType (Type::lowpass);
        pianoPhaseFilter.setType (Type::allpass);
        clavichordFilter.setType (Type::highpass);
        bassFilter.setType (Type::lowpass);
        // The TPT filters start at 1 kHz until prepare and note-on set them.
    }

    void prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
    {
        spec = newSpec;
        for (auto& filter : smoothers)
        {
            filter.prepare (spec);
            filter.setCutoff (FootageLayout::kSmoothingHz);
        }
        for (auto& e : envelopes)
            e.prepare (spec);

        const double rate = spec.sampleRate;
        pianoToneFilter.prepare (rate);
        pianoPhaseFilter.prepare (rate);
        pianoPhaseFilter.setCutoffFrequency (380.0);
        clavichordFilter.prepare (rate);
        bassFilter.prepare (rate);

        // The brass and cello tone filters depend on the key alone: f = A440 * 2^((key-69)/12),
        // brass at 3f (20 Hz floor, 0.49 fs ceiling), cello at 3.5f.
        const double f = 440.0 * math::exp2 ((key - 69) / 12.0);
        brassToneFilter.setSpec (spec);
        double brassCutoff = 3.0 * f;
        brassCutoff = brassCutoff < kLowestCutoffHz ? kLowestCutoffHz : std::min (0.49 * spec.sampleRate, brassCutoff);
        brassToneFilter.setCutoff (brassCutoff);
        celloFilter.setSpec (spec);
        celloFilter.setCutoff (3.5 * f);
    }

    /** Starts (or restarts) all six envelopes and tracks the filters to the key. */
    void noteOn (int velocity) noexcept
    {
        noteVelocity = velocity;
        updateVoiceControls();
        for (auto& e : envelopes)
            e.trigger();

        // Key tracking, only for the sections that are on now; the others keep their last values.
        const double e = (key - 60) / 12.0;
        const double ceiling = 0.49 * spec.sampleRate;
        const auto tracked = [this, e, ceiling] (Section s)
        {
            const auto& vo = parameters->voicing (s);
            return std::min (ceiling, vo.cutoffBase.cur * math::exp2 (e * vo.keyTrack.cur));
        };
        if (sectionOn[(size_t) Section::bass])
            bassCutoff = tracked (Section::bass);
        if (sectionOn[(size_t) Section::piano])
            pianoCutoff = tracked (Section::piano);
        if (sectionOn[(size_t) Section::clavichord])
        {
            const double c = std::min (ceiling, parameters->cur (Slot::clavichTimbre) * math::exp2 (e * 0.0));
            if (c != clavichordFilter.getCutoffFrequency())
                clavichordFilter.setCutoffFrequency (c);
        }
    }

    void noteOff() noexcept
    {
        for (auto& e : envelopes)
            e.release();
    }

    void setSustainPedal (bool down) noexcept
    {
        pedalDown = down;
        for (auto& e : envelopes)
        {
            e.hold (down);
            if (! down)
                e.release();
        }
    }

    void stopNow() noexcept
    {
        for (auto& e : envelopes)
            e.forceIdle();
    }

    /** Section gains and envelope times from the current snapshot. */
    void updateVoiceControls() noexcept
    {
        const auto& p = *parameters;
        bassGain = dbToGain (p.cur (Slot::bassVolume));
        brassGain = dbToGain (p.cur (leftHand ? Slot::lhBrass : Slot::rhBrass));
        pianoGain = dbToGain (p.cur (leftHand ? Slot::lhPiano : Slot::rhPiano));
        pianosGain = dbToGain (p.cur (Slot::pianoVolume));
        clavichordGain = dbToGain (p.cur (leftHand ? Slot::lhClavichord : Slot::rhClavichord));
        celloGain = dbToGain (p.cur (leftHand ? Slot::lhCello : Slot::rhCello));
        violinGain = dbToGain (p.cur (leftHand ? Slot::lhViolin : Slot::rhViolin));

        sectionOn = { leftHand && p.isOn (Slot::swBassOn), p.isOn (leftHand ? Slot::lhswPiano : Slot::rhswPiano),
                      p.isOn (leftHand ? Slot::lhswClavichord : Slot::rhswClavichord), p.isOn (leftHand ? Slot::lhswBrass : Slot::rhswBrass),
                      p.isOn (leftHand ? Slot::lhswCello : Slot::rhswCello), p.isOn (leftHand ? Slot::lhswViolin : Slot::rhswViolin) };

        // Square law from g0 at velocity 0 to 1 at 127; VELOCITY DEPTH sets g0.
        const double g0 = 1.0 - 0.8 * p.cur (Slot::velocityDepth);
        const double vel = noteVelocity / 127.0;
        velocityGain = g0 + (1.0 - g0) * vel * vel;

        // A higher clavichord high-pass removes level; H^2 gives it back (H runs 1..2 over 820..5000 Hz).
        clavichordCompensation = (p.cur (Slot::clavichTimbre) - 820.0) / 4180.0 + 1.0;

        const double brassAttack = p.cur (Slot::brassAttack);
        const double stringsAttack = p.cur (Slot::stringsAttack);
        const double length = p.cur (Slot::Sustain);
        const auto setFrom = [&] (Section s, double extraAttack, double extraDecay, double extraRelease)
        {
            const auto& v = p.voicing (s);
            envelopes[(size_t) s].setTimes (v.attack.cur + extraAttack, v.decay.cur + extraDecay, v.sustain.cur, v.release.cur + extraRelease);
        };
        setFrom (Section::bass, 0.0, 0.0, 0.0);
        setFrom (Section::piano, 0.0, 0.0, 0.0);
        setFrom (Section::clavichord, 0.0, pedalDown ? 2.0 : 0.0, 0.0);
        setFrom (Section::brass, brassAttack, 0.0, length);
        setFrom (Section::cello, stringsAttack, 0.0, length);
        setFrom (Section::violin, stringsAttack, 0.0, length);
    }

    /** One step of the six envelopes; returns whether any still sounds. */
    bool stepEnvelopes() noexcept
    {
        bool sounding = false;
        for (auto& e : envelopes)
        {
            e.step();
            sounding = sounding || ! e.isIdle();
        }
        return sounding;
    }

    /** One sample of a sounding voice, its masters already advanced to this sample. */
    SectionSignals render (const MasterOscillators& masters) noexcept
    {
        const auto& p = *parameters;
        const auto& q = renderFootages (masters.phaseOf (layout.master), masters.scaledIncrement (layout.master));
        const auto sounds = [this] (Section s) { return ! envelopes[(size_t) s].isIdle() && sectionOn[(size_t) s]; };
        const auto envelope = [this] (Section s) { return envelopes[(size_t) s].getOutput(); };
        // A section's mix: the weighted sum of its footages, in footage order, from 0.
        const auto mix = [&q] (Section s)
        {
            const auto& footages = kSectionFootages[(size_t) s];
            double m = 0.0;
            for (int t = 0; t < footages.count; ++t)
                m += footages.terms[(size_t) t].weight * q[(size_t) footages.terms[(size_t) t].footage];
            return m;
        };
        const auto tracking = [] (TptOnePole& filter, double cutoff)
        {
            const double limited = juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, cutoff);
            if (limited != filter.getCutoffFrequency())
                filter.setCutoffFrequency (limited);
        };

        SectionSignals out;
        if (sounds (Section::bass))
        {
            tracking (bassFilter, bassCutoff);
            const double e = bassFilter.processSample (mix (Section::bass)) * bassGain;
            out.bass += e * envelope (Section::bass) * velocityGain;
        }
        if (sounds (Section::piano))
        {
            // PIANO TIMBRE adds the 2' square, up to half weight.
            const double t = p.cur (Slot::pianoTimbre);
            const double x = mix (Section::piano) + t * q[F2] / (t + 1.0);
            tracking (pianoToneFilter, pianoCutoff);
            const double y = pianoToneFilter.processSample (x) * pianoGain * pianosGain;
            const double e = pianoPhaseFilter.processSample (y);
            out.pianos += e * envelope (Section::piano) * velocityGain;
        }
        if (sounds (Section::clavichord))
        {
            const double y = clavichordFilter.processSample (mix (Section::clavichord));
            const double h = clavichordCompensation;
            const double e = y * clavichordGain * pianosGain * h * h * VoiceLanes::kClavichordLevel;
            out.pianos += e * envelope (Section::clavichord) * velocityGain;
        }
        if (sounds (Section::brass))
        {
            const double e = brassToneFilter.process (mix (Section::brass) * brassGain);
            out.brass += e * envelope (Section::brass) * velocityGain;
        }
        if (sounds (Section::cello))
        {
            const double e = celloFilter.process (mix (Section::cello) * celloGain);
            out.strings += e * envelope (Section::cello);
        }
        if (sounds (Section::violin))
        {
            const double e = mix (Section::violin) * violinGain;
            out.strings += e * envelope (Section::violin);
        }
        return out;
    }

    int getKey() const noexcept { return key; }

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
    const std::array<double, kNumFootages>& renderFootages (std::uint32_t phase, std::uint32_t increment) noexcept
    {
        constexpr double kPhaseScale = 1.0 / 4294967296.0; // 2^-32
        const double d = (double) increment * kPhaseScale;

        // The five squares read the master phase shifted left by s bits: exact octaves, edge-aligned.
        double sq[5];
        for (size_t i = 0; i < 5; ++i)
        {
            double value = 0.0;
            if (layout.scale[i] != 0.0)
            {
                // The fractional part of 2^s * phase is the phase shifted left by s bits, exactly.
                const double t = (double) (std::uint32_t) (phase << layout.shift[i]) * kPhaseScale;
                const double dt = layout.scale[i] * d;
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
            footages[i] = smoothers[i].process (raw[i]);
        return footages;
    }

    int key;
    bool leftHand;
    FootageLayout layout;
    const ParameterBlock* parameters;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };

    int noteVelocity = 0;
    bool pedalDown = false;
    std::array<AdsrEnvelope, kNumSections> envelopes;
    std::array<bool, kNumSections> sectionOn {};
    std::array<OnePoleFilter, kNumFootages> smoothers;
    std::array<double, kNumFootages> footages {};

    TptOnePole pianoToneFilter, pianoPhaseFilter, clavichordFilter, bassFilter;
    OnePoleFilter celloFilter, brassToneFilter;
    double pianoCutoff = 600.0, bassCutoff = 100.0;

    double velocityGain = 1.0, clavichordCompensation = 1.0;
    double bassGain = 0.0, brassGain = 0.0, pianoGain = 0.0, pianosGain = 0.0;
    double clavichordGain = 0.0, celloGain = 0.0, violinGain = 0.0;
};
} // namespace veltrane
