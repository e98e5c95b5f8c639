#include "ui/CustomKeyboard.h"

namespace veltrane
{
CustomKeyboard::CustomKeyboard (juce::MidiKeyboardState& state, juce::SpinLock& listenerLock)
    : detail::KeyboardListenerGuard (listenerLock),
      juce::MidiKeyboardComponent (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // Listening now; the guard taken before the component was built ends here.
    lock.exit();
}

CustomKeyboard::~CustomKeyboard()
{
    // Taken again until the component has stopped listening; the guard's
    // destructor, which runs after the component's, lets it go.
    lock.enter();
}

juce::Colour CustomKeyboard::whiteKeyColour (int key) const
{
    return key < splitKey ? juce::Colour (0xff797979) : findColour (whiteNoteColourId);
}

juce::Colour CustomKeyboard::blackKeyColour (int key, int split, bool isDown)
{
    auto colour = key < split ? juce::Colour (0xffd7cdb4) : juce::Colour (0xff000000);
    if (isDown)
    {
        const auto brighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) * 0.8333333f); };
        colour = juce::Colour (brighten (colour.getRed()), brighten (colour.getGreen()), brighten (colour.getBlue()), colour.getAlpha());
    }
    return colour;
}

void CustomKeyboard::drawWhiteNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                    juce::Colour lineColour, juce::Colour)
{
    auto colour = whiteKeyColour (key);
    if (isDown)
        colour = colour.overlaidWith (findColour (keyDownOverlayColourId));

    g.setColour (colour);
    g.fillRect (area);

    // Shading: the key darkens towards the player's end and a worn lip at the
    // front; a pressed key shows less of its front.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.18f), 0.0f, area.getY(),
                                             juce::Colours::transparentBlack, 0.0f, area.getY() + area.getHeight() * 0.22f, false));
    g.fillRect (area);
    const float lip = area.getHeight() * (isDown ? 0.025f : 0.05f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.25f), 0.0f, area.getBottom() - lip * 2.5f,
                                             juce::Colours::black.withAlpha (0.28f), 0.0f, area.getBottom(), false));
    g.fillRect (area.withTop (area.getBottom() - lip));

    g.setColour (lineColour);
    g.drawRect (area, 1.0f);
}

void CustomKeyboard::drawBlackNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool, juce::Colour)
{
    const auto colour = blackKeyColour (key, splitKey, isDown);
    auto r = area.withTrimmedLeft (1.5f).withTrimmedRight (1.5f);
    r = r.withHeight (juce::jmax (0.0f, r.getHeight() - 2.0f));

    g.setColour (colour);
    g.fillRect (r);

    // A sloped front and a light top edge make the key stand up from the naturals.
    const bool dark = colour.getPerceivedBrightness() < 0.5f;
    const float front = r.getHeight() * (isDown ? 0.05f : 0.10f);
    g.setGradientFill (juce::ColourGradient ((dark ? juce::Colours::white : juce::Colours::black).withAlpha (dark ? 0.02f : 0.04f), 0.0f, r.getY(),
                                             (dark ? juce::Colours::white : juce::Colours::black).withAlpha (0.12f), 0.0f, r.getBottom() - front, false));
    g.fillRect (r.reduced (r.getWidth() * 0.14f, 0.0f).withTrimmedBottom (front));
    g.setColour ((dark ? juce::Colours::white : juce::Colours::black).withAlpha (0.2f));
    g.fillRect (r.withTop (r.getBottom() - front));

    g.setColour (findColour (keySeparatorLineColourId));
    g.drawRect (r, 1.0f);
}
} // namespace veltrane
