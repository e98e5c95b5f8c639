#pragma once

#include "core/Tuning.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace veltrane
{
class ProcessorView;

/** The header's tuning menu and bend range.

    The tuning menu lists the built-in temperaments, "Load .scl…" and
    "Load .kbm…" (Scala files), and "Equal" again, the way back to the
    instrument's own tuning; it shows the name of the tuning the sound holds.
    A temperament or a scale keeps the key map the sound has; Equal drops it.
    The bend list sets the pitch bend range, off or 1 to 12 semitones.

    Every change is one call of the processor (setTuning, setBendRange) and
    one undoable step; anything the instrument cannot play is refused with one
    line, changing nothing. Like the patch list, it reaches the processor only through its
    view and runs headless in the tests. Message thread only. */
class TuningMenu
{
public:
    /** Item ids: the built-ins from 1 in the order of Tunings::builtInIds(). */
    static constexpr int kLoadScaleId = 100;
    static constexpr int kLoadKeyMapId = 101;
    static constexpr int kEqualAgainId = 102;

    /** Shows a refusal to the musician (title, message). */
    using ErrorReporter = std::function<void (const juce::String&, const juce::String&)>;

    explicit TuningMenu (ProcessorView& processor);
    ~TuningMenu();

    juce::ComboBox& getTuningList() noexcept { return tuningList; }
    juce::ComboBox& getBendList() noexcept { return bendList; }

    /** Shows what the sound holds now (after a patch load, an undo, a host's
        state); cheap when nothing changed. The editor calls it at every tick. */
    void followProcessor();

    /** What choosing an item of the tuning list does. The two Load items open
        a file dialog, which ends in loadScaleFile() or loadKeyMapFile(). */
    void chooseItem (int itemId);
    /** Loads a Scala scale or key map into the sound: "" when it plays now,
        otherwise the refusal, which has been reported and changed nothing. */
    juce::String loadScaleFile (const juce::File& file);
    juce::String loadKeyMapFile (const juce::File& file);
    /** What choosing a bend range does. */
    void chooseBendRange (int semitones);

    /** Called after each change the menu made to the sound. */
    std::function<void()> onSoundChanged;
    /** Replaces how refusals are shown (a message box by default). */
    void setErrorReporter (ErrorReporter reporter) { reportError = std::move (reporter); }

private:
    juce::String apply (const Tuning& tuning);
    void openDialog (const juce::String& title, const juce::String& pattern, std::function<void (const juce::File&)> load);

    ProcessorView& processor;
    juce::ComboBox tuningList;
    juce::ComboBox bendList;
    std::optional<Tuning> shownTuning;
    int shownBendRange = -1;
    ErrorReporter reportError;
    // Held while a file dialog is open; destroying it drops the pending callback.
    std::unique_ptr<juce::FileChooser> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningMenu)
};
} // namespace veltrane
