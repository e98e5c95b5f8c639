/*
 * Turns the render tool's command line into a RenderOptions value and checks each option as it is
 * read, so bad input ends the program through fail with one message before any rendering starts.
 * fromArguments walks the arguments, looks each name up in the optionSpecs table to learn whether
 * it needs a value, takes that value from after '=' or from the next argument, and then hands it
 * to that option's branch. Numeric checks go through numberIn, positiveNumber or parseSetting, all
 * built on parseNumber. Options that depend on each other are checked only after the loop; usage
 * and versionLine supply the text the entry point prints.
 */
#include "RenderOptions.h"

#include "core/FactoryBank.h"
#include "core/ParameterTable.h"
#include "core/Tuning.h"

#include <charconv>
#include <cmath>
#include <string>

namespace veltrane
{
namespace
{
    // Marked noreturn so each check can call it and carry on without an else branch; the compiler
    // knows control never comes back.
    [[noreturn]] void fail (const juce::String& message) { RenderOptions::fail (message); }

    // Generous limits that still catch a typo before it turns into hours of
    // rendering or a gigabyte of WAV.
    constexpr double kMinRate = 8000.0, kMaxRate = 384000.0;
    constexpr int kMaxBlock = 65536;
    constexpr double kMaxTempo = 999.0;

    // One accepted option name; takesValue decides whether fromArguments reads a value for it and
    // whether the "name=value" form is refused.
    struct OptionSpec
    {
        const char* name;
        bool takesValue;
    };

    // Matching is by exact string, so "-h" and "--help" need their own entries; a name missing
    // from this table is reported as unknown.
    constexpr OptionSpec optionSpecs[] = {
        { "--out", true },      { "--rate", true },     { "--block", true },      { "--channels", true },
        { "--precision", true }, { "--midi", true },    { "--seconds", true },    { "--set", true },
        { "--tempo", true },    { "--state", true },    { "--save-state", true }, { "--learn", true },
        { "--list-params", false }, { "--stats", false }, { "--help", false },  { "-h", false },
        { "--patch", true },    { "--list-patches", false },
        { "--version", false }, { "--tuning", true },   { "--keymap", true },     { "--bend-range", true },
        { "--list-tunings", false },
    };

    // Linear search of the table; returns a pointer into it, or nullptr for an unknown name.
    const OptionSpec* findOption (const juce::String& name)
    {
        for (const auto& spec : optionSpecs)
            if (name == spec.name)
                return &spec;
        return nullptr;
    }

    // Both bounds are inclusive: with --rate, 8000 and 384000 pass, 7999 fails.
    double numberIn (const juce::String& option, const juce::String& text, double lo, double hi)
    {
        const auto n = RenderOptions::parseNumber (text);
        if (! n.has_value())
            fail (option + " expects a number, got '" + text + "'");
        if (*n < lo || *n > hi)
            fail (option + " must lie between " + juce::String (lo) + " and " + juce::String (hi) + ", got " + text);
        return *n;
    }

    // Zero and negatives are refused, the upper bound is allowed: --tempo 999 passes, 0 and 999.5
    // fail.
    double positiveNumber (const juce::String& option, const juce::String& text, double hi)
    {
        const auto n = RenderOptions::parseNumber (text);
        if (! n.has_value())
            fail (option + " expects a number, got '" + text + "'");
        if (*n <= 0.0 || *n > hi)
            fail (option + " must be greater than 0 and at most " + juce::String (hi) + ", got " + text);
        return *n;
    }

    // Splits at the first '=', so "cutoff=0.5" gives id "cutoff" and value 0.5; a second '=' stays
    // in the value text, which parseNumber then refuses.
    RenderOptions::Setting parseSetting (const juce::String& text)
    {
        if (! text.containsChar ('='))
            fail ("--set expects ID=VALUE, got '" + text + "'");

        const auto id = text.upToFirstOccurrenceOf ("=", false, false);
        const auto valueText = text.fromFirstOccurrenceOf ("=", false, false);
        if (findParameter (id) == nullptr)
            fail ("unknown parameter id '" + id + "' (see --list-params)");

        const auto value = RenderOptions::parseNumber (valueText);
        if (! value.has_value())
            fail ("the value of " + id + " is not a number: '" + valueText + "'");
        return { id, *value };
    }
} // namespace

// Every message gets the tool's name as prefix and the process exits with kBadInput, which usage
// describes as code 2.
void RenderOptions::fail (const juce::String& message)
{
    juce::ConsoleApplication::fail ("veltrane-render: " + message, kBadInput);
    std::abort(); // not reached: fail() throws
}

// A leading '+' is skipped by hand because from_chars does not accept one: "+3" gives 3, while "+"
// alone leaves nothing to read and fails. "inf" and "nan" are refused by the isfinite test, and a
// value too large for a double, such as "1e999", by the error from_chars reports.
std::optional<double> RenderOptions::parseNumber (const juce::String& text)
{
    // from_chars reads the C locale's notation whatever the user's locale, and
    // reports where it stopped, so "3 dB" or "12abc" are refused outright.
    const std::string s = text.trim().toStdString();
    if (s.empty())
        return std::nullopt;

    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+')
        ++first;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);
    if (error != std::errc() || end != last || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Repeating an option overwrites its earlier value, except --set, which accumulates in order. File
// paths are resolved against the working directory at parse time.
RenderOptions RenderOptions::fromArguments (const juce::ArgumentList& args)
{
    RenderOptions options;
    bool haveOut = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto text = args[i].text;
        // There are no positional arguments: anything not starting with '-', and a bare "-", is an
        // error.
        if (! text.startsWithChar ('-') || text == "-")
            fail ("unexpected argument '" + text + "' (see --help)");

        // Both "--rate 44100" and "--rate=44100" are accepted.
        const bool inlineValue = text.startsWith ("--") && text.containsChar ('=');
        // Only "--" options may carry an inline value; "-h=1" keeps the whole text as its name and
        // so fails as unknown.
        const auto name = inlineValue ? text.upToFirstOccurrenceOf ("=", false, false) : text;
        const auto* spec = findOption (name);
        if (spec == nullptr)
            fail ("unknown option " + name + " (see --help)");

        juce::String value;
        if (spec->takesValue)
        {
            // The next argument is taken as the value unless it begins with "--", so a negative
            // number like "-1" can still be a value, while "--out --rate" fails as a missing
            // value.
            if (inlineValue)
                value = text.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size() && ! args[i + 1].text.startsWith ("--"))
                value = args[++i].text;
            else
                fail ("missing value for " + name);

            // Catches "--out=" and an empty argument, which would otherwise pass as a value.
            if (value.isEmpty())
                fail ("missing value for " + name);
        }
        else if (inlineValue)
        {
            // A flag given in the "--stats=1" form is refused rather than having its value
            // ignored.
            fail (name + " takes no value");
        }

        if (name == "--out")
        {
            options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveOut = true;
        }
        else if (name == "--rate")
        {
            // A WAV header holds a whole number of hertz: 44100.5 would be
            // written as 44100 and play back off pitch and off time.
            const double rate = numberIn (name, value, kMinRate, kMaxRate);
            if (rate != std::floor (rate))
                fail ("--rate expects a whole number of hertz, got " + value);
            options.sampleRate = rate;
        }
        else if (name == "--block")
        {
            // A whole number written with a fraction part still passes: "512.0" gives 512, "512.5"
            // fails.
            const double n = numberIn (name, value, 1.0, (double) kMaxBlock);
            if (n != std::floor (n))
                fail ("--block expects a whole number of samples, got " + value);
            options.blockSize = (int) n;
        }
        else if (name == "--channels")
        {
            // Exact text comparison, so "2.0" or "02" is refused although it would read as 2.
            if (value != "1" && value != "2")
                fail ("--channels must be 1 or 2, got '" + value + "'");
            options.numChannels = value.getIntValue();
        }
        else if (name == "--precision")
        {
            if (value != "double" && value != "single")
                fail ("--precision must be double or single, got '" + value + "'");
            options.doublePrecision = value == "double";
        }
        else if (name == "--midi")
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "--seconds")
        {
            options.seconds = positiveNumber (name, value, RenderOptions::kMaxSeconds);
        }
        else if (name == "--set")
        {
            options.settings.push_back (parseSetting (value));
        }
        else if (name == "--tempo")
        {
            options.tempo = positiveNumber (name, value, kMaxTempo);
        }
        else if (name == "--state")
        {
            options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "--save-state")
        {
            options.saveStateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "--learn")
        {
            if (findParameter (value) == nullptr)
                fail ("unknown parameter id '" + value + "' for --learn (see --list-params)");
            options.learnId = value;
        }
        else if (name == "--patch")
        {
            // Exact names only, as the patch list finds them: "oxydream" is not "oxydream2".
            const auto names = FactoryBank().getNames();
            // Case-sensitive match, so the name must be written as the patch list shows it.
            if (! names.contains (value, false))
                fail ("unknown factory patch '" + value + "'; the factory patches are: " + names.joinIntoString (", "));
            options.patchName = value;
        }
        else if (name == "--list-patches")
        {
            options.listPatches = true;
        }
        else if (name == "--tuning")
        {
            // A file by its ending, read when rendering; otherwise a built-in by its short name.
            if (value.endsWithIgnoreCase (".scl"))
            {
                options.tuningFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                options.tuningId = {};
            }
            else if (Tunings::builtInIds().contains (value))
            {
                options.tuningId = value;
                options.tuningFile = juce::File();
            }
            else
            {
                fail ("unknown tuning '" + value + "'; give a Scala file (.scl) or one of: " + Tunings::builtInIds().joinIntoString (", "));
            }
        }
        else if (name == "--keymap")
        {
            options.keyMapFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "--bend-range")
        {
            const auto n = RenderOptions::parseNumber (value);
            // "12" passes, "12.5" and "13" fail; "-0" reads as zero, which is not below 0.0, and
            // so passes as 0.
            if (! n.has_value() || *n != std::floor (*n) || *n < 0.0 || *n > 12.0)
                fail ("--bend-range expects a whole number of semitones from 0 to 12, got '" + value + "'");
            options.bendRange = (int) *n;
        }
        else if (name == "--list-tunings")
        {
            options.listTunings = true;
        }
        else if (name == "--list-params")
        {
            options.listParams = true;
        }
        else if (name == "--stats")
        {
            options.printStats = true;
        }
        else if (name == "--version")
        {
            options.version = true;
        }
        else
        {
            // Only --help and -h reach this branch, since every other name in the table has its
            // own branch above.
            options.help = true;
        }
    }

    // --out is required only for a render; the listing, help and version requests need no output
    // file.
    if (! haveOut && ! options.listParams && ! options.listPatches && ! options.listTunings && ! options.help && ! options.version)
        fail ("missing --out FILE.wav (see --help)");
    // Checked after the loop so the order of the two options on the command line does not matter;
    // an unset stateFile equals a default juce::File.
    if (options.patchName.isNotEmpty() && options.stateFile != juce::File())
        fail ("--patch and --state both set the whole sound; give one of them");

    return options;
}

// VELTRANE_VERSION is appended as supplied when the tool is built.
juce::String RenderOptions::versionLine() { return juce::String ("veltrane-render ") + VELTRANE_VERSION; }

juce::String RenderOptions::usage()
{
    // The option list here has to be kept in step with optionSpecs and the branches of
    // fromArguments by hand; nothing checks that they agree.
    return "Usage: veltrane-render --out FILE.wav [options]\n"
           "Renders the instrument offline through the real processor.\n"
           "\n"
           "  --out FILE.wav       32-bit float WAV to write (required)\n"
           "  --rate HZ            sample rate, a whole number from 8000 to 384000 (default 48000)\n"
           "  --block N            block size in samples (default 512)\n"
           "  --channels 1|2       output channels (default 2)\n"
           "  --precision double|single\n"
           "                       processing entry to call (default double)\n"
           "  --midi FILE.mid      Standard MIDI File (format 0 or 1) to play\n"
           "  --seconds S          length (default: end of the MIDI file plus 3 s, or 3 s)\n"
           "  --set ID=VALUE       set a parameter in the units of its range (repeatable;\n"
           "                       values outside the range are limited to it)\n"
           "  --tempo BPM          tempo reported by the host play head (default: none)\n"
           "  --state FILE         load saved state bytes before --set is applied\n"
           "  --patch NAME         load the factory patch NAME (exact name) before --set\n"
           "  --save-state FILE    write the state after rendering\n"
           "  --learn ID           arm MIDI learn for parameter ID before rendering\n"
           "  --tuning NAME|FILE.scl\n"
           "                       tune the twelve masters: a built-in (see --list-tunings) or a\n"
           "                       Scala scale of 12 degrees repeating at 2/1 (after --state/--patch)\n"
           "  --keymap FILE.kbm    a Scala key map of 12 keys or 0 (linear) for the tuning\n"
           "  --bend-range N       pitch bend range, a whole number of semitones 0 to 12 (0: off)\n"
           "  --stats              print audio seconds, processing seconds and real-time factor\n"
           "  --list-params        print id, name, default, range start and end of every parameter\n"
           "  --list-patches       print the names of the factory patches, one per line\n"
           "  --list-tunings       print the names of the built-in tunings, one per line\n"
           "  --version            print the version\n"
           "  --help, -h           print this text\n"
           "\n"
           "Bad input prints one line on stderr and exits with code 2; no output file is left behind,\n"
           "also when SIGINT, SIGTERM or SIGHUP stops a render.";
}
} // namespace veltrane
