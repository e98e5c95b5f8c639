#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace veltrane::bench
{
/** One instrument of the table: where to find it and how to prepare it. */
struct InstrumentSpec
{
    juce::String name;       // the row label
    juce::String format;     // "LV2" or "VST3"
    juce::String identifier; // LV2: the plug-in URI; VST3: the .vst3 bundle
    juce::File lv2Folder;    // LV2 only: a folder searched before the system's
    bool ours = false;       // needs our state (its default sound is silent)
    int lowestKey = 29;      // the first of its 61 keys: a peer's manual may start elsewhere than ours (F1)
};

/** Parameter ids and values that make up our instrument's state for every load. */
struct OurSettings
{
    juce::StringPairArray values; // id -> value in the parameter's own units

    /** Every section on for both hands (BASS exists for the left hand only), levels, effects and the rest at their defaults. */
    static OurSettings allSections();
    juce::String describe() const;
};

/** Writes our state as an LV2 state folder (manifest.ttl, state.ttl) that a
    host such as jalv loads with -l; false with a reason in error if it cannot. */
bool writeOurLv2State (const juce::File& folder, const juce::String& pluginUri, const OurSettings& settings,
                       juce::String& error);

/** One of our patches (the Parameters tree the instrument saves) as the
    hosting format's state of this instance, ready for setStateInformation;
    false if the instance's state has no place for it. */
bool hostedStateOfOurPatch (juce::AudioPluginInstance& instance, const InstrumentSpec& spec,
                            const juce::XmlElement& patch, juce::MemoryBlock& hostState);

/** Loads plug-ins through JUCE's LV2 and VST3 hosting. Lives on the message thread. */
class InstrumentLoader
{
public:
    InstrumentLoader();

    /** A prepared instance (48 kHz, the given block), our state applied when the
        spec is ours; nullptr with a one-line reason in error otherwise. */
    std::unique_ptr<juce::AudioPluginInstance> load (const InstrumentSpec& spec, const OurSettings& settings,
                                                     double sampleRate, int blockSize, juce::String& error);

    /** Our parameters that do not hold the value the state gave them, as "id=value"; empty when all do. */
    static juce::StringArray settingsNotHeld (juce::AudioPluginInstance& instance, const InstrumentSpec& spec,
                                              const OurSettings& settings);

private:
    juce::AudioPluginFormatManager formats;
    juce::LV2PluginFormat* lv2 = nullptr;
    juce::VST3PluginFormat* vst3 = nullptr;
    juce::StringArray searchedLv2Folders;
};
} // namespace veltrane::bench
