#pragma once

#include "ui/CustomButton.h"
#include "ui/PanelLayout.h"
#include "ui/CustomKeyboard.h"
#include "ui/CustomSlider.h"
#include "ui/ParameterLink.h"
#include "ui/VeltraneLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace veltrane
{
class ProcessorView;

/** The instrument's control panel: a control for each parameter on
    the 3840 x 2160 design grid, the on-screen keyboard, the delay time's range
    labels and the zoom hint over the logo, all scaled as a whole to the size
    the editor gives it. The rules between controls live here: the SINUS /
    TRIANGLE radio pairs, the phaser / flanger / chorus sends of a section
    excluding each other, and the SYNC switches swapping in the note-division
    controls. */
class SynthInterface : public juce::Component,
                       private juce::Timer
{
public:
    explicit SynthInterface (ProcessorView& processor);
    ~SynthInterface() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every control follows the processor's MIDI-learn request (editor timer). */
    void updateLearnHighlights();

    /** Every control that the host, a controller or a patch moved since the
        last look shows its parameter's new value, and the rules between
        controls follow (editor timer, and right after a patch load). Returns
        the number of controls moved. The controls never listen to their
        parameters, so nothing reaches them from the audio thread. What the
        rules change here answers someone else's change: it is no undo step. */
    int followParameters();

    CustomSlider* findSlider (const juce::String& parameterId) const;
    CustomButton* findButton (const juce::String& parameterId) const;
    CustomKeyboard& getKeyboard() noexcept { return keyboard; }
    juce::Label& getDelayRangeLow() noexcept { return delayRangeLow; }
    juce::Label& getDelayRangeHigh() noexcept { return delayRangeHigh; }
    juce::Label& getZoomHint() noexcept { return zoomHint; }
    /** The panel picture as last drawn, at the panel's size. */
    const juce::Image& getBackground() const noexcept { return background; }

private:
    juce::RangedAudioParameter& parameterFor (const MidiLearnable& control) const;
    void setUpSlider (CustomSlider&, ControlKind);
    void setUpButton (CustomButton&, const ControlSpec&);
    void selectRadioPair (const char* leadId, const char* partnerId, int group);
    /** The SYNC switch that chooses between a rate's two forms. */
    CustomButton* syncSwitchOf (const ParameterSpec& rate) const;
    /** False for the form of a rate that its SYNC switch has swapped out. */
    bool isShown (const ParameterSpec&) const;
    void syncSwitchesChanged();
    void makeSendsExclusive();
    void redrawBackground();
    void timerCallback() override;

    juce::Label zoomHint;
    ProcessorView& audioProcessor;
    juce::Image background;
    VeltraneLookAndFeel lookAndFeel;
    CustomKeyboard keyboard;

    std::vector<std::unique_ptr<CustomSlider>> sliders;
    std::vector<std::unique_ptr<CustomButton>> buttons;
    std::vector<std::pair<juce::Component*, const ControlSpec*>> placed; // table order
    std::vector<std::unique_ptr<ParameterLink>> links; // declared after the controls: gone before them

    juce::Label delayRangeLow, delayRangeHigh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthInterface)
};
} // namespace veltrane
