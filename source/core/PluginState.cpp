#include "core/PluginState.h"

namespace veltrane
{
namespace PluginState
{
    void write (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, juce::MemoryBlock& destData)
    {
        auto state = parameters.copyState();
        std::unique_ptr<juce::XmlElement> xml (state.createXml());
        auto* learn = xml->createNewChildElement ("MIDI_LEARN");
        for (const auto& [cc, mapping] : midiLearn.copyTable())
        {
            auto* e = learn->createNewChildElement ("MAPPING");
            e->setAttribute ("CC", cc);
            e->setAttribute ("ID", mapping.parameterId);
            e->setAttribute ("Domain", mapping.domain);
            e->setAttribute ("Max", mapping.max);
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    }

    std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
        if (xml == nullptr || ! xml->hasTagName ("Parameters"))
            return nullptr;
        return xml;
    }

    bool read (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, const void* data, int sizeInBytes)
    {
        auto xml = parse (data, sizeInBytes);
        if (xml == nullptr)
            return false;

        MidiLearn::Table table;
        if (auto* learn = xml->getChildByName ("MIDI_LEARN"))
        {
            for (auto* e : learn->getChildIterator())
            {
                const auto id = e->getStringAttribute ("ID");
                if (parameters.getParameter (id) == nullptr)
                    continue;
                table[e->getStringAttribute ("CC").getIntValue()] = { id, e->getStringAttribute ("Domain").getIntValue(),
                                                                       e->getStringAttribute ("Max").getIntValue() };
            }
        }
        xml->deleteAllChildElementsWithTagName ("MIDI_LEARN");
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
        midiLearn.replaceTable (std::move (table));
        return true;
    }
} // namespace PluginState
} // namespace veltrane
