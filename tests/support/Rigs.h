#pragma once

// Shared fixtures for the tests: an engine driven headless through its own
// parameter values, and the real processor driven block by block.

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"
#include "engine/ParameterBlock.h"
#include "engine/SoundEngine.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace veltrane::test
{
/** A SoundEngine with its own parameter values (table defaults), no processor. */
class EngineRig
{
public:
    explicit EngineRig (double sampleRate = 48000.0, int channels = 2);

    void set (Slot slot, double value) { values[(size_t) slotIndex (slot)].store ((float) value); }
    void set (const char* id, double value);
    float get (Slot slot) const { return values[(size_t) slotIndex (slot)].load(); }

    /** One control update and numSamples of output (left and right). */
    void render (int numSamples, std::vector<double>& left, std::vector<double>& right);
    /** Renders and returns the left channel only. */
    std::vector<double> renderLeft (int numSamples);

    SoundEngine& engine() { return *soundEngine; }
    ParameterBlock& block() { return parameterBlock; }
    double sampleRate() const { return rate; }

private:
    std::array<std::atomic<float>, kNumSlots> values;
    ParameterBlock parameterBlock;
    std::unique_ptr<SoundEngine> soundEngine;
    double rate;
    int channels;
};

/** The real processor, prepared and played block by block. */
class ProcessorRig
{
public:
    explicit ProcessorRig (double sampleRate = 48000.0, int blockSize = 512, int channels = 2);

    /** Sets a parameter in the units of its range, as the host would. */
    void set (const juce::String& id, float value);
    float get (const juce::String& id) const;

    /** Renders numSamples in blocks of the rig's size; events are given in
        samples from the start of this call. Returns channel 0 and 1 (or 0 twice). */
    struct Event
    {
        int sample;
        juce::MidiMessage message;
    };
    juce::AudioBuffer<double> render (int numSamples, const std::vector<Event>& events = {});
    juce::AudioBuffer<float> renderFloat (int numSamples, const std::vector<Event>& events = {});

    VeltranesAudioProcessor& processor() { return *proc; }

private:
    std::unique_ptr<VeltranesAudioProcessor> proc;
    int blockSize;
    int channels;
};

/** The processor's saved state, as a host would store it. */
juce::MemoryBlock stateOf (juce::AudioProcessor& processor);
/** A factory patch's bytes as the patch list loads them; a patch that will not load fails the test. */
juce::MemoryBlock factoryPatch (const char* name);

// Measurements of rendered sound.
double rms (const std::vector<double>& x, size_t start = 0, size_t end = SIZE_MAX);
double peak (const std::vector<double>& x, size_t start = 0, size_t end = SIZE_MAX);
/** Fundamental frequency by autocorrelation, searched between minHz and maxHz. */
double estimatePitch (const std::vector<double>& x, double sampleRate, double minHz = 20.0, double maxHz = 5000.0);
/** Times (in samples, linearly interpolated) at which x rises through zero, within [start, end). */
std::vector<double> risingZeroCrossings (const std::vector<double>& x, size_t start = 0, size_t end = SIZE_MAX);
/** Magnitude (linear) of the DFT of x at frequency hz, normalised so a unit sine gives 0.5. */
double magnitudeAt (const std::vector<double>& x, double sampleRate, double hz);
std::vector<double> channel (const juce::AudioBuffer<double>& b, int ch);
} // namespace veltrane::test
