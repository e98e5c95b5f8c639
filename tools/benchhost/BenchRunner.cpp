#include "BenchRunner.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace veltrane::bench
{
namespace
{
    double cpuSeconds (clockid_t clock) noexcept
    {
        timespec now {};
        clock_gettime (clock, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    juce::int64 monotonicNanos() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
    }

    void spinUntil (juce::int64 nanos) noexcept
    {
        while (monotonicNanos() < nanos) {}
    }

    void sleepUntil (juce::int64 nanos) noexcept
    {
        const timespec deadline { (time_t) (nanos / 1000000000), (long) (nanos % 1000000000) };
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
    }

    rusage threadUsage() noexcept
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage;
    }

    /** One host block: silence in, the events of this block, the instrument's output out. */
    struct BlockPlayer
    {
        BlockPlayer (juce::AudioPluginInstance& i, int blockSize)
            : instance (i),
              outputs (i.getTotalNumOutputChannels()),
              buffer (juce::jmax (1, i.getTotalNumInputChannels(), i.getTotalNumOutputChannels()), blockSize)
        {
            midi.ensureSize (4096);
        }

        void play (const juce::MidiBuffer* events)
        {
            buffer.clear();
            midi.clear();
            if (events != nullptr)
                midi.addEvents (*events, 0, -1, 0);
            // As JUCE's own player calls a processor: JUCE's LV2 hosting holds
            // this lock while it restores the state of a plug-in that does not
            // declare its restore thread-safe, and the audio thread then waits.
            const juce::ScopedLock lock (instance.getCallbackLock());
            instance.processBlock (buffer, midi);
        }

        double sumOfSquares() const
        {
            double sum = 0.0;
            for (int ch = 0; ch < juce::jmin (outputs, buffer.getNumChannels()); ++ch)
            {
                const float* samples = buffer.getReadPointer (ch);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    sum += (double) samples[i] * (double) samples[i];
            }
            return sum;
        }

        int samplesPerBlock() const { return buffer.getNumSamples() * juce::jmax (1, juce::jmin (outputs, buffer.getNumChannels())); }

        juce::AudioPluginInstance& instance;
        const int outputs;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    double toDb (double sumOfSquares, double count)
    {
        return count > 0.0 && sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / count) : -200.0;
    }

    void raisePriority() noexcept
    {
        // The middle of the real-time range, where JACK puts its clients; left
        // as it is when the system refuses (no privilege), which is reported.
        sched_param param {};
        param.sched_priority = (sched_get_priority_min (SCHED_FIFO) + sched_get_priority_max (SCHED_FIFO)) / 2;
        if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) != 0)
            std::fprintf (stderr, "benchhost: no real-time priority for the audio thread; running at normal priority\n");
    }

    // The keys go down in the second block: setbfree ignores MIDI that reaches it
    // in its very first block, as if the instrument were still waking up.
    constexpr int kStrikeBlock = 1;

    RunResult play (juce::AudioPluginInstance& instance, const BenchLoad& load, const RunSettings& settings,
                    std::atomic<int>& blocksPlayed)
    {
        if (settings.pacing == Pacing::paced && settings.realtimePriority)
            raisePriority();

        if (settings.pinCpu >= 0)
        {
            cpu_set_t cpus;
            CPU_ZERO (&cpus);
            CPU_SET (settings.pinCpu, &cpus);
            if (pthread_setaffinity_np (pthread_self(), sizeof (cpus), &cpus) != 0)
                std::fprintf (stderr, "benchhost: cannot pin the audio thread to CPU %d\n", settings.pinCpu);
        }

        BlockPlayer player (instance, settings.blockSize);
        const auto noteOns = noteOnsFor (load);
        const auto noteOffs = noteOffsFor (load);
        const auto measuredBlocks = (int) std::ceil (load.seconds * settings.sampleRate / settings.blockSize);
        const int totalBlocks = settings.warmupBlocks + measuredBlocks;

        // Held loads strike during the warm-up; onsets strike in the first
        // measured block and again every strikeEvery seconds, released halfway.
        const int firstStrike = load.strikeEvery > 0.0 ? juce::jmax (kStrikeBlock, settings.warmupBlocks) : kStrikeBlock;
        const int strikePeriod = load.strikeEvery > 0.0
                                   ? juce::jmax (2, (int) std::lround (load.strikeEvery * settings.sampleRate / settings.blockSize))
                                   : 0;
        const auto eventsAt = [&] (int block) -> const juce::MidiBuffer*
        {
            if (block == firstStrike)
                return &noteOns;
            if (strikePeriod == 0 || block < firstStrike)
                return nullptr;
            const int phase = (block - firstStrike) % strikePeriod;
            return phase == 0 ? &noteOns : phase == strikePeriod / 2 ? &noteOffs : nullptr;
        };

        // Every measured block's time, kept in room taken before the first
        // block: the timed thread must not allocate while it is timed.
        std::vector<double> wallMs ((size_t) measuredBlocks), cpuMs ((size_t) measuredBlocks);

        // Memory of no use to the instrument, written line by line before each
        // block: it pushes the block's data out of the caches, as other work
        // between two blocks of a real host may.
        std::vector<unsigned char> evictor ((size_t) juce::jmax (0, settings.evictKb) * 1024);
        const auto evictCaches = [&evictor] () noexcept
        {
            for (size_t k = 0; k < evictor.size(); k += 64)
                evictor[k] = (unsigned char) (evictor[k] + 1);
        };

        // Deadlines from one origin, so that rounding never drifts the pace.
        const double nanosPerBlock = 1.0e9 * settings.blockSize / settings.sampleRate;
        const juce::int64 origin = monotonicNanos();
        const auto deadline = [&] (int block) { return origin + (juce::int64) std::llround (nanosPerBlock * block); };

        RunResult result;
        double sumOfSquares = 0.0;
        double processCpuAtStart = 0.0;
        rusage usageAtStart {};

        for (int block = 0; block < totalBlocks; ++block)
        {
            const bool measuring = block >= settings.warmupBlocks;
            if (block == settings.warmupBlocks)
            {
                processCpuAtStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
                usageAtStart = threadUsage();
            }

            if (settings.pacing == Pacing::paced)
            {
                if (settings.spinWait)
                    spinUntil (deadline (block));
                else
                    sleepUntil (deadline (block));
            }

            if (! evictor.empty())
                evictCaches();

            const auto wallBefore = std::chrono::steady_clock::now();
            const double cpuBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            player.play (eventsAt (block));
            const double cpuAfter = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            const auto wallAfter = std::chrono::steady_clock::now();
            blocksPlayed.store (block + 1, std::memory_order_release);

            if (! measuring)
                continue;

            const double wall = std::chrono::duration<double> (wallAfter - wallBefore).count();
            result.threadCpuSeconds += cpuAfter - cpuBefore;
            result.wallSeconds += wall;
            wallMs[(size_t) (block - settings.warmupBlocks)] = 1000.0 * wall;
            cpuMs[(size_t) (block - settings.warmupBlocks)] = 1000.0 * (cpuAfter - cpuBefore);
            sumOfSquares += player.sumOfSquares();
            if (settings.pacing == Pacing::paced && monotonicNanos() > deadline (block + 1))
                ++result.lateBlocks;
        }

        result.processCpuSeconds = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processCpuAtStart;
        const auto usageAtEnd = threadUsage();
        result.minorFaults = usageAtEnd.ru_minflt - usageAtStart.ru_minflt;
        result.involuntarySwitches = usageAtEnd.ru_nivcsw - usageAtStart.ru_nivcsw;
        result.audioSeconds = measuredBlocks * settings.blockSize / settings.sampleRate;
        result.outputRmsDb = toDb (sumOfSquares, (double) measuredBlocks * player.samplesPerBlock());
        result.wallBlocks = BlockTimes::of (wallMs, settings.deadlineMs());
        result.cpuBlocks = BlockTimes::of (cpuMs, settings.deadlineMs());
        return result;
    }
} // namespace

RunResult runLoad (juce::AudioPluginInstance& instance, const BenchLoad& load, const RunSettings& settings,
                   const PatchLoader& loadPatch)
{
    RunResult result;
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<bool> finished { false };
    std::thread audioThread ([&]
                             {
                                 result = play (instance, load, settings, blocksPlayed);
                                 finished.store (true, std::memory_order_release);
                             });

    // The patches go in from this thread, the host's message thread, where a
    // host applies the preset the musician picks; the first half a period
    // into the measured part, then once a period. Counted in blocks played,
    // so that each load falls at the same place in the music however fast the
    // blocks come (offline, a run may end before every load is done).
    int patchLoads = 0;
    double longestPatchLoadMs = 0.0;
    if (loadPatch && load.patchEvery > 0.0)
    {
        const int period = juce::jmax (1, (int) std::lround (load.patchEvery * settings.sampleRate / settings.blockSize));
        const int measuredBlocks = (int) std::ceil (load.seconds * settings.sampleRate / settings.blockSize);
        const int end = settings.warmupBlocks + measuredBlocks;
        for (int due = settings.warmupBlocks + period / 2; due < end && ! finished.load (std::memory_order_acquire);)
        {
            if (blocksPlayed.load (std::memory_order_acquire) < due)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            loadPatch (patchLoads++);
            longestPatchLoadMs = juce::jmax (longestPatchLoadMs,
                                             std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            due += period;
        }
    }

    audioThread.join();
    result.patchLoads = patchLoads;
    result.longestPatchLoadMs = longestPatchLoadMs;
    return result;
}

std::vector<int> soundingKeys (juce::AudioPluginInstance& instance, const std::vector<int>& keys, const RunSettings& settings)
{
    BlockPlayer player (instance, settings.blockSize);
    constexpr int heldBlocks = 6, releaseBlocks = 30;

    std::vector<int> sounding;
    double before = 0.0;
    for (const int key : keys)
    {
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) kVelocity), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, key), 0);

        // The first block holds the attack; the level is read over the rest of the hold.
        double held = 0.0;
        for (int block = 0; block < heldBlocks; ++block)
        {
            player.play (block == 0 ? &on : nullptr);
            if (block > 0)
                held += player.sumOfSquares();
        }
        const double count = (double) (heldBlocks - 1) * player.samplesPerBlock();
        const double heldDb = toDb (held, count);
        if (heldDb > -70.0 && heldDb > toDb (before, count) + 6.0)
            sounding.push_back (key);

        for (int block = 0; block < releaseBlocks; ++block)
            player.play (block == 0 ? &off : nullptr);

        // What the release left sounding over as many blocks as the hold measures.
        before = 0.0;
        for (int block = 1; block < heldBlocks; ++block)
        {
            player.play (nullptr);
            before += player.sumOfSquares();
        }
    }
    return sounding;
}
} // namespace veltrane::bench
