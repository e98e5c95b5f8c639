#pragma once

#include <juce_graphics/juce_graphics.h>

namespace veltrane
{
/** The instrument's typefaces, embedded with the application and made once
    per process: Bebas Neue for captions and buttons, Roboto for values. */
struct PanelFonts
{
    static juce::Typeface::Ptr bebas();
    static juce::Typeface::Ptr roboto();
    static juce::Typeface::Ptr robotoMedium();
    static juce::Typeface::Ptr robotoBold();

    static juce::Font caption (float height) { return juce::Font (bebas()).withHeight (height); }
    static juce::Font value (float height) { return juce::Font (roboto()).withHeight (height); }
    static juce::Font medium (float height) { return juce::Font (robotoMedium()).withHeight (height); }
    static juce::Font bold (float height) { return juce::Font (robotoBold()).withHeight (height); }
};

/** "Version 1.0.13 - Build: Sep 12 2026": the version from the build, the compile date. */
juce::String versionText();
} // namespace veltrane
