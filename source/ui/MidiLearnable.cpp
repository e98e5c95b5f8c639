/*
 * This is a mixin holding the processor view and a parameter id. It shows the learn menu, passes
 * the choice on to SoundEdits, and keeps a highlight flag. updateLearnHighlight syncs that flag
 * with the processor's learning state, and paintLearnHighlight draws it.
 */
#include "ui/MidiLearnable.h"

#include "core/ProcessorView.h"
#include "core/SoundEdits.h"

namespace veltrane
{
MidiLearnable::MidiLearnable (ProcessorView& processor, juce::String id)
    : audioProcessor (processor), parameterId (std::move (id))
{
}

juce::Component& MidiLearnable::asComponent()
{
    // Every learnable control is also a component; the cast finds it.
    return *dynamic_cast<juce::Component*> (this);
}

void MidiLearnable::updateLearnHighlight()
{
    const bool learning = audioProcessor.isLearning (parameterId);
    // The control repaints only when the learning state flips, so repeated calls with no change
    // cost nothing.
    if (learning != learnHighlight)
    {
        learnHighlight = learning;
        asComponent().repaint();
    }
}

void MidiLearnable::midiLearnMenuChosen (int result)
{
    // Item ids 1 and 2 match the menu entries. A dismissed menu yields 0 and does nothing.
    if (result == 1)
        audioProcessor.getSoundEdits().beginMidiLearn (parameterId);
    else if (result == 2)
        audioProcessor.getSoundEdits().clearMidiLearn (parameterId);
}

void MidiLearnable::showMidiLearnMenu (const char* learnText)
{
    juce::PopupMenu menu;
    menu.addItem (1, learnText);
    menu.addItem (2, "Effacer l'assignation MIDI");

    // The control may be gone by the time the menu closes.
    juce::Component::SafePointer<juce::Component> safe (&asComponent());
    // The raw this is used only after safe confirms the component still exists, and it is the same
    // object reached through the cast.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, this] (int result)
    {
        if (safe != nullptr)
            midiLearnMenuChosen (result);
    });
}

void MidiLearnable::paintLearnHighlight (juce::Graphics& g)
{
    if (! learnHighlight)
        return;
    const auto bounds = asComponent().getLocalBounds();
    // A translucent orange wash is drawn first, then a solid 2-px orange border.
    g.setColour (juce::Colour (0x4cffa500));
    g.fillRect (bounds);
    g.setColour (juce::Colour (0xffffa500));
    g.drawRect (bounds, 2);
}
} // namespace veltrane
