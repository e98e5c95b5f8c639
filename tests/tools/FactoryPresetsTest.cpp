// The factory patches as the plug-ins' presets, as the build writes them: the
// LV2 bundle's Turtle files read by serdi (as an LV2 host's parser reads them)
// and the .vstpreset files read by the layout the VST3 SDK's PresetFile
// documents. Each must hold exactly the bytes the patch library loads. That
// each one also loads into the hosted plug-in is checked by veltrane-validate
// (the hosts.validate tests).

#include "core/FactoryBank.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace veltrane;

namespace
{
// Full IRIs in the form serdi writes them in N-Triples, compared as plain strings with the parsed
// terms.
const juce::String kPluginUri ("https://harrowdale.example/plugins/veltrane-v");
const juce::String kRdfType ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
const juce::String kPreset ("http://lv2plug.in/ns/ext/presets#Preset");
const juce::String kLabel ("http://www.w3.org/2000/01/rdf-schema#label");
const juce::String kState ("http://lv2plug.in/ns/ext/state#state");
const juce::String kAppliesTo ("http://lv2plug.in/ns/lv2core#appliesTo");
const juce::String kSeeAlso ("http://www.w3.org/2000/01/rdf-schema#seeAlso");
const juce::String kStateString = kPluginUri + ":StateString";

// The built LV2 bundle directory, whose path the build passes in as VELTRANE_LV2_BUNDLE.
juce::File lv2Bundle() { return juce::File (VELTRANE_LV2_BUNDLE); }

struct Triple
{
    // literal records whether the object was a quoted string, so an IRI and a literal with the
    // same text are told apart.
    juce::String subject, predicate, object; // IRIs without <>, literals unescaped
    bool literal = false;
};

/** The body of an N-Triples literal with its escapes undone. */
juce::String unescaped (const juce::String& body)
{
    juce::String text;
    // Walks the body one code point at a time; only a backslash with a character after it starts
    // an escape, so a lone trailing backslash is kept as it is.
    for (auto p = body.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c == '\\' && ! p.isEmpty())
        {
            const auto e = p.getAndAdvance();
            if (e == 'u' || e == 'U')
            {
                // u reads four hex digits and U reads eight; for example, the escape u0041 yields
                // code point 0x41. If the body ends first, only the digits that remain are used.
                const int digits = e == 'u' ? 4 : 8;
                juce::String hex;
                for (int i = 0; i < digits && ! p.isEmpty(); ++i)
                    hex += juce::String::charToString (p.getAndAdvance());
                c = (juce::juce_wchar) hex.getHexValue32();
            }
            else
                c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        text += juce::String::charToString (c);
    }
    return text;
}

/** A Turtle file as serdi reads it, one triple per N-Triples line; empty with
    a failure when serdi rejects the file. */
std::vector<Triple> triplesOf (const juce::File& turtle)
{
    // Hands the Turtle file to the serdi command-line tool and asks for N-Triples, which puts each
    // statement on one line with full IRIs and no prefixes.
    juce::ChildProcess serdi;
    if (! serdi.start (juce::StringArray { "serdi", "-i", "turtle", "-o", "ntriples", turtle.getFullPathName() },
                       juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "serdi does not start (scripts/install-deps.sh installs it)";
        return {};
    }
    const auto output = serdi.readAllProcessOutput();
    serdi.waitForProcessToFinish (30000);
    // A nonzero exit means serdi rejected the file; the empty result then also fails the callers'
    // count checks.
    if (serdi.getExitCode() != 0)
    {
        ADD_FAILURE() << turtle.getFullPathName() << " is not valid Turtle";
        return {};
    }

    std::vector<Triple> triples;
    juce::StringArray lines;
    lines.addLines (output);
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty())
            continue;
        // Each N-Triples line ends in a space and a dot, and these two characters are dropped
        // before splitting.
        EXPECT_TRUE (line.endsWith (" .")) << line;
        line = line.dropLastCharacters (2);
        // Removes the angle brackets around an IRI; blank nodes pass through unchanged, so a state
        // node has the same text as an object and as a subject.
        const auto term = [] (const juce::String& t) { return t.startsWith ("<") ? t.substring (1, t.length() - 1) : t; };
        Triple triple;
        // Subjects and predicates hold no spaces, so each is split off at the first space; the
        // object is the rest of the line, which may contain spaces in a literal.
        triple.subject = term (line.upToFirstOccurrenceOf (" ", false, false));
        line = line.fromFirstOccurrenceOf (" ", false, false);
        triple.predicate = term (line.upToFirstOccurrenceOf (" ", false, false));
        const auto object = line.fromFirstOccurrenceOf (" ", false, false);
        triple.literal = object.startsWith ("\"");
        // A literal's body runs from after the opening quote to the last quote, which drops any
        // language tag or datatype that follows it.
        triple.object = triple.literal ? unescaped (object.substring (1, object.lastIndexOfChar ('"'))) : term (object);
        triples.push_back (triple);
    }
    return triples;
}

struct Lv2Preset
{
    juce::String uri, label, state;
    // Counts how many labels and state strings each preset has, so a duplicate or missing one is
    // caught instead of the last value silently winning.
    int labels = 0, states = 0;
};

/** The presets the Turtle describes, by URI, with their label and state string. */
std::map<juce::String, Lv2Preset> presetsIn (const std::vector<Triple>& triples)
{
    std::map<juce::String, Lv2Preset> presets;
    std::map<juce::String, juce::String> stateNodeOf;
    // Three passes, because the triples come in no order the code relies on: first every subject
    // typed as a preset, then each preset's label and the node its state points to, then the state
    // string found on that node.
    for (const auto& t : triples)
        if (t.predicate == kRdfType && t.object == kPreset)
            presets[t.subject].uri = t.subject;
    for (const auto& t : triples)
    {
        if (presets.count (t.subject) == 0)
            continue;
        auto& preset = presets[t.subject];
        if (t.predicate == kLabel && t.literal)
        {
            preset.label = t.object;
            ++preset.labels;
        }
        // The state string is a property of the node this triple points to, not of the preset, so
        // that node is mapped back to its preset.
        if (t.predicate == kState)
            stateNodeOf[t.object] = t.subject;
    }
    for (const auto& t : triples)
        if (t.predicate == kStateString && t.literal && stateNodeOf.count (t.subject) > 0)
        {
            // This lookup cannot add a preset, since stateNodeOf maps only to subjects already in
            // presets.
            auto& preset = presets[stateNodeOf[t.subject]];
            preset.state = t.object;
            ++preset.states;
        }
    return presets;
}

TEST (FactoryPresets, EveryLv2PresetHoldsExactlyItsFactoryPatch)
{
    const FactoryBank bank;
    const auto names = bank.getNames();
    const auto presets = presetsIn (triplesOf (lv2Bundle().getChildFile ("presets.ttl")));
    // The preset count must equal the bank's size, and the label set is checked against the same
    // size below, so no two presets share a label.
    ASSERT_EQ ((int) presets.size(), names.size());

    std::set<juce::String> labels;
    for (const auto& [uri, preset] : presets)
    {
        SCOPED_TRACE (uri);
        EXPECT_EQ (preset.labels, 1);
        EXPECT_EQ (preset.states, 1);
        labels.insert (preset.label);

        juce::MemoryBlock factory;
        ASSERT_TRUE (bank.loadPatch (preset.label, factory)) << "\"" << preset.label << "\" is no factory patch";
        // Written exactly as JUCE's LV2 wrapper writes the state it saves, and
        // read back by the wrapper's own decoder to the patch bytes.
        EXPECT_EQ (preset.state, factory.toBase64Encoding());
        // The Base64 text is compared as a string above, and here the decoded bytes are compared
        // as well.
        juce::MemoryBlock decoded;
        ASSERT_TRUE (decoded.fromBase64Encoding (preset.state));
        EXPECT_TRUE (decoded == factory) << decoded.getSize() << " bytes decoded, " << factory.getSize() << " in the patch";
    }
    EXPECT_EQ ((int) labels.size(), names.size());
}

TEST (FactoryPresets, TheManifestNamesEveryLv2PresetAndNoNamelessOne)
{
    // Hosts list the presets the manifest declares; each must lead to a label,
    // and JUCE's own program preset (blank, by program number) must be gone.
    const auto manifest = triplesOf (lv2Bundle().getChildFile ("manifest.ttl"));
    const auto presets = presetsIn (triplesOf (lv2Bundle().getChildFile ("presets.ttl")));
    // The presets file as a file URL, the form each manifest seeAlso object must equal.
    const auto presetsFile = juce::URL (lv2Bundle().getChildFile ("presets.ttl")).toString (false);

    std::set<juce::String> declared, appliesToUs, seeAlso;
    for (const auto& t : manifest)
    {
        if (t.predicate == kRdfType && t.object == kPreset)
            declared.insert (t.subject);
        if (t.predicate == kAppliesTo && t.object == kPluginUri)
            appliesToUs.insert (t.subject);
        if (t.predicate == kSeeAlso && t.object == presetsFile)
            seeAlso.insert (t.subject);
        // Any predicate ending in :Program counts as a leftover program preset, whatever its
        // subject.
        EXPECT_FALSE (t.predicate.endsWith (":Program")) << "a program preset is left: " << t.subject;
    }
    // Equal sizes plus every declared URI being described make the two sets equal; each declared
    // URI must also apply to this plugin and point to the presets file.
    EXPECT_EQ (declared.size(), presets.size());
    for (const auto& uri : declared)
    {
        SCOPED_TRACE (uri);
        EXPECT_EQ (appliesToUs.count (uri), 1u);
        EXPECT_EQ (seeAlso.count (uri), 1u);
        ASSERT_EQ (presets.count (uri), 1u) << "declared in the manifest, described nowhere";
        EXPECT_TRUE (presets.at (uri).label.isNotEmpty());
    }
}

//==============================================================================
/** The chunks of a VST3 preset file by id, or nothing when its layout is broken. */
struct VstPreset
{
    juce::String classId;
    std::map<juce::String, juce::MemoryBlock> chunks;
    // Set only once every check in readVstPreset has passed; chunks read before a failure stay in
    // the map but count for nothing.
    bool valid = false;
};

VstPreset readVstPreset (const juce::MemoryBlock& file)
{
    VstPreset preset;
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::int64) file.getSize();
    // The header is a 4-byte tag, a 4-byte version, a 32-character class id and the 8-byte offset
    // of the chunk list, 48 bytes in all, with every integer little-endian.
    constexpr int kHeaderSize = 4 + 4 + 32 + 8;
    if (size < kHeaderSize || juce::String (bytes, 4) != "VST3" || juce::ByteOrder::littleEndianInt (bytes + 4) != 1)
        return preset;
    preset.classId = juce::String (bytes + 8, 32);
    const auto list = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 40);
    // The list must start after the header and leave room for its own tag and 4-byte count before
    // the end of the file.
    if (list < kHeaderSize || list + 8 > size || juce::String (bytes + list, 4) != "List")
        return preset;
    const auto count = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + list + 4);
    // Each list entry is 20 bytes: a 4-byte id, an 8-byte offset and an 8-byte length. The list
    // must end exactly at the end of the file; for example, a list at offset 1000 with two entries
    // needs a 1048-byte file.
    if (list + 8 + count * 20 != size)
        return preset;
    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto* entry = bytes + list + 8 + i * 20;
        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64 (entry + 12);
        // Each chunk must lie wholly between the end of the header and the start of the list.
        if (offset < kHeaderSize || length < 0 || offset + length > list)
            return preset;
        // If an id appears twice, the later entry wins.
        preset.chunks[juce::String (entry, 4)] = juce::MemoryBlock (bytes + offset, (size_t) length);
    }
    preset.valid = true;
    return preset;
}

TEST (FactoryPresets, EveryVstPresetHoldsExactlyItsFactoryPatch)
{
    const FactoryBank bank;
    const auto names = bank.getNames();
    const juce::File folder (VELTRANE_VST3_PRESET_DIR);
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    // One .vstpreset per factory patch, each named after its patch.
    ASSERT_EQ (files.size(), names.size()) << folder.getFullPathName();

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        juce::MemoryBlock file, factory;
        ASSERT_TRUE (folder.getChildFile (name + ".vstpreset").loadFileAsData (file));
        ASSERT_TRUE (bank.loadPatch (name, factory));
        const auto preset = readVstPreset (file);
        ASSERT_TRUE (preset.valid);
        // The id of JUCE's VST3 component: the host refuses a preset of another class.
        EXPECT_TRUE (preset.classId.containsOnly ("0123456789ABCDEF")) << preset.classId;
        ASSERT_EQ (preset.chunks.count ("Comp"), 1u);
        EXPECT_TRUE (preset.chunks.at ("Comp") == factory);
    }
}

//==============================================================================
/** The packer run on a bundle and patches of the test's own. */
struct ScratchBundle
{
    // Copies the real bundle's manifest into an empty scratch bundle so the packer has one to
    // extend. Destruction removes the whole root, which also holds the renamed patch copy.
    ScratchBundle()
    {
        bundle.createDirectory();
        lv2Bundle().getChildFile ("manifest.ttl").copyFileTo (bundle.getChildFile ("manifest.ttl"));
    }
    ~ScratchBundle() { root.deleteRecursively(); }

    // Runs the patch packer's lv2-presets command on the scratch bundle for this plugin's URI and
    // the given patch files. Returns true only if the packer starts and exits with 0; a nonzero
    // exit also records a failure along with its output.
    bool pack (const juce::StringArray& patches)
    {
        juce::StringArray command { VELTRANE_PATCHPACK_TOOL, "lv2-presets", bundle.getFullPathName(), kPluginUri };
        command.addArray (patches);
        juce::ChildProcess tool;
        if (! tool.start (command))
            return false;
        const auto output = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (30000);
        EXPECT_EQ (tool.getExitCode(), 0u) << output;
        return tool.getExitCode() == 0;
    }

    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("veltrane-presets-" + juce::Uuid().toString()) };
    juce::File bundle = root.getChildFile ("scratch.lv2");
};

TEST (FactoryPresets, Lv2LabelsKeepQuotesAndBackslashesAndRunsDoNotAddUp)
{
    ScratchBundle scratch;
    const auto patches = juce::File (VELTRANE_PATCH_DIR);
    // The C++ literal holds quotes, lone backslashes and backslash-quote pairs, characters a
    // Turtle literal must escape. The test expects each label to be the patch file's name without
    // .veltrane.xml, as the chase file's label "chase" shows too.
    const juce::String awkward ("say \"ah\" \\ then \\\"oh\\\"");
    const auto copy = scratch.root.getChildFile (awkward + ".veltrane.xml");
    ASSERT_TRUE (patches.getChildFile ("aaaaah.veltrane.xml").copyFileTo (copy));
    const juce::StringArray files { copy.getFullPathName(), patches.getChildFile ("chase.veltrane.xml").getFullPathName() };

    // Twice, as a rebuild does: the manifest must not collect presets.
    ASSERT_TRUE (scratch.pack (files));
    ASSERT_TRUE (scratch.pack (files));

    // Two runs over two patches must leave exactly two labels and two preset declarations; four
    // declarations would mean the second run added to the first.
    const auto presets = presetsIn (triplesOf (scratch.bundle.getChildFile ("presets.ttl")));
    std::set<juce::String> labels;
    for (const auto& [uri, preset] : presets)
        labels.insert (preset.label);
    EXPECT_EQ (labels, (std::set<juce::String> { awkward, "chase" }));

    int declared = 0;
    for (const auto& t : triplesOf (scratch.bundle.getChildFile ("manifest.ttl")))
        declared += t.predicate == kRdfType && t.object == kPreset ? 1 : 0;
    EXPECT_EQ (declared, 2);
}
} // namespace
