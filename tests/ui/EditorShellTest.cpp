/*
 * Tests the editor window that holds the control panel below a 40-pixel header, with the panel
 * inside a viewport. It covers the first size and layout of the header buttons, the size kept by
 * the processor across a close and a reopen, zoom steps through the static zoomedSize and the Ctrl
 * key presses, the corner grip's constrainer, the magnify mode with its scrolling, centring in a
 * wide window, and the panic button. Outside magnify mode the editor's height follows its width:
 * 40 plus width × 9 / 16, rounded down.
 */
#include "UiRig.h"

#include "ui/PanelLayout.h"

namespace veltrane::test
{
namespace
{
    // This places a box of the panel's size at the viewport's top-left corner, so it gives the
    // panel's place in the editor only while the viewport is not scrolled.
    juce::Rectangle<int> panelBoundsInEditor (EditorRig& rig)
    {
        auto& viewport = rig.editor->getViewport();
        return viewport.getBounds().withSize (rig.panel().getWidth(), rig.panel().getHeight());
    }
} // namespace

TEST (EditorShell, OpensAt1000By602WithA999By562PanelAtTheLeftOfTheArea)
{
    EditorRig rig;
    // 602 is the 40-pixel header plus 562, which is 1000 × 9 / 16 = 562.5 rounded down; the panel
    // is 999 wide, so one column is left over.
    EXPECT_EQ (rig.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1000, 602));
    EXPECT_EQ (panelBoundsInEditor (rig), juce::Rectangle<int> (0, 40, 999, 562));
    EXPECT_EQ (rig.editor->getViewport().getBounds(), juce::Rectangle<int> (0, 40, 999, 562));
    EXPECT_FALSE (rig.editor->getViewport().canScrollHorizontally());
    EXPECT_FALSE (rig.editor->getViewport().canScrollVertically());
}

TEST (EditorShell, HeaderSlotsAndCornerGrip)
{
    EditorRig rig;
    const int w = 1000;
    // The magnify and panic buttons are placed from the right edge, w − 107 and w − 207, so they
    // move with the width, while save and the patch list keep fixed places on the left.
    EXPECT_EQ (rig.editor->getMagnifyButton().getBounds(), juce::Rectangle<int> (w - 107, 5, 102, 30));
    EXPECT_EQ (rig.editor->getPanicButton().getBounds(), juce::Rectangle<int> (w - 207, 5, 90, 30));
    EXPECT_EQ (rig.editor->getSaveButton().getBounds(), juce::Rectangle<int> (5, 5, 90, 30));
    EXPECT_EQ (rig.editor->getPatchList().getBounds(), juce::Rectangle<int> (105, 5, 190, 30));
    // Undo, redo and the A/B compare follow the list; the version has the rest.
    using Slot = SoundEdits::Slot;
    // The small buttons are 26 wide with 10-pixel gaps: 305 + 26 + 10 = 341, 341 + 36 = 377, and
    // so on.
    EXPECT_EQ (rig.editor->getUndoButton().getBounds(), juce::Rectangle<int> (305, 5, 26, 30));
    EXPECT_EQ (rig.editor->getRedoButton().getBounds(), juce::Rectangle<int> (341, 5, 26, 30));
    EXPECT_EQ (rig.editor->getSlotButton (Slot::a).getBounds(), juce::Rectangle<int> (377, 5, 26, 30));
    EXPECT_EQ (rig.editor->getSlotButton (Slot::b).getBounds(), juce::Rectangle<int> (413, 5, 26, 30));
    EXPECT_EQ (rig.editor->getCopyButton (Slot::a).getBounds(), juce::Rectangle<int> (449, 5, 46, 30));
    EXPECT_EQ (rig.editor->getCopyButton (Slot::b).getBounds(), juce::Rectangle<int> (505, 5, 46, 30));
    // The tuning menu and the bend range (tests/ui/TuningMenuTest.cpp) take
    // what the version needs at this width: it shows in wider windows.
    EXPECT_EQ (rig.editor->getVersionLabel().getBounds(), juce::Rectangle<int> (556, 0, 12, 40));
    EXPECT_FALSE (rig.editor->getVersionLabel().isVisible());
    EXPECT_TRUE (rig.editor->getVersionLabel().getText().startsWith ("Version 1.0.13 - Build: "));
    EXPECT_EQ (rig.editor->getSaveButton().getTooltip(), "Save user patch");
}

TEST (EditorShell, AReopenedEditorComesBackAtItsLastSize)
{
    EditorRig rig;
    // editorHeightForWidth (1210) is 40 + 1210 × 9 / 16 = 40 + 680.6, rounded down to 720; the
    // reopened editor must come back at that size.
    rig.editor->setSize (1210, editorHeightForWidth (1210));
    rig.close();
    rig.open();
    EXPECT_EQ (rig.editor->getWidth(), 1210);
    EXPECT_EQ (rig.editor->getHeight(), 40 + 680);
}

TEST (EditorShell, ZoomStepsAndRefusals)
{
    using E = VeltranesAudioProcessorEditor;
    const juce::Rectangle<int> screen (0, 0, 1920, 1050);
    struct Case
    {
        int width;
        float factor;
        std::optional<juce::Rectangle<int>> userArea;
        std::optional<juce::Rectangle<int>> expected;
    };
    // Each expected size is the width times the factor, with height 40 + width × 9 / 16 rounded
    // down, for example 1100 → 618 + 40 = 658. Nothing is returned when the new width is too small
    // or the new size does not fit the user area.
    const Case cases[] = {
        { 1000, 1.1f, std::nullopt, juce::Rectangle<int> (1100, 658) },
        { 1000, 0.9f, std::nullopt, juce::Rectangle<int> (900, 546) },
        { 880, 0.9f, std::nullopt, std::nullopt },          // 792 is below the smallest width
        { 1700, 1.1f, screen, std::nullopt },               // 1870 fits across, 1091 does not fit down
        { 1600, 1.1f, screen, juce::Rectangle<int> (1760, 1030) },
        { 3840, 1.1f, std::nullopt, juce::Rectangle<int> (4224, 2416) }, // only the display limits a step
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.factor));
        EXPECT_EQ (E::zoomedSize (c.width, c.factor, c.userArea), c.expected);
    }
}

TEST (EditorShell, ZoomKeysAreConsumedEvenWhenRefused)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    // A plain '=' and Ctrl+A are not zoom keys, so keyPressed returns false and leaves them to
    // other handlers.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('=')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));

    editor.setSize (880, editorHeightForWidth (880));
    // At 880, a step down to 792 is refused, yet the key still counts as handled, and the width
    // stays at 880.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('-', juce::ModifierKeys::ctrlModifier, '-')));
    EXPECT_EQ (editor.getWidth(), 880);

    // A step up happens unless the display is too small for it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('=', juce::ModifierKeys::ctrlModifier, '=')));
    // 880 × 1.1 = 968, with height 40 + 544 (968 × 9 / 16 = 544.5); the check is skipped when the
    // display's user area is narrower than 968.
    if (display == nullptr || display->userArea.getWidth() >= 968)
    {
        EXPECT_EQ (editor.getWidth(), 968);
        EXPECT_EQ (editor.getHeight(), 40 + 544);
        // After the step, the processor keeps the editor's new size.
        EXPECT_EQ (rig.processor->getEditorSize(), juce::Rectangle<int> (968, 584));
    }
}

TEST (EditorShell, TheCornerGripKeepsTheHeightOnTheWidth)
{
    // The editor's own constrainer, as the grip and the standalone window use it.
    EditorRig rig;
    auto& constrainer = *rig.editor->getConstrainer();
    const juce::Rectangle<int> previous (0, 0, 1000, 602);
    struct Case
    {
        int proposedWidth, proposedHeight, width, height;
    };
    // The grip clamps the width to 800..3840 and ignores the proposed height, for example 600 ×
    // 300 → 800 wide, then 40 + 450 = 490 high.
    const Case cases[] = {
        { 800, 700, 800, 490 }, { 600, 300, 800, 490 }, { 3840, 100, 3840, 2200 },
        { 5000, 3000, 3840, 2200 }, { 1234, 602, 1234, 734 },
    };
    for (const auto& c : cases)
    {
        juce::Rectangle<int> bounds (0, 0, c.proposedWidth, c.proposedHeight);
        // The last four flags say the bottom and right edges are being dragged, as the corner grip
        // does.
        constrainer.checkBounds (bounds, previous, {}, false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), c.width);
        EXPECT_EQ (bounds.getHeight(), c.height);
        // The panel area under the header stays 16:9 to within a pixel.
        EXPECT_NEAR ((bounds.getHeight() - 40) * 16.0 / 9.0, bounds.getWidth(), 2.0);
    }
}

TEST (EditorShell, MagnifyShowsTheEnlargedPanelInAScrollingViewport)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.getMagnifyButton().onClick();
    EXPECT_TRUE (editor.isMagnified());
    EXPECT_EQ (editor.getMagnifyButton().getButtonText(), "Normal");
    EXPECT_EQ (editor.getViewport().getBounds(), juce::Rectangle<int> (0, 40, 1000, 562));
    // Magnified, the panel is 1.5 times its normal size: 999 × 1.5 = 1498.5, rounded down to 1498,
    // and 562 × 1.5 = 843. The viewport takes the full 1000-pixel width, so both scrollbars are
    // needed.
    EXPECT_EQ (rig.panel().getWidth(), 1498);
    EXPECT_EQ (rig.panel().getHeight(), 843);
    EXPECT_EQ (rig.panel().getBackground().getBounds(), rig.panel().getLocalBounds()); // redrawn at the new size
    EXPECT_TRUE (editor.getViewport().canScrollHorizontally());
    EXPECT_TRUE (editor.getViewport().canScrollVertically());

    editor.getMagnifyButton().onClick();
    EXPECT_EQ (editor.getMagnifyButton().getButtonText(), "Magnify");
    EXPECT_EQ (panelBoundsInEditor (rig), juce::Rectangle<int> (0, 40, 999, 562));
}

TEST (EditorShell, AWindowWiderThanThePanelCentresIt)
{
    EditorRig rig;
    // The 401 spare pixels are split, and the left side gets 200 of them.
    rig.editor->setSize (1400, 602);
    // 562 high gives 999 wide; 401 pixels of black share the sides.
    EXPECT_EQ (rig.editor->getViewport().getBounds(), juce::Rectangle<int> (200, 40, 999, 562));
}

TEST (EditorShell, PanicReachesTheProcessor)
{
    EditorRig rig;
    rig.processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // With rhswPiano switched on, the note-on in the first block starts at least one voice, which
    // the ASSERT confirms before panic is tried.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    rig.set ("rhswPiano", 1.0f);
    rig.processor->processBlock (buffer, midi);
    ASSERT_GT (rig.processor->getEngine().countActiveVoices(), 0);

    rig.editor->getPanicButton().onClick();
    midi.clear();
    // The count is read after one more block that holds no MIDI, so no new note can add a voice.
    rig.processor->processBlock (buffer, midi);
    EXPECT_EQ (rig.processor->getEngine().countActiveVoices(), 0);
}
} // namespace veltrane::test
