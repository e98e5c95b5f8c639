#include "MidiFileEvents.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
    /** Seconds from ticks, computed with exactly the arithmetic of the
        framework's own conversion, so that every event lands on the same
        sample, but from breakpoints prepared once instead of a walk through
        the whole tempo map per event. */
    class TempoMap
    {
    public:
        explicit TempoMap (const juce::MidiFile& file) : timeFormat (file.getTimeFormat())
        {
            if (timeFormat < 0)
                return; // SMPTE time: a fixed number of ticks per second

            // Tempo and time-signature events of all tracks, in track order, then
            // stably by tick: the order in which the framework visits them. Time
            // signatures change no tempo, but the framework sums its segments at
            // their ticks too, and so must we for the same rounding.
            struct Change
            {
                double tick;
                double secondsPerQuarter; // negative when not a tempo change
            };
            std::vector<Change> changes;
            for (int t = 0; t < file.getNumTracks(); ++t)
                for (const auto* holder : *file.getTrack (t))
                    if (holder->message.isTempoMetaEvent() || holder->message.isTimeSignatureMetaEvent())
                        changes.push_back ({ holder->message.getTimeStamp(), tempoOf (holder->message) });
            std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.tick < b.tick; });

            const double tickLength = 1.0 / (timeFormat & 0x7fff);
            double lastTick = 0.0, seconds = 0.0, secondsPerTick = 0.5 * tickLength;
            for (size_t i = 0; i < changes.size();)
            {
                const double tick = changes[i].tick;
                seconds += (tick - lastTick) * secondsPerTick;
                lastTick = tick;
                // All changes at one tick: the last tempo among them counts.
                for (; i < changes.size() && changes[i].tick == tick; ++i)
                    if (changes[i].secondsPerQuarter >= 0.0)
                        secondsPerTick = tickLength * changes[i].secondsPerQuarter;
                breakpoints.push_back ({ tick, seconds, secondsPerTick });
            }
            initialSecondsPerTick = 0.5 * tickLength;
        }

        double toSeconds (double tick) const
        {
            if (timeFormat < 0)
                return tick / (-(timeFormat >> 8) * (timeFormat & 0xff));

            // The breakpoints strictly before the tick apply.
            const auto after = std::lower_bound (breakpoints.begin(), breakpoints.end(), tick,
                                                 [] (const Breakpoint& b, double t) { return b.tick < t; });
            if (after == breakpoints.begin())
                return 0.0 + (tick - 0.0) * initialSecondsPerTick;
            const auto& b = *(after - 1);
            return b.seconds + (tick - b.tick) * b.secondsPerTick;
        }

    private:
        /** Seconds per quarter note of a tempo event, or -1 for a time signature or for a
            tempo event too short to hold its three bytes (the framework would read past it). */
        static double tempoOf (const juce::MidiMessage& m)
        {
            if (! m.isTempoMetaEvent() || m.getMetaEventLength() < 3)
                return -1.0;
            return m.getTempoSecondsPerQuarterNote();
        }

        struct Breakpoint
        {
            double tick, seconds, secondsPerTick;
        };

        int timeFormat;
        double initialSecondsPerTick = 0.0;
        std::vector<Breakpoint> breakpoints;
    };

    /** Whether the buffer's events can be appended as the bytes of a one-event
        buffer: checked once against addEvent, which is used instead otherwise. */
    bool appendingBytesMatchesAddEvent()
    {
        static const bool matches = []
        {
            const juce::MidiMessage messages[] = { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                                   juce::MidiMessage::programChange (3, 5),
                                                   juce::MidiMessage::createSysExMessage ("\x01\x02\x03", 3),
                                                   juce::MidiMessage::noteOff (16, 61) };
            const int samples[] = { 0, 7, 7, 1000 };
            juce::MidiBuffer reference, appended, one;
            for (size_t i = 0; i < std::size (messages); ++i)
            {
                reference.addEvent (messages[i], samples[i]);
                one.clear();
                one.addEvent (messages[i], samples[i]);
                appended.data.addArray (one.data);
            }
            return reference.data == appended.data;
        }();
        return matches;
    }
} // namespace

juce::String readMidiFile (juce::InputStream& stream, double sampleRate, MidiFileEvents& result)
{
    juce::MidiFile midi;
    int format = 0;
    // The file's own note-offs only: a note the file leaves hanging keeps sounding.
    // A time format of zero ticks per quarter note, or of zero ticks per SMPTE
    // frame, has no time at all (every tick would fall at 0/0 or at infinity).
    const auto hasTime = [] (short timeFormat) { return timeFormat > 0 || (timeFormat < 0 && (timeFormat & 0xff) != 0); };
    if (! midi.readFrom (stream, false, &format) || ! hasTime (midi.getTimeFormat()))
        return "not a valid Standard MIDI File";
    if (format != 0 && format != 1)
        return "MIDI file format " + juce::String (format) + " is not supported (only 0 and 1)";

    const TempoMap tempoMap (midi);

    struct Placed
    {
        double seconds;
        const juce::MidiMessage* message;
    };
    std::vector<Placed> placed;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            placed.push_back ({ tempoMap.toSeconds (holder->message.getTimeStamp()), &holder->message });

    // Stable: events at the same time keep their track order and their order in the track.
    std::stable_sort (placed.begin(), placed.end(), [] (const Placed& a, const Placed& b) { return a.seconds < b.seconds; });

    result.endSeconds = placed.empty() ? 0.0 : juce::jmax (0.0, placed.back().seconds);
    result.events.clear();
    for (const auto& p : placed)
    {
        if (p.message->isMetaEvent())
            continue; // tempo, names, end of track: the file's business, not the instrument's

        // Held far beyond any render's end rather than overflowing the sample count.
        const double sample = juce::jlimit (0.0, 1.0e15, p.seconds * sampleRate);
        auto message = *p.message;
        message.setTimeStamp (juce::jmax (0.0, p.seconds));
        result.events.push_back ({ (juce::int64) std::llround (sample), std::move (message) });
    }
    return {};
}

void appendInTimeOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int sampleNumber)
{
    if (! appendingBytesMatchesAddEvent())
    {
        buffer.addEvent (message, sampleNumber);
        return;
    }

    // The buffer's own encoding of the one event, appended after the others.
    thread_local juce::MidiBuffer one;
    one.clear();
    one.addEvent (message, sampleNumber);
    buffer.data.addArray (one.data);
}
} // namespace veltrane
