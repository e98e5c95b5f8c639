// The player's undo history and the A/B compare, driven through the entry
// points the editor uses and measured on the real processor: its parameters,
// its saved state, and what its controllers drive when it plays.

#include "core/FactoryBank.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <thread>

using namespace veltrane;
using test::factoryPatch;
using test::stateOf;

namespace
{
using AB = SoundEdits::Slot;

/** The rig's processor with the editor's way of changing the sound. */
struct EditRig
{
    // A 48 kHz rig with 256-sample blocks, the size that play renders.
    EditRig() : rig (48000.0, 256) {}

    VeltranesAudioProcessor& processor() { return rig.processor(); }
    SoundEdits& edits() { return processor().getSoundEdits(); }
    // The lookup is dereferenced, so the id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor().parameters.getParameter (id); }
    float get (const char* id) { return rig.get (id); }

    /** A drag on a control: one gesture through the values given (in the parameter's units). */
    void drag (const char* id, std::initializer_list<float> values)
    {
        // Values are converted from the parameter's units to 0..1 before being set, as a control
        // does. Every set between beginGesture and endGesture belongs to that one gesture.
        auto& p = parameter (id);
        edits().beginGesture (p);
        for (float v : values)
            p.setValueNotifyingHost (p.convertTo0to1 (v));
        edits().endGesture();
    }

    /** A patch chosen in the list: the whole sound replaced, as one step. */
    void load (const juce::MemoryBlock& patch)
    {
        // setSoundState runs inside changeSound, which these tests count as a single step for the
        // whole replacement.
        edits().changeSound ([&] { processor().setSoundState (patch.getData(), (int) patch.getSize()); });
    }

    /** Plays controller messages through the processor, as a host's MIDI does. */
    void play (std::initializer_list<juce::MidiMessage> messages)
    {
        // Messages go 40 samples apart in one 256-sample block: the first at 0, the second at 40,
        // and so on.
        std::vector<test::ProcessorRig::Event> events;
        for (const auto& m : messages)
            events.push_back ({ (int) events.size() * 40, m });
        rig.render (256, events);
    }

    /** How many steps undo takes back (the history is left undone). */
    int undoAll()
    {
        // Undo returns false once nothing is left, which ends the loop; the count is how many
        // steps there were.
        int steps = 0;
        while (edits().undo())
            ++steps;
        return steps;
    }

    test::ProcessorRig rig;
};

// Controller change on channel 1.
juce::MidiMessage cc (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); }
} // namespace

TEST (SoundEdits, AGestureIsOneStepAndUndoRedoWalkIt)
{
    EditRig rig;
    EXPECT_FALSE (rig.edits().canUndo());
    EXPECT_FALSE (rig.edits().canRedo());

    // Three values on lhCello form one step; the two on DelayTime form another.
    rig.drag ("lhCello", { -30.0f, -20.0f, -6.0f });
    rig.drag ("DelayTime", { 300.0f, 500.0f });
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -6.0f);

    // The first undo takes back the DelayTime gesture and leaves lhCello at its last value.
    ASSERT_TRUE (rig.edits().undo());
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -6.0f) << "one undo takes back the last gesture only";
    EXPECT_NE (rig.get ("DelayTime"), 500.0f);
    ASSERT_TRUE (rig.edits().undo());
    const float cello = rig.get ("lhCello");
    // With both gestures undone, lhCello is back at its default: the parameter's normalised
    // default converted into its units.
    EXPECT_FLOAT_EQ (cello, rig.parameter ("lhCello").convertFrom0to1 (rig.parameter ("lhCello").getDefaultValue()));
    // Nothing is left to undo, so undo reports false.
    EXPECT_FALSE (rig.edits().undo());

    ASSERT_TRUE (rig.edits().redo());
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -6.0f) << "a redo makes the whole gesture again";
    ASSERT_TRUE (rig.edits().redo());
    EXPECT_FLOAT_EQ (rig.get ("DelayTime"), 500.0f);
    // Both steps are redone, so redo reports false.
    EXPECT_FALSE (rig.edits().redo());
}

TEST (SoundEdits, WhatMakesAStep)
{
    // Each case starts from a fresh processor; steps counted by undoing them all.
    struct Case
    {
        const char* name;
        std::function<void (EditRig&)> edit;
        int steps;
    };
    const Case cases[] = {
        { "a gesture that ends where it began", [] (EditRig& r) { r.drag ("lhCello", { -20.0f, -12.0f }); }, 0 },
        { "a click and the switches a rule moves with it",
          [] (EditRig& r)
          {
              // While click is in scope, the three switch drags are counted as one step.
              const SoundEdits::Step click (r.edits());
              r.drag ("EffswBrassPhasing", { 1.0f });
              r.drag ("EffswBrassFlanger", { 0.0f });
              r.drag ("EffswBrassChorus", { 0.0f });
          },
          1 },
        { "two gestures", [] (EditRig& r) { r.drag ("lhCello", { -20.0f }); r.drag ("lhCello", { -10.0f }); }, 2 },
        { "a gesture that a controller interrupts",
          [] (EditRig& r)
          {
              // A block of controllers played between beginGesture and endGesture neither splits
              // the step nor adds one; the case expects 1.
              auto& p = r.parameter ("ChoDepth");
              r.edits().beginGesture (p);
              p.setValueNotifyingHost (0.7f);
              r.play ({ cc (7, 50), cc (11, 60) });
              r.edits().endGesture();
          },
          1 },
        { "a value chosen from a menu", [] (EditRig& r) { r.edits().setParameter (r.parameter ("Accordage"), 0.25f); }, 1 },
        { "a patch load", [] (EditRig& r) { r.load (factoryPatch ("Brassy")); }, 1 },
        { "the same patch loaded twice", [] (EditRig& r) { r.load (factoryPatch ("chase")); r.load (factoryPatch ("chase")); }, 1 },
        { "bytes that hold no sound", [] (EditRig& r) { r.load (juce::MemoryBlock ("not a sound", 11)); }, 0 },
        { "an action beyond the parameters, in one call",
          [] (EditRig& r) { r.edits().changeSound ([&] { r.processor().midiLearn.replaceTable ({ { 40, { "rhViolin", 128, 127 } } }); }); },
          1 },
        { "a change the editor makes while following the host",
          [] (EditRig& r)
          {
              // While following is in scope the drag is not recorded, so the case expects 0.
              const SoundEdits::NotAStep following (r.edits());
              r.drag ("EffswBassFlanger", { 0.0f, 1.0f });
          },
          0 },
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh rig, so counts never carry from one case to the next. The 0
        // expected for the gesture ending at -12 holds only if -12 is where lhCello starts.
        // Loading chase twice is expected to count once, and bytes that hold no sound count not at
        // all.
        EditRig rig;
        c.edit (rig);
        EXPECT_EQ (rig.undoAll(), c.steps) << c.name;
    }
}

TEST (SoundEdits, APatchLoadIsOneStepOverTheWholeSound)
{
    EditRig rig;
    // The musician's sound: moved controls and a learned controller.
    rig.drag ("rhswViolin", { 1.0f });
    rig.drag ("Accordage", { 432.0f });
    // rhViolin is learned and bound by controller 21 at 90, so the binding is part of the state
    // captured as mine.
    rig.edits().beginMidiLearn ("rhViolin");
    rig.play ({ cc (21, 90) });
    rig.edits().catchUp();
    const auto mine = stateOf (rig.processor());

    const auto brassy = factoryPatch ("Brassy");
    rig.load (brassy);
    // After the load the whole state equals the patch's bytes, so none of mine is left.
    EXPECT_EQ (stateOf (rig.processor()), brassy);

    ASSERT_TRUE (rig.edits().undo());
    EXPECT_EQ (stateOf (rig.processor()), mine) << "every control and the binding come back";
    rig.play ({ cc (21, 45) });
    // Controller 21 drives rhViolin again. The test expects 45 to give 45 / 90 = 0.5 of the range,
    // with 90, the value the binding was learned at, treated as the top.
    EXPECT_NEAR (rig.get ("rhViolin"), rig.parameter ("rhViolin").convertFrom0to1 (45.0f / 90.0f), 1e-3);

    ASSERT_TRUE (rig.edits().redo());
    EXPECT_EQ (stateOf (rig.processor()), brassy);
}

TEST (SoundEdits, RedoAfterANewEditIsGone)
{
    EditRig rig;
    rig.drag ("lhCello", { -20.0f });
    rig.load (factoryPatch ("ambient"));
    ASSERT_TRUE (rig.edits().undo());
    ASSERT_TRUE (rig.edits().canRedo());

    // A new drag after the undo drops the redo of the load; the two steps left are the two drags.
    rig.drag ("lhCello", { -5.0f });
    EXPECT_FALSE (rig.edits().canRedo());
    EXPECT_FALSE (rig.edits().redo());
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -5.0f);
    EXPECT_EQ (rig.undoAll(), 2);
}

TEST (SoundEdits, TheHistoryKeepsTheLastHundredSteps)
{
    EditRig rig;
    // Fifty more steps than the history holds.
    constexpr int kEdits = EditHistory::kMaxSteps + 50;
    for (int i = 1; i <= kEdits; ++i)
        rig.drag ("DelayTime", { (float) (10 * i) });

    // Only kMaxSteps steps come back. Undoing the oldest kept step, edit 51, restores what edit 50
    // set, 10 * 50 = 500, because the first 50 edits were dropped.
    EXPECT_EQ (rig.undoAll(), EditHistory::kMaxSteps);
    EXPECT_FLOAT_EQ (rig.get ("DelayTime"), (float) (10 * (kEdits - EditHistory::kMaxSteps)))
        << "the oldest steps went first";
}

TEST (SoundEdits, TheHistorysMemoryIsBoundedEvenForLargeSounds)
{
    // Two sounds with thousands of learned controllers: each whole-sound step
    // holds far more than a hundredth of the budget.
    EditRig rig;
    // Two states whose learn tables each hold 2000 bindings, all to rhViolin in one and all to
    // lhCello in the other; each is captured after its table is put in place.
    std::array<juce::MemoryBlock, 2> large;
    for (int k = 0; k < 2; ++k)
    {
        MidiLearn::Table table;
        for (int number = 0; number < 2000; ++number)
            table[number] = { k == 0 ? "rhViolin" : "lhCello", 16384, number };
        rig.processor().midiLearn.replaceTable (table);
        large[(size_t) k] = stateOf (rig.processor());
    }
    // A load step keeps the sound before and after it, so it costs about two states. Requiring
    // that to exceed the budget's per-step share makes the byte budget, not kMaxSteps, the limit
    // here.
    ASSERT_GT (2 * large[0].getSize(), EditHistory::kBudgetBytes / EditHistory::kMaxSteps);

    constexpr int kLoads = 45;
    for (int i = 0; i < kLoads; ++i)
    {
        // Loads alternate so each one changes the sound; the bytes kept must stay within budget
        // after every load.
        rig.load (large[(size_t) (i % 2)]);
        EXPECT_LE (rig.edits().getBytesKept(), EditHistory::kBudgetBytes) << i;
    }
    // As many steps as the budget holds: each keeps the sound before and after.
    const int kept = rig.undoAll();
    std::cout << "a sound of " << large[0].getSize() << " bytes: " << kept << " steps kept" << std::endl;
    // Each kept step holds two states, so about budget / (2 × state size) steps fit, give or take
    // two, and that must be fewer than the 45 loads.
    EXPECT_NEAR (kept, (double) EditHistory::kBudgetBytes / (2.0 * (double) large[0].getSize()), 2.0);
    EXPECT_LT (kept, kLoads);
    EXPECT_LE (rig.edits().getBytesKept(), EditHistory::kBudgetBytes);
}

TEST (SoundEdits, HostAutomationControllersAndTheHostsStateMakeNoStep)
{
    EditRig rig;
    auto& processor = rig.processor();
    processor.beginMidiLearn ("ChoDepth"); // learned before (a session's own binding)
    // This block binds controller 20 to ChoDepth, with the learn requested on the processor rather
    // than through the edit object.
    rig.play ({ cc (20, 100) });

    // A host automating every parameter from its own thread.
    std::thread host ([&processor]
    {
        // Each parameter is flipped to 1 minus its current value from another thread, the way host
        // automation arrives.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (1.0f - p->getValue());
    });
    host.join();
    // Controllers: volume, expression, the pedal, a learned one, a parameter number.
    rig.play ({ cc (7, 30), cc (11, 90), cc (64, 127), cc (20, 7), cc (99, 1), cc (98, 2), cc (6, 3), cc (38, 4), cc (64, 0) });
    // The host restores a session.
    const auto session = factoryPatch ("honkytonk");
    // The host's restore path, unlike load, does not go through changeSound; the test expects it
    // to leave no step.
    processor.setStateInformation (session.getData(), (int) session.getSize());

    rig.edits().catchUp();
    // History is checked after catchUp and is empty both ways. The state equals the session's
    // bytes, so the automation and controllers before it were wholly replaced.
    EXPECT_FALSE (rig.edits().canUndo());
    EXPECT_FALSE (rig.edits().canRedo());
    EXPECT_EQ (stateOf (processor), session);
}

TEST (SoundEdits, ALearnIsOneStepWhenItBindsAndSoIsAForget)
{
    EditRig rig;
    const auto choDepth = [&rig] { return rig.get ("ChoDepth"); };

    rig.edits().beginMidiLearn ("ChoDepth");
    rig.edits().catchUp();
    // A learn request alone makes no step.
    EXPECT_FALSE (rig.edits().canUndo()) << "nothing is bound yet";
    rig.play ({ cc (20, 100) });
    rig.play ({ cc (20, 50) });
    // Controller 20 at 100 bound the learn; the test expects 50 to give 0.5 of the range, with 100
    // as its top.
    EXPECT_NEAR (choDepth(), rig.parameter ("ChoDepth").convertFrom0to1 (0.5f), 1e-3);

    // Undone: controller 20 drives nothing any more.
    ASSERT_TRUE (rig.edits().undo());
    const float before = choDepth();
    rig.play ({ cc (20, 100) });
    // If 20 were still bound, 100 would move the depth, so the unchanged value shows the binding
    // is gone.
    EXPECT_EQ (choDepth(), before);
    EXPECT_FALSE (rig.edits().undo()) << "the learn was one step";

    // Redone: it drives the depth again.
    ASSERT_TRUE (rig.edits().redo());
    rig.play ({ cc (20, 25) });
    EXPECT_NEAR (choDepth(), rig.parameter ("ChoDepth").convertFrom0to1 (0.25f), 1e-3);

    // Forgotten, and the forget undone.
    rig.edits().clearMidiLearn ("ChoDepth");
    rig.play ({ cc (20, 100) });
    // After the forget, 100 changes nothing, and the depth stays at the 0.25 left by the last
    // bound message.
    EXPECT_NEAR (choDepth(), rig.parameter ("ChoDepth").convertFrom0to1 (0.25f), 1e-3);
    ASSERT_TRUE (rig.edits().undo());
    rig.play ({ cc (20, 100) });
    // Undoing the forget binds 20 again, and 100 reaches full depth.
    EXPECT_NEAR (choDepth(), rig.parameter ("ChoDepth").convertFrom0to1 (1.0f), 1e-3);

    // A request that never binds leaves no step behind.
    rig.edits().beginMidiLearn ("lhBrass");
    rig.edits().beginMidiLearn ("rhBrass");
    rig.edits().clearMidiLearn ("rhBrass");
    rig.edits().catchUp();
    // No controller is played after these requests, so nothing binds. The one step left is the
    // ChoDepth learn, since the forget was undone.
    EXPECT_EQ (rig.undoAll(), 1);
}

TEST (SoundEdits, AStepMayNotBeUndoneWhileAGestureIsOpen)
{
    EditRig rig;
    rig.drag ("lhCello", { -20.0f });
    auto& fader = rig.parameter ("lhCello");
    rig.edits().beginGesture (fader);
    // While a gesture is open, both undo and switching slot are refused.
    EXPECT_FALSE (rig.edits().undo());
    EXPECT_FALSE (rig.edits().show (AB::b));
    rig.edits().endGesture();
    // Once the gesture is closed, the earlier drag can be undone.
    EXPECT_TRUE (rig.edits().undo());
}

//==============================================================================
TEST (SoundCompare, ABStartsAsACopyAndEachSlotKeepsItsSound)
{
    EditRig rig;
    const auto chase = factoryPatch ("chase"), ambient = factoryPatch ("ambient");
    rig.load (chase);
    EXPECT_EQ (rig.edits().getShownSlot(), AB::a);

    ASSERT_TRUE (rig.edits().show (AB::b));
    EXPECT_EQ (stateOf (rig.processor()), chase) << "B starts as A";
    // With B shown, the load and the drag change B only.
    rig.load (ambient);
    rig.drag ("rhCello", { -3.0f });
    const auto b = stateOf (rig.processor());

    ASSERT_TRUE (rig.edits().show (AB::a));
    EXPECT_EQ (stateOf (rig.processor()), chase);
    // Showing the slot already shown is no change and returns false.
    EXPECT_FALSE (rig.edits().show (AB::a)) << "already shown";
    ASSERT_TRUE (rig.edits().show (AB::b));
    EXPECT_EQ (stateOf (rig.processor()), b);
}

TEST (SoundCompare, TheSavedStateIsTheShownSoundAloneAsBefore)
{
    // Whatever the other slot holds, the state a host saves is the state a
    // processor with only the shown sound would save, byte for byte.
    const auto brassy = factoryPatch ("Brassy"), cello = factoryPatch ("pure cello");
    EditRig rig;
    rig.load (brassy);
    rig.edits().show (AB::b);
    // After this, A holds Brassy and B the pure cello patch.
    rig.load (cello);

    for (const auto shown : { AB::b, AB::a, AB::b })
    {
        // For each slot shown, the rig's saved state is compared with that of a fresh processor
        // given only that slot's sound.
        rig.edits().show (shown);
        VeltranesAudioProcessor alone;
        const auto& sound = shown == AB::a ? brassy : cello;
        alone.setStateInformation (sound.getData(), (int) sound.getSize());
        EXPECT_EQ (stateOf (rig.processor()), stateOf (alone));
    }

    // Restoring that state in a new instance gives the shown sound, in slot A.
    const auto saved = stateOf (rig.processor());
    VeltranesAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (restored), cello);
    // The restored instance shows slot A, which holds what was saved.
    EXPECT_EQ (restored.getSoundEdits().getShownSlot(), AB::a);
}

TEST (SoundCompare, SwitchingCarriesTheLearnedControllersOfEachSound)
{
    EditRig rig;
    // A binds lhCello to controller 22. B starts with that binding, clears it, and binds rhViolin
    // to the same controller.
    rig.edits().beginMidiLearn ("lhCello");
    rig.play ({ cc (22, 127) });
    rig.edits().show (AB::b);
    rig.edits().clearMidiLearn ("lhCello");
    rig.edits().beginMidiLearn ("rhViolin");
    rig.play ({ cc (22, 127) });

    const float celloInB = rig.get ("lhCello");
    rig.play ({ cc (22, 0) });
    EXPECT_EQ (rig.get ("lhCello"), celloInB) << "in B, controller 22 drives the violins";

    rig.edits().show (AB::a);
    const float violinInA = rig.get ("rhViolin");
    rig.play ({ cc (22, 0) });
    EXPECT_EQ (rig.get ("rhViolin"), violinInA) << "in A, controller 22 drives the cellos";
    // Back in A, controller 22 at 0 moves lhCello to the bottom of its range and leaves rhViolin
    // where it was.
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), rig.parameter ("lhCello").convertFrom0to1 (0.0f));
}

TEST (SoundCompare, CopyingReplacesTheTargetAsOneStepOfItsHistory)
{
    const auto chase = factoryPatch ("chase"), oxydream = factoryPatch ("oxydream");
    EditRig rig;
    rig.load (chase);
    rig.edits().show (AB::b);
    rig.load (oxydream);
    // A holds chase and B oxydream, with A shown.
    rig.edits().show (AB::a);

    // B onto A, the slot shown: heard at once, one step of A.
    ASSERT_TRUE (rig.edits().copy (AB::b, AB::a));
    EXPECT_EQ (stateOf (rig.processor()), oxydream);
    ASSERT_TRUE (rig.edits().undo());
    EXPECT_EQ (stateOf (rig.processor()), chase);

    // A onto B, the slot hidden: B holds it when shown, and B's undo takes it back.
    rig.drag ("rhCello", { -4.0f });
    const auto edited = stateOf (rig.processor());
    // After a drag in A, copying A onto B leaves what is heard unchanged.
    ASSERT_TRUE (rig.edits().copy (AB::a, AB::b));
    EXPECT_EQ (stateOf (rig.processor()), edited) << "the sound heard stays";
    EXPECT_FALSE (rig.edits().copy (AB::a, AB::b)) << "B holds it already";
    rig.edits().show (AB::b);
    EXPECT_EQ (stateOf (rig.processor()), edited);
    // B's undo takes back the copy, restoring the oxydream loaded into B earlier.
    ASSERT_TRUE (rig.edits().undo());
    EXPECT_EQ (stateOf (rig.processor()), oxydream);
}

TEST (SoundCompare, EachSlotHasItsOwnHistoryAndSwitchingIsNoStep)
{
    EditRig rig;
    rig.drag ("lhCello", { -20.0f });
    rig.edits().show (AB::b);
    // Showing B leaves A's drag in A's history only.
    EXPECT_FALSE (rig.edits().canUndo()) << "B's history starts empty";
    rig.drag ("rhViolin", { -7.0f });

    // Comparing back and forth, as a musician does, costs no history.
    for (int i = 0; i < 3 * EditHistory::kMaxSteps; ++i)
        rig.edits().show (i % 2 == 0 ? AB::a : AB::b);
    // After more switches than the history holds, A is shown; its single drag is still the only
    // step there.
    rig.edits().show (AB::a);

    ASSERT_TRUE (rig.edits().undo());
    EXPECT_FALSE (rig.edits().canUndo());
    // The undo reversed lhCello in A.
    EXPECT_NE (rig.get ("lhCello"), -20.0f);
    rig.edits().show (AB::b);
    EXPECT_FLOAT_EQ (rig.get ("rhViolin"), -7.0f) << "A's undo left B alone";
    EXPECT_FLOAT_EQ (rig.get ("lhCello"), -20.0f) << "B was copied from A after the edit";
    // B's one step is its rhViolin drag.
    EXPECT_EQ (rig.undoAll(), 1);
}

TEST (SoundCompare, EachSlotKeepsItsPatchName)
{
    EditRig rig;
    // A's name is set directly, outside changeSound.
    rig.edits().setPatchName ({ "Brassy", {}, false });
    rig.edits().show (AB::b);
    EXPECT_EQ (rig.edits().getPatchName().name, "Brassy") << "B starts as A";
    // Set inside changeSound, so the new name is a step in B's history.
    rig.edits().changeSound ([&] { rig.edits().setPatchName ({ "Mine", "/tmp/Mine.veltrane", false }); });
    rig.drag ("lhCello", { -10.0f });
    EXPECT_TRUE (rig.edits().getPatchName().edited) << "a control moved: the name shows an edit";

    rig.edits().show (AB::a);
    // Each slot gives back its own name. In B the edited flag set by the drag is cleared when the
    // drag is undone, while the name set in changeSound stays.
    EXPECT_EQ (rig.edits().getPatchName(), (PatchName { "Brassy", {}, false }));
    rig.edits().show (AB::b);
    EXPECT_EQ (rig.edits().getPatchName(), (PatchName { "Mine", "/tmp/Mine.veltrane", true }));
    rig.edits().undo();
    EXPECT_EQ (rig.edits().getPatchName(), (PatchName { "Mine", "/tmp/Mine.veltrane", false }));
}
