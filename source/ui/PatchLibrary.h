#pragma once

#include "core/SoundEdits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace veltrane
{
class ProcessorView;

/** The editor's patch list and save action: the eleven factory patches, then
    the user's own patch files, loaded into the processor when chosen; and the
    current sound saved as a user patch.

    It owns the list and everything the list's items stand for (the user
    patch paths, the flag that tells a patch load from an edit), and reaches
    the processor only through its sound state and its edits, so it runs
    headless in the tests exactly as in the editor. What the list shows is the
    sound's patch name, which the processor keeps (with each A/B slot and each
    undo step). Message thread only. */
class PatchLibrary
{
public:
    /** Item ids of the user patches start here; the factory patches take 1 to 99. */
    static constexpr int kFirstUserId = 100;
    /** The ending of a patch file. */
    static constexpr const char* kPatchEnding = ".veltrane";
    /** What the list shows before any patch is loaded or saved. */
    static constexpr const char* kNoPatchText = "Patches";

    /** Shows an error to the musician (title, message). */
    using ErrorReporter = std::function<void (const juce::String&, const juce::String&)>;

    /** userFolder: where user patches are listed and saved; the editor passes
        defaultUserFolder(), tests a folder of their own. */
    explicit PatchLibrary (ProcessorView& processor, juce::File userFolder = defaultUserFolder());

    /** Documents/Harrowdale/Veltrane-V/Presets, or File() when the platform
        names no documents folder. */
    static juce::File defaultUserFolder();

    /** The list itself, for the editor to show and place. */
    juce::ComboBox& getPatchList() noexcept { return patchList; }

    /** Full paths of the user patches; entry i belongs to item id kFirstUserId + i. */
    const juce::StringArray& getUserPatchPaths() const noexcept { return userPatchPaths; }

    /** True while a patch is being loaded: its many parameter changes are no edit. */
    bool isLoadingPatch() const noexcept { return loadingPatch.load(); }

    /** Rebuilds the list: factory patches (ids 1..), a separator, then the
        "*.veltrane" files directly in the user folder in natural order (pad1,
        Pad2, pad10), ids from kFirstUserId, their paths in the user patch
        paths; then shows the sound's patch name. */
    void refreshPatchList();

    /** The list's change handler: loads the chosen entry into the processor
        (see loadPatchData). A factory patch is found by its exact name, a user
        patch by its path; an entry whose file is gone does nothing. */
    void loadSelectedPatch();

    /** Loads patch bytes into the processor, with isLoadingPatch() true for
        the length of the load, as one undoable step. The entry selected in the
        list becomes the sound's patch name. */
    void loadPatchData (const void* data, int sizeInBytes);

    /** After an edit: the name of the last patch stays in view with nothing
        selected, so that choosing it again reloads it. */
    void showAsEdited();

    /** Shows the sound's patch name when it changed since it was last shown
        (after an undo, a redo, an A/B switch): the entry selected when the
        sound is the patch as stored, else the name with nothing selected. */
    void showPatchName();

    /** The save button's handler: opens the save dialog in the user folder
        (created when missing); choosing a file calls savePatchTo(). */
    void sauvegarderPatch();

    /** The part of saving after the dialog. An empty file (the dialog was
        cancelled) does nothing. Otherwise the ".veltrane" ending is added when
        missing, the processor's state replaces the file through a temporary
        file beside it, and the list is refreshed with the saved patch shown;
        on failure the error is reported and any old file stays as it was.
        Returns the file written, or File() when nothing was written. */
    juce::File savePatchTo (const juce::File& chosen);

    /** Replaces how errors are shown (a message box by default). */
    void setErrorReporter (ErrorReporter reporter) { reportError = std::move (reporter); }

    /** The file with ".veltrane" appended unless its name already ends so. */
    static juce::File withPatchEnding (const juce::File& file);
    /** The name a user patch has in the list: the file name without its ending. */
    static juce::String userPatchName (const juce::File& file);

private:
    /** The list entry a name stands for, or 0. */
    int idOfName (const PatchName& name) const;
    PatchName nameOfEntry (int id) const;

    ProcessorView& processor;
    juce::File userFolder;
    juce::ComboBox patchList;
    /** Full paths of the user patches; entry i belongs to item id kFirstUserId + i. */
    juce::StringArray userPatchPaths;
    /** Atomic, so that any thread may read it: a parameter listener runs on
        whichever thread moved the parameter. */
    std::atomic<bool> loadingPatch { false };
    ErrorReporter reportError;
    std::optional<PatchName> shownName; // what the list shows, once shown
    // Held while the save dialog is open; destroying it drops the pending callback.
    std::unique_ptr<juce::FileChooser> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchLibrary)
};
} // namespace veltrane
