#include "core/MidiLearn.h"

namespace veltrane
{
MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& p) : parameters (p) {}

juce::String MidiLearn::retainId (const juce::String& parameterId)
{
    if (auto* parameter = parameters.getParameter (parameterId))
        return parameter->paramID;

    // An id that names no parameter drives nothing, but it may still be bound
    // and saved; keep one copy alive so the audio thread never releases it.
    const int index = retainedIds.indexOf (parameterId);
    if (index >= 0)
        return retainedIds[index];
    retainedIds.add (parameterId);
    return retainedIds[retainedIds.size() - 1];
}

void MidiLearn::beginMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    replayDeferred();
    learnParameterId = retainId (parameterId);
    learnArmed.store (true);
}

void MidiLearn::clearMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    replayDeferred();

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
    // The controls poll this for their highlight; most of the time nothing is pending.
    if (! learnArmed.load())
        return false;

    std::lock_guard<std::mutex> guard (lock);
    return learnArmed.load() && learnParameterId == parameterId;
}

MidiLearn::Table MidiLearn::copyTable()
{
    std::lock_guard<std::mutex> guard (lock);
    replayDeferred();
    return midiLearnMap;
}

void MidiLearn::replaceTable (Table newTable)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& entry : newTable)
            entry.second.parameterId = retainId (entry.second.parameterId);

        // Messages that arrived before the load still act on the old table.
        replayDeferred();
        midiLearnMap.swap (newTable);
    }
    // The old table is freed here, outside the lock.
}

void MidiLearn::handleLearnedController (int number, int value, int domain) noexcept
{
    const ControllerMessage message { number, value, domain };

    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (guard.owns_lock())
    {
        // Earlier messages that had to wait come first, so the order of arrival holds.
        replayDeferred();
        bindOrApply (message);
        return;
    }

    int start1, size1, start2, size2;
    deferredFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
    {
        numOverflowed.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    deferred[(size_t) (size1 > 0 ? start1 : start2)] = message;
    deferredFifo.finishedWrite (1);
    numDeferred.fetch_add (1, std::memory_order_relaxed);
}

void MidiLearn::flushDeferredControllers() noexcept
{
    if (deferredFifo.getNumReady() == 0)
        return;

    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (guard.owns_lock())
        replayDeferred();
}

void MidiLearn::replayDeferred() noexcept
{
    const int ready = deferredFifo.getNumReady();
    if (ready == 0)
        return;

    int start1, size1, start2, size2;
    deferredFifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        bindOrApply (deferred[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        bindOrApply (deferred[(size_t) (start2 + i)]);
    deferredFifo.finishedRead (size1 + size2);
}

void MidiLearn::bindOrApply (const ControllerMessage& message) noexcept
{
    if (learnArmed.load())
    {
        // The binding message itself leaves the parameter where it is.
        midiLearnMap[message.number] = { learnParameterId, message.domain, message.value };
        learnArmed.store (false);
        learnParameterId = {};
        return;
    }

    auto it = midiLearnMap.find (message.number);
    if (it == midiLearnMap.end())
        return;

    // The largest value seen so far reaches the top of the range, so the
    // mapping adapts to controllers that never send 127 (or 16383).
    auto& mapping = it->second;
    if (message.value > mapping.max)
        mapping.max = message.value;
    const float normalised = mapping.max > 0 ? (float) message.value / (float) mapping.max : 0.0f;

    if (auto* parameter = parameters.getParameter (mapping.parameterId))
        parameter->setValueNotifyingHost (normalised);
}
} // namespace veltrane
