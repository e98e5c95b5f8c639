#pragma once

#include <juce_core/juce_core.h>

namespace veltrane
{
/** The factory patches: a ZIP archive of patch files (the saved-state bytes),
    built into the program and read in place, never unpacked to disk. The
    archive is opened afresh for every question; it is a few kilobytes.

    Used by the patch list and by the render tool's --patch. */
class FactoryBank
{
public:
    /** The archive built into the program. */
    FactoryBank() noexcept;
    /** Any ZIP archive in memory; the bytes must outlive the bank. */
    FactoryBank (const void* zipData, size_t zipSize) noexcept;

    /** The patch names in the order the patch list shows them: case-insensitive
        alphabetical, empty names left out. */
    juce::StringArray getNames() const;

    /** Reads the first entry, in archive order, whose patch name is exactly
        `name` (case-sensitive: "oxydream2" is not "oxydream"). False when none
        is found or the entry cannot be read. */
    bool loadPatch (const juce::String& name, juce::MemoryBlock& destData) const;

    /** The patch name of an archive entry: the part after the last '/' and,
        of that, before the last '.' ("pure cello.veltrane" is "pure cello"). */
    static juce::String patchNameOf (const juce::String& entryName);

private:
    const void* data;
    size_t size;
};
} // namespace veltrane
