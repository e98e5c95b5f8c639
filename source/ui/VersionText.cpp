// Compiled with the plug-in target, which carries the version of the build.
#include "ui/PanelFonts.h"

namespace veltrane
{
juce::String versionText()
{
    // __DATE__ reads "Sep 12 2026", or "Sep  2 2026" for a single-digit day.
    const auto date = juce::String (__DATE__).replace ("  ", " ");
    return juce::String ("Version ") + JucePlugin_VersionString + " - Build: " + date;
}
} // namespace veltrane
