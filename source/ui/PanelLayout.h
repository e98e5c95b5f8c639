#pragma once

#include "core/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace veltrane
{
/** The panel is designed on a 3840 x 2160 grid and scaled as a whole to the
    size the editor gives it; every position below is in grid units. */
inline constexpr float kGridWidth = 3840.0f;
inline constexpr float kGridHeight = 2160.0f;
/** The panel's shape, 16:9, which the editor keeps at every size. */
inline constexpr float kPanelAspectRatio = kGridWidth / kGridHeight;
/** The editor's header strip above the panel: patch list, save, version, Panic, Magnify. */
inline constexpr int kEditorHeaderHeight = 40;

enum class ControlKind
{
    fader,      // vertical fader, style LinearBarVertical
    horizontal, // horizontal slider, style LinearHorizontal
    knob,       // rotary, drawn as an effect knob
    tuningKnob, // rotary, drawn as the tuning dial
    toggle      // toggle button
};

struct GridRect
{
    float x, y, w, h;
};

/** One control of the panel: what it is, where it sits and what is printed
    around it. The same rows build the controls, place them and draw the
    panel's captions, frames and scales, so art and controls cannot drift. */
struct ControlSpec
{
    const char* id;          // the parameter it is attached to
    ControlKind kind;
    const char* text;        // button text ("" for none)
    juce::uint32 onColour;   // button colour when on
    GridRect bounds;
    const char* caption;     // printed by the panel art ("" for none)
};

/** One control for each parameter. */
inline constexpr int kNumControls = kNumParameters;

/** The controls in construction order. */
const std::array<ControlSpec, kNumControls>& controlTable() noexcept;

/** The row of an id, or nullptr. */
const ControlSpec* findControl (const char* id) noexcept;

// Children of the panel that are not controls.
inline constexpr GridRect kKeyboardBounds { 510.716f, 1670.533f, 3227.273f, 444.405f };
inline constexpr GridRect kDelayRangeLowBounds { 3240.938f, 1400.937f, 71.71f, 19.492f };
inline constexpr GridRect kDelayRangeHighBounds { 3417.242f, 1401.037f, 57.047f, 19.492f };
inline constexpr GridRect kZoomHintBounds { 82.845f, 23.394f, 554.283f, 89.114f };

/** A framed group of the top row: its caption, its colour and its faders or
    sliders (those of its parameter group; its switches sit in the switch bar). */
struct PanelGroup
{
    const char* title;
    juce::uint32 colour;
    std::vector<const char*> members;
};

/** The seven groups along the top, left to right. */
const std::vector<PanelGroup>& panelGroups();

/** An effect panel below the switch bar: its title, its send buttons (in the
    bar above it, one per bus in bus order) and the controls printed on it
    (those of its parameter group). */
struct EffectPanel
{
    const char* title;
    const char* subtitle;
    std::array<const char*, kNumBuses> sends;
    std::vector<const char*> members;
};

/** The five effect panels, left to right. */
const std::vector<EffectPanel>& effectPanels();

/** Grid bounds of a group frame, an effect panel, the switch bar, the tuning
    box and the keyboard bed; all derived from the controls they hold. */
juce::Rectangle<float> groupFrame (const PanelGroup&);
juce::Rectangle<float> effectPanelFrame (const EffectPanel&);
juce::Rectangle<float> switchBarFrame();
juce::Rectangle<float> tuningFrame();
juce::Rectangle<float> keyboardBedFrame();

juce::Rectangle<float> toFloat (GridRect r) noexcept;

/** Pixel bounds of grid bounds at the scales sx = W / 3840, sy = H / 2160:
    each product in single precision, rounded to the nearest integer, halves to even. */
juce::Rectangle<int> gridToPixels (GridRect r, float sx, float sy) noexcept;

/** The 16:9 panel that fits an area of the given size, as the editor sizes it. */
juce::Rectangle<int> fitPanel (int areaWidth, int areaHeight) noexcept;

/** Height of an editor of the given width: the header over a 16:9 panel. */
int editorHeightForWidth (int width) noexcept;
} // namespace veltrane
