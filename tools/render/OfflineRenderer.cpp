#include "OfflineRenderer.h"

#include "FixedTempoPlayHead.h"
#include "core/FactoryBank.h"
#include "core/PluginState.h"
#include "core/VeltranesAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace veltrane
{
namespace
{
    // A MIDI file that ends with its last note still wants the release heard.
    constexpr double kTailSeconds = 3.0;

    [[noreturn]] void fail (const juce::String& message) { RenderOptions::fail (message); }

    /** A file being written beside its target: hidden until committed, removed if never committed. */
    struct PendingFile
    {
        explicit PendingFile (const juce::File& target)
            : temporary (target, juce::TemporaryFile::useHiddenFile)
        {
            if (target.isDirectory())
                fail ("cannot write " + target.getFullPathName() + ": it is a folder");

            stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
            if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
                fail ("cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
        }

        void commit()
        {
            stream.reset();
            if (! temporary.overwriteTargetFileWithTemporary())
                fail ("cannot write " + temporary.getTargetFile().getFullPathName());
        }

        // Declared first so that it outlives the stream: the file is closed before it is removed.
        juce::TemporaryFile temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
    };
} // namespace

OfflineRenderer::OfflineRenderer (RenderOptions o) : options (std::move (o)) {}

void OfflineRenderer::loadMidi()
{
    const auto& file = options.midiFile;
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        fail ("cannot read MIDI file " + path);

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        fail ("cannot read MIDI file " + path);

    juce::MidiFile midi;
    int format = 0;
    // The file's own note-offs only: a note the file leaves hanging keeps sounding.
    if (! midi.readFrom (stream, false, &format) || midi.getTimeFormat() == 0)
        fail ("not a valid Standard MIDI File: " + path);
    if (format != 0 && format != 1)
        fail ("MIDI file format " + juce::String (format) + " is not supported (only 0 and 1): " + path);

    midi.convertTimestampTicksToSeconds();

    // Stable sort: events at the same time keep their track order and their order in the track.
    juce::MidiMessageSequence merged;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        merged.addSequence (*midi.getTrack (t), 0.0);
    merged.sort();

    midiEndSeconds = juce::jmax (0.0, merged.getEndTime());
    events.clear();
    for (const auto* holder : merged)
    {
        const auto& m = holder->message;
        if (m.isMetaEvent())
            continue; // tempo, names, end of track: the file's business, not the instrument's

        const double seconds = juce::jmax (0.0, m.getTimeStamp());
        events.push_back ({ (juce::int64) std::llround (seconds * options.sampleRate), m });
    }
}

juce::MemoryBlock OfflineRenderer::loadState() const
{
    const auto path = options.stateFile.getFullPathName();
    juce::MemoryBlock bytes;
    if (! options.stateFile.existsAsFile() || ! options.stateFile.loadFileAsData (bytes))
        fail ("cannot read state file " + path);

    if (bytes.getSize() > (size_t) std::numeric_limits<int>::max()
        || PluginState::parse (bytes.getData(), (int) bytes.getSize()) == nullptr)
        fail ("not a valid state file: " + path);
    return bytes;
}

void OfflineRenderer::configure (VeltranesAudioProcessor& processor, const juce::MemoryBlock& state) const
{
    // A host settles the bus layout and the precision before preparing.
    auto layout = processor.getBusesLayout();
    layout.outputBuses.getReference (0) = options.numChannels == 1 ? juce::AudioChannelSet::mono()
                                                                   : juce::AudioChannelSet::stereo();
    if (! processor.setBusesLayout (layout))
        fail ("the processor refuses " + juce::String (options.numChannels) + " output channels");

    processor.setProcessingPrecision (options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);

    if (! state.isEmpty())
        processor.setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& setting : options.settings)
    {
        auto* parameter = processor.parameters.getParameter (setting.id);
        if (parameter == nullptr)
            fail ("unknown parameter id '" + setting.id + "'");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) setting.value));
    }

    if (options.learnId.isNotEmpty())
        processor.beginMidiLearn (options.learnId);

    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);
}

OfflineRenderer::Stats OfflineRenderer::run()
{
    // Inputs first: nothing is created when one of them is bad.
    if (options.midiFile != juce::File())
        loadMidi();

    juce::MemoryBlock state;
    if (options.stateFile != juce::File())
        state = loadState();
    else if (options.patchName.isNotEmpty() && ! FactoryBank().loadPatch (options.patchName, state))
        fail ("cannot read the factory patch '" + options.patchName + "'");

    const double seconds = options.seconds.has_value() ? *options.seconds
                                                       : (options.midiFile != juce::File() ? midiEndSeconds : 0.0) + kTailSeconds;
    if (seconds > RenderOptions::kMaxSeconds)
        fail ("the MIDI file lasts " + juce::String (midiEndSeconds, 1) + " s, longer than "
              + juce::String (RenderOptions::kMaxSeconds, 0) + " s; give --seconds to render a part of it");
    const auto totalSamples = (juce::int64) std::llround (seconds * options.sampleRate);

    // Then the outputs, opened before the long part so that a bad path fails at once.
    PendingFile wav (options.outFile);
    std::unique_ptr<PendingFile> savedState;
    if (options.saveStateFile != juce::File())
        savedState = std::make_unique<PendingFile> (options.saveStateFile);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.stream.get(), options.sampleRate,
                                                                             (unsigned int) options.numChannels,
                                                                             32, {}, 0));
    if (writer == nullptr)
        fail ("cannot write " + options.outFile.getFullPathName());
    auto* wavStream = wav.stream.release(); // now owned by the writer

    // Without --tempo there is no play head at all, as in a host that reports none.
    std::unique_ptr<FixedTempoPlayHead> playHead;
    if (options.tempo.has_value())
        playHead = std::make_unique<FixedTempoPlayHead> (*options.tempo, options.sampleRate);

    VeltranesAudioProcessor processor;
    processor.setPlayHead (playHead.get());
    configure (processor, state);

    const int channels = options.numChannels;
    juce::AudioBuffer<float> floatBlock (channels, options.blockSize);
    juce::AudioBuffer<double> doubleBlock (channels, options.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    using Clock = std::chrono::steady_clock;
    Clock::duration processing {};
    size_t nextEvent = 0;

    for (juce::int64 start = 0; start < totalSamples; start += options.blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - start);

        midi.clear();
        for (; nextEvent < events.size() && events[nextEvent].sample < start + n; ++nextEvent)
            midi.addEvent (events[nextEvent].message, (int) (events[nextEvent].sample - start));

        if (playHead != nullptr)
            playHead->setSamplePosition (start);

        floatBlock.setSize (channels, n, false, false, true);
        if (options.doublePrecision)
        {
            doubleBlock.setSize (channels, n, false, false, true);
            const auto before = Clock::now();
            processor.processBlock (doubleBlock, midi);
            processing += Clock::now() - before;

            // Narrowed with denormals flushed, as the single-precision entry
            // does inside the processor, so both entries write the same file.
            const juce::ScopedNoDenormals noDenormals;
            for (int c = 0; c < channels; ++c)
            {
                const double* src = doubleBlock.getReadPointer (c);
                float* dst = floatBlock.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    dst[i] = (float) src[i];
            }
        }
        else
        {
            const auto before = Clock::now();
            processor.processBlock (floatBlock, midi);
            processing += Clock::now() - before;
        }

        if (! writer->writeFromAudioSampleBuffer (floatBlock, 0, n))
            fail ("cannot write " + options.outFile.getFullPathName() + ": " + wavStream->getStatus().getErrorMessage());
    }

    processor.releaseResources();

    if (! wavStream->getStatus().wasOk())
        fail ("cannot write " + options.outFile.getFullPathName() + ": " + wavStream->getStatus().getErrorMessage());
    writer.reset(); // writes the final header and closes the file

    if (savedState != nullptr)
    {
        juce::MemoryBlock bytes;
        processor.getStateInformation (bytes);
        if (! savedState->stream->write (bytes.getData(), bytes.getSize()))
            fail ("cannot write " + options.saveStateFile.getFullPathName());
        savedState->stream->flush();
        if (! savedState->stream->getStatus().wasOk())
            fail ("cannot write " + options.saveStateFile.getFullPathName() + ": "
                  + savedState->stream->getStatus().getErrorMessage());
    }

    wav.commit();
    if (savedState != nullptr)
        savedState->commit();

    return { (double) totalSamples / options.sampleRate, std::chrono::duration<double> (processing).count() };
}
} // namespace veltrane
