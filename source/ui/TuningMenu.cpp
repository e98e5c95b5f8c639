/*
 * Keeps two combo boxes in step with the processor: the tuning list and the pitch-bend range list.
 * A choice goes through chooseItem or chooseBendRange. A load goes through an asynchronous
 * FileChooser that ends in loadScaleFile or loadKeyMapFile. Each real change runs as one
 * SoundEdits::changeSound step and then calls followProcessor, so the boxes show what the
 * processor now holds rather than what was clicked. followProcessor compares against the cached
 * shownTuning and shownBendRange, so a call that finds nothing changed touches neither box.
 */
#include "ui/TuningMenu.h"

#include "core/ProcessorView.h"
#include "core/SoundEdits.h"

namespace veltrane
{
namespace
{
    // The bend list's ids run from 1 to 13 for 0 to 12 semitones; the id is always the range plus
    // one.
    constexpr int kMaxBendRange = 12;

    // For example, 0 gives "PB off", and any other value gives "PB " and a prefix followed by the
    // number.
    juce::String bendText (int semitones)
    {
        // Short enough for its slot in the header: "PB" as pitch bend wheels are labelled.
        return semitones == 0 ? juce::String ("PB off") : "PB " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (semitones);
    }
} // namespace

TuningMenu::TuningMenu (ProcessorView& p)
    : processor (p),
      reportError ([] (const juce::String& title, const juce::String& message)
                   { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); })
{
    // Built-in names take ids from 1, so index i gets id i + 1; the Load and Equal-again ids start
    // at 100, well above them.
    const auto names = Tunings::builtInNames();
    for (int i = 0; i < names.size(); ++i)
        tuningList.addItem (names[i], i + 1);
    tuningList.addSeparator();
    tuningList.addItem (juce::CharPointer_UTF8 ("Load .scl\xe2\x80\xa6"), kLoadScaleId);
    tuningList.addItem (juce::CharPointer_UTF8 ("Load .kbm\xe2\x80\xa6"), kLoadKeyMapId);
    tuningList.addSeparator();
    // The first built-in name appears twice: as id 1 and as kEqualAgainId. chooseItem treats both
    // the same way.
    tuningList.addItem (names[0], kEqualAgainId);
    tuningList.setTooltip ("Tuning of the twelve master oscillators");
    // followProcessor selects with dontSendNotification, so its own updates never come back
    // through this handler.
    tuningList.onChange = [this] { chooseItem (tuningList.getSelectedId()); };

    for (int semitones = 0; semitones <= kMaxBendRange; ++semitones)
        bendList.addItem (bendText (semitones), semitones + 1);
    bendList.setTooltip ("Pitch bend range in semitones");
    bendList.onChange = [this]
    {
        // Id 0 means nothing is selected, which must not be read as a range of -1.
        if (const int id = bendList.getSelectedId(); id > 0)
            chooseBendRange (id - 1);
    };

    // shownTuning is still empty and shownBendRange is -1, so this first call always fills both
    // boxes.
    followProcessor();
}

TuningMenu::~TuningMenu() = default;

void TuningMenu::followProcessor()
{
    const auto tuning = processor.getTuning();
    // An id of 100 or more means the box still shows a Load or Equal item, for instance after a
    // cancelled dialog. It is then redrawn even though the tuning did not change.
    if (! shownTuning.has_value() || *shownTuning != tuning || tuningList.getSelectedId() >= kLoadScaleId)
    {
        shownTuning = tuning;
        // A built-in as it is shows ticked; anything else by its name, nothing ticked.
        const int index = tuning.keyMap.has_value() ? -1 : Tunings::builtInIds().indexOf (Tunings::builtInIdOf (tuning));
        tuningList.setTextWhenNothingSelected (tuning.displayName());
        // For example, index 2 selects id 3; a negative index selects id 0, which clears the
        // selection.
        tuningList.setSelectedId (index >= 0 ? index + 1 : 0, juce::dontSendNotification);
        tuningList.setTooltip ("Tuning of the twelve master oscillators: " + tuning.displayName());
    }

    const int range = processor.getBendRange();
    if (range != shownBendRange)
    {
        shownBendRange = range;
        // For example, a range of 5 selects id 6.
        bendList.setSelectedId (range + 1, juce::dontSendNotification);
    }
}

void TuningMenu::chooseItem (int itemId)
{
    if (itemId == kLoadScaleId)
    {
        openDialog ("Load a Scala scale (12 degrees)", "*.scl", [this] (const juce::File& f) { loadScaleFile (f); });
        return;
    }
    if (itemId == kLoadKeyMapId)
    {
        openDialog ("Load a Scala key map", "*.kbm", [this] (const juce::File& f) { loadKeyMapFile (f); });
        return;
    }

    // The default Tuning carries no key map, so this is the only choice that drops the current
    // one.
    if (itemId == kEqualAgainId || itemId == 1)
    {
        apply (Tuning {}); // the instrument's own tuning, with no key map
        return;
    }

    const auto ids = Tunings::builtInIds();
    // Any other built-in keeps the key map the sound already has.
    if (itemId > 1 && itemId <= ids.size())
    {
        auto tuning = *Tunings::builtIn (ids[itemId - 1]);
        tuning.keyMap = processor.getTuning().keyMap;
        apply (tuning);
    }
}

juce::String TuningMenu::loadScaleFile (const juce::File& file)
{
    const auto loaded = Tunings::loadScale (file);
    if (! loaded.value.has_value())
    {
        // The list is reset after the report, since it may still show the Load item that opened
        // the dialog.
        reportError ("Tuning not loaded", loaded.error);
        followProcessor();
        return loaded.error;
    }
    auto tuning = *loaded.value;
    tuning.keyMap = processor.getTuning().keyMap;
    return apply (tuning);
}

juce::String TuningMenu::loadKeyMapFile (const juce::File& file)
{
    const auto loaded = Tunings::loadKeyMap (file);
    if (! loaded.value.has_value())
    {
        reportError ("Key map not loaded", loaded.error);
        followProcessor();
        return loaded.error;
    }
    // A key map replaces only that part of the current tuning; the scale stays.
    auto tuning = processor.getTuning();
    tuning.keyMap = loaded.value;
    return apply (tuning);
}

void TuningMenu::chooseBendRange (int semitones)
{
    // An unchanged range makes no step. The box is still re-synced below in case it shows a stale
    // id.
    if (semitones != processor.getBendRange())
    {
        // One undoable step, the patch shown as edited with it.
        processor.getSoundEdits().changeSound ([&]
        {
            processor.setBendRange (semitones);
            if (onSoundChanged)
                onSoundChanged();
        });
    }
    followProcessor();
}

juce::String TuningMenu::apply (const Tuning& tuning)
{
    juce::String refusal;
    // An equal tuning skips the processor call, makes no step and returns an empty string.
    if (tuning != processor.getTuning())
    {
        // One undoable step (none when refused: nothing changed), the patch
        // shown as edited with it.
        processor.getSoundEdits().changeSound ([&]
        {
            // An empty string from setTuning means it accepted the tuning; only then is
            // onSoundChanged called.
            refusal = processor.setTuning (tuning);
            if (refusal.isEmpty() && onSoundChanged)
                onSoundChanged();
        });
    }
    // The refusal is reported after the change step has closed.
    if (refusal.isNotEmpty())
        reportError ("Tuning not loaded", refusal);
    followProcessor();
    return refusal;
}

void TuningMenu::openDialog (const juce::String& title, const juce::String& pattern, std::function<void (const juce::File&)> load)
{
    // The chooser is kept in the member so it outlives launchAsync. Assigning a new one replaces
    // any dialog still pending.
    dialog = std::make_unique<juce::FileChooser> (title, juce::File(), pattern);
    dialog->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this, load] (const juce::FileChooser& chooser)
                         {
                             const auto file = chooser.getResult();
                             // A default File is what the chooser gives when nothing was picked.
                             if (file != juce::File())
                                 load (file);
                             else
                                 followProcessor(); // cancelled: the name comes back
                         });
}
} // namespace veltrane
