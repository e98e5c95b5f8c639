#include "core/MidiLearn.h"

namespace veltrane
{
MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& p) : parameters (p) {}

void MidiLearn::beginMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    learnParameterId = parameterId;
    learnArmed.store (true);
}

void MidiLearn::clearMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto it = midiLearnMap.begin(); it != midiLearnMap.end();)
        it = it->second.parameterId == parameterId ? midiLearnMap.erase (it) : std::next (it);

    if (learnArmed.load() && learnParameterId == parameterId)
    {
        learnArmed.store (false);
        learnParameterId = {};
    }
}

bool MidiLearn::isLearning (const juce::String& parameterId) const
{
    std::lock_guard<std::mutex> guard (lock);
    return learnArmed.load() && learnParameterId == parameterId;
}

MidiLearn::Table MidiLearn::copyTable()
{
    std::lock_guard<std::mutex> guard (lock);
    return midiLearnMap;
}

void MidiLearn::replaceTable (Table newTable)
{
    std::lock_guard<std::mutex> guard (lock);
    midiLearnMap = std::move (newTable);
}

void MidiLearn::handleLearnedController (int number, int value, int domain) noexcept
{
    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock())
        return;

    if (learnArmed.load())
    {
        midiLearnMap[number] = { learnParameterId, domain, value };
        learnArmed.store (false);
        learnParameterId = {};
        return;
    }

    auto it = midiLearnMap.find (number);
    if (it == midiLearnMap.end())
        return;

    auto& mapping = it->second;
    if (value > mapping.max)
        mapping.max = value;
    const float normalised = mapping.max > 0 ? (float) value / (float) mapping.max : 0.0f;
    if (auto* parameter = parameters.getParameter (mapping.parameterId))
        parameter->setValueNotifyingHost (normalised);
}
} // namespace veltrane
