// veltrane-benchhost: our instrument beside its peers, in one run and one table.
// Each instrument is loaded as a plug-in (LV2 by URI, VST3 from its bundle),
// plays the same loads at 48 kHz in blocks of 512, offline (real-time factor)
// or paced at real time as a host's audio thread plays it (CPU % of a core).

#include "BenchLoads.h"
#include "BenchRunner.h"
#include "HostedInstrument.h"
#include "MachineFacts.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

namespace veltrane::bench
{
namespace
{
    [[noreturn]] void fail (const juce::String& message)
    {
        std::cerr << "veltrane-benchhost: " << message << std::endl;
        std::exit (1);
    }

    const char* usage()
    {
        return "usage: veltrane-benchhost [options]\n"
               "  --offline           real-time factors, blocks back to back (the default)\n"
               "  --paced             CPU % of a core, each block at its real-time deadline\n"
               "  --both              both tables and their ratio, from the same run\n"
               "  --repeats N         runs of every cell; the table shows the best (default 3)\n"
               "  --warmup N          blocks played before measuring (default 50)\n"
               "  --scale X           multiplies every load's length (e.g. 0.1 for a quick look)\n"
               "  --only A,B          only the instruments with these row names\n"
               "  --loads A,B         only these loads (\"no notes\", \"10-note chord\", \"61 keys\")\n"
               "  --lv2 NAME=URI      adds an installed LV2 instrument as a row (repeatable)\n"
               "  --ours-vst3 NAME=DIR another build of our VST3 as a row of its own (compares builds)\n"
               "  --our-lv2 DIR       our LV2 bundle (default: the one built beside this tool)\n"
               "  --our-vst3 DIR      our VST3 bundle (default: the one built beside this tool)\n"
               "  --set ID=VALUE      one more parameter in our state (repeatable)\n"
               "  --settle MS         wait after loading each instance, before playing (default 250)\n"
               "  --spin              paced: wait for each deadline busy instead of asleep (diagnosis:\n"
               "                      the core never idles, nothing else runs on it between blocks)\n"
               "  --pin CPU           the audio thread on this core only (diagnosis)\n"
               "  --write-lv2-state DIR  writes our state as an LV2 state folder (for jalv -l) and exits\n"
               "  --realtime          paced: the audio thread at SCHED_FIFO priority, as under JACK\n"
               "  --probe-keys        first report which of our 61 keys each instrument sounds,\n"
               "                      and what holding more and more of them costs (voice limits)";
    }

    struct Options
    {
        bool offline = true, paced = false, realtime = false, probeKeys = false, spin = false;
        int pinCpu = -1;
        int repeats = 3, warmup = 50, settleMs = 250;
        double scale = 1.0;
        juce::StringArray only, onlyLoads;
        juce::File lv2StateFolder;
        std::vector<InstrumentSpec> instruments;
        OurSettings settings = OurSettings::allSections();
    };

    juce::File ourVst3Bundle()
    {
        // The build names the plug-in binary inside the bundle: <name>.vst3/Contents/<arch>/<name>.so
        return juce::File (VELTRANE_BENCH_OUR_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    Options parse (int argc, char* argv[])
    {
        Options options;
        juce::File ourLv2 (VELTRANE_BENCH_OUR_LV2_BUNDLE);
        juce::File ourVst3 = ourVst3Bundle();
        std::vector<InstrumentSpec> extraPeers;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const auto value = [&] () -> juce::String
            {
                if (i + 1 >= argc)
                    fail (arg + " needs a value");
                return juce::String (argv[++i]);
            };
            const auto pair = [&] (const juce::String& text)
            {
                if (! text.containsChar ('=') || text.startsWithChar ('='))
                    fail (arg + " wants NAME=VALUE, not '" + text + "'");
                return std::make_pair (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false));
            };

            if (arg == "--help" || arg == "-h") { std::cout << usage() << std::endl; std::exit (0); }
            else if (arg == "--offline") { options.offline = true; options.paced = false; }
            else if (arg == "--paced") { options.offline = false; options.paced = true; }
            else if (arg == "--both") { options.offline = options.paced = true; }
            else if (arg == "--realtime") options.realtime = true;
            else if (arg == "--spin") options.spin = true;
            else if (arg == "--pin") options.pinCpu = value().getIntValue();
            else if (arg == "--probe-keys") options.probeKeys = true;
            else if (arg == "--repeats") options.repeats = value().getIntValue();
            else if (arg == "--warmup") options.warmup = value().getIntValue();
            else if (arg == "--settle") options.settleMs = value().getIntValue();
            else if (arg == "--scale") options.scale = value().getDoubleValue();
            else if (arg == "--write-lv2-state") options.lv2StateFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--only") options.only.addTokens (value(), ",", {});
            else if (arg == "--loads") options.onlyLoads.addTokens (value(), ",", {});
            else if (arg == "--our-lv2") ourLv2 = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--our-vst3") ourVst3 = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--lv2")
            {
                const auto [name, uri] = pair (value());
                extraPeers.push_back ({ name, "LV2", uri, {}, false });
            }
            else if (arg == "--ours-vst3")
            {
                const auto [name, path] = pair (value());
                extraPeers.push_back ({ name, "VST3", juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName(), {}, true });
            }
            else if (arg == "--set")
            {
                const auto [id, number] = pair (value());
                if (! number.containsOnly ("0123456789.-+eE") || number.isEmpty())
                    fail ("--set " + id + " wants a number, not '" + number + "'");
                options.settings.values.set (id, number);
            }
            else
                fail ("unknown option '" + arg + "' (--help lists them)");
        }

        if (options.repeats < 1 || options.warmup < 0 || options.settleMs < 0 || ! (options.scale > 0.0))
            fail ("--repeats must be at least 1, --warmup and --settle at least 0 and --scale above 0");

        options.instruments = { { "setbfree", "LV2", "http://gareus.org/oss/lv2/b_synth", {}, false },
                                { "synthv1", "LV2", "http://synthv1.sourceforge.net/lv2", {}, false },
                                { "ours LV2", "LV2", VELTRANE_BENCH_OUR_LV2_URI, ourLv2.getParentDirectory(), true },
                                { "ours VST3", "VST3", ourVst3.getFullPathName(), {}, true } };
        options.instruments.insert (options.instruments.begin() + 2, extraPeers.begin(), extraPeers.end());

        if (! options.only.isEmpty())
        {
            for (const auto& name : options.only)
                if (std::none_of (options.instruments.begin(), options.instruments.end(), [&] (const auto& s) { return s.name == name; }))
                    fail ("--only: no instrument named '" + name + "'");
            options.instruments.erase (std::remove_if (options.instruments.begin(), options.instruments.end(),
                                                       [&] (const auto& s) { return ! options.only.contains (s.name); }),
                                       options.instruments.end());
        }
        return options;
    }

    /** What a table compares: seconds of it per second of audio. */
    enum class Metric { wall, threadCpu, processCpu };

    double costOf (const RunResult& r, Metric metric)
    {
        const double seconds = metric == Metric::wall ? r.wallSeconds
                             : metric == Metric::threadCpu ? r.threadCpuSeconds : r.processCpuSeconds;
        return seconds / r.audioSeconds;
    }

    /** Every repeat of one cell, reduced to its best and its spread. */
    struct Cell
    {
        std::vector<RunResult> runs;

        // The cheapest run: interference from the rest of the machine only ever adds cost.
        double best (Metric metric) const
        {
            double lowest = 1.0e300;
            for (const auto& r : runs)
                lowest = juce::jmin (lowest, costOf (r, metric));
            return lowest;
        }

        const RunResult& bestRun (Metric metric) const
        {
            return *std::min_element (runs.begin(), runs.end(), [metric] (const auto& a, const auto& b)
                                      { return costOf (a, metric) < costOf (b, metric); });
        }

        /** How much the worst run lost against the best, in percent of the best. */
        double spread (Metric metric) const
        {
            double highest = 0.0;
            for (const auto& r : runs)
                highest = juce::jmax (highest, costOf (r, metric));
            const double lowest = best (metric);
            return lowest > 0.0 ? 100.0 * (highest - lowest) / lowest : 0.0;
        }
    };

    using Grid = std::map<std::pair<juce::String, juce::String>, Cell>; // (instrument, load) -> runs

    juce::String pad (const juce::String& text, int width) { return text.paddedRight (' ', width); }

    void printTable (const juce::String& title, const Options& options, const std::vector<BenchLoad>& loads,
                     const std::function<juce::String (const juce::String&, const juce::String&)>& cellText)
    {
        std::cout << '\n' << title << '\n' << pad ("instrument", 14);
        for (const auto& load : loads)
            std::cout << pad (load.name, 22);
        std::cout << '\n';
        for (const auto& spec : options.instruments)
        {
            std::cout << pad (spec.name, 14);
            for (const auto& load : loads)
                std::cout << pad (cellText (spec.name, load.name), 22);
            std::cout << '\n';
        }
    }

    juce::String describeKeys (const std::vector<int>& keys)
    {
        if (keys.empty())
            return "none";
        // Runs of consecutive keys, as a musician reads a range.
        juce::StringArray runs;
        for (size_t i = 0; i < keys.size();)
        {
            size_t j = i;
            while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1)
                ++j;
            runs.add (keys[i] == keys[j] ? juce::String (keys[i]) : juce::String (keys[i]) + "-" + juce::String (keys[j]));
            i = j + 1;
        }
        return juce::String ((int) keys.size()) + " keys (" + runs.joinIntoString (", ") + ")";
    }

    int run (int argc, char* argv[])
    {
        const auto options = parse (argc, argv);

        if (options.lv2StateFolder != juce::File())
        {
            juce::String error;
            if (! writeOurLv2State (options.lv2StateFolder, VELTRANE_BENCH_OUR_LV2_URI, options.settings, error))
                fail (error);
            return 0;
        }

        // synthv1 brings up Qt even without its editor; there is no display here,
        // and often no session either: Qt then wants a private runtime folder.
        setenv ("QT_QPA_PLATFORM", "offscreen", 0);
        std::unique_ptr<juce::TemporaryFile> runtimeFolder;
        if (std::getenv ("XDG_RUNTIME_DIR") == nullptr)
        {
            char folder[] = "/tmp/veltrane-benchhost-XXXXXX"; // created private (0700), as Qt asks
            if (mkdtemp (folder) != nullptr)
            {
                setenv ("XDG_RUNTIME_DIR", folder, 1);
                runtimeFolder = std::make_unique<juce::TemporaryFile> (juce::File (folder), juce::File (folder)); // removed at the end
            }
        }

        auto loads = standardLoads();
        for (const auto& name : options.onlyLoads)
            if (std::none_of (loads.begin(), loads.end(), [&] (const auto& l) { return l.name == name; }))
                fail ("--loads: no load named '" + name + "'");
        if (! options.onlyLoads.isEmpty())
            loads.erase (std::remove_if (loads.begin(), loads.end(), [&] (const auto& l) { return ! options.onlyLoads.contains (l.name); }),
                         loads.end());
        for (auto& load : loads)
            load.seconds *= options.scale;

        RunSettings settings;
        settings.warmupBlocks = options.warmup;
        settings.realtimePriority = options.realtime;
        settings.spinWait = options.spin;
        settings.pinCpu = options.pinCpu;

        InstrumentLoader loader;
        const auto instantiate = [&] (const InstrumentSpec& spec)
        {
            juce::String error;
            auto instance = loader.load (spec, options.settings, settings.sampleRate, settings.blockSize, error);
            if (instance == nullptr)
                fail (error);
            // A host's instrument has been loaded a while before the first note;
            // anything it finishes on a thread of its own is done by then.
            juce::Thread::sleep (options.settleMs);
            return instance;
        };

        std::cout << MachineFacts::read().describe() << '\n'
                  << juce::String (settings.sampleRate, 0) << " Hz, block " << settings.blockSize << ", "
                  << settings.warmupBlocks << " warm-up blocks not measured, best of " << options.repeats
                  << "; in brackets the spread (worst run against the best)\n"
                  << "loads: ";
        for (const auto& load : loads)
            std::cout << load.name << " " << juce::String (load.seconds, 1) << " s" << (&load == &loads.back() ? "\n" : ", ");
        std::cout << "our state (LV2 and VST3 alike): " << options.settings.describe() << '\n';
        if (options.paced)
            std::cout << "paced: the audio thread " << (options.spin ? "spins" : "sleeps") << " until each block is due"
                      << (options.realtime ? ", at SCHED_FIFO priority" : ", at normal priority")
                      << (options.pinCpu >= 0 ? ", on CPU " + juce::String (options.pinCpu) + " only" : juce::String())
                      << '\n';
        std::cout << std::flush;

        if (options.probeKeys)
        {
            std::vector<int> ourKeys;
            for (int key = kLowestKey; key <= kHighestKey; ++key)
                ourKeys.push_back (key);

            std::cout << "\nkeys " << kLowestKey << "-" << kHighestKey << " struck one at a time, those that sound:\n";
            for (const auto& spec : options.instruments)
            {
                auto instance = instantiate (spec);
                std::cout << "  " << pad (spec.name, 14) << describeKeys (soundingKeys (*instance, ourKeys, settings)) << std::endl;
            }

            // A voice limit shows as a cost that stops growing with more keys held.
            const std::vector<int> counts { 8, 16, 24, 32, 40, 48, 61 };
            std::cout << "\noffline CPU % of a core with the lowest N of our keys held (2 s each):\n  " << pad ("N", 14);
            for (const int n : counts)
                std::cout << pad (juce::String (n), 8);
            std::cout << '\n';
            for (const auto& spec : options.instruments)
            {
                std::cout << "  " << pad (spec.name, 14);
                for (const int n : counts)
                {
                    const BenchLoad held { juce::String (n) + " keys", 2.0, std::vector<int> (ourKeys.begin(), ourKeys.begin() + n) };
                    auto instance = instantiate (spec);
                    settings.pacing = Pacing::offline;
                    std::cout << pad (juce::String (runLoad (*instance, held, settings).threadCpuPercent(), 1), 8) << std::flush;
                }
                std::cout << std::endl;
            }
        }

        std::vector<Pacing> pacings;
        if (options.offline) pacings.push_back (Pacing::offline);
        if (options.paced) pacings.push_back (Pacing::paced);

        // Repeats outermost, so that a busy spell of the machine spreads over
        // every cell instead of spoiling one instrument's figures.
        std::map<Pacing, Grid> grids;
        for (int repeat = 0; repeat < options.repeats; ++repeat)
            for (const auto pacing : pacings)
                for (const auto& spec : options.instruments)
                    for (const auto& load : loads)
                    {
                        auto instance = instantiate (spec);
                        settings.pacing = pacing;
                        grids[pacing][{ spec.name, load.name }].runs.push_back (runLoad (*instance, load, settings));

                        if (spec.ours)
                        {
                            // The host may have written its own idea of the parameters over ours while playing.
                            const auto notHeld = InstrumentLoader::settingsNotHeld (*instance, spec, options.settings);
                            if (! notHeld.isEmpty())
                                fail (spec.name + " lost its state while playing: " + notHeld.joinIntoString (", "));
                        }
                        std::cerr << "." << std::flush;
                    }
        std::cerr << std::endl;

        const auto cellOf = [&] (Pacing pacing, const juce::String& name, const juce::String& load) -> const Cell&
        {
            return grids.at (pacing).at ({ name, load });
        };
        const auto spreadText = [] (double percent) { return " (" + juce::String (juce::roundToInt (percent)) + "%)"; };

        const auto percentCell = [&] (Pacing pacing, Metric metric)
        {
            return [&, pacing, metric] (const juce::String& name, const juce::String& load)
            {
                const auto& cell = cellOf (pacing, name, load);
                return juce::String (100.0 * cell.best (metric), 2) + " %" + spreadText (cell.spread (metric));
            };
        };

        if (options.offline)
        {
            printTable ("OFFLINE: real-time factor (audio seconds per second of wall time; higher is better)", options, loads,
                        [&] (const juce::String& name, const juce::String& load)
                        {
                            const auto& cell = cellOf (Pacing::offline, name, load);
                            return juce::String (1.0 / cell.best (Metric::wall), 1) + "x" + spreadText (cell.spread (Metric::wall));
                        });
            printTable ("OFFLINE: CPU % of one core on the audio thread (its CPU time per second of audio; on a busy machine\n"
                        "         steadier than wall time, which also counts the time other tasks held the core)",
                        options, loads, percentCell (Pacing::offline, Metric::threadCpu));
        }

        if (options.paced)
        {
            printTable ("PACED: CPU % of one core on the audio thread (its CPU time per second of audio; lower is better)",
                        options, loads, percentCell (Pacing::paced, Metric::threadCpu));
            printTable ("PACED: CPU % of one core, whole process (every thread: the plug-in's own, and this host's;\n"
                        "       JUCE's LV2 hosting adds a worker that wakes every millisecond to each LV2 row, jalv has none)",
                        options, loads, percentCell (Pacing::paced, Metric::processCpu));
        }

        if (options.offline && options.paced)
            printTable ("PACED / OFFLINE: audio-thread CPU time per second of audio, paced over offline", options, loads,
                        [&] (const juce::String& name, const juce::String& load)
                        {
                            return juce::String (cellOf (Pacing::paced, name, load).best (Metric::threadCpu)
                                                 / cellOf (Pacing::offline, name, load).best (Metric::threadCpu), 2) + "x";
                        });

        // Evidence that every instrument played and how the runs went.
        std::cout << "\ndetails of the best runs: output level, and for paced runs late blocks, page faults, preemptions\n";
        for (const auto pacing : pacings)
            for (const auto& spec : options.instruments)
            {
                std::cout << "  " << (pacing == Pacing::offline ? "offline " : "paced   ") << pad (spec.name, 14);
                for (const auto& load : loads)
                {
                    const auto& best = cellOf (pacing, spec.name, load.name).bestRun (Metric::threadCpu);
                    std::cout << load.name << ": " << juce::String (best.outputRmsDb, 1) << " dBFS";
                    if (pacing == Pacing::paced)
                        std::cout << " late " << best.lateBlocks << " faults " << best.minorFaults << " preempted " << best.involuntarySwitches;
                    std::cout << (&load == &loads.back() ? "\n" : "; ");
                }
            }
        std::cout << std::flush;
        return 0;
    }
} // namespace
} // namespace veltrane::bench

int main (int argc, char* argv[])
{
    // JUCE's hosting needs its message machinery, even with no window.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return veltrane::bench::run (argc, argv);
}
