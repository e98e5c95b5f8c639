#pragma once

#include "BenchLoads.h"
#include "BlockTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace veltrane::bench
{
enum class Pacing
{
    offline, // blocks back to back, as fast as the instrument goes
    paced    // each block at its real-time deadline, as a host's audio thread calls it
};

/** What one load cost, over the measured blocks only (the warm-up excluded). */
struct RunResult
{
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    double threadCpuSeconds = 0.0;  // the audio thread alone
    double processCpuSeconds = 0.0; // every thread of the process, the plug-in's own included
    double outputRmsDb = -200.0;    // proof that the instrument played
    int lateBlocks = 0;             // paced: blocks that ended after the next block was due
    long minorFaults = 0;           // audio thread: pages first touched while measuring
    long involuntarySwitches = 0;   // audio thread: preempted by another task
    BlockTimes wallBlocks;          // one processBlock call as the host waits for it (lock waits and preemption included)
    BlockTimes cpuBlocks;           // the audio thread's CPU time in one call: the instrument's own work
    int patchLoads = 0;             // patches loaded from the message thread while measuring
    double longestPatchLoadMs = 0.0; // the longest of those loads, on the message thread

    double realTimeFactor() const { return audioSeconds / juce::jmax (wallSeconds, 1.0e-9); }
    double threadCpuPercent() const { return 100.0 * threadCpuSeconds / audioSeconds; }
    double processCpuPercent() const { return 100.0 * processCpuSeconds / audioSeconds; }
};

struct RunSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int warmupBlocks = 50;
    Pacing pacing = Pacing::offline;
    bool realtimePriority = false; // paced: SCHED_FIFO, as JACK gives its clients
    bool spinWait = false;         // paced: wait for each deadline busy, never leaving the core (a diagnosis)
    int pinCpu = -1;               // the audio thread on this core only (a diagnosis); -1 lets it roam
    int evictKb = 0;               // before each block, untimed, write this much other memory, so that
                                   // the block finds its data cold in every cache (a diagnosis); 0: none

    /** The time a block plays: a block that takes longer is heard late. */
    double deadlineMs() const { return 1000.0 * blockSize / sampleRate; }
};

/** Loads the count-th patch into the instance, as a host does when the musician picks a preset. */
using PatchLoader = std::function<void (int count)>;

/** Plays the load through a prepared instance on a thread of its own, as a
    host's audio thread, while the calling (message) thread loads patches
    when the load asks for them. */
RunResult runLoad (juce::AudioPluginInstance& instance, const BenchLoad& load, const RunSettings& settings,
                   const PatchLoader& loadPatch = {});

/** The keys among those given that make the instrument sound when struck alone. */
std::vector<int> soundingKeys (juce::AudioPluginInstance& instance, const std::vector<int>& keys, const RunSettings& settings);
} // namespace veltrane::bench
