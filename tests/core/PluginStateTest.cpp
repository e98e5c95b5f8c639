/*
 * Tests the state bytes that getStateInformation writes and setStateInformation reads: a four-byte
 * magic, a 32-bit little-endian length, XML text of that length, then a zero byte. Helpers save
 * and load through the processor, cut the text out of a block, build blocks with a chosen length
 * or magic, and search or edit the saved text as a plain string. The first tests pin the exact
 * text written for defaults, values and learned controllers, and check that save, load, save gives
 * identical bytes. The parameterised suite starts each case from a processor moved off its
 * defaults and feeds it bytes edited from its own saved text. A case either expects nothing to
 * change and PluginState::parse to return null, or runs its own check.
 */
#include "core/ParameterTable.h"
#include "core/PluginState.h"
#include "core/VeltranesAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace veltrane;

namespace
{
juce::MemoryBlock save (VeltranesAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (VeltranesAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML text of state bytes, exactly as stored between header and zero byte. */
std::string textOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes (magic and length) and drops the final zero byte, hence size − 9.
    // The block must be at least 9 bytes long.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// Assembles the word byte by byte, so the result is little-endian whatever the byte order of the
// machine running the test.
juce::uint32 wordAt (const juce::MemoryBlock& block, size_t offset)
{
    const auto* b = static_cast<const juce::uint8*> (block.getData()) + offset;
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}

/** Header, text and zero byte as a writer makes them; length may be overridden. */
juce::MemoryBlock stateBytes (const std::string& text, juce::int64 length = -1, const char* magic = "VC2!")
{
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    // A negative length stands for the true text size. Any other value is written as given, cut to
    // 32 bits, so a case can state a length that disagrees with the text or has its top bit set.
    out.writeInt ((int) (juce::uint32) (length >= 0 ? length : (juce::int64) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void set (VeltranesAudioProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    // Takes a plain value and sends the host its normalised form, so the range snaps it just as a
    // host change would.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float get (VeltranesAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** The value attribute of a parameter's PARAM element in the text, "" when absent. */
std::string valueText (const std::string& text, const std::string& id)
{
    // Matches the writer's form exactly: id before value, one space apart. A PARAM written any
    // other way is not found and yields the empty string.
    const auto key = "<PARAM id=\"" + id + "\" value=\"";
    const auto at = text.find (key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return text.substr (start, text.find ('"', start) - start);
}

size_t count (const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Each search restarts one character past the last match, so overlapping occurrences are
    // counted too.
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
        ++n;
    return n;
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    // A base text lacking the string to replace fails the current test. An edit that silently did
    // nothing therefore cannot pass as a case.
    EXPECT_NE (at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
    return text;
}

// The declaration and its trailing space exactly as the writer puts them before the root element.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
} // namespace

TEST (PluginState, SavedBytesFollowTheLayout)
{
    VeltranesAudioProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // More than 9 bytes means at least one byte of text lies between the header and the zero byte.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The same four magic bytes, checked as one little-endian 32-bit word.
    EXPECT_EQ (wordAt (block, 0), 0x21324356u);
    // The stored length counts only the text: the total size minus 8 header bytes and the final
    // zero.
    EXPECT_EQ (wordAt (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find_first_of ("\r\n\t"), std::string::npos);
    // rfind with start 0 can only match at position 0, so this is a starts-with check. The text
    // must begin with the declaration and root, with Accordage and ChoAsym as the first two
    // parameters.
    EXPECT_EQ (text.rfind (kDeclaration + "<Parameters><PARAM id=\"Accordage\" value=\"440.0\"/><PARAM id=\"ChoAsym\"", 0), 0u) << text;
    EXPECT_EQ (count (text, "<PARAM "), parameterTable().size());
    EXPECT_EQ (count (text, "MIDI_LEARN"), 1u);
    // The distance from the last "<PARAM" to the end equals the length of the expected tail. So
    // vibraSync is the last parameter, and only the empty MIDI_LEARN and the root's end follow it.
    EXPECT_EQ (text.size() - text.rfind ("<PARAM"), std::string ("<PARAM id=\"vibraSync\" value=\"0.0\"/><MIDI_LEARN/></Parameters>").size());
    EXPECT_NE (text.find ("<PARAM id=\"vibraSync\" value=\"0.0\"/><MIDI_LEARN/></Parameters>"), std::string::npos);

    // A tree built from the defaults lists its ids in code-point order.
    auto xml = PluginState::parse (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    juce::String previous;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // compare() < 0 for each consecutive pair means strictly increasing ids, and the empty
        // starting string is below any id. In code-point order, uppercase ids such as Accordage
        // sort before lowercase ones, which puts vibraSync last.
        EXPECT_LT (previous.compare (child->getStringAttribute ("id")), 0) << child->getStringAttribute ("id");
        previous = child->getStringAttribute ("id");
    }
}

TEST (PluginState, ValuesAreWrittenAsWidenedFloats)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Each value is held as a float and written from that float widened to double. 0.45f is not
    // exactly 0.45, so its widened digits appear. Values exact in binary, such as 442.5 or 0.25,
    // show as typed, and whole numbers keep a ".0".
    const Case cases[] = {
        { "Accordage", 440.0f, "440.0" },
        { "Accordage", 442.5f, "442.5" },
        { "ChoAsym", 0.45f, "0.449999988079071" },
        { "FlaLfoFreq", 0.01f, "0.009999999776482582" },
        { "vibraSpeedSynced", 2.0f, "2.0" },
        { "PhaseStereo", 1.0f, "1.0" },
        { "swBassOn", 0.0f, "0.0" },
        { "bassVolume", -12.0f, "-12.0" },
        { "bFilterContour", 15000.0f, "15000.0" },
        { "ChoDepth", 0.25f, "0.25" },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case, so no earlier case leaves another value changed.
        VeltranesAudioProcessor processor;
        set (processor, c.id, c.value);
        // First confirms the value survived snapping to its range, so a text mismatch points at
        // the writer rather than the range.
        ASSERT_EQ (get (processor, c.id), c.value) << c.id;
        EXPECT_EQ (valueText (textOf (save (processor)), c.id), c.text) << c.id;
    }
}

TEST (PluginState, LearnedControllersAreWrittenInAscendingOrder)
{
    VeltranesAudioProcessor processor;
    MidiLearn::Table table;
    // Entries are added out of order; the saved text must list them by ascending controller
    // number.
    table[8156] = { "rhCello", 16384, 1024 };
    table[20] = { "ChoDepth", 128, 127 };
    table[3] = { "Accordage", 128, 64 };
    processor.midiLearn.replaceTable (table);

    const auto text = textOf (save (processor));
    // MAPPING attributes come in the order CC, ID, Domain, Max, and MIDI_LEARN follows the last
    // PARAM directly.
    EXPECT_NE (text.find ("<PARAM id=\"vibraSync\" value=\"0.0\"/><MIDI_LEARN>"
                          "<MAPPING CC=\"3\" ID=\"Accordage\" Domain=\"128\" Max=\"64\"/>"
                          "<MAPPING CC=\"20\" ID=\"ChoDepth\" Domain=\"128\" Max=\"127\"/>"
                          "<MAPPING CC=\"8156\" ID=\"rhCello\" Domain=\"16384\" Max=\"1024\"/>"
                          "</MIDI_LEARN></Parameters>"),
               std::string::npos)
        << text;
}

TEST (PluginState, SaveLoadSaveGivesTheSameBytes)
{
    VeltranesAudioProcessor original;
    set (original, "Accordage", 451.37f);
    set (original, "bFilterDecay", 5.0f);
    set (original, "masterVolume", -7.5f);
    set (original, "DelayTimeSynced", 5.0f);
    set (original, "rhswCello", 1.0f);
    set (original, "PhaseNbStageActive", 6.0f);
    MidiLearn::Table table;
    table[21] = { "rhCello", 128, 100 };
    table[8156] = { "vibraDepth", 16384, 1024 };
    original.midiLearn.replaceTable (table);

    const auto first = save (original);

    VeltranesAudioProcessor copy;
    load (copy, first);
    const auto second = save (copy);
    // Comparing the text first gives a readable message on failure. The block comparison then also
    // covers the header and the trailing byte.
    EXPECT_EQ (textOf (first), textOf (second));
    EXPECT_TRUE (first == second);

    // Every host-visible parameter must hold the same plain value in both processors, not merely
    // produce the same text.
    for (auto* p : original.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        EXPECT_EQ (get (original, id), get (copy, id)) << id;
    }

    // Loading into the same processor changes nothing either.
    load (original, first);
    // Loading into a processor that already holds these values must leave its saved bytes
    // unchanged.
    EXPECT_TRUE (save (original) == first);
}

TEST (PluginState, LoadingTellsTheHostAboutEveryChange)
{
    struct Counter : juce::AudioProcessorListener
    {
        // A sorted set counts each changed index once, however many notifications arrive for it.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::SortedSet<int> changed;
    };

    VeltranesAudioProcessor source;
    set (source, "Accordage", 450.0f);
    set (source, "ChoDepth", 0.1f);
    const auto block = save (source);

    VeltranesAudioProcessor target;
    Counter counter;
    target.addListener (&counter);
    load (target, block);
    target.removeListener (&counter);

    // Only the two parameters that differ from the target's defaults are reported. Parameters
    // loaded with the value they already had send no notification.
    EXPECT_EQ (counter.changed.size(), 2);
    EXPECT_EQ (get (target, "Accordage"), 450.0f);
}

// ---------------------------------------------------------------------------
// Malformed and edge inputs. Every case starts from a processor whose values
// and table are not the defaults, and whose saved text is the base to edit.

namespace
{
// One edge case. bytes builds the input from the starting processor's own saved text, and a
// non-null check inspects the processor after the load.
struct LoadCase
{
    const char* name;
    std::function<juce::MemoryBlock (const std::string& savedText)> bytes;
    /** Null: the load must change nothing at all. */
    std::function<void (VeltranesAudioProcessor&)> check;
};

// Moves three parameters and the learn table off their defaults. A load that resets any of them,
// instead of leaving them alone, then changes the saved bytes and is caught.
void prepareStartingPoint (VeltranesAudioProcessor& processor)
{
    set (processor, "Accordage", 450.0f);
    set (processor, "ChoDepth", 0.25f);
    set (processor, "clavichTimbre", 3000.0f);
    MidiLearn::Table table;
    table[20] = { "rhCello", 128, 127 };
    processor.midiLearn.replaceTable (table);
}

MidiLearn::Table tableOf (VeltranesAudioProcessor& processor) { return processor.midiLearn.copyTable(); }

// Wraps text in a correct header with its true length and the right magic, so the only fault in
// such a case lies in the text.
juce::MemoryBlock withText (const std::string& text) { return stateBytes (text); }

// The exact tail saved after prepareStartingPoint. The test asserts it is present before any case
// edits the text.
const std::string kLearnEnd = "<MIDI_LEARN><MAPPING CC=\"20\" ID=\"rhCello\" Domain=\"128\" Max=\"127\"/></MIDI_LEARN></Parameters>";

/** depth X elements, each inside the one before, around the given innermost text. */
std::string nested (int depth, const std::string& openTag, const std::string& innermost = {})
{
    // openTag is repeated depth times, but the closing tag is always </X>, so openTag must open an
    // X element.
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += openTag;
        close += "</X>";
    }
    return open + innermost + close;
}

/** The saved text with its MIDI_LEARN element replaced. */
std::string withLearn (const std::string& saved, const std::string& learn)
{
    // Replaces the saved MIDI_LEARN element and the root's end with the given elements, then
    // restores the root's end.
    return replaced (saved, kLearnEnd, learn + "</Parameters>");
}

/** The saved text with a TUNING element of these attributes before its MIDI_LEARN. */
std::string withTuning (const std::string& saved, const std::string& attributes)
{
    // Inserts the TUNING element just before MIDI_LEARN.
    return replaced (saved, "<MIDI_LEARN>", "<TUNING " + attributes + "/><MIDI_LEARN>");
}

// Eleven degrees, with the ratio 5/4 in fourth place, and a trailing space. Each case appends a
// twelfth degree and closes the attribute.
const std::string kTwelveDegreesUpTo = "degrees=\"100.0 200.0 300.0 5/4 500.0 600.0 700.0 800.0 900.0 1000.0 1100.0 ";
// Twelve key-map degrees, 0 to 11.
const std::string kMapDegrees = "0 1 2 3 4 5 6 7 8 9 10 11";

std::string kMapWith (const std::string& middle, const std::string& reference, const std::string& hz, const std::string& degrees)
{
    // Builds all four key-map attributes together, so a case can change one of them at a time.
    return "mapMiddleKey=\"" + middle + "\" mapReferenceKey=\"" + reference + "\" mapReferenceHz=\"" + hz + "\" mapDegrees=\"" + degrees + "\"";
}

const LoadCase loadCases[] = {
    { "Empty", [] (const std::string&) { return juce::MemoryBlock(); }, nullptr },
    { "EightBytes", [] (const std::string&) { return juce::MemoryBlock ("VC2!\x05\0\0\0", 8); }, nullptr },
    { "WrongMagic", [] (const std::string& s) { return stateBytes (s, -1, "VC3!"); }, nullptr },
    { "LengthZero", [] (const std::string&) { return stateBytes ("", 0); }, nullptr },
    { "LengthZeroBeforeText", [] (const std::string& s) { return stateBytes (s, 0); }, nullptr },
    { "LengthTopBitSet", [] (const std::string& s) { return stateBytes (s, 0x80000000ll + (juce::int64) s.size()); }, nullptr },
    { "LengthBeyondTruncatedData",
      [] (const std::string& s)
      {
          // The header claims 100 bytes more than the text holds, and the block is then cut in
          // half, so the stated length runs past the data.
          auto b = stateBytes (s, (juce::int64) s.size() + 100);
          b.setSize (b.getSize() / 2);
          return b;
      },
      nullptr },
    { "CutInsideMultiByteCharacter",
      [] (const std::string& s)
      {
          // Adds an attribute holding one four-byte UTF-8 character just before the root's end.
          auto b = stateBytes (replaced (s, "</Parameters>", "<X a=\"\xF0\x9F\x8E\xB9\"/></Parameters>"));
          // Cuts the block just after the first byte of that character. This leaves a sequence
          // that starts but never finishes, and no trailing zero.
          b.setSize ((size_t) (std::string (static_cast<const char*> (b.getData()), b.getSize()).find ('\xF0') + 1));
          return b;
      },
      nullptr },
    { "NotXml", [] (const std::string&) { return withText ("VELTRANE PATCH v1"); }, nullptr },
    // Text that is not strict UTF-8 never reaches the string conversion, which
    // overflows its buffer on some of these.
    { "OverlongZeroInAttribute", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"45\xC0\x80\"")); }, nullptr },
    { "OverlongThreeByteForm", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"\xE0\x80\xAF\"")); }, nullptr },
    { "LoneFFAtTheEnd", [] (const std::string& s) { return withText (s + "\xFF"); }, nullptr },
    { "Surrogate", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"\xED\xA0\x80\"")); }, nullptr },
    { "AboveTheLastCodePoint", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"\xF4\x90\x80\x80\"")); }, nullptr },
    { "StrayContinuationByte", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"4\x80\"")); }, nullptr },
    { "SequenceCutByTheText", [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"\xE2\x82\"")); }, nullptr },
    // The parser spins for ever on a processing instruction followed by text.
    { "ProcessingInstructionFollowedByText", [] (const std::string&) { return withText ("<Parameters><?x?>o</Parameters>"); }, nullptr },
    { "ProcessingInstructionAfterTheDeclaration", [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<?x?><MIDI_LEARN>")); }, nullptr },
    // Found by fuzzing: a tag broken by a '<' hides a processing instruction
    // from a scan that reads tags up to their '>', and the parser spins on it.
    { "ProcessingInstructionInsideABrokenTag", [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<P/<?x?>><MIDI_LEARN>")); }, nullptr },
    { "ProcessingInstructionAfterABrokenAttribute",
      [] (const std::string& s) { return withText (replaced (s, "<PARAM id=\"ChoAsym\" value=\"", "<PARAM idB\"ChoAsym\" value=\"<?x?>=\"")); },
      nullptr },
    // A tag broken before a quote: the parser reads what follows the quote as
    // elements, which a scan taking it for a value would not count, and
    // overflows its stack on them.
    { "NestedDeepBehindABrokenTag",
      [] (const std::string& s)
      {
          // Thirty thousand nested a elements placed after a quote that opens no attribute value.
          std::string open, close;
          for (int i = 0; i < 30000; ++i)
          {
              open += "<a>";
              close += "</a>";
          }
          return withText (replaced (s, "<MIDI_LEARN>", "<b x\"" + open + close + "\"/><MIDI_LEARN>"));
      },
      nullptr },
    { "ProcessingInstructionAfterAnAttribute",
      [] (const std::string& s) { return withText (replaced (s, "<PARAM id=\"Accordage\" value=\"450.0\"/>", "<PARAM id=\"Accordage\" value=\"450.0\"/<?xml version=\"1.0\"?>")); },
      nullptr },
    // The parser recurses once per level: thirty thousand levels overflow an 8 MB stack.
    { "NestedThirtyThousandDeep",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", nested (30000, "<X>") + "<MIDI_LEARN>")); },
      nullptr },
    // A quoted "/>" must not pass for the end of an empty element.
    { "NestedOneBeyondTheLimit",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", nested (32, "<X a=\"/>\">") + "<MIDI_LEARN>")); },
      nullptr },
    { "UnclosedElement", [] (const std::string& s) { return withText (replaced (s, "</Parameters>", "")); }, nullptr },
    { "WrongRoot", [] (const std::string&) { return withText (kDeclaration + "<Patch><PARAM id=\"Accordage\" value=\"430.0\"/></Patch>"); }, nullptr },
    { "RootInOtherCase", [] (const std::string&) { return withText ("<parameters><PARAM id=\"Accordage\" value=\"430.0\"/></parameters>"); }, nullptr },

    { "NestedUpToTheLimitIsCarriedOver",
      [] (const std::string& s)
      {
          // Thirty-one X levels load where thirty-two are rejected, and a PARAM placed after them
          // still sets Accordage.
          return withText (replaced (s, "<MIDI_LEARN>", nested (31, "<X a=\"/>\">", "<Y/>") + "<PARAM id=\"Accordage\" value=\"430.0\"/><MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          EXPECT_EQ (get (p, "Accordage"), 430.0f);
          const auto text = textOf (save (p));
          // Unknown elements are kept and written back, with the ">" in the quoted value escaped
          // as &gt;.
          EXPECT_EQ (count (text, "<X a=\"/&gt;\">"), 31u) << text;
          // Y is still the innermost element, directly inside the last two X ends.
          EXPECT_EQ (count (text, "<Y/></X></X>"), 1u);
      } },
    { "MultiByteTextIsRead",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<NOTE text=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9\"/><MIDI_LEARN>")); },
      [] (VeltranesAudioProcessor& p)
      {
          // Written back as character references, as the writer writes every non-ASCII character.
          const auto text = textOf (save (p));
          EXPECT_NE (text.find ("<NOTE text=\"caf&#233; &#8364; &#127929;\"/>"), std::string::npos) << text;
      } },
    { "LengthBeyondCompleteData",
      [] (const std::string& s) { return stateBytes (s, (juce::int64) s.size() + 100); },
      [] (VeltranesAudioProcessor& p) { EXPECT_EQ (get (p, "Accordage"), 450.0f); } },
    { "OnlyFirstMidiLearnCounts",
      [] (const std::string& s)
      {
          return withText (withLearn (s, "<MIDI_LEARN/><MIDI_LEARN/><MIDI_LEARN><MAPPING CC=\"8156\" ID=\"rhCello\" Domain=\"16384\" Max=\"1024\"/></MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          // The first MIDI_LEARN is empty, so the learned table is emptied even though a later
          // element holds a mapping. Only one MIDI_LEARN is written back.
          EXPECT_TRUE (tableOf (p).empty());
          EXPECT_EQ (count (textOf (save (p)), "MIDI_LEARN"), 1u);
      } },
    { "FirstOfSeveralMidiLearnIsRead",
      [] (const std::string& s)
      {
          return withText (withLearn (s, "<MIDI_LEARN><MAPPING CC=\"5\" ID=\"ChoDepth\" Domain=\"128\" Max=\"90\"/></MIDI_LEARN>"
                                         "<MIDI_LEARN><MAPPING CC=\"6\" ID=\"ChoDepth\" Domain=\"128\" Max=\"90\"/></MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          const auto t = tableOf (p);
          ASSERT_EQ (t.size(), 1u);
          // The mapping for controller 5 from the first element is kept; controller 6 from the
          // second element is ignored.
          EXPECT_EQ (t.at (5).parameterId, "ChoDepth");
          EXPECT_EQ (t.at (5).max, 90);
      } },
    { "DuplicateCcKeepsTheLater",
      [] (const std::string& s)
      {
          return withText (withLearn (s, "<MIDI_LEARN><MAPPING CC=\"20\" ID=\"ChoDepth\" Domain=\"128\" Max=\"64\"/>"
                                         "<MAPPING CC=\"20\" ID=\"lhBrass\" Domain=\"16384\" Max=\"100\"/></MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          const auto t = tableOf (p);
          ASSERT_EQ (t.size(), 1u);
          // Both mappings use controller 20. The later one replaces the earlier, including its
          // domain and max.
          EXPECT_EQ (t.at (20).parameterId, "lhBrass");
          EXPECT_EQ (t.at (20).domain, 16384);
          EXPECT_EQ (t.at (20).max, 100);
      } },
    { "UnknownMappingIdSkipped",
      [] (const std::string& s)
      {
          return withText (withLearn (s, "<MIDI_LEARN><MAPPING CC=\"1\" ID=\"cutoff\" Domain=\"128\" Max=\"64\"/>"
                                         "<MAPPING CC=\"2\" ID=\"lhBrass\" Domain=\"128\" Max=\"64\"/><MAPPING CC=\"3\"/></MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          const auto t = tableOf (p);
          ASSERT_EQ (t.size(), 1u);
          // Mappings whose ID names no known parameter, or that have no ID at all, are dropped;
          // only controller 2 survives.
          EXPECT_EQ (t.count (2), 1u);
      } },
    { "NumbersReadAsFarAsNumeric",
      [] (const std::string& s)
      {
          return withText (withLearn (s, "<MIDI_LEARN><MAPPING CC=\"abc\" ID=\"ChoDepth\" Domain=\" +128x\" Max=\"-5\"/>"
                                         "<MAPPING CC=\"\t21.9\" ID=\"lhBrass\"/><MAPPING CC=\"99999999999\" ID=\"rhBrass\" Max=\"12e3\"/></MIDI_LEARN>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          const auto t = tableOf (p);
          // "abc" reads as 0. " +128x" reads as 128, with its space, sign and trailing letter
          // ignored. "\t21.9" stops at the point, giving 21. A missing Domain or Max reads as 0,
          // and "12e3" stops at the e, giving 12.
          ASSERT_EQ (t.size(), 3u);
          EXPECT_EQ (t.at (0).parameterId, "ChoDepth");
          EXPECT_EQ (t.at (0).domain, 128);
          EXPECT_EQ (t.at (0).max, -5);
          EXPECT_EQ (t.at (21).parameterId, "lhBrass");
          EXPECT_EQ (t.at (21).domain, 0);
          EXPECT_EQ (t.at (21).max, 0);
          // A long run of digits stays out of the controller range instead of wrapping into it.
          EXPECT_EQ (t.at (2147483647).max, 12);
      } },
    { "MissingParameterTakesDefaultAndIsWrittenLast",
      [] (const std::string& s) { return withText (replaced (s, "<PARAM id=\"clavichTimbre\" value=\"3000.0\"/>", "")); },
      [] (VeltranesAudioProcessor& p)
      {
          // The missing parameter takes its default, 820, while the others keep their loaded
          // values. On saving, it is written after the loaded PARAMs, following vibraSync rather
          // than in id order.
          EXPECT_EQ (get (p, "clavichTimbre"), 820.0f);
          EXPECT_EQ (get (p, "Accordage"), 450.0f);
          EXPECT_EQ (get (p, "ChoDepth"), 0.25f);
          const auto text = textOf (save (p));
          EXPECT_NE (text.find ("<PARAM id=\"vibraSync\" value=\"0.0\"/><PARAM id=\"clavichTimbre\" value=\"820.0\"/><MIDI_LEARN>"),
                     std::string::npos)
              << text;
      } },
    { "ParamWithoutValueTakesDefault",
      [] (const std::string& s) { return withText (replaced (s, "<PARAM id=\"Accordage\" value=\"450.0\"/>", "<PARAM id=\"Accordage\"/>")); },
      [] (VeltranesAudioProcessor& p)
      {
          // A PARAM with no value attribute takes its default, 440, not the 0 a malformed value
          // reads as.
          EXPECT_EQ (get (p, "Accordage"), 440.0f);
          EXPECT_EQ (valueText (textOf (save (p)), "Accordage"), "440.0");
      } },
    { "ValueAboveRangeIsLimited",
      [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"500.0\"")); },
      [] (VeltranesAudioProcessor& p)
      {
          // 500 is above Accordage's 460 end, so it is limited to 460, and the limited value is
          // what gets saved.
          EXPECT_EQ (get (p, "Accordage"), 460.0f);
          EXPECT_EQ (valueText (textOf (save (p)), "Accordage"), "460.0");
      } },
    { "ValueOffTheIntervalIsSnapped",
      [] (const std::string& s) { return withText (replaced (s, "<PARAM id=\"PhaseNbStageActive\" value=\"4.0\"/>", "<PARAM id=\"PhaseNbStageActive\" value=\"6.9\"/>")); },
      [] (VeltranesAudioProcessor& p) { EXPECT_EQ (get (p, "PhaseNbStageActive"), 6.0f); } },
    { "MalformedValueReadAsFarAsNumeric",
      [] (const std::string& s)
      {
          return withText (replaced (replaced (s, "value=\"450.0\"", "value=\" 455.5 Hz\""), "<PARAM id=\"ChoDepth\" value=\"0.25\"/>",
                                     "<PARAM id=\"ChoDepth\" value=\"lots\"/>"));
      },
      [] (VeltranesAudioProcessor& p)
      {
          // " 455.5 Hz" reads up to the space after the number, the leading space skipped. "lots"
          // reads as 0, which is inside ChoDepth's range and is saved as 0.0.
          EXPECT_EQ (get (p, "Accordage"), 455.5f);
          EXPECT_EQ (get (p, "ChoDepth"), 0.0f);
          EXPECT_EQ (valueText (textOf (save (p)), "ChoDepth"), "0.0");
      } },
    { "NotANumberIsNoNumber",
      [] (const std::string& s) { return withText (replaced (s, "value=\"450.0\"", "value=\"nan\"")); },
      [] (VeltranesAudioProcessor& p) { EXPECT_EQ (get (p, "Accordage"), 420.0f); } },
    { "UnknownParamCarriedOver",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<PARAM id=\"ringMod\" value=\"0.7\"/><MIDI_LEARN>")); },
      [] (VeltranesAudioProcessor& p)
      {
          const auto text = textOf (save (p));
          // The unknown PARAM is kept and written after the known ones, so the count is one above
          // the table size.
          EXPECT_EQ (count (text, "<PARAM "), parameterTable().size() + 1);
          EXPECT_NE (text.find ("<PARAM id=\"vibraSync\" value=\"0.0\"/><PARAM id=\"ringMod\" value=\"0.7\"/><MIDI_LEARN>"), std::string::npos);
      } },
    { "RepeatedParamLastOneCounts",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<PARAM id=\"Accordage\" value=\"430.0\"/><MIDI_LEARN>")); },
      [] (VeltranesAudioProcessor& p)
      {
          // With two PARAMs for Accordage, the later one, 430, is used, and only one is written
          // back.
          EXPECT_EQ (get (p, "Accordage"), 430.0f);
          const auto text = textOf (save (p));
          EXPECT_EQ (count (text, "<PARAM id=\"Accordage\""), 1u);
      } },
    { "OtherElementWithAParameterIdChangesNothing",
      [] (const std::string& s) { return withText (replaced (s, "<MIDI_LEARN>", "<NOTE id=\"Accordage\" value=\"430.0\"/><MIDI_LEARN>")); },
      [] (VeltranesAudioProcessor& p)
      {
          // A NOTE element with id and value attributes moves no parameter. Accordage keeps 450,
          // and the NOTE is still written back unchanged after Accordage is moved.
          EXPECT_EQ (get (p, "Accordage"), 450.0f);
          set (p, "Accordage", 441.0f);
          const auto text = textOf (save (p));
          EXPECT_NE (text.find ("<PARAM id=\"Accordage\" value=\"441.0\"/>"), std::string::npos);
          EXPECT_NE (text.find ("<NOTE id=\"Accordage\" value=\"430.0\"/><MIDI_LEARN>"), std::string::npos);
      } },
    { "ParametersAnywhereAmongChildren",
      [] (const std::string&)
      {
          return withText ("<Parameters>loose text<MIDI_LEARN><MAPPING CC=\"7\" ID=\"ChoDepth\" Domain=\"128\" Max=\"3\"/></MIDI_LEARN>"
                           "<PARAM value=\"425.0\" id=\"Accordage\"/>more text</Parameters>");
      },
      [] (VeltranesAudioProcessor& p)
      {
          EXPECT_EQ (get (p, "Accordage"), 425.0f);
          // Parameters absent from this state take their defaults, not the values the processor
          // held. Text between elements is ignored, the attribute order inside PARAM does not
          // matter, and MIDI_LEARN may come before the PARAMs.
          EXPECT_EQ (get (p, "ChoDepth"), 0.5f);
          EXPECT_EQ (get (p, "clavichTimbre"), 820.0f);
          EXPECT_EQ (tableOf (p).at (7).max, 3);
          const auto text = textOf (save (p));
          // The saved order starts with Accordage, the only PARAM in the input, followed by the
          // defaults.
          EXPECT_EQ (text.rfind (kDeclaration + "<Parameters><PARAM id=\"Accordage\" value=\"425.0\"/><PARAM id=\"ChoAsym\"", 0), 0u) << text;
      } },

    // The tuning element: anything the masters cannot play makes the state one
    // the instrument cannot load, as any other malformed state.
    { "TuningOfElevenDegrees", [] (const std::string& s) { return withText (withTuning (s, "name=\"x\" degrees=\"100.0 200.0 300.0 400.0 500.0 600.0 700.0 800.0 900.0 1000.0 2/1\"")); }, nullptr },
    { "TuningRepeatingAtTheTwelfth", [] (const std::string& s) { return withText (withTuning (s, kTwelveDegreesUpTo + "3/1\"")); }, nullptr },
    { "TuningDegreeNoNumber", [] (const std::string& s) { return withText (withTuning (s, "degrees=\"100.0 200.0 x 400.0 500.0 600.0 700.0 800.0 900.0 1000.0 1100.0 2/1\"")); }, nullptr },
    { "TuningDegreeTooLongANumber", [] (const std::string& s) { return withText (withTuning (s, kTwelveDegreesUpTo + "4000000000000000000/2000000000000000000\"")); }, nullptr },
    { "TuningDegreeSeparatedByTabs", [] (const std::string& s) { return withText (withTuning (s, "degrees=\"100.0\t200.0 300.0 400.0 500.0 600.0 700.0 800.0 900.0 1000.0 1100.0 2/1\"")); }, nullptr },
    { "BendRangeAboveTwelve", [] (const std::string& s) { return withText (withTuning (s, "bendRange=\"13\"")); }, nullptr },
    { "BendRangeNotWhole", [] (const std::string& s) { return withText (withTuning (s, "bendRange=\"2.5\"")); }, nullptr },
    { "BendRangeNegative", [] (const std::string& s) { return withText (withTuning (s, "bendRange=\"-1\"")); }, nullptr },
    { "KeyMapIncomplete", [] (const std::string& s) { return withText (withTuning (s, "mapMiddleKey=\"60\" mapReferenceKey=\"69\"")); }, nullptr },
    { "KeyMapKeyBeyondTheLast", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "128", "440.0", kMapDegrees))); }, nullptr },
    { "KeyMapFrequencyNoNumber", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "69", "nan", kMapDegrees))); }, nullptr },
    { "KeyMapFrequencyNegative", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "69", "-440.0", kMapDegrees))); }, nullptr },
    { "KeyMapOfElevenKeys", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "69", "440.0", "0 1 2 3 4 5 6 7 8 9 10"))); }, nullptr },
    { "KeyMapDegreeUnmapped", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "69", "440.0", "0 1 2 x 4 5 6 7 8 9 10 11"))); }, nullptr },
    { "KeyMapOutOfReach", [] (const std::string& s) { return withText (withTuning (s, kMapWith ("60", "69", "9000", kMapDegrees))); }, nullptr },

    { "TuningIsReadWhole",
      [] (const std::string& s) { return withText (withTuning (s, kTwelveDegreesUpTo + "2/1\" name=\"stretched\" " + kMapWith ("62", "69", "415", kMapDegrees) + " bendRange=\"3\"")); },
      [] (VeltranesAudioProcessor& p)
      {
          // A tuning that can be played loads as given. Degree text such as 5/4 and the reference
          // frequency text 415 are kept as typed.
          const auto tuning = p.getTuning();
          EXPECT_EQ (tuning.name, "stretched");
          ASSERT_TRUE (tuning.degrees.has_value());
          EXPECT_EQ ((*tuning.degrees)[3], "5/4");
          ASSERT_TRUE (tuning.keyMap.has_value());
          EXPECT_EQ (tuning.keyMap->middleKey, 62);
          EXPECT_EQ (tuning.keyMap->referenceHz, "415");
          EXPECT_EQ (p.getBendRange(), 3);
          EXPECT_EQ (get (p, "Accordage"), 450.0f);
          // Written back in one form, in its place beside the parameters.
          const auto text = textOf (save (p));
          // Written back as one TUNING element with name first, even though the input put degrees
          // before name.
          EXPECT_EQ (count (text, "<TUNING "), 1u);
          EXPECT_NE (text.find ("<TUNING name=\"stretched\" degrees=\"100.0 200.0 300.0 5/4 "), std::string::npos) << text;
          EXPECT_NE (text.find ("bendRange=\"3\"/><MIDI_LEARN>"), std::string::npos) << text;
      } },
    { "OnlyTheFirstTuningCounts",
      [] (const std::string& s) { return withText (withTuning (s, "bendRange=\"4\"/><TUNING bendRange=\"99\" degrees=\"no\"")); },
      [] (VeltranesAudioProcessor& p)
      {
          // Only the first TUNING is read, so the second one's bad degrees and bend range do not
          // cause the state to be rejected.
          EXPECT_EQ (p.getBendRange(), 4);
          EXPECT_EQ (count (textOf (save (p)), "TUNING"), 1u);
      } },
    { "DefaultTuningIsWrittenAsNothing",
      [] (const std::string& s) { return withText (withTuning (s, "bendRange=\"0\" name=\"Equal\"")); },
      [] (VeltranesAudioProcessor& p)
      {
          // A bend range of 0 with the name Equal counts as the default tuning, which the writer
          // leaves out entirely.
          EXPECT_TRUE (p.getTuning().isDefault());
          EXPECT_EQ (count (textOf (save (p)), "TUNING"), 0u);
      } },
    { "TuningWithAParameterIdMovesNoParameter",
      [] (const std::string& s) { return withText (withTuning (s, "id=\"Accordage\" value=\"430.0\" bendRange=\"1\" later=\"kept out\"")); },
      [] (VeltranesAudioProcessor& p)
      {
          // id and value on TUNING move no parameter. Only bendRange is written back; the id,
          // value and later attributes are dropped.
          EXPECT_EQ (get (p, "Accordage"), 450.0f);
          EXPECT_EQ (p.getBendRange(), 1);
          const auto text = textOf (save (p));
          EXPECT_NE (text.find ("<TUNING bendRange=\"1\"/>"), std::string::npos) << text;
      } },
};

/** A case is shown by its name; its bytes are built from the saved text at run time. */
void PrintTo (const LoadCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it lets TEST_P receive each LoadCase as its parameter.
class PluginStateLoad : public ::testing::TestWithParam<LoadCase>
{
};
} // namespace

TEST_P (PluginStateLoad, LeavesTheProcessorAsSpecified)
{
    const auto& c = GetParam();
    VeltranesAudioProcessor processor;
    prepareStartingPoint (processor);
    // The bytes saved before the load are both the base text the case edits and the reference for
    // "nothing changed".
    const auto before = save (processor);
    // Ensures the base text holds the exact MIDI_LEARN tail that withLearn replaces, so those
    // edits cannot miss.
    ASSERT_NE (textOf (before).find (kLearnEnd), std::string::npos);

    const auto bytes = c.bytes (textOf (before));
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

    if (c.check == nullptr)
    {
        // A rejected load must leave every value and the learn table as they were, so the
        // processor saves the same bytes as before. Parse must also reject the same bytes.
        EXPECT_TRUE (save (processor) == before) << textOf (save (processor));
        EXPECT_EQ (PluginState::parse (bytes.getData(), (int) bytes.getSize()), nullptr);
    }
    else
    {
        c.check (processor);
    }
}

// Each case name becomes its test name, so a failing case is reported by name. The names must be
// unique and valid as gtest identifiers.
INSTANTIATE_TEST_SUITE_P (MalformedAndEdge, PluginStateLoad, ::testing::ValuesIn (loadCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PluginState, LoadingLeavesAPendingLearnRequest)
{
    VeltranesAudioProcessor source;
    const auto block = save (source);

    VeltranesAudioProcessor processor;
    // A learn request begun before the load is still pending after it, even though loading
    // replaces the learned table.
    processor.beginMidiLearn ("ChoDepth");
    load (processor, block);
    EXPECT_TRUE (processor.isLearning ("ChoDepth"));
}
