/*
 * Hosts the synth's editor window: a header strip of patch, history, A/B, tuning and zoom controls
 * above the control panel shown in a viewport, with a constrainer and corner grip that tie the
 * height to the width. A 33 ms timer drives pollForChanges, which compares every table parameter
 * with the value seen last, so the editor never registers as a parameter listener. Undo, redo,
 * slot switches and patch loads go through the processor's SoundEdits and then refresh the panel,
 * the patch name and the header buttons. The editor's size is stored in the processor on each
 * resize and read back when the editor is built.
 */
#include "ui/VeltranesAudioProcessorEditor.h"

#include "core/ParameterTable.h"
#include "core/ProcessorView.h"
#include "ui/ControlArt.h"
#include "ui/PanelFonts.h"
#include "ui/PanelLayout.h"

namespace veltrane
{
SynthConstrainer::SynthConstrainer()
{
    setSizeLimits (kMinimumWidth, kMinimumHeight, kMaximumWidth, kMaximumHeight);
}

void SynthConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                                    bool top, bool left, bool bottom, bool right)
{
    // The base class first clamps the proposed width to 800..3840; only then is the height
    // derived, so a width of 5000 arrives here as 3840 and its height is computed from that.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
    bounds.setHeight (editorHeightForWidth (bounds.getWidth()));
}

void CustomResizer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0x99ffffff));
    // Each stroke runs from a point on the bottom edge to the matching point on the right edge, at
    // 75%, 50% and 25% of the grip, with a thickness of 8% of its width.
    for (float f : { 0.75f, 0.5f, 0.25f })
        g.drawLine (w * f, h, w, h * f, w * 0.08f);
}

VeltranesAudioProcessorEditor::VeltranesAudioProcessorEditor (ProcessorView& processor)
    : juce::AudioProcessorEditor (processor.getAudioProcessor()),
      audioProcessor (processor),
      panel (processor),
      patchLibrary (processor),
      tuningMenu (processor)
{
    // Only table rows whose id exists in the parameter state are watched; watchedParameters and
    // lastSeenValues share an index.
    for (const auto& row : parameterTable())
        if (auto* parameter = processor.getParameterState().getParameter (row.id))
            watchedParameters.push_back (parameter);
    lastSeenValues.resize (watchedParameters.size());
    // The return value is dropped here; the call only records the current values, so the first
    // poll does not mark the freshly opened patch as edited.
    parametersMovedSinceLastLook();

    versionLabel.setText (versionText(), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);

    setLookAndFeel (&lookAndFeel);
    // The shared tooltip window takes this editor's look while it is open.
    tooltipWindow->setLookAndFeel (&lookAndFeel);

    setConstrainer (&constrainer);
    // The built-in corner is not used; the CustomResizer added below drags the editor under the
    // same constrainer.
    setResizable (false, false);

    resizer = std::make_unique<CustomResizer> (this, &constrainer);
    addAndMakeVisible (*resizer);
    // Needed for keyPressed to receive the undo, redo and zoom shortcuts.
    setWantsKeyboardFocus (true);

    // Passing false keeps ownership with this editor: panel is a member, so the viewport must not
    // delete it.
    viewport.setViewedComponent (&panel, false);

    saveIcon = ControlArt::saveIcon();
    saveButton.setImages (saveIcon.get());
    addAndMakeVisible (saveButton);
    addAndMakeVisible (getPatchList());
    saveButton.setTooltip ("Save user patch");

    undoIcon = ControlArt::historyIcon (false);
    redoIcon = ControlArt::historyIcon (true);
    undoButton.setImages (undoIcon.get());
    redoButton.setImages (redoIcon.get());
    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");

    const auto arrow = juce::String::charToString (VeltraneLookAndFeel::kRightArrow);
    copyAToBButton.setButtonText ("A" + arrow + "B");
    copyBToAButton.setButtonText ("B" + arrow + "A");
    slotAButton.setTooltip ("Sound A");
    slotBButton.setTooltip ("Sound B");
    copyAToBButton.setTooltip ("Copy sound A onto B");
    copyBToAButton.setTooltip ("Copy sound B onto A");
    for (auto* slotButton : { &slotAButton, &slotBButton })
    {
        // The slot shown is lit, in the maker's amber.
        slotButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfff0a53c));
        slotButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    }
    for (auto* item : std::initializer_list<juce::Component*> { &undoButton, &redoButton, &slotAButton, &slotBButton,
                                                               &copyAToBButton, &copyBToAButton })
        addAndMakeVisible (item);

    refreshPatchList();

    addAndMakeVisible (magnifyButton);
    addAndMakeVisible (panicButton);
    addAndMakeVisible (viewport);
    addAndMakeVisible (versionLabel);
    addAndMakeVisible (tuningMenu.getTuningList());
    addAndMakeVisible (tuningMenu.getBendList());
    viewport.setViewedComponent (&panel, false);

    getPatchList().onChange = [this] { loadSelectedPatch(); };
    panicButton.onClick = [this] { audioProcessor.requestPanic(); };
    saveButton.onClick = [this] { sauvegarderPatch(); };
    magnifyButton.onClick = [this] { setMagnified (! magnified); };
    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    slotAButton.onClick = [this] { showSlot (SoundEdits::Slot::a); };
    slotBButton.onClick = [this] { showSlot (SoundEdits::Slot::b); };
    copyAToBButton.onClick = [this] { copySlot (SoundEdits::Slot::a, SoundEdits::Slot::b); };
    copyBToAButton.onClick = [this] { copySlot (SoundEdits::Slot::b, SoundEdits::Slot::a); };
    tuningMenu.onSoundChanged = [this] { patchLibrary.showAsEdited(); };
    updateHeaderButtons();

    const auto size = processor.getEditorSize();
    // Restores the size kept in the processor, which also runs resized and so lays out every
    // child.
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());

    startTimer (kPollIntervalMs);
}

VeltranesAudioProcessorEditor::~VeltranesAudioProcessorEditor()
{
    // The timer stops first so no poll runs while members are being torn down.
    stopTimer();
    // The tooltip window is shared between editors, so its look is cleared only if it is still
    // this editor's; the look must be detached before the lookAndFeel member is destroyed.
    if (&tooltipWindow->getLookAndFeel() == &lookAndFeel)
        tooltipWindow->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void VeltranesAudioProcessorEditor::parentHierarchyChanged()
{
    // Only the standalone build owns its top-level window; in a plug-in the host's window keeps
    // its own icon.
    if (audioProcessor.getAudioProcessor().wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    if (auto* peer = getTopLevelComponent()->getPeer())
        peer->setIcon (ControlArt::windowIcon (256));
}

void VeltranesAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Black shows around the viewport when the fitted panel does not fill the area under the
    // header.
    g.fillAll (juce::Colour (0xff000000));
}

std::optional<juce::Rectangle<int>> VeltranesAudioProcessorEditor::zoomedSize (int currentWidth, float factor,
                                                                               std::optional<juce::Rectangle<int>> userArea)
{
    // The product is truncated: 1000 wide times 1.1 gives 1100, while 800 times 0.9 gives 720,
    // below 800, so zooming out at minimum width returns nothing.
    const int width = (int) ((float) currentWidth * factor);
    if (width < kMinimumWidth)
        return std::nullopt;
    const int height = editorHeightForWidth (width);
    // The step is refused when the new size would exceed the display's user area in either
    // dimension; with no known display only the minimum width applies.
    if (userArea && (userArea->getWidth() < width || userArea->getHeight() < height))
        return std::nullopt;
    return juce::Rectangle<int> (width, height);
}

bool VeltranesAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = key.getKeyCode();
    // The key code is lowercased so that Ctrl+Z is matched whether or not Shift turns it into 'Z'.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
    if (letter == 'z')
    {
        key.getModifiers().isShiftDown() ? redo() : undo();
        return true;
    }
    if (letter == 'y')
    {
        redo();
        return true;
    }

    const auto character = key.getTextCharacter();
    float factor;
    // Both the key code and the text character are checked, as a layout may report '=' or '-'
    // through only one of them.
    if (code == '=' || character == '=')
        factor = 1.1f;
    else if (code == '-' || character == '-')
        factor = 0.9f;
    else
        return false;

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    if (const auto size = zoomedSize (getWidth(), factor, userArea))
    {
        setBounds (getX(), getY(), size->getWidth(), size->getHeight());
        audioProcessor.setEditorSize (size->getWidth(), size->getHeight());
    }
    // True even when zoomedSize refuses the step, so the key is consumed instead of passed on.
    return true;
}

void VeltranesAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // Every resize, by grip, zoom key or host, is written back so the next editor opens at this
    // size.
    audioProcessor.setEditorSize (w, h);

    // The header height is capped at the editor height so the panel area below never gets a
    // negative height.
    const int headerHeight = juce::jmin (h, kEditorHeaderHeight);
    layOutHeader (getLocalBounds().removeFromTop (headerHeight));

    const juce::Rectangle<int> area (0, headerHeight, w, h - headerHeight);
    const auto fitted = fitPanel (area.getWidth(), area.getHeight());

    if (! magnified)
    {
        // Unmagnified, the viewport is just the fitted panel's size, centred in the area, so
        // nothing scrolls.
        viewport.setBounds (area.withSizeKeepingCentre (fitted.getWidth(), fitted.getHeight()));
        panel.setSize (fitted.getWidth(), fitted.getHeight());
    }
    else
    {
        viewport.setBounds (area);
        // Magnified, the viewport fills the area and the panel is 1.5 times the fitted size, e.g.
        // 1280×720 becomes 1920×1080, which the viewport scrolls.
        panel.setSize ((int) ((float) fitted.getWidth() * 1.5f), (int) ((float) fitted.getHeight() * 1.5f));
    }

    // The grip is 2% of the width, never below 15 px: 800 wide gives 16, 1000 gives 20.
    const int side = juce::jmax (15, (int) ((float) w * 0.02f));
    resizer->setBounds (w - side, h - side, side, side);
    // Brought to front after layout so the viewport never covers the grip.
    resizer->toFront (false);
}

void VeltranesAudioProcessorEditor::layOutTuningMenu (juce::Rectangle<int>& header)
{
    const auto slot = [] (juce::Rectangle<int> r) { return r.reduced (5, 5); };
    // Left of Panic, before the version: the version gives way first, then the
    // tuning list narrows, then the bend range; in a window too narrow for
    // both at their smallest they step aside rather than cover the others.
    constexpr int tuningWidth = 140, bendWidth = 80, narrowestTuning = 70, narrowestBend = 56;
    const int room = header.getWidth();
    // The shortfall is taken from the tuning list down to 70 first, then from the bend range: with
    // 130 px of room, squeeze is 90, tuning becomes 70 and bend 80 − 20 = 60, exactly 130.
    const int squeeze = juce::jmax (0, tuningWidth + bendWidth - room);
    const int tuning = juce::jmax (narrowestTuning, tuningWidth - squeeze);
    const int bend = juce::jmax (narrowestBend, bendWidth - juce::jmax (0, squeeze - (tuningWidth - narrowestTuning)));
    // With 100 px, tuning 70 plus bend 56 is 126, more than the room, so both lists are hidden
    // instead of overlapping the version or Panic.
    const bool fits = tuning + bend <= room;
    tuningMenu.getTuningList().setVisible (fits);
    tuningMenu.getBendList().setVisible (fits);
    if (! fits)
        return;
    // The bend range is taken from the right first, so it sits nearest Panic with the tuning list
    // to its left.
    tuningMenu.getBendList().setBounds (slot (header.removeFromRight (bend)));
    tuningMenu.getTuningList().setBounds (slot (header.removeFromRight (tuning)));
}

void VeltranesAudioProcessorEditor::layOutHeader (juce::Rectangle<int> header)
{
    // A new header item is one more row here.
    const HeaderItem fromLeft[] = {
        { &saveButton, 100 },
        { &getPatchList(), 200 },
        { &undoButton, 36 },
        { &redoButton, 36 },
        { &slotAButton, 36 },
        { &slotBButton, 36 },
        { &copyAToBButton, 56 },
        { &copyBToAButton, 56 },
    };
    const HeaderItem fromRight[] = {
        { &magnifyButton, 112 },
        { &panicButton, 100 },
    };

    // The inset is capped at half the slot, so a slot 6 px wide is reduced by 3 on each side and
    // never gets a negative size.
    const auto slot = [] (juce::Rectangle<int> r) { return r.reduced (juce::jmin (5, r.getWidth() / 2), juce::jmin (5, r.getHeight() / 2)); };
    for (const auto& item : fromLeft)
        item.component->setBounds (slot (header.removeFromLeft (item.width)));
    // Magnify is taken first from the right and so sits at the far right edge, with Panic to its
    // left.
    for (const auto& item : fromRight)
        item.component->setBounds (slot (header.removeFromRight (item.width)));

    layOutTuningMenu (header);

    versionLabel.setBounds (header);
    versionLabel.setFont (PanelFonts::medium (20.0f));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00ff00));
    // Squeezed below its text, the version gives way rather than show a stub.
    versionLabel.setVisible (header.getWidth() >= kVersionMinimumWidth);
}

void VeltranesAudioProcessorEditor::setMagnified (bool shouldBeMagnified)
{
    magnified = shouldBeMagnified;
    magnifyButton.setButtonText (magnified ? "Normal" : "Magnify");
    // Calling resized directly applies the new panel size at once, since the editor's own bounds
    // do not change.
    resized();
}

bool VeltranesAudioProcessorEditor::parametersMovedSinceLastLook()
{
    bool moved = false;
    for (size_t i = 0; i < watchedParameters.size(); ++i)
    {
        // Values are compared exactly: any change at all, even a host writing the same value
        // through another route that rounds differently, counts as a move.
        const float value = watchedParameters[i]->getValue();
        if (value != lastSeenValues[i])
        {
            lastSeenValues[i] = value;
            moved = true;
        }
    }
    return moved;
}

void VeltranesAudioProcessorEditor::pollForChanges()
{
    // A controller bound since the last look is a step before anything else.
    audioProcessor.getSoundEdits().catchUp();

    // First the controls: a rule between them may itself change a parameter,
    // which is an edit shown at this same tick.
    panel.followParameters();
    // A move while the patch library is loading belongs to the load and is not shown as an edit.
    if (parametersMovedSinceLastLook() && ! patchLibrary.isLoadingPatch())
        patchLibrary.showAsEdited();
    patchLibrary.showPatchName();
    panel.updateLearnHighlights();
    tuningMenu.followProcessor();
    updateHeaderButtons();
}

void VeltranesAudioProcessorEditor::updateHeaderButtons()
{
    auto& edits = audioProcessor.getSoundEdits();
    undoButton.setEnabled (edits.canUndo());
    redoButton.setEnabled (edits.canRedo());
    const bool showingA = edits.getShownSlot() == SoundEdits::Slot::a;
    slotAButton.setToggleState (showingA, juce::dontSendNotification);
    slotBButton.setToggleState (! showingA, juce::dontSendNotification);
}

void VeltranesAudioProcessorEditor::showReplacedSound()
{
    showLoadedPatch();
    tuningMenu.followProcessor();
    patchLibrary.showPatchName();
    updateHeaderButtons();
}

void VeltranesAudioProcessorEditor::undo()
{
    if (audioProcessor.getSoundEdits().undo())
        showReplacedSound();
}

void VeltranesAudioProcessorEditor::redo()
{
    if (audioProcessor.getSoundEdits().redo())
        showReplacedSound();
}

void VeltranesAudioProcessorEditor::showSlot (SoundEdits::Slot slot)
{
    if (audioProcessor.getSoundEdits().show (slot))
        showReplacedSound();
    else
        updateHeaderButtons(); // a click on the lit slot leaves it lit
}

void VeltranesAudioProcessorEditor::copySlot (SoundEdits::Slot from, SoundEdits::Slot to)
{
    if (audioProcessor.getSoundEdits().copy (from, to))
        showReplacedSound();
}

void VeltranesAudioProcessorEditor::showLoadedPatch()
{
    // What the rules between controls change while the controls catch up
    // is part of the load: it becomes the value seen, not an edit.
    panel.followParameters();
    // The result is dropped: the values the load and the control rules produced become the values
    // seen, so the next poll does not flag them as an edit.
    parametersMovedSinceLastLook();
}

void VeltranesAudioProcessorEditor::loadPatchData (const void* data, int sizeInBytes)
{
    {
        // The patch, and what the rules between controls change in it, are one step.
        const SoundEdits::Step load (audioProcessor.getSoundEdits());
        patchLibrary.loadPatchData (data, sizeInBytes);
        showLoadedPatch();
    }
    // Called outside the block, so Undo and Redo are read only after the Step has been destroyed.
    updateHeaderButtons();
}

void VeltranesAudioProcessorEditor::refreshPatchList()
{
    patchLibrary.refreshPatchList();
}

void VeltranesAudioProcessorEditor::loadSelectedPatch()
{
    {
        const SoundEdits::Step load (audioProcessor.getSoundEdits());
        patchLibrary.loadSelectedPatch();
        showLoadedPatch();
    }
    // As in loadPatchData, the header is refreshed after the Step's scope has ended.
    updateHeaderButtons();
}

void VeltranesAudioProcessorEditor::sauvegarderPatch()
{
    patchLibrary.sauvegarderPatch();
}
} // namespace veltrane
