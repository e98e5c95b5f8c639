#include "ui/CustomButton.h"

#include "core/ProcessorView.h"

namespace veltrane
{
CustomButton::CustomButton (ProcessorView& processor, juce::String id)
    : juce::TextButton (juce::String()), audioProcessor (processor), parameterId (std::move (id))
{
}

void CustomButton::updateLearnHighlight()
{
    const bool learning = audioProcessor.isLearning (parameterId);
    if (learning != learnHighlight)
    {
        learnHighlight = learning;
        repaint();
    }
}

void CustomButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        showMidiLearnMenu();
        return;
    }
    juce::TextButton::mouseDown (e);
}

void CustomButton::paintOverChildren (juce::Graphics& g)
{
    if (! learnHighlight)
        return;
    g.setColour (juce::Colour (0x4cffa500));
    g.fillRect (getLocalBounds());
    g.setColour (juce::Colour (0xffffa500));
    g.drawRect (getLocalBounds(), 2);
}

void CustomButton::showMidiLearnMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "MIDI Learn (Appuyez sur un Pad/Bouton !)");
    menu.addItem (2, "Effacer l'assignation MIDI");
    juce::Component::SafePointer<CustomButton> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe] (int result)
    {
        if (safe != nullptr)
            safe->midiLearnMenuChosen (result);
    });
}

void CustomButton::midiLearnMenuChosen (int result)
{
    if (result == 1)
        audioProcessor.beginMidiLearn (parameterId);
    else if (result == 2)
        audioProcessor.clearMidiLearn (parameterId);
}
} // namespace veltrane
