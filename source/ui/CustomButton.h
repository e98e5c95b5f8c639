#pragma once

#include "ui/MidiLearnable.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane
{
class ProcessorView;

/** A toggle button of the panel with the MIDI-learn menu on its right button
    (which never toggles it) and the learn highlight. A click, with whatever
    the rules between switches change in answer, is one step to undo. */
class CustomButton : public juce::TextButton, public MidiLearnable
{
public:
    CustomButton (ProcessorView& processor, juce::String parameterId);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** A click from the keyboard or an accessibility client arrives here. */
    void handleCommandMessage (int commandId) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomButton)
};
} // namespace veltrane
