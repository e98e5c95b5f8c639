// The header's tuning menu and bend range, driven as the musician drives them
// in the editor.

#include "UiRig.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

namespace veltrane::test
{
namespace
{
    juce::StringArray itemTexts (juce::ComboBox& list)
    {
        juce::StringArray texts;
        for (int i = 0; i < list.getNumItems(); ++i)
            texts.add (list.getItemText (i));
        return texts;
    }

    /** What the list shows: the chosen item, or the name of a tuning that is none of them. */
    juce::String shown (juce::ComboBox& list)
    {
        return list.getSelectedId() != 0 ? list.getText() : list.getTextWhenNothingSelected();
    }

    /** The editor with its refusals collected instead of shown, and files of the test's own. */
    struct TuningRig
    {
        TuningRig()
        {
            folder.createDirectory();
            menu().setErrorReporter ([this] (const juce::String& title, const juce::String& message) { refusals.add (title + ": " + message); });
        }
        ~TuningRig() { folder.deleteRecursively(); }

        TuningMenu& menu() { return editor.editor->getTuningMenu(); }
        VeltranesAudioProcessor& processor() { return *editor.processor; }
        juce::File write (const juce::String& name, const juce::String& text)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (text);
            return f;
        }

        /** The musician picks an item of the tuning list; its change handler runs. */
        void choose (int itemId)
        {
            menu().getTuningList().setSelectedId (itemId, juce::dontSendNotification);
            menu().getTuningList().onChange();
        }

        EditorRig editor;
        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("veltrane-tuning-menu-" + juce::Uuid().toString()) };
        juce::StringArray refusals;
    };
} // namespace

TEST (TuningMenu, SitsInTheHeaderBetweenTheVersionAndPanic)
{
    EditorRig rig;
    auto& menu = rig.editor->getTuningMenu();
    EXPECT_EQ (menu.getTuningList().getBounds(), juce::Rectangle<int> (573, 5, 130, 30));
    EXPECT_EQ (menu.getBendList().getBounds(), juce::Rectangle<int> (713, 5, 70, 30));
    EXPECT_TRUE (menu.getTuningList().isVisible());

    // Wider, the version has room again; narrower, the lists narrow, and in
    // the narrowest window they step aside. Nothing ever overlaps.
    struct Case
    {
        int width;
        bool versionShown, menuShown;
    };
    for (const auto& c : { Case { 1400, true, true }, Case { 1000, false, true }, Case { 900, false, true }, Case { 800, false, false } })
    {
        SCOPED_TRACE (c.width);
        rig.editor->setSize (c.width, editorHeightForWidth (c.width));
        EXPECT_EQ (rig.editor->getVersionLabel().isVisible(), c.versionShown);
        EXPECT_EQ (menu.getTuningList().isVisible(), c.menuShown);
        EXPECT_EQ (menu.getBendList().isVisible(), c.menuShown);
        if (! c.menuShown)
            continue;
        EXPECT_LE (rig.editor->getCopyButton (SoundEdits::Slot::b).getRight(), menu.getTuningList().getX());
        EXPECT_LE (rig.editor->getVersionLabel().getRight(), menu.getTuningList().getX());
        EXPECT_LE (menu.getTuningList().getRight(), menu.getBendList().getX());
        EXPECT_LE (menu.getBendList().getRight(), rig.editor->getPanicButton().getX());
        EXPECT_GE (menu.getBendList().getWidth(), 46);
    }

    auto items = itemTexts (menu.getTuningList());
    auto expected = Tunings::builtInNames();
    expected.add (juce::String (juce::CharPointer_UTF8 ("Load .scl\xe2\x80\xa6")));
    expected.add (juce::String (juce::CharPointer_UTF8 ("Load .kbm\xe2\x80\xa6")));
    expected.add ("Equal");
    EXPECT_EQ (items, expected) << items.joinIntoString ("|") << " / " << expected.joinIntoString ("|");
    EXPECT_EQ (menu.getTuningList().getText(), "Equal");
    EXPECT_EQ (menu.getBendList().getText(), "PB off");
    EXPECT_EQ (menu.getBendList().getNumItems(), 13);
}

// A temperament, then a key map over it, then Equal again: each one call of
// the processor, each shown by name, and each an edit of the patch.
TEST (TuningMenu, ChoosesTemperamentsAndLoadsScalaFiles)
{
    TuningRig rig;
    auto& list = rig.menu().getTuningList();
    rig.editor.editor->getPatchList().setSelectedItemIndex (0, juce::dontSendNotification);

    rig.choose (1 + Tunings::builtInIds().indexOf ("werckmeister3"));
    EXPECT_TRUE (rig.processor().getTuning() == *Tunings::builtIn ("werckmeister3"));
    EXPECT_EQ (list.getText(), "Werckmeister III");
    EXPECT_EQ (rig.editor.editor->getPatchList().getSelectedId(), 0) << "the patch shows as edited";

    const auto map = rig.write ("a415.kbm", "! a415\n0\n0\n127\n60\n69\n415.0\n0\n");
    EXPECT_EQ (rig.menu().loadKeyMapFile (map), "");
    EXPECT_EQ (rig.processor().getTuning().name, "Werckmeister III") << "the scale stays";
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_EQ (shown (list), "Werckmeister III, a415");

    const auto scale = rig.write ("young.scl", "Thomas Young, 1799\n12\n90.225\n196.090\n294.135\n392.180\n498.045\n588.270\n"
                                               "698.045\n792.180\n894.135\n996.090\n1090.225\n2/1\n");
    EXPECT_EQ (rig.menu().loadScaleFile (scale), "");
    EXPECT_EQ (shown (list), "young, a415") << "the key map stays";

    rig.choose (TuningMenu::kEqualAgainId);
    EXPECT_TRUE (rig.processor().getTuning().isDefault());
    EXPECT_EQ (list.getText(), "Equal");
    EXPECT_EQ (list.getSelectedId(), 1);
    EXPECT_TRUE (rig.refusals.isEmpty()) << rig.refusals.joinIntoString ("\n");
}

// What the instrument cannot play is refused in one line, shown to the
// musician, and nothing changes.
TEST (TuningMenu, RefusalsAreShownAndChangeNothing)
{
    TuningRig rig;
    rig.choose (1 + Tunings::builtInIds().indexOf ("vallotti"));
    const auto before = stateOf (rig.processor());

    const auto seven = rig.write ("seven.scl", "Diatonic\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    EXPECT_EQ (rig.menu().loadScaleFile (seven), "seven.scl: the scale has 7 degrees; the twelve masters play scales of exactly 12");
    const auto high = rig.write ("high.kbm", "! high\n0\n0\n127\n60\n69\n9000\n0\n");
    EXPECT_EQ (rig.menu().loadKeyMapFile (high), "the tuning puts F# more than three octaves from its place");
    EXPECT_EQ (rig.menu().loadScaleFile (rig.folder.getChildFile ("gone.scl")), "cannot read " + rig.folder.getChildFile ("gone.scl").getFullPathName());

    ASSERT_EQ (rig.refusals.size(), 3);
    EXPECT_EQ (rig.refusals[0], "Tuning not loaded: seven.scl: the scale has 7 degrees; the twelve masters play scales of exactly 12");
    EXPECT_EQ (rig.refusals[1], "Tuning not loaded: the tuning puts F# more than three octaves from its place");
    EXPECT_TRUE (stateOf (rig.processor()) == before);
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Vallotti");
}

// The bend range list sets the processor's range; a loaded sound shows its own.
TEST (TuningMenu, BendRangeAndLoadedSoundsAreShown)
{
    TuningRig rig;
    auto& bend = rig.menu().getBendList();
    bend.setSelectedId (6, juce::dontSendNotification);
    bend.onChange();
    EXPECT_EQ (rig.processor().getBendRange(), 5);
    EXPECT_EQ (bend.getText(), juce::String (juce::CharPointer_UTF8 ("PB \xc2\xb1" "5")));

    // Another sound arrives (a host, a patch, an undo): the menu follows at the next tick.
    VeltranesAudioProcessor other;
    other.setTuning (*Tunings::builtIn ("meantone"));
    other.setBendRange (12);
    const auto bytes = stateOf (other);
    rig.editor.editor->loadPatchData (bytes.getData(), (int) bytes.getSize());
    rig.editor.editor->pollForChanges();
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Quarter-comma meantone");
    EXPECT_EQ (bend.getSelectedId(), 13);
}
} // namespace veltrane::test

namespace veltrane::test
{
// A tuning and a bend range chosen in the header are steps of the undo
// history: undo takes each back, with what the engine plays, and redo makes
// it again. A/B keeps a tuning per sound.
TEST (TuningMenu, ChoicesAreUndoableStepsAndEachSoundKeepsItsOwn)
{
    TuningRig rig;
    auto& edits = rig.processor().getSoundEdits();
    auto& editor = *rig.editor.editor;
    rig.choose (1 + Tunings::builtInIds().indexOf ("pythagorean"));
    rig.menu().chooseBendRange (4);
    EXPECT_EQ (rig.processor().getBendRange(), 4);

    const auto& masters = rig.processor().getEngine().getMasterOscillators();
    rig.processor().prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto stepOfE = [&]
    {
        rig.processor().processBlock (block, midi);
        return masters.incrementOf (10);
    };
    const auto pythagoreanE = stepOfE();

    editor.getUndoButton().onClick();
    EXPECT_EQ (rig.processor().getBendRange(), 0);
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Pythagorean");
    editor.getUndoButton().onClick();
    EXPECT_TRUE (rig.processor().getTuning().isDefault());
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Equal");
    EXPECT_NE (stepOfE(), pythagoreanE);
    EXPECT_FALSE (edits.canUndo());

    editor.getRedoButton().onClick();
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Pythagorean");
    EXPECT_EQ (stepOfE(), pythagoreanE);

    // B starts as a copy of A; retuned, it keeps its tuning while A keeps its own.
    editor.getSlotButton (SoundEdits::Slot::b).onClick();
    rig.choose (1 + Tunings::builtInIds().indexOf ("vallotti"));
    editor.getSlotButton (SoundEdits::Slot::a).onClick();
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Pythagorean");
    EXPECT_EQ (stepOfE(), pythagoreanE);
    editor.getSlotButton (SoundEdits::Slot::b).onClick();
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Vallotti");

    // A refusal is no step: undo takes back the choice of Vallotti before it.
    rig.menu().loadScaleFile (rig.folder.getChildFile ("gone.scl"));
    ASSERT_TRUE (edits.canUndo());
    editor.getUndoButton().onClick();
    EXPECT_EQ (rig.menu().getTuningList().getText(), "Pythagorean");
}
} // namespace veltrane::test
