// Costs of the audio path through the real processor at 48 kHz: the standard
// loads (no notes; one held key; ten held keys with all six sections; all 61
// keys with all sections and every effect the routing allows), the control-rate
// update alone, and processBlock at 32-, 512- and 4096-sample blocks.
//
// Each benchmark prints per_sample (CPU time per output sample) and
// realtime_x (seconds of audio per second of CPU time, on one core).
// Timings on a shared machine are noisy: use --benchmark_repetitions and read
// the best, or count instructions with callgrind for decisions.

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"
#include "effects/PhaserEffect.h"
#include "effects/StringEnsemble.h"
#include "engine/KeyRange.h"
#include "engine/VoiceLanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using veltrane::EffectKind;
using veltrane::ParameterSpec;
using veltrane::VeltranesAudioProcessor;

constexpr double kRate = 48000.0;

// Every effect the routing allows: every RESO and every delay, and on each bus
// the one sweeping effect it passes at a time (STRINGS takes its chorus insert).
constexpr EffectKind kSweepOfBus[veltrane::kNumBuses] = { EffectKind::phasing, EffectKind::flanger, EffectKind::chorus,
                                                          EffectKind::chorus };

bool inAllEffects (const ParameterSpec& row)
{
    if (! row.effectSwitch || ! row.effectSwitch->bus)
        return false;
    const auto effect = row.effectSwitch->effect;
    return ! veltrane::isModulationEffect (effect) || effect == kSweepOfBus[(size_t) *row.effectSwitch->bus];
}

const int kTenKeys[] = { 36, 43, 48, 52, 55, 60, 64, 67, 72, 79 };

enum class Load { idle, oneKey, tenKeys, allKeys, allKeysAllEffects };

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    VeltranesAudioProcessor processor;
    int blockSize;
    juce::AudioBuffer<double> buffer;
    juce::MidiBuffer midi;

    Rig (Load load, int block) : blockSize (block), buffer (2, block)
    {
        processor.setRateAndBufferSizeDetails (kRate, blockSize);
        processor.prepareToPlay (kRate, blockSize);
        for (const auto& row : veltrane::parameterTable())
        {
            if (load != Load::idle && row.sectionSwitch)
                set (row.id, 1.0f);
            if (load == Load::allKeysAllEffects && inAllEffects (row))
                set (row.id, 1.0f);
        }
        if (load == Load::allKeysAllEffects)
            set ("DelayMixAmount", 0.5f);

        std::vector<int> keys;
        if (load == Load::oneKey)
            keys = { 60 };
        else if (load == Load::tenKeys)
            keys.assign (std::begin (kTenKeys), std::end (kTenKeys));
        else if (load != Load::idle)
            for (int key = veltrane::kLowestKey; key <= veltrane::kHighestKey; ++key)
                keys.push_back (key);
        for (int key : keys)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);

        // One second first, so the attacks have settled and the measured blocks
        // are the steady held sound.
        for (int done = 0; done < (int) kRate; done += blockSize)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }
    }

    void set (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
};

void addCounters (benchmark::State& state, int samplesPerIteration)
{
    const double samples = (double) samplesPerIteration;
    // An inverted rate: CPU seconds per output sample (printed with an SI prefix, ns).
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of CPU time.
    state.counters["realtime_x"] = benchmark::Counter (samples / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void renderBlocks (benchmark::State& state, Load load, int blockSize)
{
    Rig rig (load, blockSize);
    for (auto _ : state)
    {
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0)[0]);
    }
    addCounters (state, blockSize);
}

void BM_NoNotes (benchmark::State& s) { renderBlocks (s, Load::idle, 512); }
void BM_OneHeldKey (benchmark::State& s) { renderBlocks (s, Load::oneKey, 512); }
void BM_TenHeldKeysAllSections (benchmark::State& s) { renderBlocks (s, Load::tenKeys, 512); }
void BM_AllKeysAllSections (benchmark::State& s) { renderBlocks (s, Load::allKeys, 512); }
void BM_AllKeysAllEffects (benchmark::State& s) { renderBlocks (s, Load::allKeysAllEffects, 512); }

// The same loads with the voices pinned to AVX2 and to the baseline, to weigh
// the instruction sets against each other on this processor.
void BM_TenHeldKeysAvx2 (benchmark::State& s)
{
    const veltrane::simd::ScopedTarget pinned (veltrane::simd::Target::avx2);
    renderBlocks (s, Load::tenKeys, 512);
}
void BM_AllKeysAllEffectsAvx2 (benchmark::State& s)
{
    const veltrane::simd::ScopedTarget pinned (veltrane::simd::Target::avx2);
    renderBlocks (s, Load::allKeysAllEffects, 512);
}

// The STRINGS ensemble alone on a held chord's worth of signal: blocks of
// 512 against the same samples in blocks of one.
void ensembleBench (benchmark::State& state, bool block)
{
    veltrane::StringEnsemble ensemble;
    ensemble.prepare ({ kRate, 512, 2 });
    ensemble.loadParameters();
    std::vector<double> x (512);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (auto& v : x)
            v = std::sin (phase += 0.05);
        if (block)
            ensemble.process (x.data(), (int) x.size());
        else
            for (auto& v : x)
                ensemble.process (&v, 1);
        benchmark::DoNotOptimize (x[0]);
    }
    addCounters (state, (int) x.size());
}
void BM_EnsembleBlock (benchmark::State& s) { ensembleBench (s, true); }
void BM_EnsembleSampleBySample (benchmark::State& s) { ensembleBench (s, false); }

// The PHASING effect alone (default settings, stereo), by the block and in
// blocks of one sample.
void phaserBench (benchmark::State& state, bool block)
{
    veltrane::PhaserEffect phaser;
    phaser.prepare ({ kRate, 512, 2 });
    phaser.loadParameters ({});
    std::vector<double> l (256), r (256);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (size_t j = 0; j < l.size(); ++j)
            l[j] = r[j] = std::sin (phase += 0.05);
        if (block)
            phaser.processBlock (l.data(), r.data(), (int) l.size());
        else
            for (size_t j = 0; j < l.size(); ++j)
                phaser.processBlock (&l[j], &r[j], 1);
        benchmark::DoNotOptimize (l[0]);
    }
    addCounters (state, (int) l.size());
}
void BM_PhaserBlock (benchmark::State& s) { phaserBench (s, true); }
void BM_PhaserSampleBySample (benchmark::State& s) { phaserBench (s, false); }

// The host's block size: the ten-key load at 32, 512 and 4096 samples per call.
void BM_ProcessBlock (benchmark::State& s) { renderBlocks (s, Load::tenKeys, (int) s.range (0)); }

// The control-rate update alone (one per slice: per 512-sample block, or per
// 32-sample slice when MIDI is dense), with all keys sounding.
void BM_ControlUpdate (benchmark::State& state)
{
    Rig rig (Load::allKeysAllEffects, 512);
    auto& engine = rig.processor.getEngine();
    for (auto _ : state)
        engine.updateControls();
    state.counters["per_update"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParameterLayout (benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize (veltrane::createParameterLayout());
}
} // namespace

BENCHMARK (BM_NoNotes);
BENCHMARK (BM_OneHeldKey);
BENCHMARK (BM_TenHeldKeysAllSections);
BENCHMARK (BM_AllKeysAllSections);
BENCHMARK (BM_AllKeysAllEffects);
BENCHMARK (BM_TenHeldKeysAvx2);
BENCHMARK (BM_AllKeysAllEffectsAvx2);
BENCHMARK (BM_EnsembleBlock);
BENCHMARK (BM_EnsembleSampleBySample);
BENCHMARK (BM_PhaserBlock);
BENCHMARK (BM_PhaserSampleBySample);
BENCHMARK (BM_ProcessBlock)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ControlUpdate);
BENCHMARK (BM_ParameterLayout);

BENCHMARK_MAIN();
