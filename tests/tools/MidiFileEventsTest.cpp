// The render tool's reading of MIDI files, from inside: the same events at the
// same samples as the framework's own conversion, without its quadratic work.

#include "MidiFileEvents.h"

#include <gtest/gtest.h>

#include <random>

using namespace veltrane;

namespace
{
/** The reading the tool did before: the framework converts ticks to seconds,
    tracks are merged and sorted, meta events dropped. */
MidiFileEvents readTheFrameworksWay (const juce::MemoryBlock& bytes, double sampleRate)
{
    juce::MemoryInputStream stream (bytes, false);
    juce::MidiFile midi;
    MidiFileEvents result;
    if (! midi.readFrom (stream, false))
        return result;
    midi.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence merged;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        merged.addSequence (*midi.getTrack (t), 0.0);
    merged.sort();

    result.endSeconds = juce::jmax (0.0, merged.getEndTime());
    for (const auto* holder : merged)
        if (! holder->message.isMetaEvent())
        {
            const double seconds = juce::jmax (0.0, holder->message.getTimeStamp());
            result.events.push_back ({ (juce::int64) std::llround (seconds * sampleRate), holder->message });
        }
    return result;
}

juce::MemoryBlock bytesOf (const juce::MidiFile& midi, int format = 1)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out, format);
    return out.getMemoryBlock();
}

juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

/** Tempo changes in every track, some on the same tick, time signatures between
    them, and notes and controllers on ticks that often meet the changes. */
juce::MidiFile randomPiece (unsigned seed)
{
    std::mt19937 random (seed);
    auto uniform = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);

    for (int t = 0; t < 3; ++t)
    {
        juce::MidiMessageSequence track;
        double tick = 0.0;
        for (int i = 0; i < 400; ++i)
        {
            tick += uniform (0, 3) == 0 ? 0.0 : (double) uniform (1, 500);
            switch (uniform (0, 5))
            {
                case 0: track.addEvent (at (juce::MidiMessage::tempoMetaEvent (uniform (100000, 2000000)), tick)); break;
                case 1: track.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (uniform (1, 7), 4), tick)); break;
                case 2: track.addEvent (at (juce::MidiMessage::controllerEvent (1 + t, uniform (0, 127), uniform (0, 127)), tick)); break;
                case 3: track.addEvent (at (juce::MidiMessage::noteOff (1 + t, uniform (29, 89)), tick)); break;
                default: track.addEvent (at (juce::MidiMessage::noteOn (1 + t, uniform (29, 89), (juce::uint8) uniform (1, 127)), tick)); break;
            }
        }
        midi.addTrack (track);
    }
    return midi;
}

void expectSameEvents (const MidiFileEvents& a, const MidiFileEvents& b)
{
    EXPECT_EQ (a.endSeconds, b.endSeconds);
    ASSERT_EQ (a.events.size(), b.events.size());
    for (size_t i = 0; i < a.events.size(); ++i)
    {
        ASSERT_EQ (a.events[i].sample, b.events[i].sample) << "event " << i;
        const auto& m = a.events[i].message;
        const auto& n = b.events[i].message;
        ASSERT_EQ (juce::MemoryBlock (m.getRawData(), (size_t) m.getRawDataSize()),
                   juce::MemoryBlock (n.getRawData(), (size_t) n.getRawDataSize()))
            << "event " << i;
    }
}
} // namespace

TEST (MidiFileEvents, SameSamplesAndOrderAsTheFrameworksConversion)
{
    for (const short timeFormat : { (short) 480, (short) (unsigned short) 0xE728 /* 25 fps, 40 ticks */ })
        for (unsigned seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE ("seed " + std::to_string (seed) + ", time format " + std::to_string (timeFormat));
            // The division is written into the header by hand: the framework's
            // setSmpteTimeFormat shifts a negative number left.
            auto bytes = bytesOf (randomPiece (seed));
            static_cast<juce::uint8*> (bytes.getData())[12] = (juce::uint8) ((juce::uint16) timeFormat >> 8);
            static_cast<juce::uint8*> (bytes.getData())[13] = (juce::uint8) (timeFormat & 0xff);
            for (const double rate : { 44100.0, 96000.0 })
            {
                juce::MemoryInputStream stream (bytes, false);
                MidiFileEvents ours;
                ASSERT_EQ (readMidiFile (stream, rate, ours), "");
                ASSERT_GT (ours.events.size(), 500u);
                expectSameEvents (ours, readTheFrameworksWay (bytes, rate));
            }
        }
}

// A tempo event must hold three bytes; a shorter one would make the framework
// read the bytes after it as the tempo. It changes nothing.
TEST (MidiFileEvents, TempoEventTooShortToHoldATempoIsIgnored)
{
    juce::MidiMessageSequence track;
    track.addEvent (at (juce::MidiMessage::tempoMetaEvent (250000), 0.0)); // 240 bpm
    const juce::uint8 shortTempo[] = { 0xFF, 0x51, 0x01, 0x07 };
    track.addEvent (at (juce::MidiMessage (shortTempo, 4), 480.0));
    track.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 960.0));
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);

    const auto bytes = bytesOf (midi, 0);
    juce::MemoryInputStream stream (bytes, false);
    MidiFileEvents events;
    ASSERT_EQ (readMidiFile (stream, 48000.0, events), "");
    ASSERT_EQ (events.events.size(), 1u);
    EXPECT_EQ (events.events[0].sample, 24000) << "two beats at 240 bpm";
}

TEST (MidiFileEvents, RefusesWhatIsNotAPlayablePiece)
{
    juce::MidiFile patterns = randomPiece (3);
    // Found by fuzzing: SMPTE time (25 frames per second) with no ticks per frame
    // put every event at 0/0 seconds, which no sort can order.
    const juce::uint8 noTicksPerFrame[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x00,
                                            'M', 'T', 'r', 'k', 0, 0, 0, 13, 0x00, 0x90, 0x30, 0x50, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    const std::pair<juce::MemoryBlock, juce::String> cases[] = {
        { juce::MemoryBlock ("not a MIDI file", 15), "not a valid Standard MIDI File" },
        { juce::MemoryBlock (noTicksPerFrame, sizeof (noTicksPerFrame)), "not a valid Standard MIDI File" },
        { bytesOf (patterns, 2), "MIDI file format 2 is not supported (only 0 and 1)" },
    };
    for (const auto& [bytes, message] : cases)
    {
        juce::MemoryInputStream stream (bytes, false);
        MidiFileEvents events;
        EXPECT_EQ (readMidiFile (stream, 48000.0, events), message);
    }
}

// Appending a block's events in time order writes exactly what addEvent writes.
TEST (MidiFileEvents, AppendingInTimeOrderMatchesAddEvent)
{
    std::vector<juce::uint8> body (300, 0x22);
    const std::pair<int, juce::MidiMessage> events[] = {
        { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1) },
        { 0, juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()) },
        { 0, juce::MidiMessage::noteOff (2, 60) },
        { 31, juce::MidiMessage::pitchWheel (3, 100) },
        { 32, juce::MidiMessage::programChange (4, 1) },
        { 32, juce::MidiMessage::midiClock() },
        { 511, juce::MidiMessage::controllerEvent (16, 99, 1) },
    };
    juce::MidiBuffer added, appended;
    for (const auto& [sample, message] : events)
    {
        added.addEvent (message, sample);
        appendInTimeOrder (appended, message, sample);
    }
    EXPECT_EQ (appended.data, added.data);
    EXPECT_EQ (appended.getNumEvents(), (int) std::size (events));
}
