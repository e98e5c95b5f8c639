#include "UiRig.h"

#include "ui/ControlArt.h"
#include "ui/VeltraneLookAndFeel.h"

#include "AllocationHook.h"

#include <cmath>
#include <thread>

namespace veltrane::test
{
namespace
{
    constexpr float kPi = juce::MathConstants<float>::pi;

    /** The clockwise angle from 12 o'clock (in -pi..pi) of the centroid of
        the pixels that match, seen from the picture's centre. */
    template <typename Match>
    float angleOfPixels (const juce::Image& image, Match match)
    {
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (match (image.getPixelAt (x, y)))
                {
                    sx += x;
                    sy += y;
                    ++n;
                }
        EXPECT_GT (n, 0);
        const double dx = sx / n - image.getWidth() * 0.5;
        const double dy = sy / n - image.getHeight() * 0.5;
        return (float) std::atan2 (dx, -dy);
    }

    bool isPink (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 140 && c.getBlue() > 110; }

    /** The row of a vertical fader's picture where the cap's white line is drawn:
        the brightest row (the panel behind the fader is not in the picture). */
    int rowOfCapLine (const juce::Image& image)
    {
        int best = -1;
        float bestSum = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            float sum = 0.0f;
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum += c.getBrightness() * c.getFloatAlpha();
            }
            if (sum > bestSum)
            {
                bestSum = sum;
                best = y;
            }
        }
        return best;
    }

    struct LoneSlider
    {
        LoneSlider (VeltranesAudioProcessor& p, ControlKind kind, juce::Slider::SliderStyle style, int w, int h)
            : slider (p, "Accordage", kind)
        {
            slider.setLookAndFeel (&lookAndFeel);
            slider.setSliderStyle (style);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            slider.setRange (420.0, 460.0);
            slider.setSize (w, h);
        }
        ~LoneSlider() { slider.setLookAndFeel (nullptr); }

        juce::Image drawAt (double value)
        {
            slider.setValue (value, juce::dontSendNotification);
            return slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
        }

        VeltraneLookAndFeel lookAndFeel;
        CustomSlider slider;
    };
} // namespace

TEST (CustomControls, LearnMenuItemsReachTheProcessorAndTheHighlightFollows)
{
    EditorRig rig;
    auto& panel = rig.panel();
    auto* fader = panel.findSlider ("lhCello");
    auto* button = panel.findButton ("rhswViolin");

    fader->midiLearnMenuChosen (1);
    EXPECT_TRUE (rig.processor->isLearning ("lhCello"));
    EXPECT_FALSE (fader->isLearnHighlighted()); // until the editor's next tick
    rig.editor->pollForChanges();
    EXPECT_TRUE (fader->isLearnHighlighted());

    // Only one request is pending: arming the switch moves the highlight.
    button->midiLearnMenuChosen (1);
    rig.editor->pollForChanges();
    EXPECT_FALSE (fader->isLearnHighlighted());
    EXPECT_TRUE (button->isLearnHighlighted());

    // The controller arrives on the audio thread: the binding ends the
    // highlight, and from then on the controller drives the switch.
    rig.processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    rig.processor->processBlock (buffer, midi);
    rig.editor->pollForChanges();
    EXPECT_FALSE (button->isLearnHighlighted());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0); // the block used up the last one
    rig.processor->processBlock (buffer, midi);
    EXPECT_EQ (rig.get ("rhswViolin"), 1.0f);

    // The second item removes the binding, and cancels a pending request.
    button->midiLearnMenuChosen (2);
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
    rig.processor->processBlock (buffer, midi);
    EXPECT_EQ (rig.get ("rhswViolin"), 1.0f);

    fader->midiLearnMenuChosen (1);
    fader->midiLearnMenuChosen (2);
    rig.editor->pollForChanges();
    EXPECT_FALSE (rig.processor->isLearning ("lhCello"));
    EXPECT_FALSE (fader->isLearnHighlighted());

    fader->midiLearnMenuChosen (0); // menu dismissed
    EXPECT_FALSE (rig.processor->isLearning ("lhCello"));
}

TEST (CustomControls, ReturnSetsTheTypedValueEscapeAndFocusLossDoNot)
{
    EditorRig rig;
    auto* knob = rig.panel().findSlider ("ChoDepth");
    rig.set ("ChoDepth", 0.45f);
    rig.editor->pollForChanges();
    knob->openValueEditor();
    auto& box = knob->getValueEditor();
    EXPECT_TRUE (box.isVisible());
    EXPECT_EQ (box.getParentComponent(), &rig.panel());
    EXPECT_LE (box.getBounds().getCentre().getDistanceFrom (knob->getBounds().getCentre()), 1.5f);
    EXPECT_EQ (box.getText(), "45.00");

    box.setText ("60", juce::dontSendNotification);
    box.onEscapeKey();
    EXPECT_FLOAT_EQ (rig.get ("ChoDepth"), 0.45f);
    EXPECT_FALSE (box.isVisible());

    knob->openValueEditor();
    box.setText ("60", juce::dontSendNotification);
    box.onFocusLost();
    EXPECT_FLOAT_EQ (rig.get ("ChoDepth"), 0.45f);

    knob->openValueEditor();
    box.setText ("60", juce::dontSendNotification);
    box.onReturnKey();
    EXPECT_FLOAT_EQ (rig.get ("ChoDepth"), 0.60f);
    EXPECT_FALSE (box.isVisible());
}

TEST (CustomControls, TypedTextThatHoldsNoValueLeavesTheControlAlone)
{
    EditorRig rig;
    struct Case
    {
        const char* id;
        const char* typed;
        float before;
        float after;
    };
    const Case cases[] = {
        { "lhCello", "abc", -24.0f, -24.0f },         // would have been 0 dB, the loudest
        { "Accordage", "abc", 447.0f, 447.0f },       // would have been 420 Hz
        { "Accordage", "", 447.0f, 447.0f },
        { "Accordage", "-", 447.0f, 447.0f },
        { "Accordage", "432.5 Hz", 447.0f, 432.5f },
        { "lhCello", " -6", -24.0f, -6.0f },
        { "DelayTimeSynced", "1/8", 2.0f, 4.0f },     // divisions are typed whole
        { "DelayTimeSynced", "1/4d", 0.0f, 3.0f },
        { "vibraSpeedSynced", "1/16", 2.0f, 6.0f },
        { "vibraSpeedSynced", "1/3", 2.0f, 2.0f },    // no such division
        { "vibraSpeedSynced", "8", 2.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- \"" + c.typed + "\"");
        rig.set (c.id, c.before);
        rig.editor->pollForChanges();
        auto* slider = rig.panel().findSlider (c.id);
        slider->openValueEditor();
        slider->getValueEditor().setText (c.typed, juce::dontSendNotification);
        slider->getValueEditor().onReturnKey();
        EXPECT_NEAR (rig.get (c.id), c.after, 1e-3f);
    }
}

TEST (CustomControls, TheDivisionControlsOpenWithTheWholeDivision)
{
    EditorRig rig;
    rig.set ("DelayTimeSynced", 3.0f);
    rig.editor->pollForChanges();
    auto* knob = rig.panel().findSlider ("DelayTimeSynced");
    knob->openValueEditor();
    EXPECT_EQ (knob->getValueEditor().getText(), "1/4D");
    rig.set ("lhBrass", -12.0f);
    rig.editor->pollForChanges();
    auto* fader = rig.panel().findSlider ("lhBrass");
    fader->openValueEditor();
    EXPECT_EQ (fader->getValueEditor().getText(), "-12.0");
}

TEST (CustomControls, KnobPointersSitAtTheEndsOfTheirTravel)
{
    VeltranesAudioProcessor processor;
    // Measured in the drawing: the tuning dial's pink marker.
    LoneSlider dial (processor, ControlKind::tuningKnob, juce::Slider::RotaryHorizontalVerticalDrag, 200, 200);
    const auto pink = [] (juce::Colour c) { return isPink (c); };
    EXPECT_NEAR (angleOfPixels (dial.drawAt (420.0), pink), 1.2f * kPi - 2.0f * kPi, 0.05f); // 216 degrees
    EXPECT_NEAR (angleOfPixels (dial.drawAt (440.0), pink), 0.0f, 0.05f);
    EXPECT_NEAR (angleOfPixels (dial.drawAt (460.0), pink), 2.8f * kPi - 2.0f * kPi, 0.05f); // 504 = 144 degrees

    EXPECT_FLOAT_EQ (VeltraneLookAndFeel::knobAngle (0.0f, 1.2f * kPi, 2.8f * kPi), 1.2f * kPi);
    EXPECT_FLOAT_EQ (VeltraneLookAndFeel::knobAngle (1.0f, 1.2f * kPi, 2.8f * kPi), 2.8f * kPi);
}

TEST (CustomControls, FaderCapsSitAtTheEndsOfTheirTravel)
{
    VeltranesAudioProcessor processor;
    LoneSlider fader (processor, ControlKind::fader, juce::Slider::LinearBarVertical, 24, 102);
    // The cap is 24 x 8.9 pixels; its white line is at its middle.
    // The cap's brightest row lies within the cap, at the top or the bottom.
    const int topLine = rowOfCapLine (fader.drawAt (460.0));
    EXPECT_EQ (VeltraneLookAndFeel::capBounds (fader.slider, { 0, 0, 24, 102 }).getY(), 0);
    EXPECT_GE (topLine, 0);
    EXPECT_LE (topLine, 8);
    const int bottomLine = rowOfCapLine (fader.drawAt (420.0));
    EXPECT_EQ (VeltraneLookAndFeel::capBounds (fader.slider, { 0, 0, 24, 102 }).getBottom(), 101);
    EXPECT_GE (bottomLine, 93);
    EXPECT_LE (bottomLine, 101);

    LoneSlider across (processor, ControlKind::horizontal, juce::Slider::LinearHorizontal, 110, 19);
    across.drawAt (420.0);
    const auto atLeft = VeltraneLookAndFeel::capBounds (across.slider, { 5, 0, 100, 19 });
    // The cap rides on the lower 62 % of the slider, under its caption.
    EXPECT_EQ (atLeft.getX(), 0);
    EXPECT_EQ (atLeft.getHeight(), 11);
    EXPECT_EQ (atLeft.getBottom(), 19);
    EXPECT_EQ (atLeft.getWidth(), 5); // 65 / 136 of its height
    across.drawAt (460.0);
    EXPECT_NEAR (VeltraneLookAndFeel::capBounds (across.slider, { 5, 0, 100, 19 }).getRight(), 110, 1);
}

TEST (CustomControls, AKnobWaitingForMidiLearnShowsARedDiscInAnOrangeFrame)
{
    VeltranesAudioProcessor processor;
    LoneSlider dial (processor, ControlKind::tuningKnob, juce::Slider::RotaryHorizontalVerticalDrag, 100, 100);
    const auto before = dial.drawAt (440.0);
    processor.beginMidiLearn ("Accordage");
    dial.slider.updateLearnHighlight();
    const auto during = dial.drawAt (440.0);

    const auto centre = during.getPixelAt (50, 62), centreBefore = before.getPixelAt (50, 62);
    EXPECT_GT (centre.getRed() - centre.getBlue(), centreBefore.getRed() - centreBefore.getBlue() + 40);
    const auto corner = during.getPixelAt (0, 0);
    EXPECT_GT (corner.getRed(), 200);
    EXPECT_GT (corner.getGreen(), 120);
    EXPECT_LT (corner.getBlue(), 60);
}

TEST (CustomControls, TooltipsStayOnTheScreen)
{
    VeltraneLookAndFeel lookAndFeel;
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const auto inMiddle = lookAndFeel.getTooltipBounds ("Save user patch", { 600, 400 }, screen);
    EXPECT_EQ (inMiddle.getPosition(), juce::Point<int> (610, 415));
    EXPECT_EQ (inMiddle.getHeight(), 24);

    // Near the right edge the tip is pushed left so that it ends at the edge.
    const auto atEdge = lookAndFeel.getTooltipBounds ("Save user patch", { 1915, 1075 }, screen);
    EXPECT_EQ (atEdge.getRight(), 1920);
    EXPECT_EQ (atEdge.getBottom(), 1080);
    EXPECT_EQ (atEdge.getWidth(), inMiddle.getWidth());
}

TEST (CustomControls, AControlChangeMarksThePatchListAsEditedAPatchLoadDoesNot)
{
    EditorRig rig;
    auto& list = rig.editor->getPatchList();
    ASSERT_GE (list.getNumItems(), 2); // the factory patches
    const int id = list.getItemId (1);
    const auto name = list.getItemText (1);

    // Choosing a patch loads it, and its many parameter changes are no edit.
    rig.set ("lhCello", -77.0f);
    rig.editor->pollForChanges();
    list.setSelectedId (id, juce::sendNotificationSync);
    rig.editor->pollForChanges();
    EXPECT_NE (rig.get ("lhCello"), -77.0f);
    EXPECT_EQ (list.getSelectedId(), id);

    // Bytes loaded through the editor's own path are no edit either.
    juce::MemoryBlock patch;
    rig.processor->getStateInformation (patch);
    rig.set ("lhCello", -30.0f);
    rig.editor->pollForChanges();
    list.setSelectedId (id, juce::dontSendNotification);
    rig.editor->loadPatchData (patch.getData(), (int) patch.getSize());
    rig.editor->pollForChanges();
    EXPECT_EQ (list.getSelectedId(), id);

    rig.panel().findSlider ("lhCello")->setValue (-9.0, juce::sendNotificationSync);
    EXPECT_EQ (list.getSelectedId(), id); // shown at the next tick
    rig.editor->pollForChanges();
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_EQ (list.getTextWhenNothingSelected(), name);
}

TEST (CustomControls, AChangeFromTheAudioThreadMarksTheListWithoutAllocating)
{
    EditorRig rig;
    auto& list = rig.editor->getPatchList();
    list.setSelectedId (list.getItemId (0), juce::sendNotificationSync); // the first patch, loaded
    const auto name = list.getText();

    auto* volume = rig.processor->parameters.getParameter ("masterVolume");
    alloc::reset();
    std::thread audio ([&]
    {
        // What a host's automation or a controller does on the audio thread.
        const alloc::ScopedCounting counting;
        volume->setValueNotifyingHost (volume->getValue() * 0.5f);
    });
    audio.join();
    if (alloc::isAvailable())
    {
        EXPECT_EQ (alloc::counts().total(), 0) << alloc::firstCallStack();
    }

    rig.editor->pollForChanges();
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_EQ (list.getTextWhenNothingSelected(), name);
}
} // namespace veltrane::test
