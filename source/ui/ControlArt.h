#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace veltrane
{
/** The pictures of the controls, drawn by our own code. Each is rendered once
    at the pixel size it is shown at (so it stays sharp at every zoom) and
    then only moved, or, for the knob pointers, rotated. */
namespace ControlArt
{
    /** The body of a knob, lit from the top left, pointer not included:
        a silver effect knob on a dark knurled skirt, or the dark tuning dial
        with its cyan rings. Square, side pixels wide. */
    juce::Image knobBody (int side, bool tuning);

    /** The pointer of a knob at the given angle (radians clockwise from
        12 o'clock) inside the square area: a black line on the silver cap and
        a white mark on the skirt, or the tuning dial's pink marker. */
    void drawKnobPointer (juce::Graphics&, juce::Rectangle<float> area, float angle, bool tuning);

    /** A fader cap: black, ribbed, with a white line across the direction of
        travel (horizontal for a vertical fader, upright for a horizontal one). */
    juce::Image faderCap (int width, int height, bool vertical);

    /** Pixel proportions of the cap pictures: long side across the travel. */
    inline constexpr int kVerticalCapWidth = 172, kVerticalCapHeight = 64;
    inline constexpr int kHorizontalCapWidth = 65, kHorizontalCapHeight = 136;
    /** A horizontal slider's cap rides on the lower part of the slider, so the
        caption printed above its track is never hidden. */
    inline constexpr float kHorizontalCapShare = 0.62f;

    /** The maker's emblem (five bars of rising height in a disc) in a unit square. */
    juce::Path emblem();

    /** The save icon (a floppy disk) for the header's save button. */
    std::unique_ptr<juce::Drawable> saveIcon();

    /** The header's undo icon (an arrow turning back to the left), or, with
        redo true, its mirror image turning forward. */
    std::unique_ptr<juce::Drawable> historyIcon (bool redo);

    /** The window icon of the standalone application. */
    juce::Image windowIcon (int side);
} // namespace ControlArt
} // namespace veltrane
