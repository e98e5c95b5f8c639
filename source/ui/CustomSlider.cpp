/*
 * This is a slider that adds a MIDI-learn menu on right click, a typed-value box on double click,
 * and undo grouping for wheel turns. The entry box is a child of the slider's parent, placed over
 * the slider. Return commits the parsed text through setValue, Escape closes it and hands focus
 * back, and losing focus just closes it. Parsing depends on the parameter table: choice parameters
 * accept a note-division name, and all other parameters need text that starts with a number.
 */
#include "ui/CustomSlider.h"

#include "core/ParameterTable.h"
#include "core/ProcessorView.h"
#include "core/SoundEdits.h"
#include "ui/PanelFonts.h"

namespace veltrane
{
namespace
{
    /** True when the text starts with a number (after blanks and a sign):
        "-12", ".5 dB" and "60%" do, "abc", "-" and "" do not. */
    bool startsWithNumber (const juce::String& text)
    {
        auto t = text.trimStart();
        if (t.startsWithChar ('-') || t.startsWithChar ('+'))
            t = t.substring (1);
        if (t.startsWithChar ('.'))
            t = t.substring (1);
        return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
    }
} // namespace

CustomSlider::CustomSlider (ProcessorView& processor, juce::String id, ControlKind kind)
    : MidiLearnable (processor, std::move (id)), knobKind (kind)
{
    valueEditor.setMultiLine (false);
    valueEditor.setFont (PanelFonts::bold (18.0f));
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setBorder (juce::BorderSize<int> (0));
    valueEditor.setIndents (2, 0);
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff101114));
    valueEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff2f2ee));
    valueEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xfff0a53c));
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xfff0a53c));
    // Return commits, Escape cancels and returns focus to the slider, and losing focus closes the
    // box without refocusing anything.
    valueEditor.onReturnKey = [this] { commitTypedValue(); };
    valueEditor.onEscapeKey = [this] { closeValueEditor (true); };
    valueEditor.onFocusLost = [this] { closeValueEditor (false); };
}

bool CustomSlider::isDivisionControl() const
{
    // An id missing from the table counts as a plain numeric control.
    const auto* row = findParameter (getParameterId());
    return row != nullptr && row->kind == ParameterKind::choice;
}

std::optional<double> CustomSlider::valueForTypedText (const juce::String& text)
{
    if (isDivisionControl())
    {
        // The match ignores surrounding blanks and case, so " 1/4d" finds "1/4D". The slider value
        // is the name's position in that list.
        const int index = noteDivisionNames().indexOf (text.trim().toUpperCase());
        if (index < 0)
            return std::nullopt;
        return (double) index;
    }

    // Text without a leading number is refused here, so getValueFromText never sees it and the
    // control stays unchanged.
    if (! startsWithNumber (text))
        return std::nullopt;
    return getValueFromText (text);
}

juce::String CustomSlider::entryTextForCurrentValue()
{
    const auto text = getTextFromValue (getValue());
    // Units are stripped, so "-6.0 dB" opens as "-6.0". Division names are kept whole, because
    // stripping would turn "1/8" into "18".
    return isDivisionControl() ? text : text.retainCharacters ("-0123456789.");
}

void CustomSlider::mouseDown (const juce::MouseEvent& e)
{
    // When learning is disabled, a right click reaches the slider like any other press.
    if (e.mods.isRightButtonDown() && midiLearnEnabled)
    {
        showMidiLearnMenu ("MIDI Learn (Tournez un bouton !)");
        return;
    }
    juce::Slider::mouseDown (e);
}

void CustomSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    openValueEditor();
}

void CustomSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Each notch is a gesture of its own; they merge while they follow closely.
    const SoundEdits::Step turn (getProcessorView().getSoundEdits(), this);
    juce::Slider::mouseWheelMove (e, wheel);
}

void CustomSlider::openValueEditor()
{
    // The box lives in the slider's parent and is placed using the slider's own position there, so
    // with no parent nothing opens.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    constexpr int w = 80, h = 24;
    // An 80×24 box is centred on the slider. A slider at x = 100 that is 60 wide gets the box at x
    // = 90.
    valueEditor.setBounds (getX() + (getWidth() - w) / 2, getY() + (getHeight() - h) / 2, w, h);
    // The box is added once, and later openings reuse it.
    if (valueEditor.getParentComponent() != parent)
        parent->addChildComponent (valueEditor);
    // The text is set silently and fully selected, so the first keystroke replaces it.
    valueEditor.setText (entryTextForCurrentValue(), juce::dontSendNotification);
    valueEditor.selectAll();
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    valueEditor.grabKeyboardFocus();
}

void CustomSlider::commitTypedValue()
{
    // Text that holds no value leaves the control as it was.
    if (const auto value = valueForTypedText (valueEditor.getText()))
        setValue (*value, juce::sendNotificationSync);
    closeValueEditor (false);
}

void CustomSlider::closeValueEditor (bool giveFocusBack)
{
    valueEditor.setVisible (false);
    // Only Escape asks for this, and focus goes back only while the slider is still on screen.
    if (giveFocusBack && isShowing())
        grabKeyboardFocus();
}

void CustomSlider::paintOverChildren (juce::Graphics& g)
{
    paintLearnHighlight (g);
}
} // namespace veltrane
