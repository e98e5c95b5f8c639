#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace veltrane
{
/** The on-screen keyboard, showing the split: the left hand's keys (below
    splitKey) in inverted colours, grey naturals and ivory sharps. */
class CustomKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit CustomKeyboard (juce::MidiKeyboardState& state);

    /** The first key of the right hand. */
    int splitKey = 56;

    /** The colours a key is filled with before shading. */
    juce::Colour whiteKeyColour (int key) const;
    static juce::Colour blackKeyColour (int key, int splitKey, bool isDown);

    void drawWhiteNote (int key, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int key, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
};
} // namespace veltrane
