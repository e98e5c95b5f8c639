#include "effects/ResonatorEffect.h"

namespace veltrane
{
namespace
{
    // Formant frequencies (Hz) of the thirteen patterns: low, mid, high.
    constexpr double kPatterns[ResonatorEffect::kNumPatterns][3] = {
        { 250, 2250, 3000 }, { 400, 2050, 2650 }, { 600, 1750, 2600 }, { 750, 1450, 2600 },
        { 250, 1750, 2150 }, { 550, 1550, 2550 }, { 350, 1350, 2250 }, { 500, 1350, 2350 },
        { 300, 750, 2300 },  { 350, 750, 2550 },  { 500, 1050, 2550 }, { 700, 1250, 2700 },
        { 750, 1100, 2500 },
    };

    constexpr int kDefaultPattern = 3;
} // namespace

ResonatorEffect::ResonatorEffect()
{
    for (size_t r = 0; r < patternTable.size(); ++r)
        for (size_t b = 0; b < 3; ++b)
            patternTable[r][b] = kPatterns[r][b];
}

void ResonatorEffect::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    for (auto& band : bands)
        band.prepare (spec.sampleRate);
    row = kDefaultPattern;
    const auto& p = patternTable[(size_t) kDefaultPattern];
    setBands (p[0], p[1], p[2]);
}

void ResonatorEffect::setBands (double low, double mid, double high) noexcept
{
    const double frequencies[] = { low, mid, high };
    for (size_t k = 0; k < 3; ++k)
    {
        // Higher formants ring longer: Q runs from about 2 at 200 Hz to 5 at 3 kHz.
        const double q = (frequencies[k] - 200.0) * 3.0 / 2800.0 + 2.0;
        bands[k].set (frequencies[k], q);
    }

    // The low band is tamed below 750 Hz, where its resonance would boom.
    bandWeights[0] = juce::jlimit (0.4, 1.0, (bands[0].getCutoffFrequency() - 250.0) * 0.6 / 500.0 + 0.4);
}

void ResonatorEffect::loadParameters (const Settings& s) noexcept
{
    gains = { s.lowGain, s.midGain, s.highGain };
    dryWet = juce::jlimit (0.0, 1.0, s.dryWet);
    patternIndex = (double) (int) s.pattern;
    row = juce::jlimit (0, kNumPatterns - 1, (int) patternIndex);
    const auto& p = patternTable[(size_t) row];
    setBands (p[0], p[1], p[2]);
}
} // namespace veltrane
