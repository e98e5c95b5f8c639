// The factory patches as the instrument ships them, and the rules by which the
// bank names and finds its entries.

#include "core/FactoryBank.h"
#include "core/PluginState.h"
#include "core/VeltranesAudioProcessor.h"

#include <gtest/gtest.h>

#include <optional>

using namespace veltrane;

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A ZIP archive in memory with the given entries, deflated as the build does. */
juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    // A date the ZIP format can hold (from 1980): JUCE shifts a negative year
    // offset for an earlier one, which is undefined behaviour.
    const juce::Time stamp (2020, 0, 1, 0, 0);
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytesOf (content), true), 9, name, stamp);

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

std::optional<juce::String> patchText (const FactoryBank& bank, const juce::String& name)
{
    juce::MemoryBlock bytes;
    if (! bank.loadPatch (name, bytes))
        return std::nullopt;
    return bytes.toString();
}
} // namespace

TEST (FactoryBank, ListsTheElevenPatchesInCaseInsensitiveOrder)
{
    const juce::StringArray expected { "aaaaah", "ambient", "Brassy", "chase", "drunkstrings", "honkytonk",
                                       "nebulesque", "oxydream", "oxydream2", "pure cello", "shylockesque" };
    EXPECT_EQ (FactoryBank().getNames(), expected);
}

TEST (FactoryBank, EntryNamesBecomePatchNames)
{
    const struct
    {
        const char* entry;
        const char* name;
    } cases[] = {
        { "pure cello.veltrane", "pure cello" },
        { "bank/oxydream2.veltrane", "oxydream2" }, // the folder part goes
        { "a/b/lead.v2.veltrane", "lead.v2" },     // only the last ending goes
        { "noending", "noending" },
        { "folder/", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FactoryBank::patchNameOf (c.entry), juce::String (c.name)) << c.entry;
}

TEST (FactoryBank, FindsAnEntryByItsExactNameOnly)
{
    const auto zip = zipOf ({ { "oxydream.veltrane", "one" },
                              { "oxydream2.veltrane", "two" },
                              { "Brassy.veltrane", "brass" },
                              { "set/pure cello.veltrane", "cello" },
                              { "twice.veltrane", "first" },
                              { "more/twice.veltrane", "second" } });
    const FactoryBank bank (zip.getData(), zip.getSize());

    const struct
    {
        const char* asked;
        const char* found; // nullptr: not found
    } cases[] = {
        { "oxydream", "one" },
        { "oxydream2", "two" },          // not the entry whose name it starts with
        { "Brassy", "brass" },
        { "brassy", nullptr },           // case matters
        { "oxydream.veltrane", nullptr }, // names, not entry names
        { "pure cello", "cello" },
        { "twice", "first" },            // the first in archive order
        { "oxy", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto text = patchText (bank, c.asked);
        if (c.found == nullptr)
            EXPECT_FALSE (text.has_value()) << c.asked;
        else
            EXPECT_EQ (text.value_or ("(none)"), juce::String (c.found)) << c.asked;
    }

    EXPECT_EQ (bank.getNames(), juce::StringArray ({ "Brassy", "oxydream", "oxydream2", "pure cello", "twice", "twice" }));
}

TEST (FactoryBank, ArchiveThatIsNotAZipHasNoPatches)
{
    const auto garbage = bytesOf ("this is no archive at all");
    const FactoryBank bank (garbage.getData(), garbage.getSize());
    juce::MemoryBlock bytes;
    EXPECT_TRUE (bank.getNames().isEmpty());
    EXPECT_FALSE (bank.loadPatch ("ambient", bytes));
}

// Each factory patch is exactly what the processor saves for its values: loading
// it and saving again gives the same bytes, so a musician who saves a factory
// patch unchanged gets the same file.
TEST (FactoryBank, EveryPatchIsAStateThatSavesBackByteForByte)
{
    const FactoryBank bank;
    for (const auto& name : bank.getNames())
    {
        juce::MemoryBlock patch;
        ASSERT_TRUE (bank.loadPatch (name, patch)) << name;
        ASSERT_NE (PluginState::parse (patch.getData(), (int) patch.getSize()), nullptr) << name;

        VeltranesAudioProcessor processor;
        processor.setStateInformation (patch.getData(), (int) patch.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_EQ (saved, patch) << name;
    }
}

TEST (FactoryBank, EveryPatchDiffersFromTheOthers)
{
    const FactoryBank bank;
    const auto names = bank.getNames();
    std::vector<juce::MemoryBlock> patches (names.size());
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE (bank.loadPatch (names[i], patches[(size_t) i])) << names[i];

    for (size_t i = 0; i < patches.size(); ++i)
        for (size_t j = i + 1; j < patches.size(); ++j)
            EXPECT_NE (patches[i], patches[j]) << names[(int) i] << " and " << names[(int) j];
}
