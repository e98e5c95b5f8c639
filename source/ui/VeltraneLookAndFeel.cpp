/*
 * Draws the panel's controls. Knobs and fader caps come from ControlArt images, text buttons are
 * drawn as bevelled pads with a hand-drawn arrow, and tooltips, slider popups and menus use the
 * panel's colours and PanelFonts. Knob and cap images are kept in maps keyed by pixel size and
 * kind, so each size is rendered once and then only blitted; a new window size adds new entries.
 * capBounds places a fader cap from the value's proportion along the slider rather than from the
 * framework's thumb position. A CustomSlider whose learn highlight is on gets a red overlay.
 */
#include "ui/VeltraneLookAndFeel.h"

#include "ui/ControlArt.h"
#include "ui/CustomSlider.h"
#include "ui/PanelFonts.h"

namespace veltrane
{
namespace
{
    // LinearBarVertical, the style of the vertical faders, is not in this list, so those faders
    // take capBounds' vertical branch.
    bool isHorizontal (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    }

    bool isLearning (const juce::Slider& slider)
    {
        // Only a CustomSlider can show the learn highlight; every other slider reports false.
        const auto* custom = dynamic_cast<const CustomSlider*> (&slider);
        return custom != nullptr && custom->isLearnHighlighted();
    }
} // namespace

VeltraneLookAndFeel::VeltraneLookAndFeel()
{
    setDefaultSansSerifTypeface (PanelFonts::bebas());

    // The panel prints the tracks; the faders draw nothing but their caps.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6a6d74));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1c1d21));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xfff0a53c));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff101114));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff17181b));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3d44));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xfff0a53c));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xf0101114));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xfff0a53c));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffeeeeea));
}

// The angle is linear in the proportion. For example, 0.5 between 0 and 3 radians gives 1.5.
float VeltraneLookAndFeel::knobAngle (float proportion, float startAngle, float endAngle) noexcept
{
    return startAngle + proportion * (endAngle - startAngle);
}

juce::Rectangle<float> VeltraneLookAndFeel::knobArea (juce::Rectangle<float> bounds) noexcept
{
    // This is the largest square centred in the bounds. For example, 100 x 60 gives a 60 x 60
    // square, 20 px in from each side.
    const float side = juce::jmin (bounds.getWidth(), bounds.getHeight());
    return bounds.withSizeKeepingCentre (side, side);
}

juce::Rectangle<int> VeltraneLookAndFeel::capBounds (juce::Slider& slider, juce::Rectangle<int> area)
{
    // The cap follows the value through the slider's skew, not the framework's pixel positions.
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    if (isHorizontal (slider.getSliderStyle()))
    {
        // A horizontal cap ignores the area passed in and uses the whole slider. Its height is a
        // share of the slider height, and its width keeps the cap art's aspect ratio.
        const float h = (float) slider.getHeight() * ControlArt::kHorizontalCapShare;
        const float w = (float) ControlArt::kHorizontalCapWidth / (float) ControlArt::kHorizontalCapHeight * h;
        // The cap travels across the width minus its own width, so p = 0 sits flush left and p = 1
        // flush right. It always rests on the slider's bottom edge.
        const float left = ((float) slider.getWidth() - w) * p;
        return { (int) left, slider.getHeight() - (int) h, (int) w, (int) h };
    }

    const float w = (float) area.getWidth();
    const float h = (float) ControlArt::kVerticalCapHeight / (float) ControlArt::kVerticalCapWidth * w;
    // A vertical cap is as wide as the area. Its top is inverted so that p = 1 is at the top. For
    // example, an area at y 0 that is 200 high with a 40 px cap and p 0.25 gives top = 160 × 0.75
    // = 120.
    const float top = (float) area.getY() + ((float) area.getHeight() - h) * (1.0f - p);
    return { area.getX(), (int) top, (int) w, (int) h };
}

const juce::Image& VeltraneLookAndFeel::cachedKnob (int side, bool tuning)
{
    // The key is side × 2 plus the kind bit: side 40 gives 80 for a plain knob and 81 for a tuning
    // knob, so no two sizes or kinds share a key.
    const int key = side * 2 + (tuning ? 1 : 0);
    auto found = knobImages.find (key);
    if (found == knobImages.end())
        found = knobImages.emplace (key, ControlArt::knobBody (side, tuning)).first;
    return found->second;
}

const juce::Image& VeltraneLookAndFeel::cachedCap (int width, int height, bool vertical)
{
    // Width goes into the upper 32 bits, height is shifted left by one, and the orientation takes
    // bit 0. For example, 30 x 12 vertical gives (30 << 32) | 24 | 1.
    const juce::int64 key = ((juce::int64) width << 32) | ((juce::int64) height << 1) | (vertical ? 1 : 0);
    auto found = capImages.find (key);
    if (found == capImages.end())
        found = capImages.emplace (key, ControlArt::faderCap (width, height, vertical)).first;
    return found->second;
}

// Fonts are named with their typeface rather than through the default sans-serif
// one: the framework resolves that through the global look and feel, which a
// plug-in must not replace for its host.
juce::Font VeltraneLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text is 70% of the button height, so a 40 px button gets 28 px text, with slight extra
    // letter spacing.
    return PanelFonts::caption ((float) buttonHeight * 0.7f).withExtraKerningFactor (0.06f);
}

juce::Font VeltraneLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels inside a slider get a fixed 18 px caption; any other label keeps its own font.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return PanelFonts::caption (18.0f);
    return label.getFont();
}

void VeltraneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // The inset is at most 4 px and an eighth of the width on narrow buttons. For example, a 24 px
    // button is inset by 3 px.
    const auto area = button.getLocalBounds().reduced (juce::jmin (4, button.getWidth() / 8), 0);
    const auto& text = button.getButtonText();

    // Our typefaces have no arrow: "A→B" is drawn as its two letters with an
    // arrow of our own between them, as thick as the letters' strokes.
    const int arrowAt = text.indexOfChar (kRightArrow);
    if (arrowAt < 0)
    {
        // Without an arrow the text is drawn on one line and may shrink to 80% to fit, one pixel
        // lower like the arrow row.
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1, 0.8f);
        return;
    }

    // Only the first arrow splits the text; any later one stays inside the second part.
    const auto before = text.substring (0, arrowAt), after = text.substring (arrowAt + 1);
    const float height = font.getHeight();
    const float gap = height * 0.14f, arrowLength = height * 0.62f;
    const float beforeWidth = font.getStringWidthFloat (before), afterWidth = font.getStringWidthFloat (after);
    // The row is centred and exactly wide enough for both words, two gaps and the arrow. Taking
    // the words from each end leaves the row holding just the arrow's span. For example, a 20 px
    // font gives gaps of 2.8 px and a 12.4 px arrow.
    auto row = area.toFloat().translated (0.0f, 1.0f).withSizeKeepingCentre (beforeWidth + afterWidth + arrowLength + 2.0f * gap, height);
    g.drawText (before, row.removeFromLeft (beforeWidth), juce::Justification::centred, false);
    g.drawText (after, row.removeFromRight (afterWidth), juce::Justification::centred, false);

    // Bebas Neue is capitals only: their middle lies a little above the line's.
    const float y = row.getCentreY() - height * 0.05f;
    juce::Path arrow;
    // The shaft is 9% of the font height, and the head is 36% wide and 28% long.
    arrow.addArrow ({ row.getX() + gap, y, row.getRight() - gap, y }, height * 0.09f, height * 0.36f, height * 0.28f);
    g.fillPath (arrow);
}

void VeltraneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = isHorizontal (style);
    const auto cap = capBounds (slider, { x, y, width, height });
    // An empty cap draws nothing, but the learn overlay below is still painted.
    if (! cap.isEmpty())
    {
        // A soft shadow under the cap, then the cap itself, rendered at its own size.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // The shadow sits lower by 12% of the cap height, and always by at least one pixel.
        g.fillRoundedRectangle (cap.toFloat().translated (0.0f, juce::jmax (1.0f, (float) cap.getHeight() * 0.12f)).reduced (0.5f),
                                (float) juce::jmin (cap.getWidth(), cap.getHeight()) * 0.16f);
        // The cap is drawn at integer size from the cache, so it is never resampled; vertical art
        // is chosen for any non-horizontal style.
        g.drawImageAt (cachedCap (cap.getWidth(), cap.getHeight(), ! horizontal), cap.getX(), cap.getY());
    }

    if (isLearning (slider))
    {
        g.setColour (juce::Colour (0x66ff0000));
        g.fillRect (x, y, width, height);
    }
}

void VeltraneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const auto* custom = dynamic_cast<const CustomSlider*> (&slider);
    // Only a CustomSlider marked as a tuning knob gets the tuning art.
    const bool tuning = custom != nullptr && custom->knobKind == ControlKind::tuningKnob;
    const auto area = knobArea (juce::Rectangle<int> (x, y, width, height).toFloat());
    const int side = juce::roundToInt (area.getWidth());
    // A knob area that rounds to zero pixels is not drawn at all, learn overlay included.
    if (side <= 0)
        return;

    const auto square = area.withSizeKeepingCentre ((float) side, (float) side);
    // The position is rounded to whole pixels, and the pointer below uses the same rounded square,
    // so the pointer stays centred on the cached body.
    g.drawImageAt (cachedKnob (side, tuning), juce::roundToInt (square.getX()), juce::roundToInt (square.getY()));
    ControlArt::drawKnobPointer (g, square.withPosition ((float) juce::roundToInt (square.getX()), (float) juce::roundToInt (square.getY())),
                                 knobAngle (proportion, startAngle, endAngle), tuning);

    if (isLearning (slider))
    {
        g.setColour (juce::Colour (0x66ff0000));
        // The learn overlay is an ellipse 2 px inside the slider's bounds, matching the round
        // knob.
        g.fillEllipse ((float) x + 2.0f, (float) y + 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    }
}

juce::Rectangle<int> VeltraneLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    // The text is measured in the same 14 px caption font that drawTooltip uses, with 20 px of
    // padding. The height is a fixed 24 px, reduced only if the parent area is shorter.
    const int tw = (int) std::ceil (PanelFonts::caption (14.0f).getStringWidthFloat (tipText));
    const int w = juce::jmin (parentArea.getWidth(), tw + 20);
    const int h = juce::jmin (parentArea.getHeight(), 24);
    // The tip starts 10 px right of and 15 px below the pointer, clamped to stay inside the
    // parent. For example, a parent spanning 0 to 1000 and a text width of 180 allows at most x
    // 800, so a pointer at 950 gives 800. jmax keeps the clamp's upper end from falling below its
    // lower end when the tip is wider than the parent.
    const int x = juce::jlimit (parentArea.getX(), parentArea.getX() + juce::jmax (0, parentArea.getWidth() - tw - 20), screenPos.x + 10);
    const int y = juce::jlimit (parentArea.getY(), parentArea.getY() + juce::jmax (0, parentArea.getHeight() - 24), screenPos.y + 15);
    return { x, y, w, h };
}

void VeltraneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.setFont (PanelFonts::caption (14.0f));
    g.drawText (text, area, juce::Justification::centred, true);
}

void VeltraneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool highlighted, bool down)
{
    // A pad: dark when off, lit in the section's colour when on, with a bevel either way.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    // The corner radius is 22% of the height, capped at 6. For example, a 20 px pad gets 4.4.
    const float corner = juce::jmin (area.getHeight() * 0.22f, 6.0f);
    const bool on = button.getToggleState();
    auto base = backgroundColour;
    if (highlighted)
        base = base.brighter (on ? 0.12f : 0.35f);
    if (down)
        base = base.darker (0.2f);

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (base.brighter (0.25f), 0.0f, area.getY(), base.darker (0.25f), 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle (area, corner);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawLine (area.getX() + corner, area.getY() + 1.0f, area.getRight() - corner, area.getY() + 1.0f, 1.0f);
    }
    else
    {
        // A near-black colour is swapped for a fixed dark grey, so the unlit pad's gradient stays
        // visible.
        const auto off = base.getPerceivedBrightness() < 0.1f ? juce::Colour (0xff2a2c31) : base;
        g.setGradientFill (juce::ColourGradient (highlighted ? off.brighter (0.2f) : off, 0.0f, area.getY(),
                                                 off.darker (0.6f), 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle (area, corner);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawLine (area.getX() + corner, area.getY() + 1.0f, area.getRight() - corner, area.getY() + 1.0f, 1.0f);
    }
    // The same dark outline closes both the lit and the unlit pad.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void VeltraneLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                      const juce::Rectangle<float>& body)
{
    // These are the same values the constructor gives the tooltip background and outline.
    g.setColour (juce::Colour (0xf0101114));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (juce::Colour (0xfff0a53c));
    g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);
}

juce::Font VeltraneLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return PanelFonts::medium (15.0f);
}

int VeltraneLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // The framework may place the value popup above or below the slider, whichever fits.
    return juce::BubbleComponent::above | juce::BubbleComponent::below;
}

juce::Font VeltraneLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The combo box font is 55% of the box height, capped at 16 px. For example, a 24 px box gets
    // 13.2.
    return PanelFonts::medium (juce::jmin (16.0f, (float) box.getHeight() * 0.55f));
}

juce::Font VeltraneLookAndFeel::getPopupMenuFont()
{
    return PanelFonts::medium (16.0f);
}
} // namespace veltrane
