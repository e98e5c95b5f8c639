#include "core/ParameterTable.h"

#include <charconv>
#include <cmath>

namespace veltrane
{
namespace
{
    using G = ParameterGroup;
    using K = ParameterKind;
    using R = RangeKind;
    using T = TextKind;
    using P = ParseKind;

    constexpr ParameterSpec fl (const char* id, const char* name, G g, R r, float def, const char* label, T t, P p, Slot s)
    {
        return { id, name, g, K::floating, r, def, label, t, p, s };
    }

    constexpr ParameterSpec sw (const char* id, const char* name, G g, float def, Slot s)
    {
        return { id, name, g, K::boolean, R::none, def, "", T::none, P::none, s };
    }

    constexpr ParameterSpec ch (const char* id, const char* name, G g, float def, Slot s)
    {
        return { id, name, g, K::choice, R::none, def, "", T::none, P::none, s };
    }


    // Argument order: id, name, group, range, default, label, text, parse, slot.
#define FL(id, name, g, r, def, label, t, p) fl (#id, name, G::g, R::r, def, label, T::t, P::p, Slot::id)
#define SW(id, name, g, def) sw (#id, name, G::g, def, Slot::id)
#define CH(id, name, g, def) ch (#id, name, G::g, def, Slot::id)

    constexpr std::array<ParameterSpec, kNumParameters> table { {
        FL (masterVolume, "MASTER", volume, vol, -3.0f, "dB", dB, plain),
        FL (bassVolume, "BASS", volume, vol, -12.0f, "dB", dB, plain),
        SW (swBassOn, "BASS ON", volume, 0.0f),
        FL (pianoVolume, "PIANO", volume, vol, -12.0f, "dB", dB, plain),
        FL (bFilterAttack, "ATTACK", brassFilter, time, 0.001f, "sec", sec, plain),
        FL (bFilterDecay, "DECAY", brassFilter, time, 5.0f, "sec", sec, plain),
        FL (bFilterEmphasis, "EMPHASIS", brassFilter, emph, 0.0f, "scal", dec4, plain),
        FL (bFilterContour, "CONTOUR", brassFilter, cutoff, 15000.0f, "Hz", hz, plain),
        SW (bswRetrigger, "RETRIGGER", brassFilter, 0.0f),
        FL (lhBrass, "BRASS", leftHand, vol, -12.0f, "dB", dB, plain),
        SW (lhswBrass, "BRASS ON", leftHand, 0.0f),
        FL (lhPiano, "PIANO", leftHand, vol, -12.0f, "dB", dB, plain),
        SW (lhswPiano, "PIANO ON", leftHand, 0.0f),
        FL (lhClavichord, "CLAVICHORD", leftHand, vol, -12.0f, "dB", dB, plain),
        SW (lhswClavichord, "CLAVICHORD ON", leftHand, 0.0f),
        FL (lhCello, "CELLO", leftHand, vol, -12.0f, "dB", dB, plain),
        SW (lhswCello, "CELLO ON", leftHand, 0.0f),
        FL (lhViolin, "VIOLIN", leftHand, vol, -12.0f, "dB", dB, plain),
        SW (lhswViolin, "VIOLIN ON", leftHand, 0.0f),
        FL (stringsTimbre, "STRINGS TIMBRE", misc, unit, 0.5f, "Scal", centred, centred),
        FL (pianoTimbre, "PIANO TIMBRE", misc, unit, 0.0f, "Scal", pct, pct),
        FL (clavichTimbre, "CLAVICHORD TIMBRE", misc, clav, 820.0f, "Hz", hz, plain),
        FL (velocityDepth, "VELOCITY DEPTH", misc, unit, 0.0f, "Scal", pct, pct),
        FL (stringsAttack, "STRINGS ATTACK", misc, time, 0.001f, "sec", sec, plain),
        FL (brassAttack, "BRASS ATTACK", misc, time, 0.001f, "sec", sec, plain),
        FL (rhBrass, "BRASS", rightHand, vol, -12.0f, "dB", dB, plain),
        SW (rhswBrass, "BRASS ON", rightHand, 0.0f),
        FL (rhPiano, "PIANO", rightHand, vol, -12.0f, "dB", dB, plain),
        SW (rhswPiano, "PIANO ON", rightHand, 0.0f),
        FL (rhClavichord, "CLAVICHORD", rightHand, vol, -12.0f, "dB", dB, plain),
        SW (rhswClavichord, "CLAVICHORD ON", rightHand, 0.0f),
        FL (rhCello, "CELLO", rightHand, vol, -12.0f, "dB", dB, plain),
        SW (rhswCello, "CELLO ON", rightHand, 0.0f),
        FL (rhViolin, "VIOLIN", rightHand, vol, -12.0f, "dB", dB, plain),
        SW (rhswViolin, "VIOLIN ON", rightHand, 0.0f),
        FL (vibraSpeed, "SPEED", vibrato, vibSpeed, 0.1f, "Hz", hz, plain),
        FL (vibraDepth, "DEPTH", vibrato, emph, 0.0f, "%", quarter, quarter),
        SW (vibraSwitch, "VIBRATO ON", vibrato, 0.0f),
        SW (vibraSync, "VIBRATO SYNC", vibrato, 0.0f),
        CH (vibraSpeedSynced, "VIB SYNCED", vibrato, 2.0f),
        FL (Sustain, "LENGTH", sustain, time, 0.001f, "sec", sec, plain),
        SW (EffswBassPhasing, "BASS PHASE ON", effects, 0.0f),
        SW (EffswBassFlanger, "BASS FLANG ON", effects, 0.0f),
        SW (EffswBassChorus, "BASS CHORUS ON", effects, 0.0f),
        SW (EffswBassReso, "BASS RESO ON", effects, 0.0f),
        SW (EffswBassDelay, "BASS DELAY ON", effects, 0.0f),
        SW (EffswBrassPhasing, "BRASS PHASE ON", effects, 0.0f),
        SW (EffswBrassFlanger, "BRASS FLANG ON", effects, 0.0f),
        SW (EffswBrassChorus, "BRASS CHORUS ON", effects, 0.0f),
        SW (EffswBrassReso, "BRASS RESO ON", effects, 0.0f),
        SW (EffswBrassDelay, "BRASS DELAY ON", effects, 0.0f),
        SW (EffswPianosPhasing, "PIANOS PHASE ON", effects, 0.0f),
        SW (EffswPianosFlanger, "PIANOS FLANG ON", effects, 0.0f),
        SW (EffswPianosChorus, "PIANOS CHORUS ON", effects, 0.0f),
        SW (EffswPianosReso, "PIANOS RESO ON", effects, 0.0f),
        SW (EffswPianosDelay, "PIANOS DELAY ON", effects, 0.0f),
        SW (EffswStringsPhasing, "STRINGS PHASE ON", effects, 0.0f),
        SW (EffswStringsFlanger, "STRINGS FLANG ON", effects, 0.0f),
        SW (EffswStringsChorus, "STRINGS CHORUS ON", effects, 0.0f),
        SW (EffswStringsReso, "STRINGS RESO ON", effects, 0.0f),
        SW (EffswStringsDelay, "STRINGS DELAY ON", effects, 0.0f),
        FL (PhaseColor, "PHASE COLOR", phasing, unit, 0.0f, "ratio", pct, pct),
        SW (PhaseStereo, "PHASE STEREO", phasing, 1.0f),
        FL (PhaseLfoAsymetry, "PH LFO ASYMETRY", phasing, asym, 0.45f, "ratio", pct, pct),
        FL (PhaseNbStageActive, "PH NB STAGES", phasing, stages, 4.0f, "scalar", integer, stages),
        FL (PhaseLfoFrequency, "PH LFO FREQ", phasing, lfo, 0.1f, "scalar", hz, plain),
        FL (PhaseWetAmount, "PH WET AMOUNT", phasing, unit, 1.0f, "ratio", pct, pct),
        FL (PhaseSpread, "PH SPREAD", phasing, spread, 0.0f, "scalar", integer, upTo2),
        FL (FlaLfoFreq, "FL LFO FREQ", flanger, lfo, 0.01f, "scalar", hz, plain),
        FL (FlaLfoAsym, "FL LFO ASYMETRY", flanger, asym, 0.45f, "ratio", pct, pct),
        FL (FlaColor, "FL COLOR", flanger, color, 0.1f, "ratio", pct, pct),
        FL (FlaFeedBack, "FL FEEDBACK", flanger, feedback, 0.0f, "ratio", pct, feedback),
        SW (FlaSinus, "FL SINUS", flanger, 0.0f),
        SW (FlaTriangle, "FL TRIANGLE", flanger, 1.0f),
        SW (FlaStereoMode, "FL STEREO MODE", flanger, 1.0f),
        FL (FlaWetAmount, "FL WET AMOUNT", flanger, unit, 0.5f, "ratio", pct, pct),
        SW (ChoTriangle, "CH TRIANGLE", chorus, 1.0f),
        SW (ChoSinus, "CH SINUS", chorus, 0.0f),
        SW (ChoStereoMode, "CH STEREO MODE", chorus, 1.0f),
        FL (ChoWetAmount, "CH WET AMOUNT", chorus, unit, 0.5f, "ratio", pct, pct),
        FL (ChoLfoFreq, "CH LFO FREQ", chorus, lfo, 0.01f, "ratio", hz, plain),
        FL (ChoDepth, "CH DEPTH", chorus, unit, 0.5f, "ratio", pct, pct),
        FL (ChoAsym, "CH LFO ASYM", chorus, asym, 0.45f, "ratio", pct, pct),
        FL (ResLowGain, "RE LOW", reso, gain, 1.0f, "scalar", dec2, upTo2),
        FL (ResMidGain, "RE MID", reso, gain, 1.0f, "scalar", dec2, upTo2),
        FL (ResHighGain, "RE HIGH", reso, gain, 1.0f, "scalar", dec2, upTo2),
        FL (ResPattern, "RE PAT", reso, pattern, 3.0f, "scalar", dec2, upTo12),
        FL (ResDryWet, "RE DRY/WET", reso, unit, 0.5f, "scalar", pct, pct),
        FL (DelayTime, "DE TIME", delay, dtime, 400.0f, "ms", ms, dtime),
        CH (DelayTimeSynced, "DE TIME SYNCED", delay, 2.0f),
        FL (DelayFlutter, "DE FLUTTER", delay, unit, 0.0f, "ratio", pct, pct),
        FL (DelayFeedBack, "DE FEEDBACK", delay, dfeed, 0.5f, "ms", pct, pct),
        FL (DelayMixAmount, "DE MIX", delay, unit, 0.0f, "%", pct, pct),
        SW (DelayStereo, "DE STEREO", delay, 1.0f),
        SW (DelaySync, "DE SYNC", delay, 0.0f),
        FL (Accordage, "TUNING", accordage, tune, 440.0f, "Hz", hz, plain),
    } };

#undef FL
#undef SW
#undef CH

    // Every slot of the engine's block is named by exactly one row.
    constexpr bool everySlotOnce()
    {
        std::array<int, kNumSlots> seen {};
        for (const auto& row : table)
            ++seen[(size_t) slotIndex (row.slot)];
        for (auto n : seen)
            if (n != 1)
                return false;
        return true;
    }
    static_assert (everySlotOnce(), "the parameter table and the ParameterBlock slots must name the same parameters");

    constexpr std::array<GroupSpec, kNumParameterGroups> groups { {
        { "GRP_VOLUME", "MAIN VOLUME" },
        { "GRP_BRASSFILTER", "BRASS FILTER" },
        { "GRP_LEFTHAND", "LEFT HAND VOLUME" },
        { "GRP_MISC", "MISCELANEOUS" },
        { "GRP_RIGHTHAND", "RIGHT HAND VOLUME" },
        { "GRP_VIBRATO", "VIBRATO" },
        { "GRP_SUSTAIN", "SUSTAIN" },
        { "GRP_EFFECTS", "EFFECTS" },
        { "GRP_PHASING", "PHASING" },
        { "GRP_FLANGER", "FLANGER" },
        { "GRP_CHORUS", "CHORUS" },
        { "GRP_RESO", "RESO" },
        { "GRP_DELAY", "DELAY" },
        { "GRP_ACCORDAGE", "ACCORDAGE" },
    } };

    struct RangeRow
    {
        float start, end, interval;
        bool centred;
        float centre; // value at the middle of the control, when centred
    };

    RangeRow rangeRow (RangeKind r)
    {
        switch (r)
        {
            case R::vol:      return { -100.0f, 0.0f, 0.01f, true, -12.0f };
            case R::time:     return { 0.001f, 10.0f, 0.001f, true, 2.0f };
            case R::cutoff:   return { 20.0f, 20000.0f, 10.0f, true, 1000.0f };
            case R::unit:     return { 0.0f, 1.0f, 0.01f, false, 0.0f };
            case R::emph:     return { 0.0f, 1.5f, 0.1f, false, 0.0f };
            case R::clav:     return { 820.0f, 5000.0f, 10.0f, false, 0.0f };
            case R::vibSpeed: return { 0.1f, 20.0f, 0.1f, false, 0.0f };
            case R::asym:     return { 0.45f, 0.85f, 0.01f, false, 0.0f };
            case R::stages:   return { 2.0f, 8.0f, 2.0f, false, 0.0f };
            case R::lfo:      return { 0.01f, 10.0f, 0.01f, false, 0.0f };
            case R::spread:   return { 0.0f, 2.0f, 1.0f, false, 0.0f };
            case R::color:    return { 0.1f, 0.8f, 0.01f, false, 0.0f };
            case R::feedback: return { -0.9f, 0.9f, 0.01f, false, 0.0f };
            case R::gain:     return { 0.0f, 2.0f, 0.01f, false, 0.0f };
            case R::pattern:  return { 0.0f, 12.0f, 0.001f, false, 0.0f };
            case R::dtime:    return { 15.0f, 1500.0f, 0.1f, false, 0.0f };
            case R::dfeed:    return { 0.0f, 0.95f, 0.001f, false, 0.0f };
            case R::tune:     return { 420.0f, 460.0f, 0.01f, false, 0.0f };
            case R::none:     break;
        }
        return { 0.0f, 1.0f, 0.0f, false, 0.0f };
    }

    // to_chars, unlike printf, ignores the locale: a host running in a locale
    // with a decimal comma must still show "0.50 %", which the parse reads back.
    juce::String fixed (double value, int decimals)
    {
        char buffer[400]; // room for the widest double in fixed notation
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        if (error != std::errc())
            return juce::String (value, decimals);
        return juce::String (buffer, (size_t) (end - buffer));
    }

    double limit (double lo, double hi, double v) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

const std::array<GroupSpec, kNumParameterGroups>& parameterGroups() noexcept { return groups; }

const std::array<ParameterSpec, kNumParameters>& parameterTable() noexcept { return table; }

const ParameterSpec* findParameter (const juce::String& id) noexcept
{
    for (const auto& row : table)
        if (id == row.id)
            return &row;
    return nullptr;
}

const juce::StringArray& noteDivisionNames()
{
    static const juce::StringArray names { "1/1", "1/2", "1/4", "1/4D", "1/8", "1/8D", "1/16" };
    return names;
}

juce::NormalisableRange<float> makeRange (RangeKind r)
{
    const auto row = rangeRow (r);
    juce::NormalisableRange<float> range (row.start, row.end, row.interval, 1.0f, false);
    if (row.centred)
        range.setSkewForCentre (row.centre);
    return range;
}

juce::String parameterText (TextKind text, float value)
{
    const double v = value;
    switch (text)
    {
        case T::dB:      return fixed (v, 1) + " dB";
        case T::sec:     return fixed (v, 3) + " Sec";
        case T::hz:      return fixed (v, 2) + " Hz";
        case T::ms:      return fixed (v, 0) + " ms";
        case T::pct:     return fixed (value * 100.0f, 2) + " %";
        case T::centred: return fixed ((value - 0.5f) * 100.0f, 2) + " %";
        case T::quarter: return fixed (value * 0.25f * 100.0f, 2) + " %";
        case T::integer: return fixed (v, 0);
        case T::dec2:    return fixed (v, 2);
        case T::dec4:    return juce::String (v, 4);
        case T::none:    break;
    }
    return juce::String (v);
}

double numberFromText (const juce::String& text)
{
    const double n = text.getDoubleValue();
    return std::isnan (n) ? 0.0 : n;
}

float parseParameterText (ParseKind parse, const juce::String& text)
{
    const double n = numberFromText (text);
    switch (parse)
    {
        case P::plain:    return (float) n;
        case P::pct:      return (float) (limit (0.0, 100.0, n) / 100.0);
        case P::centred:  return (float) (limit (-50.0, 50.0, n) / 100.0 + 0.5);
        case P::quarter:  return (float) (n / 100.0 * 4.0);
        case P::feedback: return (float) limit (-0.9, 0.9, n / 100.0);
        case P::upTo2:    return (float) limit (0.0, 2.0, n);
        case P::upTo12:   return (float) limit (0.0, 12.0, n);
        case P::stages:   return (float) limit (2.0, 8.0, n);
        case P::dtime:    return (float) limit (15.0, 1500.0, n);
        case P::none:     break;
    }
    return (float) n;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::array<std::unique_ptr<juce::AudioProcessorParameterGroup>, kNumParameterGroups> built;
    for (size_t g = 0; g < groups.size(); ++g)
        built[g] = std::make_unique<juce::AudioProcessorParameterGroup> (groups[g].id, groups[g].name, "|");

    for (const auto& row : table)
    {
        const juce::ParameterID pid (row.id, 1);
        const bool automatable = juce::String (row.id) != "masterVolume";
        std::unique_ptr<juce::RangedAudioParameter> parameter;

        switch (row.kind)
        {
            case K::floating:
            {
                const auto text = row.text;
                const auto parse = row.parse;
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (row.label)
                                      .withAutomatable (automatable)
                                      .withStringFromValueFunction ([text] (float v, int) { return parameterText (text, v); })
                                      .withValueFromStringFunction ([parse] (const juce::String& s) { return parseParameterText (parse, s); });
                parameter = std::make_unique<juce::AudioParameterFloat> (pid, row.name, makeRange (row.range), row.defaultValue, attributes);
                break;
            }
            case K::boolean:
                parameter = std::make_unique<juce::AudioParameterBool> (pid, row.name, row.defaultValue > 0.5f,
                                                                        juce::AudioParameterBoolAttributes().withAutomatable (automatable));
                break;
            case K::choice:
                parameter = std::make_unique<juce::AudioParameterChoice> (pid, row.name, noteDivisionNames(), (int) row.defaultValue,
                                                                          juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
                break;
        }

        built[(size_t) row.group]->addChild (std::move (parameter));
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& group : built)
        layout.add (std::move (group));
    return layout;
}
} // namespace veltrane
