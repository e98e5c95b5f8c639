#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace veltrane::validate
{
enum class BundleFormat { vst3, lv2, unknown };

BundleFormat formatOf (const juce::File& bundle);
const char* formatName (BundleFormat format);

/** Loads the plug-in of a .vst3 or .lv2 bundle through JUCE's own hosting, as
    a host would. Keeps the format object alive as long as the instance. */
class PluginLoader
{
public:
    PluginLoader();
    ~PluginLoader();

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    const juce::PluginDescription& getDescription() const noexcept { return description; }

    /** The addresses the process has mapped from files inside the bundle, or
        an empty range: when empty, the plug-in validated is not the one given
        (an installed copy with the same identity was loaded instead). */
    static std::pair<const void*, const void*> mappedRange (const juce::File& bundle);

private:
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};
} // namespace veltrane::validate
