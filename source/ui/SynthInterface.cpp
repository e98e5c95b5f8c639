#include "ui/SynthInterface.h"

#include "core/ParameterTable.h"
#include "core/ProcessorView.h"
#include "core/SoundEdits.h"
#include "engine/KeyRange.h"
#include "ui/PanelArt.h"
#include "ui/PanelFonts.h"

namespace veltrane
{
namespace
{
    constexpr int kFirstRadioGroup = 100;
    constexpr float kRangeLabelHeight = 20.0f * 1.53f;
    constexpr int kRedrawDelayMs = 120;

    constexpr bool isBlackKey (int key) noexcept
    {
        const int note = key % 12;
        return note == 1 || note == 3 || note == 6 || note == 8 || note == 10;
    }

    constexpr int countWhiteKeys() noexcept
    {
        int n = 0;
        for (int key = kLowestKey; key <= kHighestKey; ++key)
            n += isBlackKey (key) ? 0 : 1;
        return n;
    }

    // The white keys fill the keyboard's width exactly.
    constexpr int kWhiteKeys = countWhiteKeys();

    // The delay time's range labels sit under its knob (and under its synced
    // form, which takes the same place).
    constexpr const char* kLabelledDelayTime = "DelayTime";
} // namespace

SynthInterface::SynthInterface (ProcessorView& processor)
    : audioProcessor (processor), keyboard (processor.getKeyboardState(), processor.getKeyboardListenerLock())
{
    // Setting the controls up may let a rule between them correct the stored
    // sound (a radio pair with neither side on): that is no step of the player's.
    const SoundEdits::NotAStep settingUp (processor.getSoundEdits());

    for (const auto& row : controlTable())
    {
        if (row.kind == ControlKind::toggle)
        {
            buttons.push_back (std::make_unique<CustomButton> (processor, row.id));
            placed.emplace_back (buttons.back().get(), &row);
        }
        else
        {
            sliders.push_back (std::make_unique<CustomSlider> (processor, row.id, row.kind));
            placed.emplace_back (sliders.back().get(), &row);
        }
    }

    setLookAndFeel (&lookAndFeel);

    keyboard.setAvailableRange (kLowestKey, kHighestKey);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xffd7cdb4));
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour (0xb2000000));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0x26000000));
    addAndMakeVisible (keyboard);

    setOpaque (true);

    for (auto& [component, row] : placed)
        if (auto* slider = dynamic_cast<CustomSlider*> (component))
        {
            setUpSlider (*slider, row->kind);
            slider->midiLearnEnabled = findParameter (row->id)->learnable;
        }

    for (auto& [component, row] : placed)
        if (auto* button = dynamic_cast<CustomButton*> (component))
            setUpButton (*button, *row);
    int radioGroup = kFirstRadioGroup;
    for (const auto& row : parameterTable())
        if (row.radio && row.radio->leads)
            selectRadioPair (row.id, parameterInSlot (row.radio->partner).id, radioGroup++);

    for (auto* label : { &delayRangeLow, &delayRangeHigh })
    {
        label->setBorderSize (juce::BorderSize<int> (0));
        label->setFont (PanelFonts::bold (kRangeLabelHeight));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff000000));
        label->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
        addAndMakeVisible (*label);
    }

    for (const auto& row : parameterTable())
        if (row.sync && ! row.sync->synced)
            syncSwitchOf (row)->onClick = [this] { syncSwitchesChanged(); };
    makeSendsExclusive();

    addAndMakeVisible (zoomHint);
    zoomHint.setTooltip ("Zoom: CTRL= / CTRL-");
    zoomHint.setColour (juce::Label::backgroundColourId, juce::Colour (0x00ffffff));
    zoomHint.setColour (juce::Label::outlineColourId, juce::Colour (0x00ffffff));

    // The links have already applied the stored SYNC states; show the
    // matching rate controls and range labels from the start.
    syncSwitchesChanged();
}

SynthInterface::~SynthInterface()
{
    setLookAndFeel (nullptr);
}

juce::RangedAudioParameter& SynthInterface::parameterFor (const MidiLearnable& control) const
{
    // The control table and the parameter table name the same parameters (a test holds them to it).
    auto* parameter = audioProcessor.getParameterState().getParameter (control.getParameterId());
    jassert (parameter != nullptr);
    return *parameter;
}

void SynthInterface::setUpSlider (CustomSlider& slider, ControlKind kind)
{
    const bool rotary = kind == ControlKind::knob || kind == ControlKind::tuningKnob;
    slider.setSliderStyle (rotary ? juce::Slider::RotaryHorizontalVerticalDrag
                                  : (kind == ControlKind::horizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearBarVertical));
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setPopupDisplayEnabled (true, true, this, 2000);
    addAndMakeVisible (slider);
    links.push_back (std::make_unique<SliderParameterLink> (parameterFor (slider), slider, audioProcessor.getSoundEdits()));

    if (rotary)
    {
        slider.setVelocityBasedMode (false);
        slider.setMouseDragSensitivity (250);
    }
    else
    {
        slider.setVelocityBasedMode (true);
        slider.setVelocityModeParameters (3.0, 1, 0.0, false);
    }
    slider.setSliderSnapsToMousePosition (false);
}

void SynthInterface::setUpButton (CustomButton& button, const ControlSpec& row)
{
    button.setClickingTogglesState (true);
    button.setButtonText (row.text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (row.onColour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd3d3d3));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    addAndMakeVisible (button);
    links.push_back (std::make_unique<ButtonParameterLink> (parameterFor (button), button, audioProcessor.getSoundEdits()));
}

void SynthInterface::selectRadioPair (const char* leadId, const char* partnerId, int group)
{
    auto* lead = findButton (leadId);
    auto* partner = findButton (partnerId);
    // One of the two is always on; the stored state of the leading switch
    // decides which. It is read first, since joining the group could already
    // switch one of them off.
    const auto* stored = audioProcessor.getParameterState().getRawParameterValue (leadId);
    const bool leadOn = stored != nullptr && stored->load() > 0.5f;
    lead->setRadioGroupId (group, juce::dontSendNotification);
    partner->setRadioGroupId (group, juce::dontSendNotification);
    (leadOn ? lead : partner)->setToggleState (true, juce::sendNotification);
}

CustomButton* SynthInterface::syncSwitchOf (const ParameterSpec& rate) const
{
    return findButton (parameterInSlot (rate.sync->syncSwitch).id);
}

bool SynthInterface::isShown (const ParameterSpec& parameter) const
{
    return ! parameter.sync || syncSwitchOf (parameter)->getToggleState() == parameter.sync->synced;
}

void SynthInterface::syncSwitchesChanged()
{
    for (auto& slider : sliders)
    {
        const auto& row = *findParameter (slider->getParameterId());
        if (row.sync)
            slider->setVisible (isShown (row));
    }
    resized();

    const auto* time = findParameter (kLabelledDelayTime);
    const char* shownId = isShown (*time) ? time->id : parameterInSlot (time->sync->partner).id;
    delayRangeLow.setText (PanelArt::rangeEndText (shownId, false), juce::dontSendNotification);
    delayRangeHigh.setText (PanelArt::rangeEndText (shownId, true), juce::dontSendNotification);
}

void SynthInterface::makeSendsExclusive()
{
    // A bus passes one sweeping effect at a time; the resonator and the delay stack freely.
    for (int bus = 0; bus < kNumBuses; ++bus)
    {
        std::vector<CustomButton*> sends;
        for (const auto& row : parameterTable())
            if (row.effectSwitch && row.effectSwitch->bus == static_cast<Bus> (bus) && isModulationEffect (row.effectSwitch->effect))
                sends.push_back (findButton (row.id));

        for (auto* send : sends)
            send->onClick = [send, sends]
            {
                if (! send->getToggleState())
                    return;
                for (auto* other : sends)
                    if (other != send)
                        other->setToggleState (false, juce::sendNotification);
            };
    }
}

CustomSlider* SynthInterface::findSlider (const juce::String& parameterId) const
{
    for (auto& s : sliders)
        if (s->getParameterId() == parameterId)
            return s.get();
    return nullptr;
}

CustomButton* SynthInterface::findButton (const juce::String& parameterId) const
{
    for (auto& b : buttons)
        if (b->getParameterId() == parameterId)
            return b.get();
    return nullptr;
}

void SynthInterface::updateLearnHighlights()
{
    for (auto& s : sliders)
        s->updateLearnHighlight();
    for (auto& b : buttons)
        b->updateLearnHighlight();
}

int SynthInterface::followParameters()
{
    // What the rules between controls change in answer to the host, a
    // controller or a sound loaded or undone follows that change: no step.
    const SoundEdits::NotAStep following (audioProcessor.getSoundEdits());
    int moved = 0;
    for (auto& link : links)
        moved += link->followParameter() ? 1 : 0;
    return moved;
}

void SynthInterface::paint (juce::Graphics& g)
{
    if (! background.isValid())
    {
        g.fillAll (juce::Colour (0xff000000));
        return;
    }
    if (background.getWidth() == getWidth() && background.getHeight() == getHeight())
    {
        g.drawImageAt (background, 0, 0);
        return;
    }
    // While the window is being resized, the last picture stretched stands in
    // until the new one is drawn.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (background, getLocalBounds().toFloat());
}

void SynthInterface::redrawBackground()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    background = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
    juce::Graphics g (background);
    PanelArt::paintBackground (g, getWidth(), getHeight());
}

void SynthInterface::timerCallback()
{
    stopTimer();
    if (background.getWidth() != getWidth() || background.getHeight() != getHeight())
    {
        redrawBackground();
        repaint();
    }
}

void SynthInterface::resized()
{
    const float sx = (float) getWidth() / kGridWidth;
    const float sy = (float) getHeight() / kGridHeight;

    keyboard.setBounds (gridToPixels (kKeyboardBounds, sx, sy));
    keyboard.setKeyWidth ((float) keyboard.getWidth() / (float) kWhiteKeys);

    for (auto& [component, row] : placed)
        if (isShown (*findParameter (row->id)))
            component->setBounds (gridToPixels (row->bounds, sx, sy));

    delayRangeLow.setBounds (gridToPixels (kDelayRangeLowBounds, sx, sy));
    delayRangeHigh.setBounds (gridToPixels (kDelayRangeHighBounds, sx, sy));
    zoomHint.setBounds (gridToPixels (kZoomHintBounds, sx, sy));

    const auto labelFont = PanelFonts::bold ((float) juce::roundToInt (sy * kRangeLabelHeight));
    delayRangeLow.setFont (labelFont);
    delayRangeHigh.setFont (labelFont);

    // The picture behind the controls is drawn once per size, never per repaint.
    // Drawing it takes tens of milliseconds at large sizes, so while the player
    // drags the window's corner it is redrawn only once the size rests.
    if (background.getWidth() != getWidth() || background.getHeight() != getHeight())
    {
        if (background.isValid() && isShowing())
            startTimer (kRedrawDelayMs);
        else
            redrawBackground();
    }
}
} // namespace veltrane
