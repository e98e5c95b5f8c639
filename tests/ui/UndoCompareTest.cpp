// Undo, redo and A/B from the editor's header, as the player uses them: the
// controls moved by mouse and keyboard, the buttons clicked, the sound and the
// patch list measured on the real processor and editor.

#include "UiRig.h"
#include "support/Rigs.h"

#include "core/FactoryBank.h"
#include "core/ParameterTable.h"

#include "AllocationHook.h"

#include <atomic>
#include <thread>

// One pass of JUCE's message loop on Linux (what a host's idle call runs).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace veltrane::test
{
namespace
{
    using AB = SoundEdits::Slot;

    juce::MouseEvent mouseEventOn (juce::Component& c, juce::ModifierKeys mods, juce::Time when)
    {
        // The position is the component's centre in its own coordinates, so the event lands inside
        // the control whatever its size or place on the panel.
        const auto at = c.getLocalBounds().getCentre().toFloat();
        // The event names c both as the component it is sent to and as its originator, uses one
        // time for the event and for the mouse-down, and counts one click that was not dragged.
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, when, at, when, 1, false };
    }

    /** A left click: pressed and released over the control. */
    void click (juce::Component& c)
    {
        // The left-button modifier makes the control treat the event as a primary click; the time
        // is taken from the clock, unlike the wheel's fixed times.
        const auto e = mouseEventOn (c, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::Time::getCurrentTime());
        // The handlers are called directly, not through the desktop's mouse dispatch, and down and
        // up share one event, so the mouse never moves between them and nothing reads as a drag.
        c.mouseDown (e);
        c.mouseUp (e);
    }

    /** One notch of a mouse wheel (each notch an event of its own time). */
    void turnWheel (juce::Component& c, int notch)
    {
        // The details start zeroed, so only the vertical delta is set: a positive deltaY turns the
        // control up by one notch.
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.1f;
        // Each notch gets a fixed time of its own rather than the clock's, one millisecond apart
        // for consecutive notch numbers (notch 3 at 1000003).
        c.mouseWheelMove (mouseEventOn (c, {}, juce::Time (1000000 + notch)), wheel);
    }

    // Returns whether the editor's keyPressed took the key, so a test can check that the shortcut
    // was handled and not just that a value changed.
    bool pressKeys (VeltranesAudioProcessorEditor& editor, char key, bool shift = false)
    {
        // Ctrl is always held; shift is added only when asked, which turns Ctrl+Z into
        // Ctrl+Shift+Z.
        const int mods = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        return editor.keyPressed (juce::KeyPress (key, mods, 0));
    }

    /** The patch list entry of a name. */
    int entryOf (juce::ComboBox& list, const juce::String& name)
    {
        // A linear search by shown text; when two entries share a name, the first one's id is
        // returned.
        for (int i = 0; i < list.getNumItems(); ++i)
            if (list.getItemText (i) == name)
                return list.getItemId (i);
        // No entry of that name gives 0, the id a ComboBox uses for no selection.
        return 0;
    }

    /** The musician picks a patch in the list. */
    void choosePatch (EditorRig& rig, const char* name)
    {
        auto& list = rig.editor->getPatchList();
        // sendNotificationSync runs the editor's change handler before this returns, so the patch
        // is loaded by the time the test reads the state.
        list.setSelectedId (entryOf (list, name), juce::sendNotificationSync);
    }

    /** What the list shows: the entry selected, or the name with nothing selected. */
    struct ListShows
    {
        juce::String text;
        bool selected;
        bool operator== (const ListShows& o) const { return text == o.text && selected == o.selected; }
    };
    ListShows listShows (EditorRig& rig)
    {
        auto& list = rig.editor->getPatchList();
        // With an entry selected, getText is that entry's text; with none, the list shows its
        // nothing-selected text, which the tests expect to be "Patches" on a fresh sound and the
        // patch name once it is edited.
        return list.getSelectedId() != 0 ? ListShows { list.getText(), true } : ListShows { list.getTextWhenNothingSelected(), false };
    }
    // googletest finds PrintTo by argument-dependent lookup in this namespace and uses it to print
    // a ListShows in failure messages.
    void PrintTo (const ListShows& s, std::ostream* os) { *os << s.text << (s.selected ? " (selected)" : " (edited)"); }

    /** Plays controller messages into the processor, as a host's MIDI does. */
    void playControllers (VeltranesAudioProcessor& processor, std::initializer_list<std::pair<int, int>> controllers)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // t grows before each event is added, so events land at samples 32, 64, 96 and so on; the
        // callers here send at most three, well inside the 256-sample block.
        int t = 0;
        for (auto [number, value] : controllers)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), t += 32);
        // One block delivers all the messages, so the processor has handled every controller by
        // the time this returns.
        processor.processBlock (buffer, midi);
    }

    // Polls first so that pending touches enter the history, then clicks undo until the button is
    // disabled; the count is the number of steps, and the sound ends where the history began.
    int stepsBack (EditorRig& rig)
    {
        int steps = 0;
        rig.editor->pollForChanges();
        while (rig.editor->getUndoButton().isEnabled())
        {
            click (rig.editor->getUndoButton());
            ++steps;
        }
        return steps;
    }
} // namespace

TEST (UndoRedo, ADragOrATypedValueIsOneStepTakenBackByTheButtonsAndTheKeys)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    // The cello fader of the left hand is the control moved by mouse and by typing below.
    auto* fader = rig.panel().findSlider ("lhCello");
    EXPECT_FALSE (editor.getUndoButton().isEnabled());
    EXPECT_FALSE (editor.getRedoButton().isEnabled());

    {
        // The scoped drag notification wraps both setValue calls in one gesture, so the moves to
        // -30 and then -20 make one touch that ends at -20.
        const juce::Slider::ScopedDragNotification drag (*fader);
        fader->setValue (-30.0, juce::sendNotificationSync);
        fader->setValue (-20.0, juce::sendNotificationSync);
    }
    // Typing a value into the fader's text box and pressing return is the second touch, to -6.
    fader->openValueEditor();
    fader->getValueEditor().setText ("-6", juce::dontSendNotification);
    fader->getValueEditor().onReturnKey();
    // pollForChanges stands in for the editor's timer tick; the button state is only checked after
    // it.
    editor.pollForChanges();
    EXPECT_TRUE (editor.getUndoButton().isEnabled());
    EXPECT_FALSE (editor.getRedoButton().isEnabled());

    // Each undo takes back one whole touch, and the fader shows it at once.
    click (editor.getUndoButton());
    // One undo takes back only the typed value, leaving the drag's end point, -20, on both the
    // parameter and the fader.
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -20.0f);
    EXPECT_FLOAT_EQ ((float) fader->getValue(), -20.0f);
    // The second undo, by Ctrl+Z, goes back to -12, where the fresh processor started, before the
    // drag.
    EXPECT_TRUE (pressKeys (editor, 'Z'));
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -12.0f);
    EXPECT_FLOAT_EQ ((float) fader->getValue(), -12.0f);
    EXPECT_FALSE (editor.getUndoButton().isEnabled());
    EXPECT_TRUE (editor.getRedoButton().isEnabled());

    // Redo: Ctrl+Shift+Z, the button, or Ctrl+Y.
    EXPECT_TRUE (pressKeys (editor, 'Z', true));
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -20.0f);
    click (editor.getRedoButton());
    EXPECT_FLOAT_EQ ((float) fader->getValue(), -6.0f);
    EXPECT_FALSE (editor.getRedoButton().isEnabled());
    click (editor.getUndoButton());
    // After one more undo, Ctrl+Y is the third way to redo, back to -6.
    EXPECT_TRUE (pressKeys (editor, 'Y'));
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -6.0f);

    // After an undo a new touch drops what could have been redone.
    click (editor.getUndoButton());
    {
        // This drag to -40 starts from -20, where the undo left the fader, and clears the redo of
        // -6.
        const juce::Slider::ScopedDragNotification drag (*fader);
        fader->setValue (-40.0, juce::sendNotificationSync);
    }
    editor.pollForChanges();
    EXPECT_FALSE (editor.getRedoButton().isEnabled());
    // Two steps remain: the first drag and the new one; the typed value is gone from the history.
    EXPECT_EQ (stepsBack (rig), 2);
}

TEST (UndoRedo, AClickIsOneStepWithTheSwitchesItsRuleMoves)
{
    // Every radio pair and every bus's sweeping sends: one click moves two
    // switches, and one undo puts both back.
    EditorRig rig;
    // One click to test: the switch pressed, and the switch its rule turns off.
    struct Click
    {
        juce::String pressed, other;
    };
    std::vector<Click> clicks;
    for (const auto& row : parameterTable())
    {
        // For each radio pair only the row marked as leading adds a click, so each pair is tested
        // once, with the lead pressed and the partner as the other.
        if (row.radio && row.radio->leads)
            clicks.push_back ({ row.id, parameterInSlot (row.radio->partner).id }); // the lead starts off
        // For each bus with a phasing send, each flanger send on that same bus makes a click that
        // presses the flanger while phasing is on.
        if (row.effectSwitch && row.effectSwitch->bus && row.effectSwitch->effect == EffectKind::phasing)
            for (const auto& other : parameterTable())
                if (other.effectSwitch && other.effectSwitch->bus == row.effectSwitch->bus && other.effectSwitch->effect == EffectKind::flanger)
                    clicks.push_back ({ other.id, row.id }); // phasing first switched on below
    }
    // An empty table would let the loop below pass without testing anything.
    ASSERT_FALSE (clicks.empty());

    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.pressed);
        auto* pressed = rig.panel().findButton (c.pressed);
        auto* other = rig.panel().findButton (c.other);
        // Setup: the other switch is clicked on first, if it is off, so that pressing the first
        // switch has something for the rule to turn off.
        if (! other->getToggleState())
            click (*other);
        // The setup must leave the other switch on and the pressed one off, or the checks after
        // the click would prove nothing.
        ASSERT_EQ (rig.get (c.other), 1.0f);
        ASSERT_EQ (rig.get (c.pressed), 0.0f);

        click (*pressed);
        EXPECT_EQ (rig.get (c.pressed), 1.0f);
        EXPECT_EQ (rig.get (c.other), 0.0f) << "the rule switched it off";

        rig.editor->pollForChanges(); // the editor's next tick
        // One undo must restore both parameters, and both buttons must show it without another
        // poll.
        click (rig.editor->getUndoButton());
        EXPECT_EQ (rig.get (c.pressed), 0.0f);
        EXPECT_EQ (rig.get (c.other), 1.0f);
        EXPECT_TRUE (other->getToggleState());
        EXPECT_FALSE (pressed->getToggleState());
    }
}

TEST (UndoRedo, TurnsOfTheWheelOnOneControlAreOneStep)
{
    EditorRig rig;
    auto* depth = rig.panel().findSlider ("ChoDepth");
    auto* wet = rig.panel().findSlider ("ChoWetAmount");
    const float depthBefore = rig.get ("ChoDepth");
    // Six notches on depth, one on wet, and one more on depth make three runs of turns, one
    // control each, so the history holds three steps.
    for (int notch = 0; notch < 6; ++notch)
        turnWheel (*depth, notch);
    turnWheel (*wet, 10);
    turnWheel (*depth, 11);
    ASSERT_GT (rig.get ("ChoDepth"), depthBefore);

    EXPECT_EQ (stepsBack (rig), 3);
    // Undoing all three brings depth back exactly to its value before the first notch.
    EXPECT_EQ (rig.get ("ChoDepth"), depthBefore);
}

TEST (UndoRedo, APatchLoadIsOneStepAndTheListShowsWhereTheSoundIs)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    // A snapshot of the state before any patch, compared again after the last undo.
    const auto fresh = stateOf (*rig.processor);
    EXPECT_EQ (listShows (rig), (ListShows { "Patches", false }));

    choosePatch (rig, "Brassy");
    // Setting the brass fader with a notification is an edit of the loaded patch, so the list
    // keeps the name but no longer selects it.
    rig.panel().findSlider ("rhBrass")->setValue (-2.0, juce::sendNotificationSync);
    editor.pollForChanges();
    EXPECT_EQ (listShows (rig), (ListShows { "Brassy", false }));
    const auto edited = stateOf (*rig.processor);

    // The first undo takes back the fader only: the state equals the stored patch, and the list
    // selects its entry again before any poll.
    click (editor.getUndoButton());
    EXPECT_EQ (stateOf (*rig.processor), factoryPatch ("Brassy"));
    EXPECT_EQ (listShows (rig), (ListShows { "Brassy", true })) << "the patch as stored is its entry again";
    editor.pollForChanges();
    EXPECT_EQ (listShows (rig), (ListShows { "Brassy", true })) << "an undo is no edit";

    // The second undo takes back the patch load itself, returning to the fresh state, with nothing
    // left to undo.
    click (editor.getUndoButton());
    EXPECT_EQ (stateOf (*rig.processor), fresh);
    EXPECT_EQ (listShows (rig), (ListShows { "Patches", false }));
    EXPECT_FALSE (editor.getUndoButton().isEnabled());

    // Redo runs in the same order: first the load (entry selected), then the edit (name shown, not
    // selected).
    click (editor.getRedoButton());
    EXPECT_EQ (listShows (rig), (ListShows { "Brassy", true }));
    click (editor.getRedoButton());
    EXPECT_EQ (stateOf (*rig.processor), edited);
    EXPECT_EQ (listShows (rig), (ListShows { "Brassy", false }));
}

TEST (UndoRedo, ALearnAndAForgetFromTheMenuAreStepsAndTheControllersAreNot)
{
    EditorRig rig;
    // The processor is prepared so that the processBlock calls made by depthFollows can run.
    rig.processor->prepareToPlay (48000.0, 256);
    auto* depth = rig.panel().findSlider ("ChoDepth");
    // Plays controller 20 at the given value and reports whether depth followed it as value / 100:
    // 40 should give 0.40.
    const auto depthFollows = [&rig] (int value)
    {
        playControllers (*rig.processor, { { 20, value } });
        return std::abs (rig.get ("ChoDepth") - (float) value / 100.0f) < 1e-3f;
    };

    // Menu item 1 arms a learn on the depth slider; item 2 below forgets the binding.
    depth->midiLearnMenuChosen (1);
    rig.editor->pollForChanges();
    // Arming alone changes nothing bound, so the history stays empty.
    EXPECT_FALSE (rig.editor->getUndoButton().isEnabled()) << "nothing bound yet";
    // The first controller played after arming, controller 20, becomes bound to depth.
    playControllers (*rig.processor, { { 20, 100 } });

    // The learned controller, volume and expression, and a host's automation
    // from its own thread: none of it is a step.
    ASSERT_TRUE (depthFollows (40));
    // Volume, expression and the learned controller, played as MIDI, move sound but none of them
    // is a step.
    playControllers (*rig.processor, { { 7, 90 }, { 11, 100 }, { 20, 70 } });
    // The host sets the wet amount from a thread of its own and the test waits for it with join,
    // so the next poll sees the change.
    std::thread host ([&rig] { rig.set ("ChoWetAmount", 0.9f); });
    host.join();
    rig.editor->pollForChanges();
    // Undo is enabled only by the learn; the next checks show that it was the only step.
    EXPECT_TRUE (rig.editor->getUndoButton().isEnabled());

    click (rig.editor->getUndoButton());
    // After the undo controller 20 is no longer bound, so depth stays where it was and does not
    // reach 0.10.
    EXPECT_FALSE (depthFollows (10)) << "the learn is undone";
    EXPECT_FALSE (rig.editor->getUndoButton().isEnabled()) << "the learn was the only step";
    click (rig.editor->getRedoButton());
    EXPECT_TRUE (depthFollows (10));

    depth->midiLearnMenuChosen (2);
    rig.editor->pollForChanges();
    EXPECT_FALSE (depthFollows (55)) << "forgotten";
    click (rig.editor->getUndoButton());
    EXPECT_TRUE (depthFollows (55));
}

TEST (UndoRedo, WhatTheEditorDoesToFollowOthersIsNoStep)
{
    // A stored sound with both sides of a radio pair off: the panel corrects it as it opens.
    auto processor = std::make_unique<VeltranesAudioProcessor>();
    // Every radio row is set to 0 before the editor exists, so both sides of each pair are off
    // when the panel opens.
    for (const auto& row : parameterTable())
        if (row.radio)
            processor->parameters.getParameter (row.id)->setValueNotifyingHost (0.0f);
    // The rig takes over the processor and opens the editor, whose correction of the pairs must
    // not enter the history.
    EditorRig rig (std::move (processor));
    rig.editor->pollForChanges();

    // The host switches on one sweeping send of a bus, then another: the
    // panel's rule switches the first off again.
    rig.set ("EffswStringsPhasing", 1.0f);
    rig.editor->pollForChanges();
    rig.set ("EffswStringsChorus", 1.0f);
    rig.editor->pollForChanges();
    EXPECT_EQ (rig.get ("EffswStringsPhasing"), 0.0f);

    // Closing and reopening runs the panel's opening corrections a second time.
    rig.close();
    rig.open();
    rig.editor->pollForChanges();
    EXPECT_FALSE (rig.editor->getUndoButton().isEnabled());
    // Neither the button nor the processor's own history records what the panel did to follow the
    // host.
    EXPECT_FALSE (rig.processor->getSoundEdits().canUndo());
}

TEST (UndoRedo, TheHistoryOutlivesTheEditor)
{
    EditorRig rig;
    choosePatch (rig, "oxydream");
    rig.panel().findSlider ("rhViolin")->setValue (-1.0, juce::sendNotificationSync);
    rig.editor->pollForChanges();
    // The editor is destroyed here; the patch load and the violin edit must survive in the
    // processor.
    rig.close();

    rig.open();
    // The new editor shows the patch name unselected, since the sound is an edited patch.
    EXPECT_EQ (listShows (rig), (ListShows { "oxydream", false })) << "the reopened list shows the sound's name";
    EXPECT_TRUE (rig.editor->getUndoButton().isEnabled());
    EXPECT_FLOAT_EQ ((float) rig.panel().findSlider ("rhViolin")->getValue(), -1.0f);
    // The undo runs in a new editor on the old history and restores the stored patch.
    click (rig.editor->getUndoButton());
    EXPECT_EQ (stateOf (*rig.processor), factoryPatch ("oxydream"));
    EXPECT_EQ (listShows (rig), (ListShows { "oxydream", true }));
}

//==============================================================================
TEST (CompareAB, TheHeaderSwitchesAndCopiesAndTheSavedStateIsTheSoundShown)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    const auto chase = factoryPatch ("chase");
    // A slot counts as shown when its button is toggled on.
    const auto lit = [&editor] (AB slot) { return editor.getSlotButton (slot).getToggleState(); };
    EXPECT_TRUE (lit (AB::a));
    EXPECT_FALSE (lit (AB::b));

    choosePatch (rig, "chase");
    // Switching to B right after loading a patch into A copies A into B, as the state check shows.
    click (editor.getSlotButton (AB::b));
    EXPECT_TRUE (lit (AB::b));
    EXPECT_FALSE (lit (AB::a));
    EXPECT_EQ (stateOf (*rig.processor), chase) << "B starts as A";
    EXPECT_EQ (listShows (rig), (ListShows { "chase", true }));

    // Edits go to B.
    choosePatch (rig, "ambient");
    // This edit, after a patch load, goes to B, so B now differs from A.
    rig.panel().findSlider ("rhPiano")->setValue (-4.0, juce::sendNotificationSync);
    editor.pollForChanges();
    const auto b = stateOf (*rig.processor);
    EXPECT_EQ (listShows (rig), (ListShows { "ambient", false }));

    // Switching back makes the processor's state A's, and the panel's faders follow the parameters
    // at once.
    click (editor.getSlotButton (AB::a));
    EXPECT_EQ (stateOf (*rig.processor), chase) << "what a host saves now is A";
    EXPECT_FLOAT_EQ ((float) rig.panel().findSlider ("rhPiano")->getValue(), rig.get ("rhPiano"));
    EXPECT_EQ (listShows (rig), (ListShows { "chase", true }));
    editor.pollForChanges();
    EXPECT_EQ (listShows (rig), (ListShows { "chase", true })) << "switching is no edit";

    // Clicking the slot already shown leaves the state and the lit button as they were.
    click (editor.getSlotButton (AB::a)); // the lit one again: nothing
    EXPECT_TRUE (lit (AB::a));
    EXPECT_EQ (stateOf (*rig.processor), chase);

    click (editor.getSlotButton (AB::b));
    EXPECT_EQ (stateOf (*rig.processor), b);
    EXPECT_EQ (listShows (rig), (ListShows { "ambient", false }));

    // A→B while B is shown: B becomes A, at once, as one step of B.
    click (editor.getCopyButton (AB::a));
    EXPECT_EQ (stateOf (*rig.processor), chase);
    EXPECT_EQ (listShows (rig), (ListShows { "chase", true }));
    click (editor.getUndoButton());
    EXPECT_EQ (stateOf (*rig.processor), b);
    EXPECT_EQ (listShows (rig), (ListShows { "ambient", false }));

    // B→A while B is shown: A holds B's sound, heard once A is shown.
    click (editor.getCopyButton (AB::b));
    EXPECT_EQ (stateOf (*rig.processor), b);
    click (editor.getSlotButton (AB::a));
    EXPECT_EQ (stateOf (*rig.processor), b);
    EXPECT_EQ (listShows (rig), (ListShows { "ambient", false }));

    // The copy is one step of A: undone, A is chase again.
    click (editor.getUndoButton());
    EXPECT_EQ (stateOf (*rig.processor), chase);
}

TEST (CompareAB, TheButtonsAreNamedAsTheMusicianReadsThem)
{
    EditorRig rig;
    EXPECT_EQ (rig.editor->getSlotButton (AB::a).getButtonText(), "A");
    EXPECT_EQ (rig.editor->getSlotButton (AB::b).getButtonText(), "B");
    // The literal is split after the escapes because a hex escape would also take the letter B,
    // itself a hex digit, and the same holds for A below.
    EXPECT_EQ (rig.editor->getCopyButton (AB::a).getButtonText(), juce::String (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B")));
    EXPECT_EQ (rig.editor->getCopyButton (AB::b).getButtonText(), juce::String (juce::CharPointer_UTF8 ("B\xe2\x86\x92" "A")));
}

//==============================================================================
TEST (UndoRedo, NoHeapCallOnTheAudioThreadWhileTheEditorEditsUndoesAndCompares)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& processor = *rig.processor;
    // The processor is prepared before the audio thread starts, so blocks play at 48 kHz in blocks
    // of 256.
    processor.prepareToPlay (48000.0, 256);

    // playing stops the audio thread; blocks counts the blocks played, which the test checks
    // against 200 at the end.
    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
    // The hook's counts are cleared before the audio thread starts.
    alloc::reset();
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Reserving the MIDI buffer's storage beforehand keeps the three addEvent calls of each
        // block from growing it.
        midi.ensureSize (4096);
        processor.processBlock (buffer, midi); // what JUCE sets up lazily, before counting
        // The loop plays while the editor works, and at least 8 blocks even if playing is cleared
        // at once.
        for (int i = 0; playing.load() || i < 8; ++i)
        {
            midi.clear();
            // Keys 48 to 71 go on, controller 20, the one learned below, moves in steps of 5, and
            // a key 12 above is let off, at samples 0, 64 and 128.
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (i * 5) % 128), 64);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i + 12) % 24), 128);
            // Counting starts after the MIDI is filled, so only the heap calls made inside
            // processBlock are counted.
            const alloc::ScopedCounting counting;
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    auto* fader = rig.panel().findSlider ("rhCello");
    auto* send = rig.panel().findButton ("EffswBrassFlanger");
    const auto names = FactoryBank().getNames();
    // A 20-second limit ends the editor's rounds even if the audio thread falls behind.
    const auto guard = juce::Time::getMillisecondCounter() + 20000;
    // At least 30 rounds, and more until 200 blocks have played, unless the 20 seconds run out
    // first.
    for (int round = 0; (round < 30 || blocks.load() < 200) && juce::Time::getMillisecondCounter() < guard; ++round)
    {
        {
            const juce::Slider::ScopedDragNotification drag (*fader);
            // Each round drags the fader to a new value, from 0 down to -29.
            fader->setValue (-(double) (round % 30), juce::sendNotificationSync);
        }
        click (*send);
        // The rounds go through every factory patch in turn, by list entry.
        choosePatch (rig, names[round % names.size()].toRawUTF8());
        // Every fourth round arms a learn on depth, which the audio thread's controller 20 then
        // binds.
        if (round % 4 == 0)
            rig.panel().findSlider ("ChoDepth")->midiLearnMenuChosen (1);
        editor.pollForChanges();
        click (editor.getUndoButton());
        pressKeys (editor, 'Z');
        pressKeys (editor, 'Y');
        click (editor.getSlotButton (round % 2 == 0 ? AB::b : AB::a));
        click (editor.getCopyButton (AB::a));
        // Drains the pending messages, as a host's idle call would, so that whatever the processor
        // and editor posted is handled during the run.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }
    // playing is cleared only after the last round, and join waits for the audio thread to finish
    // its last block.
    playing.store (false);
    audio.join();

    // Fewer than 200 blocks means the limit ended the rounds before the audio thread played enough
    // to prove anything.
    EXPECT_GE (blocks.load(), 200);
    // When the hook is not available only the block count is checked.
    if (alloc::isAvailable())
    {
        // Any heap call counted inside processBlock fails the test, with the call stack of the
        // first one as the message.
        EXPECT_EQ (alloc::counts().total(), 0) << alloc::firstCallStack();
    }
}
} // namespace veltrane::test
