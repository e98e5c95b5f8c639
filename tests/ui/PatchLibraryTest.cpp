// The patch list and the save action, driven as the editor drives them, on a
// user folder of the test's own.

#include "core/FactoryBank.h"
#include "core/VeltranesAudioProcessor.h"
#include "ui/PatchLibrary.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace veltrane;
using test::stateOf;

namespace
{
// Returns the file's bytes so the save tests can compare them with stateOf the processor byte for
// byte.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A processor and the library on a folder of its own, as the editor holds them. */
struct EditorRig
{
    // The folder exists on disk before the library is built on it, and the error reporter collects
    // each failure as one "title / message" string in errors, which the failed-save test compares
    // in full.
    EditorRig()
    {
        folder.createDirectory();
        library = std::make_unique<PatchLibrary> (processor, folder);
        library->setErrorReporter ([this] (const juce::String& title, const juce::String& message)
                                   { errors.add (title + " / " + message); });
    }

    // The library is released before the folder goes; read-only is lifted recursively so that a
    // test stopping between setReadOnly (true) and its reset still leaves a folder
    // deleteRecursively can empty.
    ~EditorRig()
    {
        library.reset();
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    // Takes a value in the parameter's own range and converts it to 0..1 first; going through
    // setValueNotifyingHost makes listeners such as EditWatcher see the change.
    void set (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the value in the parameter's own range from the state's atomic, so it reads back what
    // set wrote.
    float get (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    juce::ComboBox& patchList() { return library->getPatchList(); }
    // Entry i belongs to the list item with id kFirstUserId + i, as the natural-order test checks.
    const juce::StringArray& userPatchPaths() const { return library->getUserPatchPaths(); }

    /** The musician picks an entry; the list's change handler runs. */
    void choose (int itemId)
    {
        // dontSendNotification keeps the ComboBox from calling a handler itself, so
        // loadSelectedPatch runs once per choose.
        patchList().setSelectedId (itemId, juce::dontSendNotification);
        library->loadSelectedPatch();
    }

    // Linear search by displayed text; when no item matches it returns 0, the id of nothing
    // selected.
    int idOf (const juce::String& name)
    {
        for (int i = 0; i < patchList().getNumItems(); ++i)
            if (patchList().getItemText (i) == name)
                return patchList().getItemId (i);
        return 0;
    }

    // getNumItems counts only items with an id, so separators don't appear here: names only, in
    // list order.
    juce::StringArray itemTexts()
    {
        juce::StringArray texts;
        for (int i = 0; i < patchList().getNumItems(); ++i)
            texts.add (patchList().getItemText (i));
        return texts;
    }

    /** Everything in the folder, hidden files included (a left-over temporary file would show). */
    juce::StringArray folderContent()
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // sort (false) is case-sensitive, which fixes the order of the expected arrays, e.g.
        // "Keep.veltrane" before "Taken.veltrane".
        names.sort (false);
        return names;
    }

    // A name of its own: the tests run side by side in separate processes.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("veltrane-patches-" + juce::Uuid().toString()) };
    VeltranesAudioProcessor processor;
    std::unique_ptr<PatchLibrary> library;
    juce::StringArray errors;
};

/** Counts the parameter changes the editor would see, and those it would take for edits. */
struct EditWatcher : juce::AudioProcessorValueTreeState::Listener
{
    // Registers by id on every ranged parameter; the tree state's listeners are keyed by id, so
    // other parameters are skipped.
    EditWatcher (VeltranesAudioProcessor& p, const PatchLibrary& l) : processor (p), library (l)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                processor.parameters.addParameterListener (ranged->paramID, this);
    }

    // The watcher lives in a scope shorter than the rig, so it must unregister the same ids before
    // the processor goes.
    ~EditWatcher() override
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                processor.parameters.removeParameterListener (ranged->paramID, this);
    }

    // changes counts every notification, edits only those arriving while the library is not
    // loading a patch; a load that moves many parameters raises changes and leaves edits at 0.
    void parameterChanged (const juce::String&, float) override
    {
        ++changes;
        if (! library.isLoadingPatch())
            ++edits;
    }

    VeltranesAudioProcessor& processor;
    const PatchLibrary& library;
    int changes = 0;
    int edits = 0;
};

/** While alive, file permissions apply even to a test run as root. */
struct ScopedUnprivileged
{
    // Only when run as root: the effective id is switched to an unprivileged one so a read-only
    // folder really refuses writes, and dropped records success so the destructor restores only
    // what changed.
    ScopedUnprivileged()
    {
        if (::geteuid() == 0)
            dropped = ::seteuid (65534) == 0; // "nobody"
    }
    ~ScopedUnprivileged()
    {
        if (dropped)
        {
            [[maybe_unused]] const int restored = ::seteuid (0);
        }
    }
    bool dropped = false;
};

// The 11 factory names in the order the list must show them; "Brassy" between "ambient" and
// "chase" shows case is ignored, and the first user patch is item index 11.
const juce::StringArray factoryNames { "aaaaah", "ambient", "Brassy", "chase", "drunkstrings", "honkytonk",
                                       "nebulesque", "oxydream", "oxydream2", "pure cello", "shylockesque" };

// Walks the menu the ComboBox builds; the tests expect exactly one separator both with and without
// user patches.
int separatorsIn (juce::ComboBox& list)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (*list.getRootMenu()); it.next();)
        if (it.getItem().isSeparator)
            ++count;
    return count;
}
} // namespace

TEST (PatchLibrary, EmptyOrMissingFolderListsTheFactoryPatchesOnly)
{
    // Once with an empty folder and once with it deleted: both must give ids 1..11 and no user
    // paths.
    for (const bool folderExists : { true, false })
    {
        EditorRig rig;
        if (! folderExists)
            rig.folder.deleteRecursively();
        rig.library->refreshPatchList();

        EXPECT_EQ (rig.itemTexts(), factoryNames);
        for (int i = 0; i < rig.patchList().getNumItems(); ++i)
            EXPECT_EQ (rig.patchList().getItemId (i), i + 1);
        EXPECT_EQ (separatorsIn (rig.patchList()), 1);
        EXPECT_TRUE (rig.userPatchPaths().isEmpty());
    }
}

TEST (PatchLibrary, UserPatchesFollowInNaturalOrderWithIdsFrom100)
{
    EditorRig rig;
    // One valid state is written under every name, so only the name and its place decide what is
    // listed.
    const juce::MemoryBlock state = stateOf (rig.processor);
    // Listed: patch files directly in the folder. Left out: other endings,
    // subfolders, hidden files (a save's temporary file is one).
    for (const auto* name : { "pad10.veltrane", "Pad2.veltrane", "pad1.veltrane", "Bright.Pad.veltrane",
                              "notes.txt", "pad3.veltrane.bak", "pad4.Veltrane~", ".pad5_temp1234.veltrane" })
        rig.folder.getChildFile (name).replaceWithData (state.getData(), state.getSize());
    // A patch in a subfolder and a directory with the patch ending both stay out: only files
    // directly in the folder count.
    rig.folder.getChildFile ("sub").createDirectory();
    rig.folder.getChildFile ("sub/pad0.veltrane").replaceWithData (state.getData(), state.getSize());
    rig.folder.getChildFile ("folder.veltrane").createDirectory();

    rig.library->refreshPatchList();

    juce::StringArray expected (factoryNames);
    // Natural order compares digits as numbers and ignores case: Bright.Pad, pad1, Pad2, pad10,
    // not pad10 before Pad2.
    expected.addArray ({ "Bright.Pad", "pad1", "Pad2", "pad10" }); // the name is the file's, ending removed
    EXPECT_EQ (rig.itemTexts(), expected);
    for (int i = 0; i < 4; ++i)
    {
        // Item index 11 + i is the i-th user patch after the 11 factory names; its id and its
        // entry in userPatchPaths agree.
        EXPECT_EQ (rig.patchList().getItemId (11 + i), PatchLibrary::kFirstUserId + i);
        EXPECT_EQ (rig.userPatchPaths()[i], rig.folder.getChildFile (expected[11 + i] + ".veltrane").getFullPathName());
    }
    EXPECT_EQ (rig.userPatchPaths().size(), 4);
    EXPECT_EQ (separatorsIn (rig.patchList()), 1);
}

TEST (PatchLibrary, LoadingAUserPatchReplacesParametersAndLearnTableWithoutMarkingEdits)
{
    EditorRig rig;

    // The patch: a sound and one learned controller, saved by another instance.
    VeltranesAudioProcessor author;
    for (const auto& [id, value] : { std::pair<const char*, float> { "rhswCello", 1.0f }, { "Accordage", 445.0f },
                                     { "DelayTime", 750.0f } })
    {
        auto* p = author.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    author.midiLearn.replaceTable ({ { 20, { "rhCello", 128, 127 } } });
    const auto patch = stateOf (author);
    rig.folder.getChildFile ("Cello.veltrane").replaceWithData (patch.getData(), patch.getSize());

    // What the musician had before: other values and another binding.
    rig.set ("lhswBrass", 1.0f);
    rig.set ("Accordage", 430.0f);
    rig.processor.midiLearn.replaceTable ({ { 30, { "lhBrass", 128, 100 } } });
    rig.library->refreshPatchList();

    // Attached after the setup so only the load itself is counted.
    EditWatcher watcher (rig.processor, *rig.library);
    rig.choose (rig.idOf ("Cello"));

    // Byte equality with the saved patch covers every parameter and the learn table at once.
    EXPECT_EQ (stateOf (rig.processor), patch);
    EXPECT_EQ (rig.get ("lhswBrass"), 0.0f);
    EXPECT_EQ (rig.get ("Accordage"), 445.0f);
    const auto table = rig.processor.midiLearn.copyTable();
    ASSERT_EQ (table.size(), 1u);
    EXPECT_EQ (table.begin()->first, 20);
    EXPECT_EQ (table.begin()->second.parameterId, "rhCello");

    // The load did move parameters, yet none counted as an edit, and the loading flag is cleared
    // once it is done.
    EXPECT_GT (watcher.changes, 0);
    EXPECT_EQ (watcher.edits, 0) << "a patch load must not mark the list as edited";
    EXPECT_FALSE (rig.library->isLoadingPatch());

    // After the load a set is an edit again: edits goes from 0 to 1.
    rig.set ("Accordage", 441.0f); // a control moved afterwards is an edit
    EXPECT_EQ (watcher.edits, 1);
}

TEST (PatchLibrary, FactoryPatchIsFoundByItsExactName)
{
    EditorRig rig;
    rig.library->refreshPatchList();

    const FactoryBank bank;
    // oxydream and oxydream2 share a prefix; each must load exactly its own bank entry.
    for (const auto* name : { "oxydream2", "oxydream", "pure cello" })
    {
        EditWatcher watcher (rig.processor, *rig.library);
        rig.choose (rig.idOf (name));

        juce::MemoryBlock expected;
        ASSERT_TRUE (bank.loadPatch (name, expected));
        EXPECT_EQ (stateOf (rig.processor), expected) << name;
        EXPECT_EQ (watcher.edits, 0) << name;
    }

    // oxydream2 is a variation: loading it is not loading oxydream.
    rig.choose (rig.idOf ("oxydream2"));
    juce::MemoryBlock oxydream;
    bank.loadPatch ("oxydream", oxydream);
    // After choosing oxydream2 the state differs from oxydream's, so the match is by the whole
    // name, not a prefix.
    EXPECT_NE (stateOf (rig.processor), oxydream);
}

TEST (PatchLibrary, ChoosingWhatCannotBeLoadedChangesNothing)
{
    EditorRig rig;
    VeltranesAudioProcessor author;
    const auto valid = stateOf (author);

    // A header, a zero int and a zero byte; like the other broken files, choosing it must leave
    // the state untouched.
    juce::MemoryOutputStream emptyState;
    emptyState.write ("VC2!", 4);
    emptyState.writeInt (0);
    emptyState.writeByte (0);

    // Plain text, a valid state cut in half, an empty file and the short file above, all with the
    // patch ending so they are listed.
    const struct
    {
        const char* file;
        juce::MemoryBlock content;
    } files[] = {
        { "text.veltrane", juce::MemoryBlock ("just some words", 15) },
        { "half.veltrane", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "empty.veltrane", juce::MemoryBlock() },
        { "nothing.veltrane", emptyState.getMemoryBlock() },
    };
    for (const auto& f : files)
        rig.folder.getChildFile (f.file).replaceWithData (f.content.getData(), f.content.getSize());
    rig.folder.getChildFile ("gone.veltrane").replaceWithData (valid.getData(), valid.getSize());

    // A non-default value and learn table make before distinct, so a load that reset anything
    // would show.
    rig.set ("rhswViolin", 1.0f);
    rig.processor.midiLearn.replaceTable ({ { 7000, { "rhViolin", 16384, 9000 } } });
    rig.library->refreshPatchList();
    // Listed with its path, then deleted, so choosing it finds no file.
    rig.folder.getChildFile ("gone.veltrane").deleteFile(); // removed after the list was built
    const auto before = stateOf (rig.processor);

    EditWatcher watcher (rig.processor, *rig.library);
    for (const auto* name : { "text", "half", "empty", "nothing", "gone" })
    {
        rig.choose (rig.idOf (name));
        EXPECT_EQ (stateOf (rig.processor), before) << name;
    }
    // Id 0 and an id 50 past the first user id have nothing to load; both must also change
    // nothing.
    rig.choose (0);                               // nothing selected
    rig.choose (PatchLibrary::kFirstUserId + 50); // an id past the user paths
    EXPECT_EQ (stateOf (rig.processor), before);
    // Not a single parameter notification, not even one that sets a value to what it already was.
    EXPECT_EQ (watcher.changes, 0);
    EXPECT_FALSE (rig.library->isLoadingPatch());
}

TEST (PatchLibrary, SavingWritesTheStateAndListsThePatchOnce)
{
    EditorRig rig;
    rig.set ("rhswBrass", 1.0f);
    // savePatchTo returns the file written; the list then shows its name without the ending.
    const auto first = rig.library->savePatchTo (rig.folder.getChildFile ("MyPatch.veltrane"));

    EXPECT_EQ (first, rig.folder.getChildFile ("MyPatch.veltrane"));
    EXPECT_EQ (contentOf (first), stateOf (rig.processor));
    EXPECT_EQ (rig.patchList().getText(), "MyPatch"); // the list shows what was saved

    // Saving over it replaces it without a question; it stays listed once.
    rig.set ("bFilterContour", 300.0f);
    // Saving again to the same path keeps the item last and the only user entry, and the folder
    // holds just the one file, so no temporary file is left.
    rig.library->savePatchTo (first);
    EXPECT_EQ (contentOf (first), stateOf (rig.processor));
    EXPECT_EQ (rig.itemTexts().indexOf ("MyPatch"), rig.itemTexts().size() - 1);
    EXPECT_EQ (rig.userPatchPaths().size(), 1);
    EXPECT_EQ (rig.folderContent(), juce::StringArray ({ "MyPatch.veltrane" }));
    EXPECT_TRUE (rig.errors.isEmpty());
}

TEST (PatchLibrary, SavingAddsTheEndingWhenItIsMissing)
{
    const struct
    {
        const char* typed;
        const char* written;
    } cases[] = {
        { "Lead", "Lead.veltrane" },
        { "Lead.v2", "Lead.v2.veltrane" }, // another ending is part of the name
        { "Lead.veltrane", "Lead.veltrane" },
    };
    // A typed name gains .veltrane unless it already ends with it; "Lead.v2" keeps .v2 and gains
    // the ending.
    for (const auto& c : cases)
    {
        // A fresh rig per case, so the folder holds only what this save wrote.
        EditorRig rig;
        const auto written = rig.library->savePatchTo (rig.folder.getChildFile (c.typed));
        EXPECT_EQ (written, rig.folder.getChildFile (c.written)) << c.typed;
        EXPECT_EQ (rig.folderContent(), juce::StringArray ({ c.written })) << c.typed;
        EXPECT_EQ (rig.userPatchPaths(), juce::StringArray ({ written.getFullPathName() })) << c.typed;
    }
}

TEST (PatchLibrary, ReplacingAPatchIsAtomic)
{
    EditorRig rig;
    const auto target = rig.folder.getChildFile ("Pad.veltrane");
    const juce::MemoryBlock old ("an older patch", 14);
    target.replaceWithData (old.getData(), old.getSize());

    // A reader that opened the old file keeps reading the old file, whole: the
    // new patch arrives as another file moved into its place, never as bytes
    // written over the old ones.
    juce::FileInputStream reader (target);
    ASSERT_TRUE (reader.openedOk());
    rig.set ("rhswPiano", 1.0f);
    ASSERT_EQ (rig.library->savePatchTo (target), target);

    juce::MemoryBlock seen;
    reader.readIntoMemoryBlock (seen);
    EXPECT_EQ (seen, old);
    EXPECT_EQ (contentOf (target), stateOf (rig.processor));
}

TEST (PatchLibrary, FailedSaveIsReportedAndKeepsTheOldFile)
{
    EditorRig rig;
    const auto target = rig.folder.getChildFile ("Keep.veltrane");
    const juce::MemoryBlock old ("the musician's patch", 20);
    target.replaceWithData (old.getData(), old.getSize());
    // A directory named like a patch makes one target unwritable without any permissions.
    rig.folder.getChildFile ("Taken.veltrane").createDirectory();
    rig.library->refreshPatchList();
    rig.set ("rhswCello", 1.0f);

    // A folder where nothing can be written.
    ASSERT_TRUE (rig.folder.setReadOnly (true, false));
    {
        // Root ignores the read-only bit, so privileges are dropped only around the two saves that
        // must fail; both return an empty File.
        ScopedUnprivileged unprivileged;
        EXPECT_EQ (rig.library->savePatchTo (target), juce::File());
        EXPECT_EQ (rig.library->savePatchTo (rig.folder.getChildFile ("New")), juce::File());
    }
    // Writable again, so the third failure comes from the directory alone and teardown can delete
    // the folder.
    rig.folder.setReadOnly (false, false);

    // A name that is taken by a folder.
    EXPECT_EQ (rig.library->savePatchTo (rig.folder.getChildFile ("Taken.veltrane")), juce::File());

    // Three failures give three identical reports, each title and message joined as in the rig.
    EXPECT_EQ (rig.errors, juce::StringArray ({ "Error whilst saving / Couldn't write to the specified file!",
                                                "Error whilst saving / Couldn't write to the specified file!",
                                                "Error whilst saving / Couldn't write to the specified file!" }));
    EXPECT_EQ (contentOf (target), old);
    // Keep.veltrane still holds its old bytes, and neither New.veltrane nor a temporary file was
    // left behind.
    EXPECT_EQ (rig.folderContent(), juce::StringArray ({ "Keep.veltrane", "Taken.veltrane" }));
}

TEST (PatchLibrary, CancelledSaveChangesNothing)
{
    EditorRig rig;
    rig.library->refreshPatchList();
    // Created after the refresh, so it is not listed; the count staying at the factory size shows
    // the empty target did not refresh the list.
    rig.folder.getChildFile ("Later.veltrane").create(); // appears only at the next refresh

    // An empty File as the target returns an empty File, writes nothing and reports no error.
    EXPECT_EQ (rig.library->savePatchTo (juce::File()), juce::File());
    EXPECT_EQ (rig.patchList().getNumItems(), factoryNames.size());
    EXPECT_TRUE (rig.errors.isEmpty());
}

TEST (PatchLibrary, UserFolderLivesInTheDocuments)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The default folder is a fixed path under the user's documents directory.
    EXPECT_EQ (PatchLibrary::defaultUserFolder(), documents.getChildFile ("Harrowdale/Veltrane-V/Presets"));
}
