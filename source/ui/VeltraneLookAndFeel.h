#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace veltrane
{
/** The instrument's look: the framework's dark scheme with Bebas Neue as the
    default typeface, knobs and fader caps from our own pictures, pads for the
    switches, and the red mark of a control that waits for MIDI learn. */
class VeltraneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VeltraneLookAndFeel();

    /** Drawn by the look itself in a button's text (as in "A→B"): the
        typefaces have no arrow of their own. */
    static constexpr juce::juce_wchar kRightArrow = 0x2192;

    /** Angle of a knob's picture (radians clockwise from 12 o'clock) at a
        proportion of its travel, with the rotary ends start and end. */
    static float knobAngle (float proportion, float startAngle, float endAngle) noexcept;

    /** Where a fader or slider draws its cap: horizontal styles within the
        component's own size, vertical ones within the rectangle given. */
    static juce::Rectangle<int> capBounds (juce::Slider&, juce::Rectangle<int> area);

    /** The square a knob is drawn in: the largest one centred in its bounds. */
    static juce::Rectangle<float> knobArea (juce::Rectangle<float> bounds) noexcept;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    const juce::Image& cachedKnob (int side, bool tuning);
    const juce::Image& cachedCap (int width, int height, bool vertical);

    // Pictures rendered at the pixel size they are shown at, once per size.
    std::map<int, juce::Image> knobImages;
    std::map<juce::int64, juce::Image> capImages;
};
} // namespace veltrane
