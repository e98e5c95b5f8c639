#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane
{
class SoundEdits;

/** Ties one control of the panel to its parameter without the parameter ever
    calling into the user interface.

    A parameter moves on whatever thread sets it: host automation and the MIDI
    controllers (learned ones, 7 and 11) move it on the audio thread. A control
    that listened to its parameter would have to post a message from there to
    reach the message thread, and posting takes the heap (the message queue
    grows with each post): an audio thread that allocates can wait on the
    allocator and drop out. So a link never listens. The editor's timer asks
    every link to follow its parameter: one atomic read, and the control is
    moved, on the message thread, only when the value has changed since the
    link last saw it. Moving it that way never sends the value back.

    The other way, a control the player moves sets its parameter inside a
    change gesture (drag start to drag end, or one click), so that a host
    records the touch as one stroke of automation, and the sound's history
    as one step to undo. Message thread only. */
class ParameterLink
{
public:
    virtual ~ParameterLink();

    /** Shows the parameter's value on the control when it moved since the last
        look; returns true when it had. */
    bool followParameter();

    juce::RangedAudioParameter& getParameter() noexcept { return parameter; }

protected:
    ParameterLink (juce::RangedAudioParameter&, SoundEdits&);

    /** Puts the value (in the parameter's units) on the control; called with
        isShowingParameter() true, so the control's own callbacks ignore it. */
    virtual void show (float value) = 0;

    /** Shows the current value whether it moved or not (when the link is made). */
    void showParameter();
    bool isShowingParameter() const noexcept { return showingParameter; }

    void beginGesture();
    void endGesture();
    /** The player set the control to value (in the parameter's units). Outside
        a drag the change is a gesture of its own. */
    void setFromControl (float value);

private:
    void showNormalised (float normalised);

    juce::RangedAudioParameter& parameter;
    SoundEdits& edits;
    float lastSeen = 0.0f; // normalised
    bool showingParameter = false;
    bool inGesture = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterLink)
};

/** A slider on a parameter: the parameter's range (with its skew and step),
    its texts for the popup and the entry box, and its default on alt-click. */
class SliderParameterLink final : public ParameterLink,
                                  private juce::Slider::Listener
{
public:
    SliderParameterLink (juce::RangedAudioParameter&, juce::Slider&, SoundEdits&);
    ~SliderParameterLink() override;

private:
    void show (float value) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
};

/** A toggle button on an on/off parameter. */
class ButtonParameterLink final : public ParameterLink,
                                  private juce::Button::Listener
{
public:
    ButtonParameterLink (juce::RangedAudioParameter&, juce::Button&, SoundEdits&);
    ~ButtonParameterLink() override;

private:
    void show (float value) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
};
} // namespace veltrane
