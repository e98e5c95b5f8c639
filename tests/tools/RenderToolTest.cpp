// The render tool, driven as a user would: through its command line.

#include "core/ParameterTable.h"
#include "core/PluginState.h"
#include "core/Tuning.h"

#include "../../tools/validate/PitchMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veltrane;

namespace
{
// Outcome of one run of the render tool. exitCode stays -1 when the process could not be started,
// so every exit-code check then fails.
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout or stderr, as asked for
};

// Starts the binary named by VELTRANE_RENDER_TOOL with the given arguments and captures one
// stream. That stream is stdout by default and stderr when wantStdErr is set; the other stream is
// not read.
ToolRun runTool (const juce::StringArray& arguments, bool wantStdErr = false)
{
    juce::StringArray command { VELTRANE_RENDER_TOOL };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, wantStdErr ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        return {};
    ToolRun run;
    // The output is read to the end before waiting, so this returns only once the child has closed
    // the stream. The wait that follows is bounded at 60 seconds.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Properties of a WAV as the JUCE reader reports them, plus the samples of the first channel only.
// Every test that inspects audio looks at that channel.
struct Wav
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    // Frames per channel, not the total sample count.
    juce::int64 length = 0;
    std::vector<float> left;
};

// Returns a default Wav (zero rate, zero length, no samples) when the file is missing or not a
// WAV, so later checks fail on values instead of crashing.
Wav readWav (const juce::File& file)
{
    Wav wav;
    juce::WavAudioFormat format;
    // The true argument hands the stream to the reader, so it is deleted along with the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return wav;

    wav.sampleRate = reader->sampleRate;
    wav.numChannels = (int) reader->numChannels;
    wav.bitsPerSample = (int) reader->bitsPerSample;
    wav.floatingPoint = reader->usesFloatingPointData;
    wav.length = reader->lengthInSamples;

    // The whole file is read into one buffer. Lengths are cast to int, which holds for the few
    // seconds these tests render.
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    // Only channel 0 is copied out; for stereo the right channel is read and then dropped.
    wav.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return wav;
}

// Root mean square of x between two times in seconds. Both bounds become sample indices by
// truncation, the end is clamped to the vector's size, and an empty or inverted window gives 0.
// Example: 0.6 to 0.9 s at 48000 Hz averages samples 28800 to 43199, which is 14400 samples.
double rmsOf (const std::vector<float>& x, double fromSeconds, double toSeconds, double rate)
{
    const auto from = (size_t) (fromSeconds * rate), to = std::min (x.size(), (size_t) (toSeconds * rate));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

// Largest absolute sample. It is 0 for an empty or all-silent vector, and several tests compare it
// exactly against 0.
float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

/** First sample louder than the given fraction of the peak, or -1. */
int onsetOf (const std::vector<float>& x, float fractionOfPeak)
{
    // The threshold is relative to the file's own peak, so detection does not depend on overall
    // level. On a silent file the threshold is 0, no sample exceeds it, and -1 comes back.
    const float threshold = fractionOfPeak * peakOf (x);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}

/** Events of a piece, timed in beats (quarter notes). */
struct Beat
{
    // Position in quarter notes, converted to ticks by writeMidi.
    double beat;
    juce::MidiMessage message;
};

/** A format 1 file: a tempo track (tempo changes at given beats) and one track of events. */
void writeMidi (const juce::File& file, const std::vector<std::pair<double, double>>& tempoAtBeat, const std::vector<Beat>& events)
{
    constexpr int ticksPerQuarter = 480;
    juce::MidiMessageSequence tempoTrack, playTrack;
    // Tempo meta events carry microseconds per quarter note. For example, 120 bpm gives 60e6 / 120
    // = 500000, and 60 bpm gives 1000000.
    for (const auto& [beat, bpm] : tempoAtBeat)
    {
        auto m = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / bpm));
        // Timestamps are in ticks at 480 per quarter, so beat 2 lands on tick 960.
        m.setTimeStamp (beat * ticksPerQuarter);
        tempoTrack.addEvent (m);
    }
    for (const auto& e : events)
    {
        auto m = e.message;
        m.setTimeStamp (e.beat * ticksPerQuarter);
        playTrack.addEvent (m);
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (tempoTrack);
    midi.addTrack (playTrack);
    // The old file is deleted first because a FileOutputStream on an existing file appends to it.
    // Several tests overwrite piece.mid with a new piece.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT here returns only from this helper. The calling test keeps running and fails
    // later on the missing or broken file.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (midi.writeTo (out, 1));
}

// Note-on on channel 1 at velocity 100; all three helpers use channel 1.
juce::MidiMessage on (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); }
juce::MidiMessage off (int key) { return juce::MidiMessage::noteOff (1, key); }
juce::MidiMessage cc (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); }

// Each test gets a fresh, empty folder in the temp directory holding piece.mid. The folder and
// everything left in it are deleted after the test.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks a name not yet taken, so runs of the suite do not share a
        // folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("veltrane-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory());

        // One note: a quarter at 120 bpm, a tempo change to 60 bpm at beat 2,
        // then middle C from beat 3 (2.0 s) to beat 4 (3.0 s).
        midi = file ("piece.mid");
        writeMidi (midi, { { 0.0, 120.0 }, { 2.0, 60.0 } }, { { 3.0, on (60) }, { 4.0, off (60) } });
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Locations inside the test folder; path() gives the form passed on the tool's command line.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::File folder, midi;
};
} // namespace

// Renders the fixture piece at two rates and channel counts, then checks the WAV format, the
// length and the note's start time.
TEST_F (RenderTool, RendersTheMidiFileOnItsTempoMap)
{
    struct Case
    {
        const char* rate;
        const char* channels;
        double sampleRate;
        int numChannels;
    };
    // Each case pairs the command-line strings with the numbers the WAV header must then report.
    for (const auto& c : { Case { "48000", "2", 48000.0, 2 }, Case { "44100", "1", 44100.0, 1 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + c.channels + " channel(s)");
        const auto run = runTool ({ "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--rate", c.rate,
                                    "--channels", c.channels, "--set", "rhswPiano=1" });
        ASSERT_EQ (run.exitCode, 0);

        const auto wav = readWav (file ("out.wav"));
        EXPECT_EQ (wav.sampleRate, c.sampleRate);
        EXPECT_EQ (wav.numChannels, c.numChannels);
        EXPECT_EQ (wav.bitsPerSample, 32);
        EXPECT_TRUE (wav.floatingPoint);
        // The file ends with the note-off at 3.0 s; three seconds of tail follow.
        EXPECT_EQ (wav.length, (juce::int64) std::llround (6.0 * c.sampleRate));

        // The note sounds from 2.0 s (tempo map honoured), give or take the event grid.
        const double onsetSeconds = onsetOf (wav.left, 1.0e-3f) / c.sampleRate;
        // The tolerance is 40 samples, about 0.83 ms at 48000 Hz and 0.91 ms at 44100 Hz.
        EXPECT_NEAR (onsetSeconds, 2.0, 40.0 / c.sampleRate);
        // An RMS over half a second shows that the note sustains rather than only starting.
        EXPECT_GT (rmsOf (wav.left, 2.0, 2.5, c.sampleRate), 1.0e-3);
    }
}

// Rendering is deterministic. Two runs with identical arguments give byte-identical files, and so
// does a run that differs only in --precision.
TEST_F (RenderTool, SameArgumentsGiveTheSameBytes)
{
    auto renderInto = [&] (const juce::String& name, const juce::String& precision)
    {
        // With a block size of 300 and the chorus on, the byte comparison also covers block-wise
        // processing and an effect's running state.
        const auto run = runTool ({ "--out", path (name), "--midi", midi.getFullPathName(), "--precision", precision,
                                    "--set", "rhswViolin=1", "--set", "EffswStringsChorus=1", "--block", "300",
                                    "--seconds", "2.5" });
        EXPECT_EQ (run.exitCode, 0);
        juce::MemoryBlock bytes;
        file (name).loadFileAsData (bytes);
        return bytes;
    };

    const auto first = renderInto ("a.wav", "double");
    // 120000 frames is 2.5 s at 48000 Hz, so the bound is 960000 bytes of sample data; any header
    // pushes the file past it.
    EXPECT_GT (first.getSize(), 2u * 4u * 120000u); // 2.5 s of float stereo and a header
    EXPECT_EQ (renderInto ("b.wav", "double"), first);
    // Both processing entries compute in double inside: the float file is the same.
    EXPECT_EQ (renderInto ("c.wav", "single"), first);
}

// --list-params prints one tab-separated line of five fields per parameter, in the order of
// parameterTable().
TEST_F (RenderTool, ListsEveryParameterInLayoutOrder)
{
    const auto run = runTool ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0);

    // trimEnd drops the final newline, so no empty last line is counted.
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), kNumParameters);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        ASSERT_EQ (fields.size(), 5) << lines[i];
        // Only the id and name are compared on every line. The other three fields are pinned down
        // only for the first and last parameter below.
        EXPECT_EQ (fields[0], parameterTable()[(size_t) i].id);
        EXPECT_EQ (fields[1], parameterTable()[(size_t) i].name);
    }
    EXPECT_EQ (lines[0], "masterVolume\tMASTER\t-3\t-100\t0");
    EXPECT_EQ (lines[lines.size() - 1], "Accordage\tTUNING\t440\t420\t460");
}

// Each malformed invocation in the table must end with exit code 2, a single non-empty line on
// stderr and no new entry in the folder.
TEST_F (RenderTool, BadInputFailsWithOneLineAndLeavesNoFile)
{
    file ("garbage.mid").replaceWithText ("this is not a MIDI file\n");
    file ("garbage.state").replaceWithText ("<Parameters/>");
    {
        // Cut in the middle of its track.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (midi.loadFileAsData (bytes));
        // Dropping the last 6 bytes cuts the track chunk short of its declared length.
        ASSERT_TRUE (file ("truncated.mid").replaceWithData (bytes.getData(), bytes.getSize() - 6));

        // Format 2: independent patterns, not one piece.
        juce::MidiFile patterns;
        // These streams close at the block's closing brace, so patterns.mid is complete before any
        // tool run reads it.
        juce::FileInputStream in (midi);
        ASSERT_TRUE (patterns.readFrom (in));
        juce::FileOutputStream out (file ("patterns.mid"));
        ASSERT_TRUE (patterns.writeTo (out, 2));
    }
    const auto out = path ("out.wav");
    const auto missingFolder = path ("no-such-folder");

    // The cases cover unknown options, missing values, a missing --out and stray arguments. They
    // also cover bad --set names or values, unreadable or malformed MIDI and state files, output
    // paths that cannot be written, and numbers out of range or of the wrong form.
    const std::vector<juce::StringArray> cases {
        { "--out", out, "--bogus" },
        { "--out", out, "--rate" },
        { "--midi", midi.getFullPathName() },
        { "--out", out, "stray" },
        { "--out", out, "--set", "nope=1" },
        { "--out", out, "--set", "masterVolume=loud" },
        { "--out", out, "--set", "masterVolume" },
        { "--out", out, "--midi", path ("missing.mid") },
        { "--out", out, "--midi", path ("garbage.mid") },
        { "--out", out, "--midi", path ("truncated.mid") },
        { "--out", out, "--midi", path ("patterns.mid") },
        { "--out", missingFolder + "/out.wav" },
        { "--out", folder.getFullPathName() },
        { "--out", out, "--save-state", missingFolder + "/patch.state" },
        { "--out", out, "--state", path ("garbage.state") },
        { "--out", out, "--learn", "nope" },
        { "--out", out, "--channels", "3" },
        { "--out", out, "--precision", "half" },
        { "--out", out, "--block", "0" },
        { "--out", out, "--rate", "fast" },
        { "--out", out, "--tempo", "0" },
        { "--out", out, "--seconds", "-1" },
        { "--out", out, "--rate", "44100.5" },
        { "--out", out, "--seconds", "0.00001" },
    };

    // Counted once all fixtures exist: piece.mid, garbage.mid, garbage.state, truncated.mid and
    // patterns.mid, five entries.
    const int filesBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runTool (arguments, true);
        EXPECT_EQ (run.exitCode, 2);

        const auto message = run.output.trimEnd();
        EXPECT_TRUE (message.isNotEmpty());
        // containsAnyOf tests each character, so any carriage return or newline left after
        // trimming fails the case.
        EXPECT_FALSE (message.containsAnyOf ("\r\n")) << message;

        // Nothing new, not even a hidden temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), filesBefore);
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

// --stats reports the rendered audio length and a positive real-time factor; this run has no
// --midi.
TEST_F (RenderTool, StatsReportTheRealTimeFactor)
{
    const auto run = runTool ({ "--out", path ("out.wav"), "--seconds", "1", "--stats" });
    ASSERT_EQ (run.exitCode, 0);

    EXPECT_TRUE (run.output.contains ("audio seconds: 1.000")) << run.output;
    // Starts negative, so a missing "real-time factor" line fails the check below.
    double factor = -1.0;
    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.startsWith ("real-time factor: "))
            factor = line.fromFirstOccurrenceOf (": ", false, false).getDoubleValue();
    EXPECT_GT (factor, 0.0) << run.output;
}

// The tool renders silence unless a section is switched on, and masterVolume at -100 must give
// exact silence.
TEST_F (RenderTool, SettingsChangeTheSound)
{
    auto renderWith = [&] (const juce::StringArray& settings)
    {
        juce::StringArray arguments { "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--seconds", "3" };
        for (const auto& s : settings)
            arguments.addArray (juce::StringArray { "--set", s });
        // EXPECT is used because gtest's ASSERT cannot appear in a lambda that returns a value. A
        // failed run therefore still goes on to read whatever out.wav holds.
        EXPECT_EQ (runTool (arguments).exitCode, 0);
        return readWav (file ("out.wav")).left;
    };

    EXPECT_EQ (peakOf (renderWith ({})), 0.0f) << "every section is off by default";
    EXPECT_GT (peakOf (renderWith ({ "rhswPiano=1" })), 1.0e-3f);
    EXPECT_EQ (peakOf (renderWith ({ "rhswPiano=1", "masterVolume=-100" })), 0.0f);
}

// Synced delay, wet only: the first sound is the echo, one beat after the note.
TEST_F (RenderTool, TempoReachesTheSyncedDelay)
{
    // A short note at 120 bpm: on at beat 0 and off at beat 0.1, which is 0.05 s.
    writeMidi (midi, { { 0.0, 120.0 } }, { { 0.0, on (60) }, { 0.1, off (60) } });

    struct Case
    {
        juce::StringArray tempo;
        double echoSeconds;
    };
    // With no --tempo, the echo comes one beat at 120 bpm later, at 0.5 s. With --tempo 100 it
    // comes at 0.6 s, even though the file's tempo map still says 120, so the option sets the
    // tempo the delay follows.
    for (const auto& c : { Case { {}, 0.5 }, Case { { "--tempo", "100" }, 0.6 } })
    {
        SCOPED_TRACE (c.tempo.joinIntoString (" "));
        // A mix of 1 leaves only the delayed signal and feedback 0 gives a single echo, so the
        // first sound above the threshold is that echo.
        juce::StringArray arguments { "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--seconds", "1.5",
                                      "--set", "rhswPiano=1", "--set", "EffswPianosDelay=1", "--set", "DelayMixAmount=1",
                                      "--set", "DelayFeedBack=0", "--set", "DelaySync=1", "--set", "vibraSync=1" };
        arguments.addArray (c.tempo);
        ASSERT_EQ (runTool (arguments).exitCode, 0);

        const auto wav = readWav (file ("out.wav"));
        // The onset is converted with the file's own rate, so the check holds at whatever rate the
        // tool used.
        EXPECT_NEAR (onsetOf (wav.left, 1.0e-3f) / wav.sampleRate, c.echoSeconds, 0.005);
    }
}

// --state is applied before --set, and --save-state writes the settings as they stand after both.
TEST_F (RenderTool, StateIsLoadedBeforeSettingsAndSavedAfter)
{
    // The saved state carries rhswPiano=1 and Accordage=452 from this run.
    const auto first = runTool ({ "--out", path ("a.wav"), "--midi", midi.getFullPathName(), "--set", "rhswPiano=1",
                                  "--set", "Accordage=452", "--seconds", "2.5", "--save-state", path ("patch.state") });
    ASSERT_EQ (first.exitCode, 0);
    ASSERT_TRUE (file ("patch.state").existsAsFile());

    // The saved state alone gives the same sound...
    ASSERT_EQ (runTool ({ "--out", path ("b.wav"), "--midi", midi.getFullPathName(), "--seconds", "2.5",
                          "--state", path ("patch.state") }).exitCode, 0);
    juce::MemoryBlock a, b;
    file ("a.wav").loadFileAsData (a);
    file ("b.wav").loadFileAsData (b);
    // Byte equality shows that loading the state reproduces every setting that affects the sound.
    EXPECT_EQ (a, b);

    // ...and --set overrides it.
    ASSERT_EQ (runTool ({ "--out", path ("c.wav"), "--midi", midi.getFullPathName(), "--seconds", "2.5",
                          "--state", path ("patch.state"), "--set", "rhswPiano=0" }).exitCode, 0);
    // Exact silence means rhswPiano=0 from --set replaced the value loaded from the state.
    EXPECT_EQ (peakOf (readWav (file ("c.wav")).left), 0.0f);
}

// The first controller binds the armed parameter; later ones drive it.
TEST_F (RenderTool, LearnBindsTheFirstControllerOfTheFile)
{
    // 120 bpm: a held violin from 0 s, CC 20 = 127 at 0.5 s, CC 20 = 0 at 1.0 s.
    writeMidi (midi, { { 0.0, 120.0 } }, { { 0.0, on (64) }, { 1.0, cc (20, 127) }, { 2.0, cc (20, 0) }, { 5.0, off (64) } });

    // Both renders save a state; the --learn run comes second and overwrites learned.state, which
    // is the file parsed below. The note-off at beat 5 (2.5 s) falls after the 2 s render, so the
    // violin holds throughout.
    auto renderWith = [&] (const juce::StringArray& extra)
    {
        juce::StringArray arguments { "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--seconds", "2",
                                      "--set", "rhswViolin=1", "--save-state", path ("learned.state") };
        arguments.addArray (extra);
        EXPECT_EQ (runTool (arguments).exitCode, 0);
        return readWav (file ("out.wav")).left;
    };

    const auto unbound = renderWith ({});
    const auto learned = renderWith ({ "--learn", "rhViolin" });
    // No --rate is passed, so these windows match the file only if the tool renders at 48000 Hz by
    // default.
    const double rate = 48000.0;

    // Binding on 127 leaves the level alone; 0 afterwards takes it to -100 dB.
    EXPECT_NEAR (rmsOf (learned, 0.6, 0.9, rate), rmsOf (unbound, 0.6, 0.9, rate), 1.0e-6);
    EXPECT_GT (rmsOf (unbound, 1.5, 2.0, rate), 1.0e-3);
    // The window from 1.5 to 2.0 s follows the CC 0, and by then the bound parameter has silenced
    // the violin.
    EXPECT_LT (rmsOf (learned, 1.5, 2.0, rate), 1.0e-6);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("learned.state").loadFileAsData (bytes));
    // Parsed with the plugin's own parser, the state must hold a MIDI_LEARN element mapping CC 20
    // to rhViolin.
    const auto xml = PluginState::parse (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* learn = xml->getChildByName ("MIDI_LEARN");
    ASSERT_NE (learn, nullptr);
    const auto* mapping = learn->getChildByAttribute ("CC", "20");
    ASSERT_NE (mapping, nullptr);
    EXPECT_EQ (mapping->getStringAttribute ("ID"), "rhViolin");
}

// --version prints the tool name and VELTRANE_VERSION on stdout and exits with 0.
TEST_F (RenderTool, PrintsItsVersion)
{
    const auto run = runTool ({ "--version" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output.trimEnd(), juce::String ("veltrane-render ") + VELTRANE_VERSION);
}

// A file that ends just inside the limit still cannot be rendered whole with
// its release; the message says so without contradicting itself.
TEST_F (RenderTool, FileTooLongWithItsReleaseIsExplained)
{
    // At 120 bpm each beat lasts 0.5 s, so 7196 beats is 3598 s. With 3 s of release that makes
    // 3601 s, one past the 3600 s limit.
    writeMidi (midi, { { 0.0, 120.0 } }, { { 0.0, on (60) }, { 7196.0, off (60) } }); // 3598 s
    const auto run = runTool ({ "--out", path ("out.wav"), "--midi", midi.getFullPathName() }, true);
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.output.trimEnd(), "veltrane-render: the MIDI file lasts 3598.0 s; with the 3 s of release after it, "
                                     "that is more than the 3600 s a render may last; give --seconds to render a part of it");
    // Bounding the render with --seconds makes the same file acceptable.
    EXPECT_EQ (runTool ({ "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--seconds", "0.1" }).exitCode, 0);
}

// The WAV is IEEE float in the standard form: an 18-byte format chunk and a
// fact chunk with the frame count; sox reads it without a warning.
TEST_F (RenderTool, WavHeaderIsTheStandardFloatForm)
{
    for (const char* channels : { "1", "2" })
    {
        SCOPED_TRACE (juce::String (channels) + " channel(s)");
        ASSERT_EQ (runTool ({ "--out", path ("out.wav"), "--seconds", "0.25", "--rate", "44100", "--channels", channels }).exitCode, 0);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file ("out.wav").loadFileAsData (bytes));
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto tag = [b] (int at) { return std::string (reinterpret_cast<const char*> (b + at), 4); };
        const auto u32 = [b] (int at) { return juce::ByteOrder::littleEndianInt (b + at); };
        const int numChannels = juce::String (channels).getIntValue();
        // 0.25 s at 44100 Hz is 11025 frames.
        const juce::uint32 frames = 11025;

        // In the expected layout the sample data starts at 104, after the data tag at 96 and its
        // size at 100.
        ASSERT_GT (bytes.getSize(), 104u);
        EXPECT_EQ (tag (0), "RIFF");
        // The RIFF size counts everything after its own 8-byte tag and size field.
        EXPECT_EQ (u32 (4), (juce::uint32) bytes.getSize() - 8);
        EXPECT_EQ (tag (8), "WAVE");
        // The format chunk's body starts at 66, and its 18 bytes end at 84, where the fact chunk
        // begins.
        EXPECT_EQ (tag (58), "fmt ");
        // 18 bytes: 16 bytes of format fields plus the 2-byte extension size read at 82.
        EXPECT_EQ (u32 (62), 18u);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (b + 66), 3) << "IEEE float";
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (b + 68), numChannels);
        EXPECT_EQ (u32 (70), 44100u);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (b + 82), 0) << "no extension";
        EXPECT_EQ (tag (84), "fact");
        // The fact chunk's value at 92 is the frame count; its size field at 88 is not checked.
        EXPECT_EQ (u32 (92), frames);
        EXPECT_EQ (tag (96), "data");
        // Data size in bytes is frames times 4 bytes per float times channels: 44100 for mono and
        // 88200 for stereo.
        EXPECT_EQ (u32 (100), frames * 4u * (juce::uint32) numChannels);

        const auto wav = readWav (file ("out.wav"));
        EXPECT_EQ (wav.length, (juce::int64) frames);
        EXPECT_TRUE (wav.floatingPoint);

        // The sox check runs only where sox exists at this path; elsewhere it is skipped without a
        // note.
        const auto sox = juce::File ("/usr/bin/sox");
        if (sox.existsAsFile())
        {
            juce::ChildProcess process;
            // -n discards the audio and both output streams are captured, so any text at all
            // counts as sox complaining.
            ASSERT_TRUE (process.start (juce::StringArray { sox.getFullPathName(), "-V2", path ("out.wav"), "-n" },
                                        juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
            EXPECT_EQ (process.readAllProcessOutput().trim(), "") << "sox warns";
            // The exit code is read only after the output has been read to the end.
            EXPECT_EQ (process.getExitCode(), 0u);
        }
    }
}

// Ctrl-C, kill or a closed terminal during a long render: the process ends by
// the signal, as a Unix tool does, and leaves no hidden temporary file.
TEST_F (RenderTool, SignalsLeaveNoTemporaryFileBehind)
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE ("signal " + std::to_string (signalNumber));
        const auto out = path ("long.wav"), state = path ("long.state");
        // Argument vector for execv, ended by a null pointer. The UTF-8 pointers stay valid while
        // out and state live in this iteration.
        const char* arguments[] = { VELTRANE_RENDER_TOOL, "--out", out.toRawUTF8(), "--save-state", state.toRawUTF8(),
                                    "--seconds", "3600", "--set", "rhswViolin=1", nullptr };
        // The process is forked directly, so the test has the pid to signal and waitpid can report
        // how the process ended.
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        // In the child, a failed execv falls through to _exit. That ends the copy without running
        // the test framework's exit handlers, and 127 is the shell's code for a command that could
        // not run.
        if (pid == 0)
        {
            // The child: quiet, and with the default signal actions a shell gives it.
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            // A signal ignored in the parent would stay ignored across execv, so each one is reset
            // to its default action first.
            for (const int s : { SIGINT, SIGTERM, SIGHUP })
                std::signal (s, SIG_DFL);
            ::execv (arguments[0], const_cast<char* const*> (arguments));
            ::_exit (127);
        }

        // Wait until both hidden files are being written, beside piece.mid.
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        // Three files means piece.mid plus two more. The 20-second bound ends the wait if the tool
        // never gets that far.
        while (folder.getNumberOfChildFiles (juce::File::findFiles) < 3 && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (5);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3);
        // With hidden files ignored, only piece.mid is counted, so both new files must be hidden.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
        // The short pause lets the signal arrive while rendering is under way rather than during
        // file creation.
        juce::Thread::sleep (50);

        ::kill (pid, signalNumber);
        int status = 0;
        // waitpid reaps the child and fills in its status. WIFSIGNALED holds only if the tool was
        // ended by the signal itself rather than by exiting.
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFSIGNALED (status));
        if (WIFSIGNALED (status))
        {
            EXPECT_EQ (WTERMSIG (status), signalNumber);
        }

        // After the signal nothing but piece.mid may remain: no temporary file, no long.wav and no
        // long.state.
        const auto left = folder.findChildFiles (juce::File::findFiles, false);
        EXPECT_EQ (left.size(), 1) << "only piece.mid";
    }
}

// --list-tunings prints exactly the ids of Tunings::builtInIds(), one per line, with equal first.
TEST_F (RenderTool, ListsTheBuiltInTuningsEqualFirst)
{
    const auto run = runTool ({ "--list-tunings" });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()), Tunings::builtInIds());
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd())[0], "equal");
}

// A tuning the instrument cannot play stops the tool with one line that says
// why, like any bad input, and leaves no file behind.
TEST_F (RenderTool, TuningRefusalsAreOneLineAndLeaveNoFile)
{
    // Each file is wrong in the way its expected message below names; just.scl is used only
    // together with high.kbm.
    file ("seven.scl").replaceWithText ("Diatonic\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    file ("tritave.scl").replaceWithText ("Twelfths\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n3/1\n");
    file ("word.scl").replaceWithText ("Word\n12\n100.0\nsecond\n");
    file ("just.scl").replaceWithText ("Just\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    const juce::String mapHead = "! map\n12\n0\n127\n60\n69\n";
    const juce::String mapKeys = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    file ("seven.kbm").replaceWithText ("! seven\n7\n0\n127\n60\n69\n440.0\n7\n0\n1\n2\n3\n4\n5\n6\n");
    // 'x' is the third mapping entry, key 2 of the pattern counting from 0.
    file ("hole.kbm").replaceWithText (mapHead + "440.0\n12\n0\n1\nx\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    file ("hertz.kbm").replaceWithText (mapHead + "loud\n12\n" + mapKeys);
    file ("high.kbm").replaceWithText (mapHead + "9000\n12\n" + mapKeys);
    const auto out = path ("out.wav");

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };
    // Each message is compared whole after the "veltrane-render: " prefix. File errors name only
    // the file name, except "cannot read", which gives the full path.
    const std::vector<Case> cases {
        { { "--tuning", "werckmeister" }, "unknown tuning 'werckmeister'; give a Scala file (.scl) or one of: equal, pythagorean, meantone, werckmeister3, kirnberger3, vallotti, just" },
        { { "--tuning", path ("missing.scl") }, "cannot read " + path ("missing.scl") },
        { { "--tuning", path ("seven.scl") }, "seven.scl: the scale has 7 degrees; the twelve masters play scales of exactly 12" },
        { { "--tuning", path ("tritave.scl") }, "tritave.scl: the scale repeats at 3/1, not at the octave 2/1: every key of this instrument sounds in exact octaves of its master" },
        { { "--tuning", path ("word.scl") }, "word.scl: line 4: 'second' is neither cents (a number with a point) nor a ratio" },
        { { "--keymap", path ("missing.kbm") }, "cannot read " + path ("missing.kbm") },
        { { "--keymap", path ("seven.kbm") }, "seven.kbm: the map repeats every 7 keys; the twelve masters need a map of 12 keys, or 0 (linear)" },
        { { "--keymap", path ("hole.kbm") }, "hole.kbm: the map leaves key 2 of its pattern unmapped; every master must sound" },
        { { "--keymap", path ("hertz.kbm") }, "hertz.kbm: line 7: 'loud' is not a frequency in hertz" },
        { { "--tuning", path ("just.scl"), "--keymap", path ("high.kbm") }, "the tuning puts F# more than three octaves from its place" },
        { { "--bend-range", "13" }, "--bend-range expects a whole number of semitones from 0 to 12, got '13'" },
        { { "--bend-range", "2.5" }, "--bend-range expects a whole number of semitones from 0 to 12, got '2.5'" },
        { { "--bend-range", "wide" }, "--bend-range expects a whole number of semitones from 0 to 12, got 'wide'" },
    };

    const int filesBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    for (const auto& c : cases)
    {
        // --seconds 0.1 keeps any run that does succeed short.
        juce::StringArray arguments { "--out", out, "--seconds", "0.1" };
        arguments.addArray (c.arguments);
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runTool (arguments, true);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.output.trimEnd(), "veltrane-render: " + c.message);
        // The count already includes the eight .scl and .kbm files written above, so no output
        // file may appear.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), filesBefore);
    }
}

// --tuning, --keymap and --bend-range apply over a patch or a state, as --set
// does; the temperament is heard in the WAV and saved with the state.
TEST_F (RenderTool, TuningKeyMapAndBendRangeApplyAfterThePatch)
{
    // C#4 for a second, then E4, at 120 bpm.
    writeMidi (midi, { { 0.0, 120.0 } }, { { 0.0, on (61) }, { 2.0, off (61) }, { 2.0, on (64) }, { 4.0, off (64) } });
    // A 0-key, linear map whose reference frequency is 415 Hz, the value later read back as
    // mapReferenceHz.
    file ("a415.kbm").replaceWithText ("! a415\n0\n0\n127\n60\n69\n415\n0\n");

    // The cello patch loads first, then the --set switches turn the cello off and the brass on
    // over it, so the rendered notes come from the brass sections in the chosen tuning.
    const auto run = runTool ({ "--out", path ("out.wav"), "--midi", midi.getFullPathName(), "--seconds", "2",
                                "--patch", "pure cello", "--set", "lhswBrass=1", "--set", "rhswBrass=1", "--set", "rhswCello=0",
                                "--set", "lhswCello=0", "--set", "vibraSwitch=0", "--tuning", "werckmeister3",
                                "--keymap", path ("a415.kbm"), "--bend-range", "2", "--save-state", path ("tuned.state") });
    ASSERT_EQ (run.exitCode, 0);
    const auto wav = readWav (file ("out.wav"));
    // Measures pitch over a 0.6 s window starting at the given time. From 0.3 s the window covers
    // 0.3 to 0.9 s, inside C#4 (0 to 1 s); from 1.3 s it covers 1.3 to 1.9 s, inside E4 (1 to 2
    // s).
    const auto pitchAt = [&wav] (double from)
    {
        const auto start = (size_t) (from * wav.sampleRate);
        return validate::measurePitch (wav.left.data() + start, (int) (0.6 * wav.sampleRate), wav.sampleRate);
    };
    const auto werckmeister = *Tunings::builtIn ("werckmeister3");
    // Keys 61, 64 and 69 lie 1, 4 and 9 steps above 60, matching degree indices 0, 3 and 8. Each
    // expected value is therefore the degree's cents minus A's cents, the offset from the 415 Hz
    // reference.
    const double a = (*werckmeister.degrees)[8].getDoubleValue();
    // The measured pitch, in cents relative to 415 Hz, must match within half a cent.
    EXPECT_NEAR (1200.0 * std::log2 (pitchAt (0.3) / 415.0), (*werckmeister.degrees)[0].getDoubleValue() - a, 0.5);
    EXPECT_NEAR (1200.0 * std::log2 (pitchAt (1.3) / 415.0), (*werckmeister.degrees)[3].getDoubleValue() - a, 0.5);

    // The state holds the patch, the switches set over it, and the tuning.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("tuned.state").loadFileAsData (bytes));
    const auto xml = PluginState::parse (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    // The TUNING element stores the temperament's display name, the key map's name and the bend
    // range as attributes.
    const auto* tuning = xml->getChildByName ("TUNING");
    ASSERT_NE (tuning, nullptr);
    EXPECT_EQ (tuning->getStringAttribute ("name"), "Werckmeister III");
    EXPECT_EQ (tuning->getStringAttribute ("mapName"), "a415");
    EXPECT_EQ (tuning->getStringAttribute ("bendRange"), "2");

    // Over that state, equal keeps the key map and the range; --bend-range 0 drops the range.
    ASSERT_EQ (runTool ({ "--out", path ("out.wav"), "--seconds", "0.1", "--state", path ("tuned.state"), "--tuning", "equal",
                          "--bend-range", "0", "--save-state", path ("equal.state") }).exitCode, 0);
    juce::MemoryBlock equalBytes;
    ASSERT_TRUE (file ("equal.state").loadFileAsData (equalBytes));
    const auto equal = PluginState::parse (equalBytes.getData(), (int) equalBytes.getSize());
    ASSERT_NE (equal, nullptr);
    const auto* kept = equal->getChildByName ("TUNING");
    ASSERT_NE (kept, nullptr);
    // Equal temperament stores no degrees attribute, yet the 415 Hz reference of the loaded key
    // map is still kept.
    EXPECT_FALSE (kept->hasAttribute ("degrees"));
    EXPECT_FALSE (kept->hasAttribute ("bendRange"));
    EXPECT_EQ (kept->getStringAttribute ("mapReferenceHz"), "415");
}
