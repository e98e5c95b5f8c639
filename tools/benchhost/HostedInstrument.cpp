#include "HostedInstrument.h"

#include "core/ParameterTable.h"

namespace veltrane::bench
{
namespace
{
    /** Our state as the plug-in itself reads it: the framework's XML-in-binary wrapping of a Parameters tree. */
    juce::MemoryBlock ourStateBytes (const OurSettings& settings)
    {
        juce::XmlElement root ("Parameters");
        for (const auto& id : settings.values.getAllKeys())
        {
            auto* param = root.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", settings.values[id]);
        }

        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (root, bytes);
        return bytes;
    }

    // JUCE's LV2 wrapper keeps the plug-in's state as one property, base64 text
    // in the framework's own alphabet, which has no quote or backslash: the
    // literal runs from the first quote after the property name to the next one.
    juce::Range<int> lv2StateLiteral (const juce::String& turtle)
    {
        const int property = turtle.indexOf ("StateString");
        if (property < 0)
            return {};
        const int open = turtle.indexOfChar (property, '"');
        const int close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
        return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
    }

    /** Our state bytes wrapped the way the hosting format's setStateInformation expects them. */
    bool wrapForFormat (juce::AudioPluginInstance& instance, const juce::String& format,
                        const juce::MemoryBlock& ours, juce::MemoryBlock& wrapped)
    {
        if (format == "VST3")
        {
            // JUCE's VST3 hosting stores the component's stream as base64 in an XML
            // element; JUCE's VST3 wrapper hands that stream to setStateInformation.
            juce::XmlElement head ("VST3PluginState");
            head.createNewChildElement ("IComponent")->addTextElement (ours.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (head, wrapped);
            return true;
        }

        // LV2: the host's state is a Turtle document. The instance's own one gives
        // the subject and prefixes; only the plug-in's property is replaced.
        juce::MemoryBlock current;
        instance.getStateInformation (current);
        auto turtle = current.toString();
        const auto literal = lv2StateLiteral (turtle);
        if (literal.isEmpty())
            return false;

        turtle = turtle.replaceSection (literal.getStart(), literal.getLength(), ours.toBase64Encoding());
        wrapped.replaceAll (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
        return true;
    }

    /** Our Parameters tree as the instance holds it now, read back through the hosting format. */
    std::unique_ptr<juce::XmlElement> readOurState (juce::AudioPluginInstance& instance, const juce::String& format)
    {
        juce::MemoryBlock current;
        instance.getStateInformation (current);

        juce::MemoryBlock ours;
        if (format == "VST3")
        {
            const auto head = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
            const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
            if (component == nullptr || ! ours.fromBase64Encoding (component->getAllSubText()))
                return nullptr;
        }
        else
        {
            const auto turtle = current.toString();
            const auto literal = lv2StateLiteral (turtle);
            if (literal.isEmpty() || ! ours.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())))
                return nullptr;
        }

        return juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize());
    }

    /** The hosted parameter behind one of our ids: LV2 names it by URI, VST3 by JUCE's hash of the id. */
    juce::AudioProcessorParameter* findOurParameter (juce::AudioPluginInstance& instance, const juce::String& format,
                                                     const juce::String& id)
    {
        // JUCE's VST3 wrapper keeps the top bit clear for hosts that dislike negative ids.
        const auto vst3Id = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
        for (auto* parameter : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            {
                const auto hostedId = hosted->getParameterID();
                if (format == "VST3" ? hostedId == vst3Id : hostedId.endsWith (":" + id))
                    return parameter;
            }
        return nullptr;
    }
} // namespace

bool hostedStateOfOurPatch (juce::AudioPluginInstance& instance, const InstrumentSpec& spec,
                            const juce::XmlElement& patch, juce::MemoryBlock& hostState)
{
    juce::MemoryBlock ours;
    juce::AudioProcessor::copyXmlToBinary (patch, ours);
    return wrapForFormat (instance, spec.format, ours, hostState);
}

bool writeOurLv2State (const juce::File& folder, const juce::String& pluginUri, const OurSettings& settings,
                       juce::String& error)
{
    // The subject is the state file itself (<>), as hosts save it; JUCE's LV2
    // wrapper reads its state from the one string property it writes.
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const auto manifest = prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
                        + "> ;\n\trdfs:seeAlso <state.ttl> .\n";
    const auto state = prefixes + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri + "> ;\n\tstate:state [\n\t\t<"
                     + pluginUri + ":StateString> \"" + ourStateBytes (settings).toBase64Encoding() + "\"\n\t] .\n";

    if (! folder.createDirectory() || ! folder.getChildFile ("manifest.ttl").replaceWithText (manifest)
        || ! folder.getChildFile ("state.ttl").replaceWithText (state))
    {
        error = "cannot write an LV2 state into " + folder.getFullPathName();
        return false;
    }
    return true;
}

OurSettings OurSettings::allSections()
{
    OurSettings settings;
    for (const auto& row : parameterTable())
        if (row.sectionSwitch)
            settings.values.set (row.id, "1.0");
    return settings;
}

juce::String OurSettings::describe() const
{
    juce::StringArray pairs;
    for (const auto& id : values.getAllKeys())
        pairs.add (id + "=" + values[id]);
    return pairs.joinIntoString (" ");
}

InstrumentLoader::InstrumentLoader()
{
    lv2 = new juce::LV2PluginFormat();
    vst3 = new juce::VST3PluginFormat();
    formats.addFormat (lv2);
    formats.addFormat (vst3);
}

std::unique_ptr<juce::AudioPluginInstance> InstrumentLoader::load (const InstrumentSpec& spec, const OurSettings& settings,
                                                                   double sampleRate, int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (spec.format == "LV2")
    {
        // A bundle outside the system's LV2 path joins the host's world first;
        // the instance is then made by URI like any other.
        if (spec.lv2Folder != juce::File() && ! searchedLv2Folders.contains (spec.lv2Folder.getFullPathName()))
        {
            lv2->searchPathsForPlugins (juce::FileSearchPath (spec.lv2Folder.getFullPathName()), false);
            searchedLv2Folders.add (spec.lv2Folder.getFullPathName());
        }
        lv2->findAllTypesForFile (found, spec.identifier);
    }
    else if (spec.format == "VST3")
    {
        if (! juce::File (spec.identifier).exists())
        {
            error = "no VST3 at " + spec.identifier;
            return nullptr;
        }
        vst3->findAllTypesForFile (found, spec.identifier);
    }
    else
    {
        error = "unknown plug-in format " + spec.format;
        return nullptr;
    }

    if (found.isEmpty())
    {
        error = "no " + spec.format + " instrument " + spec.identifier + " (is it installed?)";
        return nullptr;
    }

    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        error = "cannot create " + spec.identifier + ": " + error;
        return nullptr;
    }

    instance->enableAllBuses();
    instance->setNonRealtime (false);

    if (spec.ours)
    {
        // As a host restoring a session: the state goes in before the instance is prepared.
        juce::MemoryBlock wrapped;
        if (! wrapForFormat (*instance, spec.format, ourStateBytes (settings), wrapped))
        {
            error = "cannot find our state in the " + spec.format + " host's state";
            return nullptr;
        }
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    instance->prepareToPlay (sampleRate, blockSize);

    if (spec.ours)
    {
        const auto notHeld = settingsNotHeld (*instance, spec, settings);
        if (! notHeld.isEmpty())
        {
            error = spec.name + " did not take the state: " + notHeld.joinIntoString (", ");
            return nullptr;
        }
    }
    return instance;
}

juce::StringArray InstrumentLoader::settingsNotHeld (juce::AudioPluginInstance& instance, const InstrumentSpec& spec,
                                                     const OurSettings& settings)
{
    juce::StringArray notHeld;
    const auto state = readOurState (instance, spec.format);
    if (state == nullptr)
        return { "(no readable state)" };

    for (const auto& id : settings.values.getAllKeys())
    {
        // An id the plug-in does not know would be carried through its state
        // untouched, so the parameter itself must exist as well.
        const auto wanted = settings.values[id].getDoubleValue();
        const auto* param = state->getChildByAttribute ("id", id);
        const bool known = findOurParameter (instance, spec.format, id) != nullptr;
        const bool held = param != nullptr && std::abs (param->getDoubleAttribute ("value") - wanted) <= 1.0e-4 * juce::jmax (1.0, std::abs (wanted));
        if (! known || ! held)
            notHeld.add (id + "=" + (param != nullptr ? param->getStringAttribute ("value") : juce::String ("?"))
                         + (known ? "" : " (no such parameter)"));
    }
    return notHeld;
}
} // namespace veltrane::bench
