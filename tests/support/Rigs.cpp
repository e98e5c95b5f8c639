/*
 * Implements the shared test rigs and the measurements taken from rendered sound. EngineRig gives
 * a SoundEngine its own atomic parameter values, seeded with the table defaults and wired into a
 * ParameterBlock before the engine is built on that block. Its set writes those values, and render
 * runs one control update and then fills both channel vectors. ProcessorRig prepares the real
 * processor with a mono or stereo output and plays it in fixed blocks, handing each block the MIDI
 * events that fall inside it. The free functions read plain sample vectors: level, peak, pitch by
 * autocorrelation, rising zero crossings and a windowed single-frequency DFT.
 */
#include "support/Rigs.h"

#include "core/FactoryBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veltrane::test
{
// Defaults go in first and every slot's address next, so the block is complete before the
// SoundEngine is built on it and prepared for blocks of up to 8192 samples.
EngineRig::EngineRig (double sampleRate, int ch) : rate (sampleRate), channels (ch)
{
    for (const auto& row : parameterTable())
        values[(size_t) slotIndex (row.slot)].store (row.defaultValue);
    for (int i = 0; i < kNumSlots; ++i)
        parameterBlock.setAddress (static_cast<Slot> (i), &values[(size_t) i]);

    soundEngine = std::make_unique<SoundEngine> (&parameterBlock);
    soundEngine->prepare ({ rate, 8192, (juce::uint32) channels });
}

// An id the table does not know is skipped without any error.
void EngineRig::set (const char* id, double value)
{
    if (auto* row = findParameter (id))
        set (row->slot, value);
}

void EngineRig::render (int numSamples, std::vector<double>& left, std::vector<double>& right)
{
    left.assign ((size_t) numSamples, 0.0);
    right.assign ((size_t) numSamples, 0.0);
    soundEngine->updateControls();
    soundEngine->render (left.data(), channels > 1 ? right.data() : left.data(), numSamples);
    // With one channel the engine writes both sides into the left vector, so right copies it and
    // callers always get two equal channels.
    if (channels == 1)
        right = left;
}

std::vector<double> EngineRig::renderLeft (int numSamples)
{
    std::vector<double> l, r;
    // Long renders run in slices, as the processor would call the engine.
    std::vector<double> out;
    out.reserve ((size_t) numSamples);
    // Each slice gets its own control update: 1300 samples run as 512, 512 and 276.
    for (int done = 0; done < numSamples; done += 512)
    {
        render (std::min (512, numSamples - done), l, r);
        out.insert (out.end(), l.begin(), l.end());
    }
    return out;
}

ProcessorRig::ProcessorRig (double sampleRate, int block, int ch) : blockSize (block), channels (ch)
{
    proc = std::make_unique<VeltranesAudioProcessor>();
    auto layout = proc->getBusesLayout();
    layout.outputBuses.getReference (0) = ch == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    proc->setBusesLayout (layout);
    proc->setRateAndBufferSizeDetails (sampleRate, block);
    proc->prepareToPlay (sampleRate, block);
}

void ProcessorRig::set (const juce::String& id, float value)
{
    auto* p = proc->parameters.getParameter (id);
    jassert (p != nullptr);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float ProcessorRig::get (const juce::String& id) const
{
    return proc->parameters.getRawParameterValue (id)->load();
}

namespace
{
    template <typename Sample>
    juce::AudioBuffer<Sample> renderWith (VeltranesAudioProcessor& proc, int blockSize, int channels, int numSamples,
                                          const std::vector<ProcessorRig::Event>& events)
    {
        juce::AudioBuffer<Sample> out (channels, numSamples);
        out.clear();
        juce::AudioBuffer<Sample> block (channels, blockSize);
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = std::min (blockSize, numSamples - start);
            // Keeping the allocated space lets the last, shorter block shrink without
            // reallocating.
            block.setSize (channels, n, false, false, true);
            juce::MidiBuffer midi;
            // Offsets are taken from the block's start: with blocks of 512, an event at sample 700
            // lands in the second block at offset 188. Events at or past numSamples are never
            // sent.
            for (const auto& e : events)
                if (e.sample >= start && e.sample < start + n)
                    midi.addEvent (e.message, e.sample - start);
            proc.processBlock (block, midi);
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, start, block, c, 0, n);
        }
        return out;
    }
} // namespace

juce::AudioBuffer<double> ProcessorRig::render (int numSamples, const std::vector<Event>& events)
{
    return renderWith<double> (*proc, blockSize, channels, numSamples, events);
}

juce::AudioBuffer<float> ProcessorRig::renderFloat (int numSamples, const std::vector<Event>& events)
{
    return renderWith<float> (*proc, blockSize, channels, numSamples, events);
}

double rms (const std::vector<double>& x, size_t start, size_t end)
{
    end = std::min (end, x.size());
    // A range that is empty after clipping gives 0 instead of dividing by zero.
    if (end <= start)
        return 0.0;
    double sum = 0.0;
    for (size_t i = start; i < end; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (end - start));
}

double peak (const std::vector<double>& x, size_t start, size_t end)
{
    end = std::min (end, x.size());
    double p = 0.0;
    for (size_t i = start; i < end; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

double estimatePitch (const std::vector<double>& x, double sampleRate, double minHz, double maxHz)
{
    const auto n = x.size();
    // At 48 kHz with the default limits, minLag is floor(9.6) = 9 and maxLag is ceil(2400) = 2400,
    // capped at half the length.
    const auto minLag = (size_t) std::max (2.0, std::floor (sampleRate / maxHz));
    const auto maxLag = (size_t) std::min ((double) n / 2.0, std::ceil (sampleRate / minHz));
    double mean = 0.0;
    for (auto v : x)
        mean += v;
    mean /= (double) n;

    std::vector<double> r (maxLag + 2, 0.0);
    // The correlation is also filled one lag beyond each end, so the peak test and the
    // interpolation always have both neighbours.
    for (size_t lag = minLag - 1; lag <= maxLag + 1 && lag < n; ++lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
        {
            const double a = x[i] - mean, b = x[i + lag] - mean;
            s += a * b;
            e0 += a * a;
            e1 += b * b;
        }
        // The tiny constant keeps a silent or constant stretch from dividing by zero.
        r[lag] = s / std::sqrt (e0 * e1 + 1e-30);
    }

    // The first lag whose correlation comes close to the best one: the
    // fundamental, not a multiple of its period.
    double best = -1.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[lag]);
    // If no lag qualifies, minLag stands.
    size_t chosen = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            chosen = lag;
            break;
        }

    // Parabolic interpolation around the chosen lag.
    const double a = r[chosen - 1], b = r[chosen], c = r[chosen + 1];
    const double denom = a - 2.0 * b + c;
    // With a = 0.8, b = 1.0 and c = 0.9, denom is -0.3 and shift is 0.167, so the period is chosen
    // + 0.167 samples, moved toward the larger neighbour.
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return sampleRate / ((double) chosen + shift);
}

std::vector<double> risingZeroCrossings (const std::vector<double>& x, size_t start, size_t end)
{
    end = std::min (end, x.size());
    std::vector<double> times;
    for (size_t i = start + 1; i < end; ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
            times.push_back ((double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    return times;
}

double magnitudeAt (const std::vector<double>& x, double sampleRate, double hz)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    const auto n = x.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Hann window keeps leakage from neighbouring partials out of the reading.
        const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1));
        re += x[i] * win * std::cos (w * (double) i);
        im -= x[i] * win * std::sin (w * (double) i);
    }
    // The Hann window's mean gain is 0.5, so dividing by n/2 leaves half the amplitude: a unit
    // sine reads about 0.5.
    return std::sqrt (re * re + im * im) / ((double) n * 0.5);
}

std::vector<double> channel (const juce::AudioBuffer<double>& b, int ch)
{
    const auto* p = b.getReadPointer (ch);
    return std::vector<double> (p, p + b.getNumSamples());
}
juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock factoryPatch (const char* name)
{
    juce::MemoryBlock bytes;
    // A failed load marks the test failed but still returns, with whatever the bytes hold.
    EXPECT_TRUE (FactoryBank().loadPatch (name, bytes)) << name;
    return bytes;
}
} // namespace veltrane::test
