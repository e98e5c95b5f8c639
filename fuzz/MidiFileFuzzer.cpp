// The render tool's reading of Standard MIDI Files, with any bytes: it must
// never crash, hang or leak, the events it returns must be in time order on
// the sample clock, and placing one block's worth of them must give the
// buffer that addEvent gives.

#include "FuzzSupport.h"

#include "MidiFileEvents.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    veltrane::fuzz::startJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return -1;

    juce::MemoryInputStream stream (data, size, false);
    veltrane::MidiFileEvents result;
    if (veltrane::readMidiFile (stream, 48000.0, result).isNotEmpty())
        return 0;

    veltrane::fuzz::require (std::isfinite (result.endSeconds) && result.endSeconds >= 0.0, "the end is a time");

    juce::MidiBuffer added, appended;
    juce::int64 previous = 0;
    for (size_t i = 0; i < result.events.size(); ++i)
    {
        const auto& e = result.events[i];
        veltrane::fuzz::require (e.sample >= previous, "events in time order");
        previous = e.sample;

        // A block of 512 samples from the first event's sample, at most 200 events.
        if (i < 200 && e.sample - result.events[0].sample < 512)
        {
            const int at = (int) (e.sample - result.events[0].sample);
            added.addEvent (e.message, at);
            veltrane::appendInTimeOrder (appended, e.message, at);
        }
    }
    veltrane::fuzz::require (added.data == appended.data, "appended block equals the added one");
    return 0;
}
