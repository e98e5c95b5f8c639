#pragma once

#include "../support/AllocationHook.h"
#include "../support/SignalCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace veltrane::validate
{
/** The plug-in's parameters as the host lists them, less the format's own
    bypass switch, which is the host's and not one of the instrument's. Host
    indices everywhere in the validator are indices into this list. */
juce::Array<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& instance);

/** What the host plays while a check runs. */
struct PlayOptions
{
    int blockSize = 512;
    /** Samples to play; a negative count plays until stopAudio(). */
    long numSamples = 48000;
    /** Samples played before the counting of heap calls starts. */
    long warmUpSamples = 4096;
    /** Random notes and pedal when true; else only the held keys below. */
    bool randomNotes = true;
    std::vector<int> heldKeys;
    /** Parameters (host indices) that random automation may move; empty for none. */
    std::vector<int> automated;
    /** For each host index, the host's normalised value at a given travel of
        the instrument's own control (0..1), so that random automation moves
        every format's parameters the way a musician's knobs would. */
    std::vector<std::function<float (float)>> travelToHost;
    std::uint32_t seed = 1;
    /** Keeps every sample of the left channel when set (for pitch measurement). */
    std::vector<float>* capture = nullptr;
};

/** What came out of the plug-in, and what its audio thread did to the heap. */
struct PlayResult
{
    SignalCheck signal;
    alloc::Counts allocations;
    std::string firstAllocationStack;
    long blocks = 0;
    long countedBlocks = 0;
};

/** A host around one loaded plug-in: prepares it, and plays it on an audio
    thread of its own while the calling (message) thread keeps its message
    loop running, as a real host's GUI thread would. */
class HostSession
{
public:
    explicit HostSession (juce::AudioPluginInstance& instance);
    ~HostSession();

    /** Message thread, audio stopped. */
    void prepare (double sampleRate, int maximumBlockSize);
    double getSampleRate() const noexcept { return sampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

    /** Plays options.numSamples on the audio thread and returns when done. */
    PlayResult play (const PlayOptions& options);

    /** Starts playing until stopAudio(); the message loop is the caller's to run. */
    void startAudio (const PlayOptions& options);
    PlayResult stopAudio();
    bool isPlaying() const noexcept { return audioThread.joinable(); }

    /** Runs the message loop for a while (message thread). */
    static void pumpMessages (int milliseconds);

    juce::AudioPluginInstance& getInstance() noexcept { return instance; }

private:
    void audioLoop (PlayOptions options);

    juce::AudioPluginInstance& instance;
    double sampleRate = 48000.0;
    int preparedBlockSize = 512;

    std::thread audioThread;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> finished { false };
    PlayResult lastResult;
};

/** The random notes, pedal and automation of a run: a fixed function of the
    seed, so a failing run can be played again. */
class Performer
{
public:
    Performer (const PlayOptions& options, juce::AudioPluginInstance& instance);

    /** Fills the MIDI of the next block and moves automated parameters due in it. */
    void nextBlock (juce::MidiBuffer& midi, int numSamples);

    /** A block with many events at once, so that a host's event lists reach
        their working size during warm-up and not later. */
    void burst (juce::MidiBuffer& midi, int numSamples);

private:
    void step (juce::MidiBuffer& midi, int position);
    void automate();

    const PlayOptions& options;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::mt19937 random;
    std::vector<int> held;
    bool pedalDown = false;
    long position = 0;
    bool started = false;
};
} // namespace veltrane::validate
