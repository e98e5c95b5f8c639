#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane
{
class ProcessorView;

/** A toggle button of the panel with the MIDI-learn menu on its right button
    (which never toggles it) and the learn highlight. */
class CustomButton : public juce::TextButton
{
public:
    CustomButton (ProcessorView& processor, juce::String parameterId);

    const juce::String& getParameterId() const noexcept { return parameterId; }
    bool isLearnHighlighted() const noexcept { return learnHighlight; }

    /** Follows the processor's learn request; the editor's timer calls it. */
    void updateLearnHighlight();

    /** What the learn menu does with the chosen item: 1 arms MIDI learn for
        the parameter, 2 removes its controllers, anything else nothing. */
    void midiLearnMenuChosen (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void showMidiLearnMenu();

    ProcessorView& audioProcessor;
    juce::String parameterId;
    bool learnHighlight = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomButton)
};
} // namespace veltrane
