// veltrane-benchhost: our instrument beside its peers, in one run and one table.
// Each instrument is loaded as a plug-in (LV2 by URI, VST3 from its bundle),
// plays the same loads at 48 kHz in blocks of 512, offline (real-time factor)
// or paced at real time as a host's audio thread plays it (CPU % of a core,
// and the worst blocks against the deadline).

#include "BenchLoads.h"
#include "BenchRunner.h"
#include "HostedInstrument.h"
#include "MachineFacts.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>

namespace veltrane::bench
{
namespace
{
    // Prints the message with the tool's name and ends the process with status 1; marked noreturn
    // so callers such as the value lambda need no return after it.
    [[noreturn]] void fail (const juce::String& message)
    {
        std::cerr << "veltrane-benchhost: " << message << std::endl;
        std::exit (1);
    }

    const char* usage()
    {
        // The text printed by --help, one option per line with its default.
        return "usage: veltrane-benchhost [options]\n"
               "  --offline           real-time factors, blocks back to back (the default)\n"
               "  --paced             CPU % of a core, each block at its real-time deadline, and the\n"
               "                      worst blocks (longest, 99.9th percentile) against the deadline\n"
               "  --both              both tables and their ratio, from the same run\n"
               "  --repeats N         runs of every cell; the table shows the best (default 3)\n"
               "  --warmup N          blocks played before measuring (default 50)\n"
               "  --scale X           multiplies every load's length (e.g. 0.1 for a quick look)\n"
               "  --only A,B          only the instruments with these row names\n"
               "  --loads A,B         only these loads (\"no notes\", \"10-note chord\", \"61 keys\"; paced\n"
               "                      only: \"61-key onsets\", \"patch loads\")\n"
               "  --lv2 NAME=URI      adds an installed LV2 instrument as a row (repeatable)\n"
               "  --ours-vst3 NAME=DIR another build of our VST3 as a row of its own (compares builds)\n"
               "  --our-lv2 DIR       our LV2 bundle (default: the one built beside this tool)\n"
               "  --our-vst3 DIR      our VST3 bundle (default: the one built beside this tool)\n"
               "  --set ID=VALUE      one more parameter in our state (repeatable)\n"
               "  --settle MS         wait after loading each instance, before playing (default 250)\n"
               "  --spin              paced: wait for each deadline busy instead of asleep (diagnosis:\n"
               "                      the core never idles, nothing else runs on it between blocks)\n"
               "  --pin CPU           the audio thread on this core only (diagnosis)\n"
               "  --evict KB          before each block, untimed, write KB of other memory, so that the\n"
               "                      block starts with cold caches (diagnosis: offline with --evict 40960\n"
               "                      against paced shows how much of the pace's price is the caches)\n"
               "  --write-lv2-state DIR  writes our state as an LV2 state folder (for jalv -l) and exits\n"
               "  --realtime          paced: the audio thread at SCHED_FIFO priority, as under JACK\n"
               "  --probe-keys        first report which MIDI keys each instrument sounds (the loads\n"
               "                      play 61 of them), and what holding more and more costs (voice limits)";
    }

    struct Options
    {
        // offline starts true: with no mode option the run measures offline only.
        bool offline = true, paced = false, realtime = false, probeKeys = false, spin = false;
        // pinCpu -1 leaves the audio thread on any core; evictKb 0 writes no other memory before
        // blocks.
        int pinCpu = -1, evictKb = 0;
        int repeats = 3, warmup = 50, settleMs = 250;
        double scale = 1.0;
        juce::StringArray only, onlyLoads;
        juce::File lv2StateFolder;
        std::vector<InstrumentSpec> instruments;
        // Our state starts from OurSettings::allSections, and each --set adds a value on top of
        // it.
        OurSettings settings = OurSettings::allSections();
    };

    // Three steps up from the binary: out of its arch folder, out of Contents, to the .vst3
    // bundle.
    juce::File ourVst3Bundle()
    {
        // The build names the plug-in binary inside the bundle: <name>.vst3/Contents/<arch>/<name>.so
        return juce::File (VELTRANE_BENCH_OUR_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    Options parse (int argc, char* argv[])
    {
        Options options;
        // The bundles default to the ones the build names; --our-lv2 and --our-vst3 override them.
        juce::File ourLv2 (VELTRANE_BENCH_OUR_LV2_BUNDLE);
        juce::File ourVst3 = ourVst3Bundle();
        std::vector<InstrumentSpec> extraPeers;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            // Takes the next argument as this option's value and moves i past it, so the loop does
            // not read the value as an option; exits when the option is last.
            const auto value = [&] () -> juce::String
            {
                if (i + 1 >= argc)
                    fail (arg + " needs a value");
                return juce::String (argv[++i]);
            };
            // Splits at the first '=': "a=b=c" gives ("a", "b=c"), and "a=" gives an empty value;
            // text with no '=' or an empty name exits.
            const auto pair = [&] (const juce::String& text)
            {
                if (! text.containsChar ('=') || text.startsWithChar ('='))
                    fail (arg + " wants NAME=VALUE, not '" + text + "'");
                return std::make_pair (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false));
            };

            // The mode options set both flags, so the last of --offline and --paced wins and
            // --both sets the two.
            if (arg == "--help" || arg == "-h") { std::cout << usage() << std::endl; std::exit (0); }
            else if (arg == "--offline") { options.offline = true; options.paced = false; }
            else if (arg == "--paced") { options.offline = false; options.paced = true; }
            else if (arg == "--both") { options.offline = options.paced = true; }
            else if (arg == "--realtime") options.realtime = true;
            else if (arg == "--spin") options.spin = true;
            else if (arg == "--pin") options.pinCpu = value().getIntValue();
            else if (arg == "--evict") options.evictKb = value().getIntValue();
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
                // A peer hosted by LV2 URI, with no bundle folder, not ours, so its state is not
                // checked after playing.
                extraPeers.push_back ({ name, "LV2", uri, {}, false });
            }
            else if (arg == "--ours-vst3")
            {
                const auto [name, path] = pair (value());
                // The path is taken relative to the working folder, and the row is marked ours, so
                // its state is checked like the default rows.
                extraPeers.push_back ({ name, "VST3", juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName(), {}, true });
            }
            else if (arg == "--set")
            {
                const auto [id, number] = pair (value());
                // Only digits, '.', '+', '-' and exponent letters are accepted, so "0.5" and
                // "1e-3" pass while "loud" or an empty value exits.
                if (! number.containsOnly ("0123456789.-+eE") || number.isEmpty())
                    fail ("--set " + id + " wants a number, not '" + number + "'");
                options.settings.values.set (id, number);
            }
            else
                fail ("unknown option '" + arg + "' (--help lists them)");
        }

        // The negated comparison also turns away a NaN scale, for which scale > 0.0 is false.
        if (options.repeats < 1 || options.warmup < 0 || options.settleMs < 0 || ! (options.scale > 0.0))
            fail ("--repeats must be at least 1, --warmup and --settle at least 0 and --scale above 0");
        // 1024 * 1024 KB is 1 GiB, the most --evict accepts.
        if (options.evictKb < 0 || options.evictKb > 1024 * 1024)
            fail ("--evict takes 0 to 1048576 KB");

        // setbfree's upper manual (MIDI channel 1) spans 36-96: the 61 keys it is played on.
        options.instruments = { { "setbfree", "LV2", "http://gareus.org/oss/lv2/b_synth", {}, false, 36 },
                                { "synthv1", "LV2", "http://synthv1.sourceforge.net/lv2", {}, false },
                                { "ours LV2", "LV2", VELTRANE_BENCH_OUR_LV2_URI, ourLv2.getParentDirectory(), true },
                                { "ours VST3", "VST3", ourVst3.getFullPathName(), {}, true } };
        // Extra rows go after the two peers and before ours: one --lv2 gives the order peer, peer,
        // extra, ours LV2, ours VST3, which is also the row order of every table.
        options.instruments.insert (options.instruments.begin() + 2, extraPeers.begin(), extraPeers.end());

        if (! options.only.isEmpty())
        {
            // Each name in --only must match a row, so a typo exits rather than quietly dropping a
            // row.
            for (const auto& name : options.only)
                if (std::none_of (options.instruments.begin(), options.instruments.end(), [&] (const auto& s) { return s.name == name; }))
                    fail ("--only: no instrument named '" + name + "'");
            // The kept rows stay in the list's own order, not in the order --only names them.
            options.instruments.erase (std::remove_if (options.instruments.begin(), options.instruments.end(),
                                                       [&] (const auto& s) { return ! options.only.contains (s.name); }),
                                       options.instruments.end());
        }
        return options;
    }

    /** What a table compares: seconds of it per second of audio. */
    enum class Metric { wall, threadCpu, processCpu };

    // Seconds spent per second of audio: 0.5 s of wall time for 10 s of audio costs 0.05, which
    // the offline table prints as a real-time factor of 20.0x.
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
            // Starts above any real cost; every cell filled by run holds one run per repeat, and
            // there is at least one repeat.
            double lowest = 1.0e300;
            for (const auto& r : runs)
                lowest = juce::jmin (lowest, costOf (r, metric));
            return lowest;
        }

        const RunResult& bestRun (Metric metric) const
        {
            // Picks the run with the lowest cost of the metric; like best, it needs at least one
            // run in the cell.
            return *std::min_element (runs.begin(), runs.end(), [metric] (const auto& a, const auto& b)
                                      { return costOf (a, metric) < costOf (b, metric); });
        }

        /** How much the worst run lost against the best, in percent of the best. */
        double spread (Metric metric) const
        {
            // Best 0.10 and worst 0.12 give a spread of 20%; a best of 0 gives 0 instead of
            // dividing by zero.
            double highest = 0.0;
            for (const auto& r : runs)
                highest = juce::jmax (highest, costOf (r, metric));
            const double lowest = best (metric);
            return lowest > 0.0 ? 100.0 * (highest - lowest) / lowest : 0.0;
        }
    };

    using Grid = std::map<std::pair<juce::String, juce::String>, Cell>; // (instrument, load) -> runs

    // paddedRight adds spaces up to the width and leaves longer text as it is, so a long name
    // shifts the rest of its row.
    juce::String pad (const juce::String& text, int width) { return text.paddedRight (' ', width); }

    // The header row names the loads; then each instrument gets a row, in the order of
    // options.instruments, whose cells come from cellText with the instrument's and the load's
    // names.
    void printTable (const juce::String& title, const Options& options, const std::vector<BenchLoad>& loads,
                     const std::function<juce::String (const juce::String&, const juce::String&)>& cellText,
                     int cellWidth = 22)
    {
        std::cout << '\n' << title << '\n' << pad ("instrument", 14);
        for (const auto& load : loads)
            std::cout << pad (load.name, cellWidth);
        std::cout << '\n';
        for (const auto& spec : options.instruments)
        {
            std::cout << pad (spec.name, 14);
            for (const auto& load : loads)
                std::cout << pad (cellText (spec.name, load.name), cellWidth);
            std::cout << '\n';
        }
    }

    /** Our factory patches, as the instrument saves them, in the order of their names. */
    std::vector<std::unique_ptr<juce::XmlElement>> readFactoryPatches()
    {
        const juce::File folder (VELTRANE_BENCH_FACTORY_PATCHES);
        // Not recursive: only files directly in the folder, sorted by path, so the patches keep
        // one order from run to run.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.veltrane.xml");
        files.sort();
        std::vector<std::unique_ptr<juce::XmlElement>> patches;
        for (const auto& file : files)
        {
            auto patch = juce::XmlDocument::parse (file);
            // A file that does not parse, or whose root is not a Parameters element, ends the run.
            if (patch == nullptr || ! patch->hasTagName ("Parameters"))
                fail ("not a patch: " + file.getFullPathName());
            patches.push_back (std::move (patch));
        }
        if (patches.empty())
            fail ("no factory patches in " + folder.getFullPathName());
        return patches;
    }

    /** How a host picks a preset on this instrument, from the message thread;
        how says what it does (or why there is nothing to do: an empty loader). */
    PatchLoader patchLoaderFor (juce::AudioPluginInstance& instance, const InstrumentSpec& spec,
                                const std::vector<std::unique_ptr<juce::XmlElement>>& factoryPatches, juce::String& how)
    {
        // All of our patches are wrapped as host states before playing, so each load during the
        // run is one setStateInformation call with no conversion.
        if (spec.ours)
        {
            // Our presets are patches in our own state format, loaded as a host
            // loads a saved preset: the whole state at once.
            std::vector<juce::MemoryBlock> states (factoryPatches.size());
            for (size_t i = 0; i < factoryPatches.size(); ++i)
                if (! hostedStateOfOurPatch (instance, spec, *factoryPatches[i], states[i]))
                    fail ("cannot wrap a factory patch in the " + spec.format + " host's state");
            how = juce::String ((int) states.size()) + " factory patches in turn, by setStateInformation";
            // The instance is captured by reference and the states by copy; count cycles through
            // them, so the fifth load of four patches is the first again.
            return [&instance, states] (int count)
            {
                const auto& state = states[(size_t) count % states.size()];
                instance.setStateInformation (state.getData(), (int) state.getSize());
            };
        }

        // Only more than one program counts as presets; count 0 picks program 1, so the first load
        // already moves away from program 0 (with 4 programs: 1, 2, 3, 0).
        if (const int programs = instance.getNumPrograms(); programs > 1)
        {
            how = juce::String (programs) + " programs (its presets) in turn, by setCurrentProgram";
            return [&instance, programs] (int count) { instance.setCurrentProgram ((count + 1) % programs); };
        }

        // No presets to pick through the hosting: the closest a host comes is
        // restoring a state saved from the instrument, which runs the same code.
        juce::MemoryBlock own;
        // The state is taken once, right after loading, and the same bytes are given back at each
        // load.
        instance.getStateInformation (own);
        if (own.isEmpty())
        {
            how = "n/a: no presets, and no state to give back";
            // An empty loader means no patch loads are made on this instrument; how says why.
            return {};
        }
        how = "no presets; its own state, taken after loading, given back by setStateInformation";
        return [&instance, own] (int) { instance.setStateInformation (own.getData(), (int) own.getSize()); };
    }

    /** The keys of from that are missing in keys, both ascending. */
    std::vector<int> missingKeys (const std::vector<int>& from, const std::vector<int>& keys)
    {
        std::vector<int> missing;
        // std::set_difference needs both lists ascending: from {36, 37, 38, 39, 40} and keys {36,
        // 38} give {37, 39, 40}.
        std::set_difference (from.begin(), from.end(), keys.begin(), keys.end(), std::back_inserter (missing));
        return missing;
    }

    juce::String describeKeys (const std::vector<int>& keys)
    {
        if (keys.empty())
            return "none";
        // Runs of consecutive keys, as a musician reads a range.
        juce::StringArray runs;
        // j runs to the end of each stretch of consecutive keys: {36, 37, 38, 40} gives "4 keys
        // (36-38, 40)".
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

        // Writing the LV2 state is the whole job with this option: the tool exits before loading
        // any instrument.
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
        // Held until run returns; it exists only when this tool made the runtime folder.
        std::unique_ptr<juce::TemporaryFile> runtimeFolder;
        if (std::getenv ("XDG_RUNTIME_DIR") == nullptr)
        {
            // mkdtemp replaces the six X in place, so the array must be writable, not a string
            // literal.
            char folder[] = "/tmp/veltrane-benchhost-XXXXXX"; // created private (0700), as Qt asks
            if (mkdtemp (folder) != nullptr)
            {
                // Set only when the folder was made; otherwise the variable stays unset.
                setenv ("XDG_RUNTIME_DIR", folder, 1);
                runtimeFolder = std::make_unique<juce::TemporaryFile> (juce::File (folder), juce::File (folder)); // removed at the end
            }
        }

        auto loads = standardLoads();
        // Each name in --loads must match a standard load, or the run exits.
        for (const auto& name : options.onlyLoads)
            if (std::none_of (loads.begin(), loads.end(), [&] (const auto& l) { return l.name == name; }))
                fail ("--loads: no load named '" + name + "'");
        // The loads kept stay in the standard order; scaling then shortens or lengthens every one
        // alike.
        if (! options.onlyLoads.isEmpty())
            loads.erase (std::remove_if (loads.begin(), loads.end(), [&] (const auto& l) { return ! options.onlyLoads.contains (l.name); }),
                         loads.end());
        for (auto& load : loads)
            load.seconds *= options.scale;
        // Without pacing only the steady loads are measured, so a selection of bursts alone would
        // leave nothing to run.
        if (! options.paced && std::none_of (loads.begin(), loads.end(), [] (const auto& l) { return l.steady; }))
            fail ("the bursts (\"61-key onsets\", \"patch loads\") are measured paced only: add --paced or --both");

        RunSettings settings;
        settings.warmupBlocks = options.warmup;
        settings.realtimePriority = options.realtime;
        settings.spinWait = options.spin;
        settings.pinCpu = options.pinCpu;
        settings.evictKb = options.evictKb;

        // One loader makes every instance of the run.
        InstrumentLoader loader;
        // Each call makes a new instance with our settings, at the run's rate and block size, and
        // waits the settle time before handing it over; a failed load ends the run.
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
            std::cout << load.name << " " << juce::String (load.seconds, 1) << " s" << (load.steady ? "" : " (paced only)")
                      << (&load == &loads.back() ? "\n" : ", ");
        std::cout << "our state (LV2 and VST3 alike): " << options.settings.describe() << '\n';
        if (options.evictKb > 0)
            std::cout << "before each block " << options.evictKb << " KB of other memory are written (cold caches)\n";
        if (options.paced)
            std::cout << "paced: the audio thread " << (options.spin ? "spins" : "sleeps") << " until each block is due"
                      << (options.realtime ? ", at SCHED_FIFO priority" : ", at normal priority")
                      << (options.pinCpu >= 0 ? ", on CPU " + juce::String (options.pinCpu) + " only" : juce::String())
                      << '\n';
        std::cout << std::flush;

        if (options.probeKeys)
        {
            std::vector<int> everyKey;
            // Every MIDI key, 0 to 127, in ascending order.
            for (int key = 0; key < 128; ++key)
                everyKey.push_back (key);
            BenchLoad keyboard;
            // A load marked as the whole keyboard, used only to ask onKeyboardOf which 61 keys
            // each instrument is played on, from its lowest key.
            keyboard.wholeKeyboard = true;

            std::cout << "\nMIDI keys 0-127 struck one at a time, those that sound; and the 61 the loads play:\n";
            for (const auto& spec : options.instruments)
            {
                auto instance = instantiate (spec);
                const auto sounding = soundingKeys (*instance, everyKey, settings);
                const auto played = onKeyboardOf (keyboard, spec.lowestKey).keys;
                // Keys the loads play that did not sound when struck alone.
                const auto silent = missingKeys (played, sounding);
                std::cout << "  " << pad (spec.name, 14) << describeKeys (sounding) << "; plays " << played.front() << "-"
                          << played.back() << (silent.empty() ? ": all sound" : ", silent: " + describeKeys (silent)) << std::endl;
            }

            // A voice limit shows as a cost that stops growing with more keys held.
            const std::vector<int> counts { 8, 16, 24, 32, 40, 48, 61 };
            std::cout << "\noffline CPU % of a core with the lowest N of the 61 keys held (2 s each):\n  " << pad ("N", 14);
            for (const int n : counts)
                std::cout << pad (juce::String (n), 8);
            std::cout << '\n';
            for (const auto& spec : options.instruments)
            {
                std::cout << "  " << pad (spec.name, 14);
                const auto played = onKeyboardOf (keyboard, spec.lowestKey).keys;
                for (const int n : counts)
                {
                    // The lowest n of the played keys, held for 2 s; n goes up to 61, so played
                    // must hold at least that many.
                    const BenchLoad held { juce::String (n) + " keys", 2.0, std::vector<int> (played.begin(), played.begin() + n) };
                    // A new instance for each count, and the shared settings switched to offline;
                    // the measuring loop below sets pacing again for each of its runs.
                    auto instance = instantiate (spec);
                    settings.pacing = Pacing::offline;
                    std::cout << pad (juce::String (runLoad (*instance, held, settings).threadCpuPercent(), 1), 8) << std::flush;
                }
                std::cout << std::endl;
            }
        }

        // The averages come from the steady loads; the bursts (onsets, patch
        // loads) are told by their worst blocks, which only a paced run shows.
        std::vector<BenchLoad> steadyLoads;
        // Only steady loads feed the averages; the bursts are left to the paced tables of worst
        // blocks.
        std::copy_if (loads.begin(), loads.end(), std::back_inserter (steadyLoads), [] (const auto& l) { return l.steady; });
        std::map<Pacing, std::vector<BenchLoad>> loadsOf;
        // Offline gets only the steady loads and is left out entirely if there are none; paced
        // gets every load.
        if (options.offline && ! steadyLoads.empty())
            loadsOf[Pacing::offline] = steadyLoads;
        if (options.paced)
            loadsOf[Pacing::paced] = loads;

        // The pacings are taken in the map's key order, which is also the order of the details at
        // the end.
        std::vector<Pacing> pacings;
        for (const auto& [pacing, pacedLoads] : loadsOf)
            pacings.push_back (pacing);

        const auto factoryPatches = readFactoryPatches();
        // Filled through operator[] by patchLoaderFor, one text per instrument, overwritten by
        // each repeat with the same text.
        std::map<juce::String, juce::String> patchLoading; // instrument -> how its patches were loaded

        // Repeats outermost, so that a busy spell of the machine spreads over
        // every cell instead of spoiling one instrument's figures.
        std::map<Pacing, Grid> grids;
        for (int repeat = 0; repeat < options.repeats; ++repeat)
            for (const auto pacing : pacings)
                for (const auto& spec : options.instruments)
                    for (const auto& load : loadsOf[pacing])
                    {
                        // A new instance for every run, so nothing one run leaves in an instrument
                        // carries into the next.
                        auto instance = instantiate (spec);
                        settings.pacing = pacing;
                        PatchLoader loadPatch;
                        // Only loads that pick patches get a loader; for the rest loadPatch stays
                        // empty.
                        if (load.patchEvery > 0.0)
                            loadPatch = patchLoaderFor (*instance, spec, factoryPatches, patchLoading[spec.name]);
                        grids[pacing][{ spec.name, load.name }].runs.push_back (
                            runLoad (*instance, onKeyboardOf (load, spec.lowestKey), settings, loadPatch));

                        // The host may have written its own idea of the parameters over ours while playing
                        // (a patch load replaces them on purpose).
                        if (spec.ours && load.patchEvery <= 0.0)
                        {
                            // After a run without patch loads, our instrument must still hold each
                            // setting of our state; any that changed ends the run with their
                            // names.
                            const auto notHeld = InstrumentLoader::settingsNotHeld (*instance, spec, options.settings);
                            if (! notHeld.isEmpty())
                                fail (spec.name + " lost its state while playing: " + notHeld.joinIntoString (", "));
                        }
                        // Progress goes to standard error, one dot per run, so standard output
                        // holds only the tables.
                        std::cerr << "." << std::flush;
                    }
        std::cerr << std::endl;

        // at throws for a cell that was never run instead of making an empty one.
        const auto cellOf = [&] (Pacing pacing, const juce::String& name, const juce::String& load) -> const Cell&
        {
            return grids.at (pacing).at ({ name, load });
        };
        const auto spreadText = [] (double percent) { return " (" + juce::String (juce::roundToInt (percent)) + "%)"; };

        // Returns a cell printer for one pacing and metric; those two are captured by value
        // because the call that made the printer returns before printTable uses it.
        const auto percentCell = [&] (Pacing pacing, Metric metric)
        {
            return [&, pacing, metric] (const juce::String& name, const juce::String& load)
            {
                const auto& cell = cellOf (pacing, name, load);
                return juce::String (100.0 * cell.best (metric), 2) + " %" + spreadText (cell.spread (metric));
            };
        };

        if (loadsOf.count (Pacing::offline) != 0)
        {
            printTable ("OFFLINE: real-time factor (audio seconds per second of wall time; higher is better)", options, steadyLoads,
                        [&] (const juce::String& name, const juce::String& load)
                        {
                            const auto& cell = cellOf (Pacing::offline, name, load);
                            // The real-time factor is the inverse of the best wall cost: 0.05
                            // prints as 20.0x.
                            return juce::String (1.0 / cell.best (Metric::wall), 1) + "x" + spreadText (cell.spread (Metric::wall));
                        });
            printTable ("OFFLINE: CPU % of one core on the audio thread (its CPU time per second of audio; on a busy machine\n"
                        "         steadier than wall time, which also counts the time other tasks held the core)",
                        options, steadyLoads, percentCell (Pacing::offline, Metric::threadCpu));
        }

        if (options.paced)
        {
            if (! steadyLoads.empty())
            {
                printTable ("PACED: CPU % of one core on the audio thread (its CPU time per second of audio; lower is better)",
                            options, steadyLoads, percentCell (Pacing::paced, Metric::threadCpu));
                printTable ("PACED: CPU % of one core, whole process (every thread: the plug-in's own, and this host's;\n"
                            "       JUCE's LV2 hosting adds a worker that wakes every millisecond to each LV2 row, jalv has none)",
                            options, steadyLoads, percentCell (Pacing::paced, Metric::processCpu));
            }

            // Each figure is the lowest of the repeats: interference only ever
            // lengthens a block, while a fault of the instrument's own (an
            // allocation, a lock, a rebuild) comes back in every run.
            const double deadline = settings.deadlineMs();
            // which selects the wall-time or CPU-time figures of each run; the longest and the
            // 99.9th percentile are each the lowest over the repeats, and can come from different
            // runs.
            const auto worstCell = [&] (BlockTimes RunResult::*which)
            {
                return [&, which] (const juce::String& name, const juce::String& load)
                {
                    double longest = 1.0e300, p999 = 1.0e300;
                    for (const auto& r : cellOf (Pacing::paced, name, load).runs)
                    {
                        longest = juce::jmin (longest, (r.*which).longestMs);
                        p999 = juce::jmin (p999, (r.*which).p999Ms);
                    }
                    // The bracket is the longest block against the deadline: 2.5 ms against 10 ms
                    // prints 25%.
                    return juce::String (longest, 2) + " / " + juce::String (p999, 2) + " ("
                         + juce::String (juce::roundToInt (100.0 * longest / deadline)) + "%)";
                };
            };
            const auto deadlineText = juce::String (deadline, 1) + " ms deadline (" + juce::String (settings.sampleRate, 0)
                                    + " Hz, " + juce::String (settings.blockSize) + " samples)";
            // One repeat prints "one run", more print how many runs the lowest was taken from.
            const auto ofRuns = options.repeats == 1 ? juce::String ("one run") : "lowest of " + juce::String (options.repeats) + " runs";
            // The worst-block tables list every load, the bursts included, and use wider cells
            // than the averages.
            printTable ("PACED: the worst blocks, ms of wall time in one processBlock call: longest / 99.9th percentile\n"
                        "       (in brackets the longest against the " + deadlineText + "; " + ofRuns
                            + ";\n       the host's wait for the plug-in's lock counts)",
                        options, loads, worstCell (&RunResult::wallBlocks), 24);
            printTable ("PACED: the same in CPU time of the audio thread: the instrument's own work in its worst blocks,\n"
                        "       without preemption by other tasks or waits for a lock",
                        options, loads, worstCell (&RunResult::cpuBlocks), 24);

            // The first load that picks patches; its runs give the figures of the patch-load
            // lines.
            const auto patchLoads = std::find_if (loads.begin(), loads.end(), [] (const auto& l) { return l.patchEvery > 0.0; });
            if (patchLoads != loads.end())
            {
                std::cout << "patch loads, every " << juce::String (patchLoads->patchEvery, 1)
                          << " s from the message thread while the chord sounds:\n";
                for (const auto& spec : options.instruments)
                {
                    // Unlike the tables, this is the longest over all repeats, and count adds up
                    // the loads of every run.
                    double longest = 0.0;
                    int count = 0;
                    for (const auto& r : cellOf (Pacing::paced, spec.name, patchLoads->name).runs)
                    {
                        longest = juce::jmax (longest, r.longestPatchLoadMs);
                        count += r.patchLoads;
                    }
                    // The text from patchLoaderFor tells how the patches were loaded; the count is
                    // printed only when loads were made.
                    std::cout << "  " << pad (spec.name, 14) << patchLoading[spec.name];
                    if (count > 0)
                        std::cout << "; " << count << " loads, the longest " << juce::String (longest, 1) << " ms";
                    std::cout << '\n';
                }
            }
        }

        if (options.offline && options.paced && ! steadyLoads.empty())
            printTable ("PACED / OFFLINE: audio-thread CPU time per second of audio, paced over offline", options, steadyLoads,
                        [&] (const juce::String& name, const juce::String& load)
                        {
                            // Both figures are the best of their repeats; 2.00x means a paced run
                            // took twice the audio thread's CPU time of an offline one for the
                            // same load.
                            return juce::String (cellOf (Pacing::paced, name, load).best (Metric::threadCpu)
                                                 / cellOf (Pacing::offline, name, load).best (Metric::threadCpu), 2) + "x";
                        });

        // Evidence that every instrument played and how the runs went.
        std::cout << "\ndetails of the best runs: output level, and for paced runs late blocks (ended after the next was due),\n"
                     "page faults, preemptions\n";
        for (const auto pacing : pacings)
            for (const auto& spec : options.instruments)
            {
                std::cout << "  " << (pacing == Pacing::offline ? "offline " : "paced   ") << pad (spec.name, 14);
                for (const auto& load : loadsOf[pacing])
                {
                    // Each cell's details come from its run with the least audio-thread CPU time,
                    // the run the CPU tables show.
                    const auto& best = cellOf (pacing, spec.name, load.name).bestRun (Metric::threadCpu);
                    std::cout << load.name << ": " << juce::String (best.outputRmsDb, 1) << " dBFS";
                    if (pacing == Pacing::paced)
                        std::cout << " late " << best.lateBlocks << " faults " << best.minorFaults << " preempted " << best.involuntarySwitches;
                    // Loads after the first go on lines of their own, indented 24 spaces to line
                    // up under the first.
                    std::cout << (&load == &loadsOf[pacing].back() ? "\n" : ";\n" + std::string (24, ' '));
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
    // The JUCE initialiser above lives until run returns, so every instance is made and destroyed
    // while the message machinery exists.
    return veltrane::bench::run (argc, argv);
}
