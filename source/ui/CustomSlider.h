#pragma once

#include "ui/MidiLearnable.h"
#include "ui/PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace veltrane
{
class ProcessorView;

/** A fader, slider or knob of the panel with the MIDI-learn menu on its right
    button, the learn highlight, and a value entry box on double click. */
class CustomSlider : public juce::Slider, public MidiLearnable
{
public:
    CustomSlider (ProcessorView& processor, juce::String parameterId, ControlKind knobKind);

    /** What the control is, as its row of the panel's control table says; the
        look and feel draws a tuningKnob as the tuning dial. */
    const ControlKind knobKind;
    /** The right-click menu is offered (not on MASTER, which controllers 7 and 11 drive). */
    bool midiLearnEnabled = true;

    /** The value a typed text stands for, or nothing when it holds none: a
        number in the parameter's units, or, on the note-division controls,
        one of the divisions written whole ("1/8", "1/4D"). */
    std::optional<double> valueForTypedText (const juce::String& text);

    /** The text the entry box opens with: the value's number, or the whole
        division name on the note-division controls. */
    juce::String entryTextForCurrentValue();

    /** Opens the entry box over the slider with the current value (double click). */
    void openValueEditor();
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** The turns of a wheel on one control, one after the other, are one step to undo. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void commitTypedValue();
    void closeValueEditor (bool giveFocusBack);
    bool isDivisionControl() const;

    juce::TextEditor valueEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSlider)
};
} // namespace veltrane
