// The render tool's reading of MIDI files: a tempo map of n changes, and n
// notes at one instant read and placed into one block. Both should grow in
// proportion to n (the framework's own conversion and MidiBuffer::addEvent
// grow with its square).

#include "MidiFileEvents.h"
#include "engine/KeyRange.h"

#include <benchmark/benchmark.h>

namespace
{
enum class Piece { tempoMap, chord };

juce::MemoryBlock pieceOf (Piece piece, int n)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < n; ++i)
    {
        auto m = piece == Piece::tempoMap ? juce::MidiMessage::tempoMetaEvent (500000 + (i % 7) * 1000)
                                          : juce::MidiMessage::noteOn (1 + i % 16, veltrane::kLowestKey + i % veltrane::kNumKeys, (juce::uint8) 100);
        m.setTimeStamp (piece == Piece::tempoMap ? (double) i : 0.0);
        track.addEvent (m);
    }
    auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    note.setTimeStamp ((double) n);
    track.addEvent (note);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::MemoryOutputStream out;
    midi.writeTo (out, 0);
    return out.getMemoryBlock();
}

void readAndPlace (benchmark::State& state, Piece piece)
{
    const auto bytes = pieceOf (piece, (int) state.range (0));
    juce::MidiBuffer block;
    for (auto _ : state)
    {
        juce::MemoryInputStream stream (bytes, false);
        veltrane::MidiFileEvents events;
        veltrane::readMidiFile (stream, 48000.0, events);
        block.clear();
        for (const auto& e : events.events)
            veltrane::appendInTimeOrder (block, e.message, 0);
        benchmark::DoNotOptimize (block.data.begin());
    }
    state.SetComplexityN (state.range (0));
}

void BM_MidiFileTempoMap (benchmark::State& state) { readAndPlace (state, Piece::tempoMap); }
void BM_MidiFileChordInOneBlock (benchmark::State& state) { readAndPlace (state, Piece::chord); }
} // namespace

BENCHMARK (BM_MidiFileTempoMap)->RangeMultiplier (4)->Range (1 << 12, 1 << 16)->Unit (benchmark::kMillisecond)->Complexity();
BENCHMARK (BM_MidiFileChordInOneBlock)->RangeMultiplier (4)->Range (1 << 12, 1 << 16)->Unit (benchmark::kMillisecond)->Complexity();
