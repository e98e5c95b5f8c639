/*
 * This is a panel toggle that sends a right click to the MIDI-learn menu instead of pressing. It
 * wraps mouse release and command clicks in a SoundEdits::Step, so the toggle and every change
 * that follows from it become one undo step.
 */
#include "ui/CustomButton.h"

#include "core/ProcessorView.h"
#include "core/SoundEdits.h"

namespace veltrane
{
CustomButton::CustomButton (ProcessorView& processor, juce::String id)
    : juce::TextButton (juce::String()), MidiLearnable (processor, std::move (id))
{
}

void CustomButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // Returning without calling the base class means a right click never arms or toggles the
        // button.
        showMidiLearnMenu ("MIDI Learn (Appuyez sur un Pad/Bouton !)");
        return;
    }
    juce::TextButton::mouseDown (e);
}

void CustomButton::mouseUp (const juce::MouseEvent& e)
{
    // The switch moves on release; a radio partner or another send may move with it.
    const SoundEdits::Step click (getProcessorView().getSoundEdits());
    // The Step is built before the base class acts and lasts until this method returns, so all
    // changes made during the release fall inside it.
    juce::TextButton::mouseUp (e);
}

void CustomButton::handleCommandMessage (int commandId)
{
    const SoundEdits::Step click (getProcessorView().getSoundEdits());
    juce::TextButton::handleCommandMessage (commandId);
}

void CustomButton::paintOverChildren (juce::Graphics& g)
{
    paintLearnHighlight (g);
}
} // namespace veltrane
