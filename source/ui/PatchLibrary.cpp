#include "ui/PatchLibrary.h"

#include "core/FactoryBank.h"
#include "core/ProcessorView.h"

#include <algorithm>
#include <limits>

namespace veltrane
{
namespace
{
    /** Matches a patch file name the way the list does, so that every file the
        save writes is one the list shows (case-sensitive where the file system is). */
    bool hasPatchEnding (const juce::File& file)
    {
        return file.getFileName().matchesWildcard (juce::String ("*") + PatchLibrary::kPatchEnding,
                                                   ! juce::File::areFileNamesCaseSensitive());
    }

    /** Writes the bytes to a hidden temporary file beside the target, then moves
        it over the target, so an interrupted save never leaves half a patch and a
        failed one leaves the old file as it was. */
    bool replaceFileWith (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        if (bytes.isEmpty() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
            return false;

        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
                return false;
            out.flush(); // to the disk, before the rename makes it the patch
            if (! out.getStatus().wasOk())
                return false;
        }
        return temporary.overwriteTargetFileWithTemporary();
    }
} // namespace

PatchLibrary::PatchLibrary (ProcessorView& p, juce::File folder)
    : processor (p),
      userFolder (std::move (folder)),
      reportError ([] (const juce::String& title, const juce::String& message)
                   { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); })
{
    patchList.setTextWhenNothingSelected (kNoPatchText);
}

juce::File PatchLibrary::defaultUserFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents == juce::File())
        return {};
    return documents.getChildFile ("Harrowdale").getChildFile ("Veltrane-V").getChildFile ("Presets");
}

juce::File PatchLibrary::withPatchEnding (const juce::File& file)
{
    return hasPatchEnding (file) ? file : file.getSiblingFile (file.getFileName() + kPatchEnding);
}

juce::String PatchLibrary::userPatchName (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

void PatchLibrary::refreshPatchList()
{
    // Quietly: with nothing selected the change handler would do nothing, and
    // a late notification would reload the patch a save has just selected.
    patchList.clear (juce::dontSendNotification);
    userPatchPaths.clear();
    shownName.reset(); // clearing the list dropped its selection

    const auto factoryNames = FactoryBank().getNames();
    for (int i = 0; i < factoryNames.size(); ++i)
        patchList.addItem (factoryNames[i], i + 1);
    patchList.addSeparator();

    if (userFolder == juce::File() || ! userFolder.isDirectory())
    {
        showPatchName();
        return;
    }

    // Hidden files stay out: among them the temporary file of a save in progress.
    auto files = userFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                            juce::String ("*") + kPatchEnding);
    // Natural order, so pad2 comes before pad10; the exact comparison only
    // settles names that differ in case alone, to keep the order repeatable.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               {
                   const auto& pa = a.getFullPathName();
                   const auto& pb = b.getFullPathName();
                   const int natural = pa.compareNatural (pb, false);
                   return natural != 0 ? natural < 0 : pa.compare (pb) < 0;
               });

    for (int i = 0; i < files.size(); ++i)
    {
        userPatchPaths.add (files[i].getFullPathName());
        if (const auto name = userPatchName (files[i]); name.isNotEmpty())
            patchList.addItem (name, kFirstUserId + i);
    }

    showPatchName();
}

void PatchLibrary::loadSelectedPatch()
{
    const int id = patchList.getSelectedId();
    if (id <= 0)
        return;

    juce::MemoryBlock bytes;
    if (id >= kFirstUserId)
    {
        const int index = id - kFirstUserId;
        if (! juce::isPositiveAndBelow (index, userPatchPaths.size()))
            return;

        const auto& path = userPatchPaths[index];
        if (! juce::File::isAbsolutePath (path))
            return;
        const juce::File file (path);
        // A file deleted since the list was built, or one too large to be a state.
        if (! file.existsAsFile() || file.getSize() > std::numeric_limits<int>::max() || ! file.loadFileAsData (bytes))
            return;
    }
    else if (! FactoryBank().loadPatch (patchList.getText(), bytes))
    {
        return;
    }

    loadPatchData (bytes.getData(), (int) bytes.getSize());
}

void PatchLibrary::loadPatchData (const void* data, int sizeInBytes)
{
    // Raised for the whole load, so that the patch's own parameter changes
    // are not taken for edits.
    struct Raised
    {
        explicit Raised (std::atomic<bool>& f) : flag (f) { flag.store (true); }
        ~Raised() { flag.store (false); }
        std::atomic<bool>& flag;
    } raised (loadingPatch);

    auto& edits = processor.getSoundEdits();
    edits.changeSound ([&]
    {
        // The entry chosen names the sound from now on; bytes that hold no
        // sound change neither the sound nor its name.
        if (processor.setSoundState (data, sizeInBytes) && patchList.getSelectedId() > 0)
            edits.setPatchName (nameOfEntry (patchList.getSelectedId()));
    });
}

void PatchLibrary::showAsEdited()
{
    auto& edits = processor.getSoundEdits();
    auto name = edits.getPatchName();
    name.edited = true;
    edits.setPatchName (name);
    showPatchName();
}

PatchName PatchLibrary::nameOfEntry (int id) const
{
    const int index = id - kFirstUserId;
    const auto file = id >= kFirstUserId ? userPatchPaths[index] : juce::String();
    return { patchList.getItemText (patchList.indexOfItemId (id)), file, false };
}

int PatchLibrary::idOfName (const PatchName& name) const
{
    if (name.name.isEmpty())
        return 0;
    if (name.file.isNotEmpty())
    {
        const int index = userPatchPaths.indexOf (name.file);
        return index >= 0 && patchList.indexOfItemId (kFirstUserId + index) >= 0 ? kFirstUserId + index : 0;
    }
    for (int i = 0; i < patchList.getNumItems(); ++i)
        if (patchList.getItemId (i) < kFirstUserId && patchList.getItemText (i) == name.name)
            return patchList.getItemId (i);
    return 0;
}

void PatchLibrary::showPatchName()
{
    const auto& name = processor.getSoundEdits().getPatchName();
    if (shownName == name)
        return;
    shownName = name;

    // A patch as stored is its entry, selected; choosing that entry again
    // would change nothing.
    if (const int id = name.edited ? 0 : idOfName (name); id > 0)
    {
        patchList.setSelectedId (id, juce::dontSendNotification);
        return;
    }
    patchList.setTextWhenNothingSelected (name.name.isEmpty() ? juce::String (kNoPatchText) : name.name);
    patchList.setSelectedId (0, juce::dontSendNotification);
}

void PatchLibrary::sauvegarderPatch()
{
    juce::File start;
    if (userFolder != juce::File())
    {
        if (! userFolder.isDirectory())
            userFolder.createDirectory(); // a failure shows when the save itself fails
        start = userFolder.getChildFile (juce::String ("MyPatch") + kPatchEnding);
    }

    saveDialog = std::make_unique<juce::FileChooser> ("Save Patch Veltrane-V", start, juce::String ("*") + kPatchEnding);
    // The overwrite warning is not asked for: choosing an existing patch replaces it.
    saveDialog->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                             [this] (const juce::FileChooser& dialog) { savePatchTo (dialog.getResult()); });
}

juce::File PatchLibrary::savePatchTo (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {}; // cancelled

    const auto target = withPatchEnding (chosen);
    juce::MemoryBlock state;
    processor.getSoundState (state);

    if (! replaceFileWith (target, state))
    {
        if (reportError)
            reportError ("Error whilst saving", "Couldn't write to the specified file!");
        return {};
    }

    // The list shows the name just saved under, not the patch loaded before.
    processor.getSoundEdits().setPatchName ({ userPatchName (target), target.getFullPathName(), false });
    refreshPatchList();
    return target;
}
} // namespace veltrane
