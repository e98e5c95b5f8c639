/*
 * Loads each embedded typeface from the binary data in VeltraneArt on the first call to its getter
 * and keeps it in a function-local static. Later calls, and the Font helpers in the header, all
 * share that one typeface object.
 */
#include "ui/PanelFonts.h"

#include "VeltraneArt.h"

namespace veltrane
{
namespace
{
    juce::Typeface::Ptr load (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }
} // namespace

juce::Typeface::Ptr PanelFonts::bebas()
{
    // The language runs a local static's initialisation only once, even when threads call at the
    // same time.
    static const auto face = load (VeltraneArt::BebasNeueRegular_otf, VeltraneArt::BebasNeueRegular_otfSize);
    return face;
}

juce::Typeface::Ptr PanelFonts::roboto()
{
    static const auto face = load (VeltraneArt::RobotoRegular_ttf, VeltraneArt::RobotoRegular_ttfSize);
    return face;
}

juce::Typeface::Ptr PanelFonts::robotoMedium()
{
    static const auto face = load (VeltraneArt::RobotoMedium_ttf, VeltraneArt::RobotoMedium_ttfSize);
    return face;
}

juce::Typeface::Ptr PanelFonts::robotoBold()
{
    static const auto face = load (VeltraneArt::RobotoBold_ttf, VeltraneArt::RobotoBold_ttfSize);
    return face;
}
} // namespace veltrane
