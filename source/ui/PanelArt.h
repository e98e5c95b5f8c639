#pragma once

#include <juce_graphics/juce_graphics.h>

namespace veltrane
{
/** The panel behind the controls, drawn from the control table: the maker's
    logo and the product name, the framed groups with their captions and
    fader scales, the switch bar with the outlines of every switch, the five
    brushed-metal effect panels with knob captions and range ends, the tuning
    dial's marks and the keyboard's bed. Drawn in grid units under one scale,
    so it is sharp at any size the panel is given. */
namespace PanelArt
{
    void paintBackground (juce::Graphics&, int width, int height);

    /** The short texts printed at the two ends of a knob's travel ("0" and
        "100" for a percentage), from the parameter's own range, or its first
        and last choice. */
    juce::String rangeEndText (const char* parameterId, bool upperEnd);
} // namespace PanelArt
} // namespace veltrane
