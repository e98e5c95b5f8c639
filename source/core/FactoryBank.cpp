/*
 * Serves the factory patches straight from a ZIP archive held in memory. Each query wraps the
 * bytes in a MemoryInputStream that does not copy them, opens a ZipFile on it and walks the
 * entries in archive order, turning each entry path into a patch name with patchNameOf. getNames
 * gathers and sorts those names. loadPatch inflates the first entry whose name matches, and hands
 * the bytes over only when their length is the one the archive recorded, so destData is left as it
 * was on every failure.
 */
#include "core/FactoryBank.h"

#include <FactoryPatchData.h>

namespace veltrane
{
FactoryBank::FactoryBank() noexcept
    : FactoryBank (FactoryPatchData::Factory_zip, (size_t) FactoryPatchData::Factory_zipSize)
{
}

FactoryBank::FactoryBank (const void* zipData, size_t zipSize) noexcept : data (zipData), size (zipSize) {}

juce::String FactoryBank::patchNameOf (const juce::String& entryName)
{
    const auto file = entryName.fromLastOccurrenceOf ("/", false, false);
    // An entry with no dot keeps its whole file name: "presets/pure cello.veltrane" gives "pure
    // cello", and "presets/readme" gives "readme". A path ending in '/' gives an empty name, which
    // getNames leaves out.
    return file.containsChar ('.') ? file.upToLastOccurrenceOf (".", false, false) : file;
}

juce::StringArray FactoryBank::getNames() const
{
    juce::MemoryInputStream stream (data, size, false);
    juce::ZipFile zip (stream);

    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto* entry = zip.getEntry (i))
            if (const auto name = patchNameOf (entry->filename); name.isNotEmpty())
                names.add (name);

    names.sort (true);
    return names;
}

bool FactoryBank::loadPatch (const juce::String& name, juce::MemoryBlock& destData) const
{
    juce::MemoryInputStream stream (data, size, false);
    juce::ZipFile zip (stream);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || patchNameOf (entry->filename) != name)
            continue;

        std::unique_ptr<juce::InputStream> content (zip.createStreamForEntry (i));
        if (content == nullptr)
            return false;

        juce::MemoryBlock bytes;
        // The block fills completely before it is moved into destData, so a read that stops part
        // way never reaches the caller.
        const auto read = juce::MemoryOutputStream (bytes, false).writeFromInputStream (*content, -1);
        // A damaged entry inflates to fewer bytes than the archive promised.
        if (read != entry->uncompressedSize)
            return false;

        destData = std::move (bytes);
        return true;
    }
    return false;
}
} // namespace veltrane
