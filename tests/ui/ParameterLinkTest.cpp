#include "UiRig.h"

#include "core/ParameterTable.h"

#include "AllocationHook.h"

#include <array>
#include <map>
#include <thread>
#include <vector>

// One pass of JUCE's message loop on Linux (what a host's idle call runs).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace veltrane::test
{
namespace
{
    /** What reaches a parameter's listeners: value changes and gesture ends. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int changes = 0, begins = 0, ends = 0;
    };

    bool isExclusiveSend (const ParameterSpec& row)
    {
        return row.effectSwitch && row.effectSwitch->bus && isModulationEffect (row.effectSwitch->effect);
    }

    /** The radio pairs and the exclusive sends: the panel corrects these. */
    bool isBetweenControls (const ParameterSpec& row)
    {
        return row.radio || isExclusiveSend (row);
    }
} // namespace

TEST (ParameterLink, ParametersMovedOnTheAudioThreadReachTheControlsAtTheNextTickWithoutAHeapCall)
{
    EditorRig rig;
    auto& panel = rig.panel();
    auto& state = rig.processor->parameters;

    // Every parameter is automated from where it stands to the far side of
    // its range, in steps, on a thread of its own as a host's audio thread would.
    struct Move
    {
        juce::RangedAudioParameter* parameter;
        float from, to;
    };
    std::vector<Move> moves;
    std::map<juce::String, float> target;
    for (const auto& row : parameterTable())
    {
        auto* parameter = state.getParameter (row.id);
        const float now = parameter->getValue();
        moves.push_back ({ parameter, now, now < 0.5f ? 0.8f : 0.2f });
        target[row.id] = moves.back().to;
    }

    // Between blocks the message thread runs and empties its queue, as in a
    // host: whatever was posted from the audio thread is delivered, and the
    // queue shrinks back (so a post from the audio thread would grow it again).
    auto* cello = panel.findSlider ("lhCello");
    alloc::reset();
    constexpr int kSteps = 16;
    for (int step = 1; step <= kSteps; ++step)
    {
        // The editor's timer may show the moves while the queue is emptied
        // (on a slow machine a tick falls due); the audio thread never does.
        const double shownBefore = cello->getValue();
        std::thread audio ([&moves, step]
        {
            const alloc::ScopedCounting counting;
            for (const auto& move : moves)
                move.parameter->setValueNotifyingHost (move.from + (move.to - move.from) * (float) step / (float) kSteps);
        });
        audio.join();
        EXPECT_EQ (cello->getValue(), shownBefore) << "the audio thread moved a control";
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }
    if (alloc::isAvailable())
    {
        EXPECT_EQ (alloc::counts().total(), 0) << alloc::firstCallStack();
    }

    rig.editor->pollForChanges();
    for (const auto& row : parameterTable())
    {
        SCOPED_TRACE (row.id);
        auto* parameter = state.getParameter (row.id);
        if (! isBetweenControls (row))
        {
            EXPECT_FLOAT_EQ (rig.get (row.id), parameter->convertFrom0to1 (target.at (row.id)));
        }
        if (auto* button = panel.findButton (row.id))
        {
            EXPECT_EQ (button->getToggleState(), rig.get (row.id) >= 0.5f);
        }
        else
        {
            EXPECT_FLOAT_EQ ((float) panel.findSlider (row.id)->getValue(), rig.get (row.id));
        }
    }

    // The rules between controls followed the host too.
    std::array<float, kNumBuses> sweepsOn {};
    for (const auto& row : parameterTable())
    {
        SCOPED_TRACE (row.id);
        if (row.sync)
        {
            EXPECT_EQ (panel.findSlider (row.id)->isVisible(), (rig.get (parameterInSlot (row.sync->syncSwitch).id) >= 0.5f) == row.sync->synced);
        }
        if (row.radio)
        {
            EXPECT_EQ (rig.get (row.id) + rig.get (parameterInSlot (row.radio->partner).id), 1.0f);
        }
        if (isExclusiveSend (row))
            sweepsOn[(size_t) *row.effectSwitch->bus] += rig.get (row.id);
    }
    for (float on : sweepsOn)
        EXPECT_LE (on, 1.0f);

    // A second look finds nothing new.
    EXPECT_EQ (panel.followParameters(), 0);
}

TEST (ParameterLink, APlayersTouchIsOneGestureAndAMoveFromTheHostSendsNothingBack)
{
    EditorRig rig;
    auto& panel = rig.panel();
    auto* fader = panel.findSlider ("lhCello");
    GestureCounter cello (*rig.processor->parameters.getParameter ("lhCello"));

    {
        // What a drag of the fader does: moves in between its start and end.
        const juce::Slider::ScopedDragNotification drag (*fader);
        fader->setValue (-20.0, juce::sendNotificationSync);
        fader->setValue (-10.0, juce::sendNotificationSync);
        EXPECT_EQ (cello.begins, 1);
        EXPECT_EQ (cello.ends, 0);
    }
    EXPECT_EQ (cello.begins, 1);
    EXPECT_EQ (cello.ends, 1);
    EXPECT_EQ (cello.changes, 2);
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -10.0f);

    // A value typed in the entry box is a touch of its own.
    fader->openValueEditor();
    fader->getValueEditor().setText ("-6", juce::dontSendNotification);
    fader->getValueEditor().onReturnKey();
    EXPECT_EQ (cello.begins, 2);
    EXPECT_EQ (cello.ends, 2);
    EXPECT_EQ (cello.changes, 3);
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -6.0f);

    // The host moves it: the fader follows at the tick and sends nothing back.
    rig.set ("lhCello", -30.0f);
    EXPECT_EQ (cello.changes, 4);
    rig.editor->pollForChanges();
    EXPECT_FLOAT_EQ ((float) fader->getValue(), -30.0f);
    EXPECT_EQ (cello.changes, 4);
    EXPECT_EQ (cello.begins, 2);

    // A click on a switch is one touch.
    auto* violinSwitch = panel.findButton ("rhswViolin");
    GestureCounter violin (*rig.processor->parameters.getParameter ("rhswViolin"));
    const bool wasOn = violinSwitch->getToggleState();
    violinSwitch->setToggleState (! wasOn, juce::sendNotificationSync); // what a click on a toggle does
    EXPECT_EQ (violin.begins, 1);
    EXPECT_EQ (violin.ends, 1);
    EXPECT_EQ (violin.changes, 1);
    EXPECT_EQ (rig.get ("rhswViolin") >= 0.5f, ! wasOn);
}

TEST (ParameterLink, EverySliderTravelsItsParametersRangeAndReturnsToItsDefault)
{
    EditorRig rig;
    for (const auto& row : parameterTable())
    {
        auto* slider = rig.panel().findSlider (row.id);
        if (slider == nullptr)
            continue;
        SCOPED_TRACE (row.id);
        auto* parameter = rig.processor->parameters.getParameter (row.id);
        const auto range = parameter->getNormalisableRange();
        EXPECT_EQ (slider->getMinimum(), (double) range.start);
        EXPECT_EQ (slider->getMaximum(), (double) range.end);
        EXPECT_EQ (slider->getInterval(), (double) range.interval);
        // The same skew: a point along the slider is the same point along the parameter.
        for (float proportion : { 0.1f, 0.37f, 0.5f, 0.9f })
        {
            const double value = slider->proportionOfLengthToValue (proportion);
            EXPECT_NEAR (value, (double) range.convertFrom0to1 (proportion), 1e-4 * (range.end - range.start));
        }
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        EXPECT_FLOAT_EQ ((float) slider->getDoubleClickReturnValue(), row.defaultValue);
    }
}
} // namespace veltrane::test
