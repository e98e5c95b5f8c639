#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace veltrane
{
/** Everything the command line of veltrane-render asks for, checked for form
    (numbers are numbers, ids exist, values lie in their allowed sets). Whether
    the files can be read or written is found out when rendering. */
struct RenderOptions
{
    /** Exit code of every kind of bad input. */
    static constexpr int kBadInput = 2;
    /** The longest render accepted, from --seconds or from a MIDI file. */
    static constexpr double kMaxSeconds = 3600.0;

    /** Ends the program with "veltrane-render: message" on stderr and kBadInput
        (through juce::ConsoleApplication::fail, which unwinds the stack, so
        temporary files are removed on the way out). */
    [[noreturn]] static void fail (const juce::String& message);

    struct Setting
    {
        juce::String id;
        double value = 0.0; // in the units of the parameter's range
    };

    juce::File outFile;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;
    bool doublePrecision = true;
    juce::File midiFile;             // File() when there is none
    std::optional<double> seconds;   // none: the MIDI file's end plus 3 s, or 3 s
    std::vector<Setting> settings;   // in command-line order
    std::optional<double> tempo;     // none: the processor sees no play head
    juce::File stateFile;
    juce::String patchName;          // a factory patch, loaded in place of a state file
    juce::File saveStateFile;
    juce::String learnId;
    juce::String tuningId;           // a built-in tuning, or
    juce::File tuningFile;           // a Scala scale (.scl); File() when there is none
    juce::File keyMapFile;           // a Scala key map (.kbm); File() when there is none
    std::optional<int> bendRange;    // semitones; none: as loaded (0 by default)
    bool printStats = false;
    bool listParams = false;
    bool listPatches = false;
    bool listTunings = false;
    bool help = false;
    bool version = false;

    /** Reads the arguments. Bad input ends the program through
        juce::ConsoleApplication::fail with a one-line message and kBadInput. */
    static RenderOptions fromArguments (const juce::ArgumentList& args);

    /** A whole-string decimal number (no trailing text), finite; nothing otherwise. */
    static std::optional<double> parseNumber (const juce::String& text);

    static juce::String usage();
    /** "veltrane-render 1.0.13" */
    static juce::String versionLine();
};
} // namespace veltrane
