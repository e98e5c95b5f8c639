#include "ui/ParameterLink.h"

#include "core/SoundEdits.h"

namespace veltrane
{
ParameterLink::ParameterLink (juce::RangedAudioParameter& p, SoundEdits& e) : parameter (p), edits (e)
{
}

ParameterLink::~ParameterLink()
{
    // An editor closed in the middle of a drag still ends the host's touch.
    endGesture();
}

bool ParameterLink::followParameter()
{
    // getValue() reads the parameter's atomic value: no lock, no message.
    const float now = parameter.getValue();
    if (now == lastSeen)
        return false;
    showNormalised (now);
    return true;
}

void ParameterLink::showParameter()
{
    showNormalised (parameter.getValue());
}

void ParameterLink::showNormalised (float normalised)
{
    lastSeen = normalised;
    const juce::ScopedValueSetter<bool> showing (showingParameter, true);
    show (parameter.convertFrom0to1 (normalised));
}

void ParameterLink::beginGesture()
{
    if (inGesture)
        return;
    inGesture = true;
    edits.beginGesture (parameter);
    parameter.beginChangeGesture();
}

void ParameterLink::endGesture()
{
    if (! inGesture)
        return;
    inGesture = false;
    parameter.endChangeGesture();
    edits.endGesture();
}

void ParameterLink::setFromControl (float value)
{
    const float normalised = parameter.convertTo0to1 (value);
    if (parameter.getValue() != normalised)
    {
        const bool oneShot = ! inGesture;
        if (oneShot)
            beginGesture();
        parameter.setValueNotifyingHost (normalised);
        if (oneShot)
            endGesture();
    }
    // What the control shows now is the parameter's value: the next look sees no change.
    lastSeen = parameter.getValue();
}

//==============================================================================
SliderParameterLink::SliderParameterLink (juce::RangedAudioParameter& p, juce::Slider& s, SoundEdits& e)
    : ParameterLink (p, e), slider (s)
{
    // The popup and the entry box speak the parameter's own texts ("-12.0 dB", "1/4D").
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider travels the parameter's range, skew and step. The slider may
    // narrow its ends, so the conversions take the ends it passes in.
    const auto range = p.getNormalisableRange();
    const auto withEnds = [range] (double start, double end)
    {
        auto r = range;
        r.start = (float) start;
        r.end = (float) end;
        return r;
    };
    juce::NormalisableRange<double> travel (
        (double) range.start, (double) range.end,
        [withEnds] (double start, double end, double proportion) { return (double) withEnds (start, end).convertFrom0to1 ((float) proportion); },
        [withEnds] (double start, double end, double value) { return (double) withEnds (start, end).convertTo0to1 ((float) value); },
        [withEnds] (double start, double end, double value) { return (double) withEnds (start, end).snapToLegalValue ((float) value); });
    travel.interval = range.interval;
    travel.skew = range.skew;
    travel.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (travel);

    showParameter();
    slider.addListener (this);
}

SliderParameterLink::~SliderParameterLink()
{
    slider.removeListener (this);
}

void SliderParameterLink::show (float value)
{
    slider.setValue (value, juce::sendNotificationSync);
}

void SliderParameterLink::sliderValueChanged (juce::Slider*)
{
    if (! isShowingParameter())
        setFromControl ((float) slider.getValue());
}

void SliderParameterLink::sliderDragStarted (juce::Slider*)
{
    beginGesture();
}

void SliderParameterLink::sliderDragEnded (juce::Slider*)
{
    endGesture();
}

//==============================================================================
ButtonParameterLink::ButtonParameterLink (juce::RangedAudioParameter& p, juce::Button& b, SoundEdits& e)
    : ParameterLink (p, e), button (b)
{
    showParameter();
    button.addListener (this);
}

ButtonParameterLink::~ButtonParameterLink()
{
    button.removeListener (this);
}

void ButtonParameterLink::show (float value)
{
    // Sent on, so that the rules between switches (radio pairs, exclusive
    // sends, SYNC) follow a switch moved by the host as by the player.
    button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterLink::buttonClicked (juce::Button*)
{
    if (! isShowingParameter())
        setFromControl (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace veltrane
