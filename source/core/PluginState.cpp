#include "core/PluginState.h"

#include "core/ParameterTable.h"
#include "core/Tuning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace veltrane
{
namespace PluginState
{
    namespace
    {
        const juce::Identifier paramType ("PARAM");
        const juce::Identifier idProperty ("id");
        const juce::Identifier valueProperty ("value");
        const juce::String rootTag ("Parameters");
        const juce::String learnTag ("MIDI_LEARN");

        constexpr juce::uint32 kMagic = 0x21324356; // "VC2!" read as a little-endian number
        constexpr int kHeaderSize = 8;

        /** No saved state nests deeper than the parameters' root, a MIDI_LEARN and its
            mappings; carried-over elements get some room beyond that. The limit keeps
            the parser's recursion far from the end of even a small host thread's stack. */
        constexpr int kMaxNesting = 32;

        /** True when [p, end) is UTF-8 in its shortest form only: no overlong forms,
            no surrogates, nothing above U+10FFFF, no sequence cut off by the end.
            The framework's string conversion trusts its input, and a malformed
            sequence makes it write past the buffer it sized. */
        bool isStrictUtf8 (const unsigned char* p, const unsigned char* end) noexcept
        {
            while (p < end)
            {
                const unsigned char c = *p++;
                if (c < 0x80)
                    continue;

                int following = 0;
                unsigned char low = 0x80, high = 0xBF; // range of the second byte
                if (c >= 0xC2 && c <= 0xDF)
                    following = 1;
                else if (c >= 0xE0 && c <= 0xEF)
                {
                    following = 2;
                    if (c == 0xE0) low = 0xA0;  // overlong
                    if (c == 0xED) high = 0x9F; // surrogates
                }
                else if (c >= 0xF0 && c <= 0xF4)
                {
                    following = 3;
                    if (c == 0xF0) low = 0x90;  // overlong
                    if (c == 0xF4) high = 0x8F; // above U+10FFFF
                }
                else
                    return false; // a continuation byte on its own, C0, C1 or F5..FF

                if (end - p < following || *p < low || *p > high)
                    return false;
                for (int i = 1; i < following; ++i)
                    if ((p[i] & 0xC0) != 0x80)
                        return false;
                p += following;
            }
            return true;
        }

        /** True when the markup is one the framework's parser handles in bounded time
            and stack: no processing instruction after the declaration (the parser
            can spin for ever on one followed by text), no '<' inside a tag, and no
            element nested deeper than kMaxNesting. Read without recursion, as a
            flat scan of the tags. */
        bool hasSafeMarkup (const char* p, const char* end) noexcept
        {
            const auto startsWith = [&end] (const char* at, const char* prefix) noexcept
            {
                for (; *prefix != 0; ++prefix, ++at)
                    if (at >= end || *at != *prefix)
                        return false;
                return true;
            };
            const auto skipPast = [&end] (const char* from, const char* marker) noexcept
            {
                const auto length = std::strlen (marker);
                const auto* found = std::search (from, end, marker, marker + length);
                return found == end ? end : found + length;
            };

            while (p < end && juce::CharacterFunctions::isWhitespace (*p))
                ++p;
            if (startsWith (p, "<?xml"))
                p = skipPast (p, "?>");

            // Wherever it stands (even where this scan would see a comment, an
            // attribute value or a broken tag, which the parser may read as text).
            const char pi[] = "<?";
            if (std::search (p, end, pi, pi + 2) != end)
                return false;

            int depth = 0;
            while ((p = std::find (p, end, '<')) < end)
            {
                if (startsWith (p, "<!--"))
                    p = skipPast (p, "-->");
                else if (startsWith (p, "<![CDATA["))
                    p = skipPast (p, "]]>");
                else if (startsWith (p, "</"))
                {
                    --depth;
                    p = skipPast (p, ">");
                }
                else if (startsWith (p, "<!"))
                    p = skipPast (p, ">");
                else
                {
                    // An opening tag: quoted attribute values may hold '>' and '/',
                    // but no '<' (XML allows none there; the writer escapes it). A '<'
                    // anywhere in a tag means the parser gives up on the tag and
                    // reads on from there as text and elements that this scan would
                    // have taken for a value: elements nested past the limit unseen.
                    char quote = 0;
                    const char* q = p + 1;
                    for (; q < end; ++q)
                    {
                        if (quote != 0 && *q == '<')
                            return false;
                        if (quote != 0)
                            quote = (*q == quote) ? 0 : quote;
                        else if (*q == '"' || *q == '\'')
                            quote = *q;
                        else if (*q == '>')
                            break;
                        else if (*q == '<')
                            return false;
                    }
                    const bool selfClosing = q < end && q[-1] == '/';
                    if (! selfClosing && ++depth > kMaxNesting)
                        return false;
                    p = q < end ? q + 1 : end;
                }
            }
            return true;
        }

        /** The text of state bytes, or an empty string when the header is not a state's
            or the text is not one the parser can safely be given. */
        juce::String extractText (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes <= kHeaderSize)
                return {};

            const auto* bytes = static_cast<const char*> (data);
            if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
                return {};

            // Read as signed: a length with its top bit set is not a state.
            const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
            if (length <= 0)
                return {};

            // A length beyond the data is cut at its end; the text stops at a zero byte.
            const auto* text = bytes + kHeaderSize;
            const auto* end = text + std::min ((int) length, sizeInBytes - kHeaderSize);
            // The copy ends in a zero, so a multi-byte character cut off by the end of
            // the data is never read past it.
            const std::string terminated (text, std::find (text, end, '\0'));
            const auto* first = terminated.data();
            const auto* last = first + terminated.size();
            if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (first), reinterpret_cast<const unsigned char*> (last))
                || ! hasSafeMarkup (first, last))
                return {};
            return juce::String (juce::CharPointer_UTF8 (terminated.c_str()));
        }

        /** The element as a value tree; text between elements has no place in one.
            Walked with a stack of its own rather than by recursion, so that the
            depth of a file never decides how deep the caller's stack must be. */
        juce::ValueTree treeFromXml (const juce::XmlElement& element)
        {
            struct Pending
            {
                const juce::XmlElement* element;
                juce::ValueTree parent;
            };

            juce::ValueTree result;
            std::vector<Pending> pending { { &element, {} } };
            std::vector<const juce::XmlElement*> children;

            while (! pending.empty())
            {
                auto next = pending.back();
                pending.pop_back();

                juce::ValueTree tree (next.element->getTagName());
                for (int i = 0; i < next.element->getNumAttributes(); ++i)
                    tree.setProperty (next.element->getAttributeName (i), next.element->getAttributeValue (i), nullptr);

                if (next.parent.isValid())
                    next.parent.appendChild (tree, nullptr);
                else
                    result = tree;

                // Pushed last to first, so that siblings are appended in their order.
                children.clear();
                for (auto* child : next.element->getChildIterator())
                    if (! child->isTextElement())
                        children.push_back (child);
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    pending.push_back ({ *it, tree });
            }
            return result;
        }

        juce::RangedAudioParameter* parameterOf (juce::AudioProcessorValueTreeState& parameters,
                                                 const juce::XmlElement& element)
        {
            if (element.getTagName() != paramType.toString())
                return nullptr;
            return parameters.getParameter (element.getStringAttribute (idProperty));
        }

        /** A PARAM element for a parameter: id and value first, anything else it carried after. */
        juce::ValueTree makeParameterChild (const juce::RangedAudioParameter& parameter, const juce::XmlElement& element)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, parameter.paramID, nullptr);

            const auto& range = parameter.getNormalisableRange();
            const double value = element.hasAttribute (valueProperty) ? numberFromText (element.getStringAttribute (valueProperty))
                                                                      : (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
            // Limited here already so that the float the tree hands on is finite.
            child.setProperty (valueProperty, (double) juce::jlimit (range.start, range.end, (float) value), nullptr);

            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const juce::Identifier name (element.getAttributeName (i));
                if (name != idProperty && name != valueProperty)
                    child.setProperty (name, element.getAttributeValue (i), nullptr);
            }
            for (auto* grandChild : element.getChildIterator())
                if (! grandChild->isTextElement())
                    child.appendChild (treeFromXml (*grandChild), nullptr);
            return child;
        }

        /** Every parameter the tree knows, in ascending code-point order of its id
            (the order in which the tree lists them when it is built from the defaults). */
        std::vector<juce::RangedAudioParameter*> parametersById (juce::AudioProcessorValueTreeState& parameters)
        {
            std::vector<juce::RangedAudioParameter*> result;
            for (auto* p : parameters.processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (parameters.getParameter (ranged->paramID) == ranged)
                        result.push_back (ranged);

            std::sort (result.begin(), result.end(), [] (auto* a, auto* b) { return a->paramID.compare (b->paramID) < 0; });
            return result;
        }

        /** The first TUNING element among the root's children; later ones count for nothing. */
        const juce::XmlElement* tuningElement (const juce::XmlElement& root)
        {
            for (auto* element : root.getChildIterator())
                if (element->getTagName() == Tunings::savedTag.toString())
                    return element;
            return nullptr;
        }

        /** Replaces the parameter tree by the root's children (without MIDI_LEARN):
            every parameter takes its stored value, or its default when it has none. */
        void replaceParameters (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& root)
        {
            // With repeated PARAM elements for one parameter, the last one counts.
            std::map<const juce::RangedAudioParameter*, const juce::XmlElement*> chosen;
            for (auto* element : root.getChildIterator())
                if (auto* parameter = parameterOf (parameters, *element))
                    chosen[parameter] = element;

            juce::ValueTree newState (root.getTagName());
            for (int i = 0; i < root.getNumAttributes(); ++i)
                newState.setProperty (root.getAttributeName (i), root.getAttributeValue (i), nullptr);

            // The tree connects a parameter to any child carrying its id, whatever the
            // child's type; elements other than PARAM therefore join only after the
            // parameters are connected, at their own places.
            struct Carried
            {
                int index;
                juce::ValueTree tree;
            };
            std::vector<Carried> others;
            int index = 0;

            const auto* tuning = tuningElement (root);

            for (auto* element : root.getChildIterator())
            {
                if (element->isTextElement() || element->getTagName() == learnTag)
                    continue;

                if (element->getTagName() == Tunings::savedTag.toString())
                {
                    // Only the first counts. It joins the tree with the parameters,
                    // in the form it is written in, so that the sound's tuning
                    // changes once, with the rest; the default is written as nothing.
                    if (element != tuning)
                        continue;
                    const auto saved = Tunings::toTree (*Tunings::fromXml (*element).value);
                    if (! saved.isValid())
                        continue;
                    newState.appendChild (saved, nullptr);
                }
                else if (element->getTagName() != paramType.toString())
                    others.push_back ({ index, treeFromXml (*element) });
                else if (auto* parameter = parameterOf (parameters, *element))
                {
                    if (chosen[parameter] != element)
                        continue;
                    newState.appendChild (makeParameterChild (*parameter, *element), nullptr);
                }
                else
                {
                    // An id we do not know (a later version's parameter): kept and saved again.
                    newState.appendChild (treeFromXml (*element), nullptr);
                }
                ++index;
            }

            // Older patches lack some parameters: those return to their defaults.
            const juce::XmlElement noValue (paramType.toString());
            for (auto* parameter : parametersById (parameters))
                if (chosen.find (parameter) == chosen.end())
                    newState.appendChild (makeParameterChild (*parameter, noValue), nullptr);

            parameters.replaceState (newState);

            for (const auto& carried : others)
                parameters.state.addChild (carried.tree, carried.index, nullptr);

            // The tree keeps what it was given when the parameter already held that value;
            // write back what each parameter actually holds after limiting and snapping.
            for (auto child : parameters.state)
                if (child.hasType (paramType))
                    if (auto* raw = parameters.getRawParameterValue (child.getProperty (idProperty).toString()))
                        child.setProperty (valueProperty, (double) raw->load(), nullptr);
        }

        /** A decimal integer read as far as it is numeric: leading white space and a
            sign allowed, stops at the first non-digit, 0 when there is no digit. */
        int readInteger (const juce::String& text) noexcept
        {
            auto p = text.getCharPointer().findEndOfWhitespace();

            bool negative = false;
            if (*p == '-' || *p == '+')
            {
                negative = *p == '-';
                ++p;
            }

            // Held at the limits instead of wrapping, so a long run of digits cannot
            // come out as some small, valid controller number.
            constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
            juce::int64 magnitude = 0;
            while (*p >= '0' && *p <= '9')
            {
                magnitude = std::min (limit, magnitude * 10 + (juce::int64) (*p - '0'));
                ++p;
            }

            const auto v = negative ? -magnitude : magnitude;
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), v);
        }

        MidiLearn::Table readMappings (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& root)
        {
            MidiLearn::Table table;

            // Only the first MIDI_LEARN counts; older patches carry several.
            for (auto* element : root.getChildIterator())
            {
                if (element->getTagName() != learnTag)
                    continue;

                for (auto* mapping : element->getChildIterator())
                {
                    if (mapping->isTextElement())
                        continue;
                    const auto id = mapping->getStringAttribute ("ID");
                    if (parameters.getParameter (id) == nullptr)
                        continue;
                    table[readInteger (mapping->getStringAttribute ("CC"))] = { id,
                                                                                readInteger (mapping->getStringAttribute ("Domain")),
                                                                                readInteger (mapping->getStringAttribute ("Max")) };
                }
                break;
            }
            return table;
        }
    } // namespace

    void write (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, juce::MemoryBlock& destData)
    {
        // copyState() writes pending values into the tree under the tree's lock.
        auto xml = parameters.copyState().createXml();

        auto* learn = xml->createNewChildElement (learnTag);
        for (const auto& [cc, mapping] : midiLearn.copyTable())
        {
            auto* e = learn->createNewChildElement ("MAPPING");
            e->setAttribute ("CC", cc);
            e->setAttribute ("ID", mapping.parameterId);
            e->setAttribute ("Domain", mapping.domain);
            e->setAttribute ("Max", mapping.max);
        }

        // The magic, the length (size - 9), the declaration, one space, the
        // element on a single line, and a zero byte.
        destData.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    }

    std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
    {
        const auto text = extractText (data, sizeInBytes);
        if (text.isEmpty())
            return nullptr;

        // Tag names are compared exactly: the framework would also take "parameters".
        auto xml = juce::parseXML (text);
        if (xml == nullptr || xml->getTagName() != rootTag)
            return nullptr;

        // A tuning the instrument cannot play makes the whole state one it cannot load.
        if (const auto* tuning = tuningElement (*xml))
            if (! Tunings::fromXml (*tuning).value.has_value())
                return nullptr;
        return xml;
    }

    bool read (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, const void* data, int sizeInBytes)
    {
        const auto xml = parse (data, sizeInBytes);
        if (xml == nullptr)
            return false;

        replaceParameters (parameters, *xml);
        midiLearn.replaceTable (readMappings (parameters, *xml));
        return true;
    }
} // namespace PluginState
} // namespace veltrane
