// The factory patches through the render tool's --patch and --list-patches, as
// a sound designer would call them: every patch sounds, cleanly, and none is
// much louder or quieter than the others.

#include "core/FactoryBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace veltrane;

namespace
{
// Creates a uniquely named directory under the system temp folder when built and deletes it with
// everything inside when destroyed, so each test's MIDI file and renders go away even when an
// assertion returns early.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    // A name of its own: the test programs run side by side.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("veltrane-factory-" + juce::Uuid().toString()) };
};

// Launches the render tool whose path the build passes in as VELTRANE_RENDER_TOOL, with the test's
// arguments after it; streams picks which of its outputs are captured. Returns null when the
// process cannot start, and finish turns that into a default Finished.
std::unique_ptr<juce::ChildProcess> startTool (const juce::StringArray& arguments, int streams)
{
    juce::StringArray command { VELTRANE_RENDER_TOOL };
    command.addArray (arguments);
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (command, streams))
        return nullptr;
    return process;
}

struct Finished
{
    // Stays -1 when the tool never started, so a launch failure fails every expectation of exit
    // code 0 or 2.
    int exitCode = -1;
    juce::String output;
};

// Reads the captured output to its end before waiting, then waits at most 60 s. The exit code is
// read after the wait whether or not the process has finished by then.
Finished finish (juce::ChildProcess* process)
{
    if (process == nullptr)
        return {};
    Finished result;
    result.output = process->readAllProcessOutput();
    process->waitForProcessToFinish (60000);
    result.exitCode = (int) process->getExitCode();
    return result;
}

// Start and finish in one call for tests that run the tool once; the unique_ptr from startTool
// lives until finish returns.
Finished runTool (const juce::StringArray& arguments, int streams)
{
    return finish (startTool (arguments, streams).get());
}

/** Both hands: a left-hand chord held throughout, a right-hand melody of four
    notes, then a right-hand chord over a low bass note (120 bpm, 3 s). */
void writePhrase (const juce::File& file)
{
    // Timestamps are in ticks, so beat b becomes tick b * 480. With no tempo event the file plays
    // at 120 bpm, so the phrase's 6 beats span 3 s.
    constexpr int ticksPerQuarter = 480;
    juce::MidiMessageSequence track;
    // Adds a note-on at velocity 100 and its note-off `beats` later, both on channel 1; for
    // example, note (4.0, 36, 2.0) spans ticks 1920 to 2880.
    const auto note = [&track] (double beat, int key, double beats)
    {
        auto on = juce::MidiMessage::noteOn (1, key, (juce::uint8) 100);
        on.setTimeStamp (beat * ticksPerQuarter);
        auto off = juce::MidiMessage::noteOff (1, key);
        off.setTimeStamp ((beat + beats) * ticksPerQuarter);
        track.addEvent (on);
        track.addEvent (off);
    };
    // The left-hand chord, keys 48, 52 and 55, held for all six beats.
    for (const int key : { 48, 52, 55 })
        note (0.0, key, 6.0);
    // The melody goes up from key 72 by 0, 2, 4 and 7 semitones, one note per beat; each lasts 0.9
    // beats, so it ends before the next begins.
    for (int i = 0; i < 4; ++i)
        note (i, 72 + std::array<int, 4> { 0, 2, 4, 7 }[(size_t) i], 0.9);
    // From beat 4 the bass key 36 sounds under keys 64, 67 and 72, all held to beat 6, the end of
    // the phrase.
    for (const int key : { 36, 64, 67, 72 })
        note (4.0, key, 2.0);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);
    // A FileOutputStream on an existing file opens at its end, so it is rewound and truncated
    // first; otherwise bytes from an older phrase would follow the new file.
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    midi.writeTo (out);
}

struct Level
{
    // -999 dB is what levelOf returns when the WAV cannot be read, so an unreadable render fails
    // the loudness check.
    double rmsDb = -999.0;
    double peakDb = -999.0;
    double mean = 0.0;
};

/** Level of both channels over the first `seconds` of a WAV. */
Level levelOf (const juce::File& wav, double seconds)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr)
        return {};

    // Covers only the first `seconds` of the file, or the whole file if it is shorter; renders are
    // asked for 3.5 s, so the last half second is not measured.
    const int n = (int) std::min ((juce::int64) (seconds * reader->sampleRate), reader->lengthInSamples);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);

    // Sum, sum of squares and peak are taken over all channels together. The tiny added constants
    // keep log10 finite for silence: all zeros gives -300 dB for both RMS and peak instead of
    // minus infinity.
    double sum = 0.0, sumSquares = 0.0, peak = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
        {
            const double x = buffer.getSample (c, i);
            sum += x;
            sumSquares += x * x;
            peak = std::max (peak, std::abs (x));
        }
    const double count = (double) n * buffer.getNumChannels();
    return { 10.0 * std::log10 (sumSquares / count + 1.0e-30), 20.0 * std::log10 (peak + 1.0e-15), sum / count };
}
} // namespace

TEST (FactoryPatchRender, ListPatchesPrintsTheNamesInListOrder)
{
    // The tool's stdout, with its trailing newline removed, must be the bank's names one per line
    // in the bank's own order.
    const auto run = runTool ({ "--list-patches" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()), FactoryBank().getNames());
}

TEST (FactoryPatchRender, UnknownPatchNameExitsWith2AndNamesThePatches)
{
    TempFolder temp;
    const auto out = temp.folder.getChildFile ("out.wav");
    for (const auto* asked : { "oxydream3", "Oxydream", "pure", "pure cello.veltrane" })
    {
        // Only stderr is captured, since the refusal is expected there; each asked name must exit
        // with 2, print one line naming every factory patch, and write no output file.
        const auto run = runTool ({ "--patch", asked, "--out", out.getFullPathName() }, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, 2) << asked;
        // -1 means no newline is left once the end is trimmed, so the message is a single line.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.output;
        for (const auto& name : FactoryBank().getNames())
            EXPECT_TRUE (run.output.contains (name)) << asked << ": " << name << " missing from " << run.output;
        EXPECT_FALSE (out.exists()) << asked;
    }

    // A patch and a state file both claim the whole sound.
    const auto both = runTool ({ "--patch", "ambient", "--state", out.getFullPathName(), "--out", out.getFullPathName() },
                               juce::ChildProcess::wantStdErr);
    EXPECT_EQ (both.exitCode, 2);
}

TEST (FactoryPatchRender, EveryPatchSoundsCleanlyAndTheyAreBalanced)
{
    constexpr double kPhraseSeconds = 3.0;
    TempFolder temp;
    const auto phrase = temp.folder.getChildFile ("phrase.mid");
    writePhrase (phrase);

    // All renders at once: the machine's cores share the work.
    const auto names = FactoryBank().getNames();
    // The count is pinned, so a patch added to or dropped from the bank shows up here first.
    ASSERT_EQ (names.size(), 11);
    std::vector<std::unique_ptr<juce::ChildProcess>> renders;
    for (const auto& name : names)
        renders.push_back (startTool ({ "--patch", name, "--midi", phrase.getFullPathName(), "--seconds", "3.5",
                                        "--out", temp.folder.getChildFile (name + ".wav").getFullPathName() },
                                      juce::ChildProcess::wantStdErr));

    std::vector<double> loudness;
    for (int i = 0; i < names.size(); ++i)
    {
        // Renders are joined in the order they were started. One that never started reports exit
        // code -1 and stops the test here, with its stderr in the message.
        const auto run = finish (renders[(size_t) i].get());
        ASSERT_EQ (run.exitCode, 0) << names[i] << ": " << run.output;

        const auto level = levelOf (temp.folder.getChildFile (names[i] + ".wav"), kPhraseSeconds);
        // Each render must reach -35 dB RMS over the phrase and keep its mean within 0.002 of
        // zero.
        EXPECT_GT (level.rmsDb, -35.0) << names[i] << " is (nearly) silent";
        // Well below full scale, where the output stage would start to squash it.
        EXPECT_LT (level.peakDb, -3.0) << names[i];
        EXPECT_LT (std::abs (level.mean), 0.002) << names[i] << " carries a DC offset";
        loudness.push_back (level.rmsDb);
    }

    // With eleven values, index 5 of the sorted list is the true median, so one patch far off
    // cannot drag the reference the way it would drag a mean. Each patch must lie within 3 dB of
    // it.
    auto sorted = loudness;
    std::sort (sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < loudness.size(); ++i)
        EXPECT_NEAR (loudness[i], median, 3.0) << names[(int) i] << " against the median of all eleven patches";
}
