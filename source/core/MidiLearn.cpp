/*
 * Implements the MIDI-learn table shared by the two threads. The constructor registers every
 * ranged parameter's id, so that the ids and targets of all parameters exist before audio starts.
 * Message-thread calls take the mutex and first replay any deferred messages. The audio thread
 * only try-locks, and it queues a message in the FIFO when the lock is taken. Only setBinding
 * writes the bindings vector and the bound bitmask, which keeps the two in step, and every walk
 * over live bindings goes through that mask. bindOrApply decides whether a message completes a
 * pending learn or moves its parameter.
 */
#include "core/MidiLearn.h"

namespace veltrane
{
namespace
{
    bool isControllerNumber (int number) noexcept { return number >= 0 && number < MidiLearn::kNumControllerNumbers; }
} // namespace

MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& p)
    : parameters (p), bindings ((size_t) kNumControllerNumbers)
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            indexOfId (ranged->paramID);
}

void MidiLearn::setBinding (int number, const ControllerBinding& binding) noexcept
{
    bindings[(size_t) number] = binding;
    // Number 130 lands in word 2, bit 2. An idIndex of -1 clears that bit, so the mask marks
    // exactly the numbers that drive something.
    const auto bit = (std::uint64_t) 1 << (number % 64);
    auto& word = bound[(size_t) (number / 64)];
    word = binding.idIndex >= 0 ? (word | bit) : (word & ~bit);
}

template <typename Visit>
void MidiLearn::forEachActiveBinding (Visit&& visit) const
{
    for (size_t w = 0; w < bound.size(); ++w)
        for (auto word = bound[w]; word != 0; word &= word - 1)
        {
            const int number = (int) (w * 64) + __builtin_ctzll (word);
            visit (number, bindings[(size_t) number]);
        }
}

int MidiLearn::indexOfId (const juce::String& parameterId)
{
    // This is a linear search through the ids. Because an id is only ever appended, an index
    // already stored in a binding keeps naming the same id.
    const int index = ids.indexOf (parameterId);
    if (index >= 0)
        return index;

    // An id that names no parameter drives nothing, but it may still be bound and saved.
    ids.add (parameterId);
    targets.push_back (parameters.getParameter (parameterId));
    return ids.size() - 1;
}

void MidiLearn::beginMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    // Replaying first means that messages which arrived before this request cannot bind to it.
    replayDeferred();
    learnIdIndex = indexOfId (parameterId);
    learnArmed.store (true);
}

void MidiLearn::clearMidiLearn (const juce::String& parameterId)
{
    std::lock_guard<std::mutex> guard (lock);
    replayDeferred();

    const int index = ids.indexOf (parameterId);
    if (index >= 0)
        forEachActiveBinding ([this, index] (int number, const ControllerBinding& binding)
                              {
                                  if (binding.idIndex == index)
                                      setBinding (number, {});
                              });

    // Unreachable entries are matched by id string, because they never received an index.
    for (auto it = unreachable.begin(); it != unreachable.end();)
        it = it->second.parameterId == parameterId ? unreachable.erase (it) : std::next (it);

    // A pending request is cancelled only when it was for this id. A request for another parameter
    // stays armed.
    if (learnArmed.load() && index >= 0 && learnIdIndex == index)
    {
        learnArmed.store (false);
        learnIdIndex = -1;
    }
}

bool MidiLearn::isLearning (const juce::String& parameterId) const
{
    // The controls poll this for their highlight; most of the time nothing is pending.
    if (! learnArmed.load())
        return false;

    std::lock_guard<std::mutex> guard (lock);
    // The flag is checked again under the lock: a bind may have used up the request between the
    // first check and the lock.
    return learnArmed.load() && learnIdIndex >= 0 && ids[learnIdIndex] == parameterId;
}

MidiLearn::Table MidiLearn::copyTable()
{
    std::lock_guard<std::mutex> guard (lock);
    replayDeferred();

    // The unreachable numbers lie outside 0..16383, so the live bindings written next cannot
    // overwrite them.
    Table table (unreachable);
    forEachActiveBinding ([this, &table] (int number, const ControllerBinding& binding) { table[number] = { ids[binding.idIndex], binding.domain, binding.max }; });
    return table;
}

void MidiLearn::replaceTable (Table newTable)
{
    Table newUnreachable;
    // The split is done before the lock is taken, so the map work does not lengthen the time the
    // audio thread may find the lock busy.
    for (auto it = newTable.begin(); it != newTable.end();)
    {
        if (isControllerNumber (it->first))
            ++it;
        else
        {
            newUnreachable.insert (*it);
            it = newTable.erase (it);
        }
    }

    {
        std::lock_guard<std::mutex> guard (lock);
        // Messages that arrived before the load still act on the old table.
        replayDeferred();

        // Every live binding is cleared before the new ones are set, so numbers missing from
        // newTable drive nothing afterwards. learnArmed is left alone, so a pending request
        // survives the load.
        forEachActiveBinding ([this] (int number, const ControllerBinding&) { setBinding (number, {}); });
        for (const auto& [number, mapping] : newTable)
            setBinding (number, { indexOfId (mapping.parameterId), mapping.domain, mapping.max });
        unreachable.swap (newUnreachable);
    }
    // The old unreachable bindings are freed here, outside the lock.
}

void MidiLearn::handleLearnedController (int number, int value, int domain) noexcept
{
    const ControllerMessage message { number, value, domain };

    // A try-lock keeps the audio thread from ever blocking on the message thread.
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
    // With the FIFO full, the message is counted in numOverflowed and then dropped.
    if (size1 + size2 == 0)
    {
        numOverflowed.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    // Exactly one element is prepared, so one of size1 and size2 is 1; the slot is taken from
    // whichever part it fell in.
    deferred[(size_t) (size1 > 0 ? start1 : start2)] = message;
    deferredFifo.finishedWrite (1);
    numDeferred.fetch_add (1, std::memory_order_relaxed);
}

void MidiLearn::flushDeferredControllers() noexcept
{
    // When nothing is waiting, this returns early and does not touch the mutex.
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
    // Only after every message has been applied are the slots handed back to the writer, so the
    // audio thread cannot overwrite one that is still being read.
    deferredFifo.finishedRead (size1 + size2);
}

void MidiLearn::bindOrApply (const ControllerMessage& message) noexcept
{
    // The parser never assembles a number outside the table.
    if (! isControllerNumber (message.number))
        return;

    auto& binding = bindings[(size_t) message.number];

    // A pending request takes the message whatever its number held before, and replaces any
    // binding that number had.
    if (learnArmed.load())
    {
        // The binding message itself leaves the parameter where it is.
        setBinding (message.number, { learnIdIndex, message.domain, message.value });
        learnArmed.store (false);
        learnIdIndex = -1;
        return;
    }

    if (binding.idIndex < 0)
        return;

    // The largest value seen so far reaches the top of the range, so the
    // mapping adapts to controllers that never send 127 (or 16383).
    if (message.value > binding.max)
        binding.max = message.value;
    // Suppose a knob is bound when it sits at 90, which sets max to 90; a later 45 then gives 0.5,
    // and a 100 raises max to 100 and gives 1.0. A max of 0, meaning it was bound at value 0 and
    // nothing higher has arrived since, gives 0.
    const float normalised = binding.max > 0 ? (float) message.value / (float) binding.max : 0.0f;

    // targets is null for an id that names no parameter; such a binding records its max but moves
    // nothing.
    if (auto* parameter = targets[(size_t) binding.idIndex])
        parameter->setValueNotifyingHost (normalised);
}
} // namespace veltrane
