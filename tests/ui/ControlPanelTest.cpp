/*
 * Tests the control panel that an EditorRig opens around a processor. Controls are found by
 * parameter id through the panel's findSlider and findButton, driven with setToggleState or with
 * rig.set, and read back as parameter values with rig.get. A change made on the parameter side
 * reaches the panel only at editor->pollForChanges, so each test that sets a value directly polls
 * before it checks the panel. Loops over parameterTable and controlTable run each check on every
 * row.
 */
#include "UiRig.h"

#include "core/ParameterTable.h"
#include "engine/KeyRange.h"
#include "ui/PanelArt.h"
#include "ui/PanelLayout.h"

#include <map>
#include <set>

namespace veltrane::test
{
TEST (ControlPanel, EveryParameterHasOneControlAndEveryControlFollowsItsParameter)
{
    // The set catches a control id listed twice, because insert returns false as its second member
    // on a duplicate; the next loop then requires each parameter id to be in the set exactly once.
    std::set<juce::String> ids;
    for (const auto& row : controlTable())
        EXPECT_TRUE (ids.insert (row.id).second) << row.id;
    for (const auto& row : parameterTable())
        EXPECT_EQ (ids.count (row.id), 1u) << row.id;

    EditorRig rig;
    for (const auto& row : controlTable())
    {
        SCOPED_TRACE (row.id);
        const auto* spec = findParameter (row.id);
        auto* parameter = rig.processor->parameters.getParameter (row.id);
        if (row.kind == ControlKind::toggle)
        {
            auto* button = rig.panel().findButton (row.id);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (spec->kind, ParameterKind::boolean);
            // A switch reads as on when its parameter is at least 0.5, so 0.5 shows on and 0.49
            // shows off.
            EXPECT_EQ (button->getToggleState(), rig.get (row.id) >= 0.5f);
        }
        else
        {
            auto* slider = rig.panel().findSlider (row.id);
            ASSERT_NE (slider, nullptr);
            EXPECT_NE (spec->kind, ParameterKind::boolean);
            // The slider shows the parameter's own range and text.
            EXPECT_FLOAT_EQ ((float) slider->getValue(), rig.get (row.id));
            EXPECT_EQ (slider->getTextFromValue (slider->getValue()), parameter->getCurrentValueAsText());
        }
    }
}

TEST (ControlPanel, LayoutFiguresAtTheFirstSize)
{
    EditorRig rig;
    // These figures hold only at the first size, with the 999 by 562 panel that EditorRig opens.
    auto* fader = rig.panel().findSlider ("lhPiano");
    EXPECT_EQ (fader->getWidth(), 24);  // 999 / 3840 x 91.986 = 23.93
    EXPECT_EQ (fader->getHeight(), 102); // 562 / 2160 x 391.986 = 101.99
    EXPECT_EQ (fader->getSliderStyle(), juce::Slider::LinearBarVertical);
    EXPECT_EQ (rig.panel().findSlider ("PhaseColor")->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (rig.panel().findSlider ("pianoTimbre")->getSliderStyle(), juce::Slider::LinearHorizontal);

    // The 36 white keys of F1..F6 fill the keyboard exactly.
    auto& keys = rig.panel().getKeyboard();
    EXPECT_EQ (keys.getRangeStart(), kLowestKey);
    EXPECT_EQ (keys.getRangeEnd(), kHighestKey);
    // The keyboard's width is divided evenly among the white keys, so 36 times the key width must
    // equal the component width to within 0.01 pixel.
    EXPECT_NEAR (keys.getKeyWidth() * 36.0f, (float) keys.getWidth(), 0.01f);

    // The panel picture is cached at the panel's own size.
    EXPECT_EQ (rig.panel().getBackground().getBounds(), rig.panel().getLocalBounds());
}

TEST (ControlPanel, ThePhaserFlangerAndChorusSendsOfABusExcludeEachOther)
{
    EditorRig rig;
    auto& panel = rig.panel();
    for (int b = 0; b < kNumBuses; ++b)
    {
        SCOPED_TRACE (b);
        // The send of each effect into this bus.
        std::map<EffectKind, juce::String> send;
        // Each parameter row whose effect switch names this bus fills the map under its effect
        // kind, so two rows naming the same effect would leave fewer than five entries.
        for (const auto& row : parameterTable())
            if (row.effectSwitch && row.effectSwitch->bus == static_cast<Bus> (b))
                send[row.effectSwitch->effect] = row.id;
        ASSERT_EQ (send.size(), 5u);
        const auto phasing = send.at (EffectKind::phasing), flanger = send.at (EffectKind::flanger),
                   chorus = send.at (EffectKind::chorus), reso = send.at (EffectKind::reso), delay = send.at (EffectKind::delay);

        // Phasing, reso and delay are switched on first so the next step can show which of the
        // others turning flanger on clears.
        panel.findButton (phasing)->setToggleState (true, juce::sendNotification);
        panel.findButton (reso)->setToggleState (true, juce::sendNotification);
        panel.findButton (delay)->setToggleState (true, juce::sendNotification);

        // Only phasing drops to 0, so reso and delay stay outside the exclusive group of phasing,
        // flanger and chorus.
        panel.findButton (flanger)->setToggleState (true, juce::sendNotification);
        EXPECT_EQ (rig.get (phasing), 0.0f);
        EXPECT_EQ (rig.get (flanger), 1.0f);
        EXPECT_EQ (rig.get (reso), 1.0f);
        EXPECT_EQ (rig.get (delay), 1.0f);

        // Turning one off leaves the others alone.
        panel.findButton (flanger)->setToggleState (false, juce::sendNotification);
        EXPECT_EQ (rig.get (phasing), 0.0f);
        EXPECT_EQ (rig.get (reso), 1.0f);

        // A controller or patch turning one on does the same while the panel is
        // open, as soon as the panel has seen it (the editor's next tick).
        rig.set (chorus, 1.0f);
        // Polling after each set lets the panel see chorus on first, so at the second poll phasing
        // is the newer switch and chorus is the one cleared.
        rig.editor->pollForChanges();
        rig.set (phasing, 1.0f);
        rig.editor->pollForChanges();
        EXPECT_EQ (rig.get (chorus), 0.0f);
        EXPECT_EQ (rig.get (phasing), 1.0f);
    }
}

TEST (ControlPanel, SinusAndTriangleAreRadioPairs)
{
    // The processor is built and changed before any editor exists, so the panel must settle the
    // pair while it opens.
    auto processor = std::make_unique<VeltranesAudioProcessor>();
    // A state with both flanger shapes on: the panel keeps the SINUS one.
    processor->parameters.getParameter ("FlaSinus")->setValueNotifyingHost (1.0f);
    EditorRig rig (std::move (processor));
    EXPECT_EQ (rig.get ("FlaSinus"), 1.0f);
    EXPECT_EQ (rig.get ("FlaTriangle"), 0.0f);
    // The chorus pair was not touched, so its triangle switch keeps the value it starts with.
    EXPECT_EQ (rig.get ("ChoTriangle"), 1.0f);

    // Clicking the other member of a pair clears its partner in the same step, with no poll
    // needed.
    rig.panel().findButton ("ChoSinus")->setToggleState (true, juce::sendNotification);
    EXPECT_EQ (rig.get ("ChoSinus"), 1.0f);
    EXPECT_EQ (rig.get ("ChoTriangle"), 0.0f);
}

TEST (ControlPanel, SyncSwitchesSwapTheRateControlsAndTheDelayLabels)
{
    EditorRig rig;
    auto& panel = rig.panel();
    EXPECT_TRUE (panel.findSlider ("DelayTime")->isVisible());
    EXPECT_FALSE (panel.findSlider ("DelayTimeSynced")->isVisible());
    EXPECT_EQ (panel.getDelayRangeLow().getText(), "15ms");
    EXPECT_EQ (panel.getDelayRangeHigh().getText(), "1.5s");

    panel.findButton ("DelaySync")->setToggleState (true, juce::sendNotification);
    EXPECT_EQ (rig.get ("DelaySync"), 1.0f);
    EXPECT_FALSE (panel.findSlider ("DelayTime")->isVisible());
    EXPECT_TRUE (panel.findSlider ("DelayTimeSynced")->isVisible());
    // The synced form takes the same bounds as the free form, so the two share one place on the
    // panel.
    EXPECT_EQ (panel.findSlider ("DelayTimeSynced")->getBounds(), panel.findSlider ("DelayTime")->getBounds());
    EXPECT_EQ (panel.getDelayRangeLow().getText(), "1/1");
    EXPECT_EQ (panel.getDelayRangeHigh().getText(), "1/16");

    rig.set ("vibraSync", 1.0f); // from a controller or the host
    // The switch was set from the parameter side, so the swap shows only after the poll.
    rig.editor->pollForChanges();
    EXPECT_FALSE (panel.findSlider ("vibraSpeed")->isVisible());
    EXPECT_TRUE (panel.findSlider ("vibraSpeedSynced")->isVisible());

    panel.findButton ("DelaySync")->setToggleState (false, juce::sendNotification);
    EXPECT_EQ (panel.getDelayRangeLow().getText(), "15ms");
    EXPECT_EQ (panel.getDelayRangeHigh().getText(), "1.5s");
}

TEST (ControlPanel, EverySyncSwitchShowsOneFormOfItsRateInOnePlace)
{
    EditorRig rig;
    auto& panel = rig.panel();
    int rates = 0;
    for (const auto& row : parameterTable())
    {
        // Rows without sync data are skipped, and so are the synced halves, so each pair is
        // handled once, starting from its free rate.
        if (! row.sync || row.sync->synced)
            continue;
        SCOPED_TRACE (row.id);
        ++rates;
        auto* free = panel.findSlider (row.id);
        // The partner and the switch are found through the slots stored in the row's sync data.
        auto* synced = panel.findSlider (parameterInSlot (row.sync->partner).id);
        auto* syncSwitch = panel.findButton (parameterInSlot (row.sync->syncSwitch).id);
        ASSERT_TRUE (free != nullptr && synced != nullptr && syncSwitch != nullptr);

        for (bool on : { true, false })
        {
            syncSwitch->setToggleState (on, juce::sendNotification);
            EXPECT_EQ (free->isVisible(), ! on);
            EXPECT_EQ (synced->isVisible(), on);
            // The expected bounds are the free control's grid bounds scaled by the panel's width
            // over kGridWidth and its height over kGridHeight; whichever form is showing must sit
            // there.
            EXPECT_EQ ((on ? synced : free)->getBounds(), gridToPixels (findControl (row.id)->bounds, (float) panel.getWidth() / kGridWidth,
                                                                        (float) panel.getHeight() / kGridHeight));
        }
    }
    // This keeps the loop from passing with no pair checked at all.
    EXPECT_GT (rates, 0);
}

TEST (ControlPanel, AStoredSyncStateShowsFromTheStart)
{
    auto processor = std::make_unique<VeltranesAudioProcessor>();
    // Both switches are stored as on before the editor opens, so the panel has to set up the
    // synced forms when it is built.
    processor->parameters.getParameter ("DelaySync")->setValueNotifyingHost (1.0f);
    processor->parameters.getParameter ("vibraSync")->setValueNotifyingHost (1.0f);
    EditorRig rig (std::move (processor));
    auto& panel = rig.panel();
    EXPECT_FALSE (panel.findSlider ("DelayTime")->isVisible());
    EXPECT_TRUE (panel.findSlider ("DelayTimeSynced")->isVisible());
    // The synced slider must have been laid out even though it was hidden when the layout was
    // first made.
    EXPECT_FALSE (panel.findSlider ("DelayTimeSynced")->getBounds().isEmpty());
    EXPECT_EQ (panel.getDelayRangeLow().getText(), "1/1");
    EXPECT_FALSE (panel.findSlider ("vibraSpeed")->isVisible());
    EXPECT_TRUE (panel.findSlider ("vibraSpeedSynced")->isVisible());
}

TEST (ControlPanel, TheKeyboardShowsTheSplit)
{
    EditorRig rig;
    auto& keys = rig.panel().getKeyboard();
    EXPECT_EQ (keys.splitKey, kFirstRightHandKey);
    // Notes 55 and 57 lie on either side of the split key and must differ in colour.
    EXPECT_EQ (keys.whiteKeyColour (55), juce::Colour (0xff797979));
    EXPECT_EQ (keys.whiteKeyColour (57), juce::Colour (0xffd7cdb4));
    // blackKeyColour is static and takes the split key as its second argument, so notes 54 and 58
    // are checked against a split at 56 that is given directly.
    EXPECT_EQ (CustomKeyboard::blackKeyColour (54, 56, false), juce::Colour (0xffd7cdb4));
    EXPECT_EQ (CustomKeyboard::blackKeyColour (58, 56, false), juce::Colour (0xff000000));
    EXPECT_EQ (CustomKeyboard::blackKeyColour (58, 56, true), juce::Colour (0xff2a2a2a)); // a sixth of the way to white
}

TEST (ControlPanel, OnlyLearnableParametersOfferTheLearnMenuAndTheLogoCarriesTheZoomHint)
{
    EditorRig rig;
    for (const auto& row : parameterTable())
    {
        SCOPED_TRACE (row.id);
        // A parameter with a slider must enable the learn menu exactly when its row is learnable;
        // a parameter without one has a switch, and its row must be learnable.
        if (auto* slider = rig.panel().findSlider (row.id))
        {
            EXPECT_EQ (slider->midiLearnEnabled, row.learnable);
        }
        else
        {
            EXPECT_TRUE (row.learnable) << "a switch always offers its learn menu";
        }
    }
    EXPECT_FALSE (findParameter ("masterVolume")->learnable); // controllers 7 and 11 drive it
    EXPECT_EQ (rig.panel().getZoomHint().getTooltip(), "Zoom: CTRL= / CTRL-");
}

TEST (ControlPanel, RangeEndsComeFromTheParameterRanges)
{
    struct Case
    {
        const char* id;
        const char* low;
        const char* high;
    };
    const Case cases[] = {
        { "PhaseWetAmount", "0", "100" }, { "FlaFeedBack", "-90", "90" }, { "PhaseLfoFrequency", "0.01", "10" },
        { "PhaseNbStageActive", "2", "8" }, { "ResPattern", "0", "12" }, { "DelayFeedBack", "0", "95" },
    };
    for (const auto& c : cases)
    {
        // The second argument picks the end: false gives the low end and true the high end, as
        // text built from the parameter's range.
        EXPECT_EQ (PanelArt::rangeEndText (c.id, false), c.low) << c.id;
        EXPECT_EQ (PanelArt::rangeEndText (c.id, true), c.high) << c.id;
    }
}
} // namespace veltrane::test
