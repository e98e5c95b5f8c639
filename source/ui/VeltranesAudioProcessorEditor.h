#pragma once

#include "core/SoundEdits.h"
#include "ui/PatchLibrary.h"
#include "ui/SynthInterface.h"
#include "ui/TuningMenu.h"
#include "ui/VeltraneLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace veltrane
{
class ProcessorView;

/** The editor's size rule: whatever the corner grip proposes, the width stays
    within its limits and the height follows it, the header over a 16:9 panel. */
class SynthConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    static constexpr int kMinimumWidth = 800;
    static constexpr int kMaximumWidth = 3840;
    /** These never decide a size: checkBounds replaces every height by the
        one the width gives (490 to 2200). They are what a host that asks is told. */
    static constexpr int kMinimumHeight = 500;
    static constexpr int kMaximumHeight = 2400;

    SynthConstrainer();

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;
};

/** The corner grip: three white diagonal strokes. */
class CustomResizer : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;
    void paint (juce::Graphics&) override;
};

/** The editor window: a header strip with the save button, the patch list,
    undo and redo, the A/B compare, the version, Panic and Magnify, and below
    it the control panel in a viewport, kept at 16:9 and zoomed as a whole. */
class VeltranesAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      private juce::Timer
{
public:
    /** Narrower is refused by the zoom keys as by the corner grip. */
    static constexpr int kMinimumWidth = SynthConstrainer::kMinimumWidth;
    /** The controls follow their parameters, and the learn highlights and the
        edited mark follow, within this many milliseconds: often enough for
        automation to turn a knob smoothly. */
    static constexpr int kPollIntervalMs = 33;
    /** The version is shown only where the header leaves it this much room. */
    static constexpr int kVersionMinimumWidth = 180;

    explicit VeltranesAudioProcessorEditor (ProcessorView& processor);
    ~VeltranesAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void refreshPatchList();
    /** Loads the patch chosen in the list: one step to undo. */
    void loadSelectedPatch();
    void sauvegarderPatch();

    /** Loads patch bytes into the processor without marking the list as
        edited: one step to undo. */
    void loadPatchData (const void* data, int sizeInBytes);

    /** What the Undo and Redo buttons and their keys do (Ctrl+Z; Ctrl+Shift+Z
        or Ctrl+Y): the shown sound's last step taken back or made again. */
    void undo();
    void redo();
    /** What the A and B buttons do: that slot's sound is shown and heard. */
    void showSlot (SoundEdits::Slot slot);
    /** What "A→B" and "B→A" do: one slot's sound copied onto the other. */
    void copySlot (SoundEdits::Slot from, SoundEdits::Slot to);

    /** The size a zoom step by factor gives an editor of the given width, or
        nothing when the step is refused (below 800 wide, or larger than the
        display's user area when one is known). */
    static std::optional<juce::Rectangle<int>> zoomedSize (int currentWidth, float factor,
                                                            std::optional<juce::Rectangle<int>> userArea);

    /** Lets every control follow its parameter and the learn request, and
        marks the list as edited when any parameter moved since the last look
        (from the panel, a host's automation or a controller) other than by a
        patch load; takes up a learn completed meanwhile as a step, and lets
        the header follow the history and the A/B slot shown. The timer does
        this every kPollIntervalMs. */
    void pollForChanges();

    SynthInterface& getPanel() noexcept { return panel; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::ComboBox& getPatchList() noexcept { return patchLibrary.getPatchList(); }
    juce::TextButton& getMagnifyButton() noexcept { return magnifyButton; }
    juce::TextButton& getPanicButton() noexcept { return panicButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::Button& getUndoButton() noexcept { return undoButton; }
    juce::Button& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getSlotButton (SoundEdits::Slot slot) noexcept { return slot == SoundEdits::Slot::a ? slotAButton : slotBButton; }
    juce::TextButton& getCopyButton (SoundEdits::Slot from) noexcept { return from == SoundEdits::Slot::a ? copyAToBButton : copyBToAButton; }
    TuningMenu& getTuningMenu() noexcept { return tuningMenu; }
    bool isMagnified() const noexcept { return magnified; }
    /** What the Magnify / Normal button does. */
    void setMagnified (bool shouldBeMagnified);

private:
    void timerCallback() override { pollForChanges(); }
    /** Shows a patch just loaded, or a sound undone, redone or switched to,
        at once; what the rules between controls change in it then is part of
        that change, no edit. */
    void showLoadedPatch();
    /** The same, with the sound's patch name and the header's buttons. */
    void showReplacedSound();
    /** Undo and Redo usable when there is a step; the shown slot lit. */
    void updateHeaderButtons();
    /** The header, left to right, with each item's width at the first size;
        the version takes what is left between the two groups. */
    struct HeaderItem
    {
        juce::Component* component;
        int width;
    };
    void layOutHeader (juce::Rectangle<int> header);
    /** The tuning menu and the bend range, from the right of what the header leaves. */
    void layOutTuningMenu (juce::Rectangle<int>& header);

    std::unique_ptr<CustomResizer> resizer;
    ProcessorView& audioProcessor;
    VeltraneLookAndFeel lookAndFeel;
    juce::TextButton magnifyButton { "Magnify" };
    juce::TextButton panicButton { "Panic" };
    SynthConstrainer constrainer;
    juce::Viewport viewport;
    SynthInterface panel;
    juce::Label versionLabel;
    bool magnified = false;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
    juce::DrawableButton saveButton { "Save", juce::DrawableButton::ImageFitted };
    juce::DrawableButton undoButton { "Undo", juce::DrawableButton::ImageFitted };
    juce::DrawableButton redoButton { "Redo", juce::DrawableButton::ImageFitted };
    juce::TextButton slotAButton { "A" }, slotBButton { "B" };
    juce::TextButton copyAToBButton, copyBToAButton;
    /** The patch list with its user paths and its loading flag. */
    PatchLibrary patchLibrary;
    /** The tuning menu and the bend range, between the version and Panic. */
    TuningMenu tuningMenu;

    /** Whether a parameter moved since the last look, which then becomes the
        value seen. The editor never listens to the parameters: a listener
        added or removed while the audio thread walks the list would race
        with it (JUCE's parameter listener lists take no lock), and so the
        audio thread never calls into the editor at all. */
    bool parametersMovedSinceLastLook();
    std::vector<juce::RangedAudioParameter*> watchedParameters; // table order
    std::vector<float> lastSeenValues;
    std::unique_ptr<juce::Drawable> saveIcon, undoIcon, redoIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltranesAudioProcessorEditor)
};
} // namespace veltrane
