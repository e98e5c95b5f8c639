#pragma once

#include "HostSession.h"
#include "PluginLoader.h"

#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <random>

namespace veltrane::validate
{
struct ValidatorOptions
{
    std::uint32_t seed = 20240611;
    /** Seconds of audio per processing case (blocks of one sample play a quarter of it). */
    double secondsPerCase = 0.5;
    /** Seconds each concurrent check keeps the audio thread busy. */
    double concurrentSeconds = 1.5;
    bool editor = true;
    /** Where to look for the VST3 factory presets (.vstpreset files): the
        first of these folders that exists. */
    juce::Array<juce::File> vst3PresetFolders;
};

/** Where VST3 hosts find the presets of the bundle's plug-in when it was
    installed by our install (or lies in the build tree): presets/<company>/<name>/
    beside the bundle (~/.vst3, the build tree), and share/vst3/presets/... of
    the prefix whose lib/vst3 holds the bundle. */
juce::Array<juce::File> vst3PresetFolders (const juce::File& bundle, const juce::PluginDescription& description);


/** Runs every check on one loaded instance and prints one line per check. */
class PluginValidator
{
public:
    PluginValidator (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                     BundleFormat format, const ValidatorOptions& options);

    /** Returns the number of failed checks. */
    int runAll();

private:
    struct Outcome
    {
        bool passed = true;
        bool skipped = false;
        juce::String detail;
    };

    void report (const juce::String& name, const Outcome& outcome);

    // Checks, in the order they run.
    Outcome checkIdentity();
    Outcome checkBuses();
    Outcome checkParameters();
    Outcome checkStateRoundTrip (bool randomised);
    Outcome checkParameterText();
    Outcome checkFactoryPresets();
    Outcome checkProcessing (double sampleRate);
    Outcome checkLargerBlocks();
    Outcome checkRateChanges();
    Outcome checkMessageThreadParameters();
    Outcome checkBackgroundState();
    Outcome checkEditor();
    Outcome checkAllocations (bool editorOpen);

    // Helpers.
    /** The table row a hosted parameter stands for, by its format's identifier. */
    const ParameterSpec* rowOf (juce::AudioProcessorParameter* p) const;
    /** The plug-in's values, normalised as the host normalises them, after
        it loaded the given state: a VST3 host reads them back from the
        plug-in; JUCE's LV2 host does not, so they are read from the state. */
    std::vector<float> pluginValues (const juce::MemoryBlock& state);
    /** The normalised value the host reads back after the plug-in snaps v to its steps. */
    float expectedAfterSnapping (const ParameterSpec& row, float v) const;
    juce::AudioProcessorParameter* parameter (const char* id) const;
    void setNormalised (const char* id, float value);
    void resetToDefaults();
    void switchSoundOn();
    void singleTone();
    void randomiseAll (std::mt19937& random);
    std::vector<float> values() const;
    juce::MemoryBlock saveState();
    void loadState (const juce::MemoryBlock& state);
    /** Lets parameter changes reach the plug-in: one quiet block and the message loop. */
    void settle();
    PlayOptions performance (int blockSize, long numSamples);
    Outcome judge (const PlayResult& result, bool needsSound, const juce::String& what, bool editorOpen = false);
    /** Adds a run's heap calls to the totals of its kind: editor closed or open. */
    void account (const PlayResult& result, const juce::String& what, bool editorOpen = false);

    juce::AudioPluginInstance& instance;
    juce::PluginDescription description;
    BundleFormat format;
    ValidatorOptions options;
    HostSession session;

    juce::Array<juce::AudioProcessorParameter*> hostParameters;
    std::vector<const ParameterSpec*> rows; // by host index
    std::map<juce::String, int> indexOfId;
    std::vector<int> automatable;
    std::uint32_t nextSeed;

    struct Tally
    {
        long countedBlocks = 0;
        alloc::Counts counted;
        long hostAllocations = 0;
        juce::StringArray allocatingRuns;
        std::string firstAllocationStack;
    };
    Tally closedTally, openTally;

    /** Why the editor was not opened, or empty when it was. */
    juce::String editorSkipped;

    int failures = 0;
    int checks = 0;
};
} // namespace veltrane::validate
