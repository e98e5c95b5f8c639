#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane
{
class ProcessorView;

/** What every control of the panel adds for MIDI learn: the two-item menu on
    the right button, and the highlight while the processor waits to bind a
    controller to the control's parameter. */
class MidiLearnable
{
public:
    MidiLearnable (ProcessorView& processor, juce::String parameterId);
    virtual ~MidiLearnable() = default;

    const juce::String& getParameterId() const noexcept { return parameterId; }
    bool isLearnHighlighted() const noexcept { return learnHighlight; }

    /** Follows the processor's learn request; the editor's timer calls it. */
    void updateLearnHighlight();

    /** What the learn menu does with the chosen item: 1 arms MIDI learn for
        the parameter, 2 removes its controllers, anything else nothing. The
        binding that a request ends in, and a removal, are steps to undo. */
    void midiLearnMenuChosen (int result);

protected:
    ProcessorView& getProcessorView() noexcept { return audioProcessor; }

    /** Opens the menu at the mouse; learnText names the gesture that binds. */
    void showMidiLearnMenu (const char* learnText);
    /** The orange wash and frame over a control that waits for a controller. */
    void paintLearnHighlight (juce::Graphics& g);

private:
    juce::Component& asComponent();

    ProcessorView& audioProcessor;
    juce::String parameterId;
    bool learnHighlight = false;
};
} // namespace veltrane
