#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace veltrane
{
/** The editor's patch list and save action: the eleven factory patches, then
    the user's own patch files, loaded into the processor when chosen; and the
    current sound saved as a user patch.

    It works on the editor's own members (the list, the user paths, the
    loading flag) and on the processor's state calls only, so it runs headless
    in the tests exactly as in the editor. Message thread only. */
class PatchLibrary
{
public:
    /** Item ids of the user patches start here; the factory patches take 1 to 99. */
    static constexpr int kFirstUserId = 100;
    /** The ending of a patch file. */
    static constexpr const char* kPatchEnding = ".veltrane";

    /** Shows an error to the musician (title, message). */
    using ErrorReporter = std::function<void (const juce::String&, const juce::String&)>;

    /** userFolder: where user patches are listed and saved; the editor passes
        defaultUserFolder(), tests a folder of their own. */
    PatchLibrary (juce::AudioProcessor& processor,
                  juce::ComboBox& patchList,
                  juce::StringArray& userPatchPaths,
                  std::atomic<bool>& loadingPatch,
                  juce::File userFolder = defaultUserFolder());

    /** Documents/Harrowdale/Veltrane-V/Presets, or File() when the platform
        names no documents folder. */
    static juce::File defaultUserFolder();

    /** Rebuilds the list: factory patches (ids 1..), a separator, then the
        "*.veltrane" files directly in the user folder in natural order (pad1,
        Pad2, pad10), ids from kFirstUserId, their paths in userPatchPaths. */
    void refreshPatchList();

    /** The list's change handler: loads the chosen entry into the processor,
        with loadingPatch raised for the length of the load. A factory patch is
        found by its exact name, a user patch by its path; an entry whose file
        is gone does nothing. */
    void loadSelectedPatch();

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
    void loadState (const juce::MemoryBlock& bytes);

    juce::AudioProcessor& processor;
    juce::ComboBox& patchList;
    juce::StringArray& userPatchPaths;
    std::atomic<bool>& loadingPatch;
    juce::File userFolder;
    ErrorReporter reportError;
    // Held while the save dialog is open; destroying it drops the pending callback.
    std::unique_ptr<juce::FileChooser> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchLibrary)
};
} // namespace veltrane
