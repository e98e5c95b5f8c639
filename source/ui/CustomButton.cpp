#include "ui/CustomButton.h"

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
        showMidiLearnMenu ("MIDI Learn (Appuyez sur un Pad/Bouton !)");
        return;
    }
    juce::TextButton::mouseDown (e);
}

void CustomButton::paintOverChildren (juce::Graphics& g)
{
    paintLearnHighlight (g);
}
} // namespace veltrane
