// Costs of the audio path, per block of 512 samples at 48 kHz, through the real
// processor: idle, one key with all six sections, all 61 keys, and all keys
// with every effect the routing allows.

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using veltrane::VeltranesAudioProcessor;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const char* const kAllSections[] = { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord",
                                     "lhswBrass", "rhswBrass", "lhswCello", "rhswCello", "lhswViolin", "rhswViolin" };

const char* const kAllEffects[] = { "EffswBassPhasing", "EffswBrassFlanger", "EffswPianosChorus", "EffswStringsChorus",
                                    "EffswBassReso", "EffswBrassReso", "EffswPianosReso", "EffswStringsReso",
                                    "EffswBassDelay", "EffswBrassDelay", "EffswPianosDelay", "EffswStringsDelay" };

enum class Load { idle, oneKey, allKeys, allKeysAllEffects };

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    VeltranesAudioProcessor processor;
    juce::AudioBuffer<double> buffer { 2, kBlock };
    juce::MidiBuffer midi;

    explicit Rig (Load load)
    {
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
        if (load != Load::idle)
            for (auto* id : kAllSections)
                set (id, 1.0f);
        if (load == Load::allKeysAllEffects)
        {
            for (auto* id : kAllEffects)
                set (id, 1.0f);
            set ("DelayMixAmount", 0.5f);
        }

        if (load == Load::oneKey)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        else if (load != Load::idle)
            for (int key = 29; key <= 89; ++key)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        // Let the attacks settle, so the measured blocks are steady sustain.
        for (int i = 0; i < 200; ++i)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    void set (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
};

void renderBlocks (benchmark::State& state, Load load)
{
    Rig rig (load);
    for (auto _ : state)
    {
        rig.midi.clear();
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0)[0]);
    }
    // Real-time factor: seconds of audio per second of processing.
    state.counters["audio_s"] = benchmark::Counter ((double) kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Idle (benchmark::State& s) { renderBlocks (s, Load::idle); }
void BM_OneKeyAllSections (benchmark::State& s) { renderBlocks (s, Load::oneKey); }
void BM_AllKeysAllSections (benchmark::State& s) { renderBlocks (s, Load::allKeys); }
void BM_AllKeysAllEffects (benchmark::State& s) { renderBlocks (s, Load::allKeysAllEffects); }

void BM_ParameterLayout (benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize (veltrane::createParameterLayout());
}
} // namespace

BENCHMARK (BM_Idle);
BENCHMARK (BM_OneKeyAllSections);
BENCHMARK (BM_AllKeysAllSections);
BENCHMARK (BM_AllKeysAllEffects);
BENCHMARK (BM_ParameterLayout);

BENCHMARK_MAIN();
