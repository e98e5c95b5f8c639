#include "OfflineRenderer.h"

#include "FixedTempoPlayHead.h"
#include "core/FactoryBank.h"
#include "core/PluginState.h"
#include "core/VeltranesAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace veltrane
{
namespace
{
    // A MIDI file that ends with its last note still wants the release heard.
    constexpr double kTailSeconds = 3.0;

    [[noreturn]] void fail (const juce::String& message) { RenderOptions::fail (message); }

    // The hidden files being written, kept as plain characters and flags that a
    // signal handler may read at any moment.
    constexpr int kCleanupSlots = 4;
    constexpr size_t kMaxPathBytes = 4096;
    char cleanupPaths[kCleanupSlots][kMaxPathBytes];
    volatile std::sig_atomic_t cleanupInUse[kCleanupSlots] = {};

    /** Ctrl-C, kill or a closed terminal: the hidden files go, then the signal
        takes its course (SA_RESETHAND restored its default action), so the
        shell sees the process ended by it. unlink and raise are safe here. */
    void removePendingFilesAndStop (int signalNumber)
    {
        for (int i = 0; i < kCleanupSlots; ++i)
            if (cleanupInUse[i] != 0)
                ::unlink (cleanupPaths[i]);
        ::raise (signalNumber);
    }

    void removePendingFilesOnSignals()
    {
        for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        {
            struct sigaction current {};
            // A signal the caller chose to ignore (nohup) stays ignored.
            if (::sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = removePendingFilesAndStop;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction (signalNumber, &action, nullptr);
        }
    }

    /** Keeps a path in the signal handler's list while it lives. */
    class RemovedOnSignal
    {
    public:
        explicit RemovedOnSignal (const juce::File& file)
        {
            const auto path = file.getFullPathName().toStdString();
            if (path.size() >= kMaxPathBytes)
                return;
            for (int i = 0; i < kCleanupSlots; ++i)
                if (cleanupInUse[i] == 0)
                {
                    std::memcpy (cleanupPaths[i], path.c_str(), path.size() + 1);
                    std::atomic_signal_fence (std::memory_order_seq_cst); // the path is whole before the flag is up
                    cleanupInUse[i] = 1;
                    slot = i;
                    return;
                }
        }

        ~RemovedOnSignal()
        {
            if (slot >= 0)
                cleanupInUse[slot] = 0;
        }

        RemovedOnSignal (const RemovedOnSignal&) = delete;
        RemovedOnSignal& operator= (const RemovedOnSignal&) = delete;

    private:
        int slot = -1;
    };

    /** A file being written beside its target: hidden until committed, removed if never committed. */
    struct PendingFile
    {
        explicit PendingFile (const juce::File& target)
            : temporary (target, juce::TemporaryFile::useHiddenFile),
              removedOnSignal (temporary.getFile())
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

        // In this order: the stream is closed first, then the file is removed
        // (or has been moved into place), and only then leaves the handler's list.
        juce::TemporaryFile temporary;
        RemovedOnSignal removedOnSignal;
        std::unique_ptr<juce::FileOutputStream> stream;
    };

    std::uint32_t littleEndian32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }

    /** The framework writes the format chunk of a float WAV in its 16-byte PCM
        form, which readers such as sox warn about: IEEE float wants the 18-byte
        form (an empty extension) and a fact chunk with the frame count. The
        framework's header reserves a 52-byte JUNK chunk ahead of it (room for
        an RF64 header); 14 of those bytes make room, so the audio data stays
        where it is. A header other than exactly that one is left alone (a file
        over 4 GB is RF64, with its own extended format chunk). */
    void standardiseFloatWavHeader (const juce::File& file)
    {
        constexpr int kHeaderBytes = 104;
        juce::uint8 h[kHeaderBytes] = {};
        {
            juce::FileInputStream in (file);
            if (! in.openedOk() || in.read (h, kHeaderBytes) != kHeaderBytes)
                return;
        }
        const auto is = [&h] (int at, const char* tag) { return std::memcmp (h + at, tag, 4) == 0; };
        const bool junkIsZero = std::all_of (h + 20, h + 72, [] (juce::uint8 b) { return b == 0; });
        if (! is (0, "RIFF") || ! is (8, "WAVE") || ! is (12, "JUNK") || littleEndian32 (h + 16) != 52 || ! junkIsZero
            || ! is (72, "fmt ") || littleEndian32 (h + 76) != 16 || juce::ByteOrder::littleEndianShort (h + 80) != 3
            || ! is (96, "data"))
            return;

        const auto blockAlign = juce::ByteOrder::littleEndianShort (h + 92);
        const auto frames = blockAlign > 0 ? littleEndian32 (h + 100) / blockAlign : 0u;

        juce::MemoryOutputStream header;
        header.write ("JUNK", 4);
        header.writeInt (38);
        header.writeRepeatedByte (0, 38);
        header.write ("fmt ", 4);
        header.writeInt (18);
        header.write (h + 80, 16); // format 3, channels, rate, bytes per second, block align, bits
        header.writeShort (0);     // no extension
        header.write ("fact", 4);
        header.writeInt (4);
        header.writeInt ((int) frames);
        jassert (header.getDataSize() == 96 - 12);

        juce::FileOutputStream out (file);
        if (out.openedOk() && out.setPosition (12))
            out.write (header.getData(), header.getDataSize());
    }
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

    const auto problem = readMidiFile (stream, options.sampleRate, fileEvents);
    if (problem.isNotEmpty())
        fail (problem + ": " + path);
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

void OfflineRenderer::loadTuning()
{
    if (options.tuningId.isNotEmpty())
        scale = Tunings::builtIn (options.tuningId);

    if (options.tuningFile != juce::File())
    {
        auto loaded = Tunings::loadScale (options.tuningFile);
        if (! loaded.value.has_value())
            fail (loaded.error);
        scale = loaded.value;
    }

    if (options.keyMapFile != juce::File())
    {
        auto loaded = Tunings::loadKeyMap (options.keyMapFile);
        if (! loaded.value.has_value())
            fail (loaded.error);
        keyMap = loaded.value;
    }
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

    // Like --set: over what the state or patch brought. A scale keeps the key
    // map the sound has, a key map the scale.
    if (scale.has_value() || keyMap.has_value())
    {
        auto tuning = processor.getTuning();
        if (scale.has_value())
        {
            const auto map = tuning.keyMap;
            tuning = *scale;
            tuning.keyMap = map;
        }
        if (keyMap.has_value())
            tuning.keyMap = keyMap;
        if (const auto refusal = processor.setTuning (tuning); refusal.isNotEmpty())
            fail (refusal);
    }
    if (options.bendRange.has_value())
        processor.setBendRange (*options.bendRange);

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

    loadTuning();

    juce::MemoryBlock state;
    if (options.stateFile != juce::File())
        state = loadState();
    else if (options.patchName.isNotEmpty() && ! FactoryBank().loadPatch (options.patchName, state))
        fail ("cannot read the factory patch '" + options.patchName + "'");

    const bool haveMidi = options.midiFile != juce::File();
    const double seconds = options.seconds.has_value() ? *options.seconds
                                                       : (haveMidi ? fileEvents.endSeconds : 0.0) + kTailSeconds;
    if (seconds > RenderOptions::kMaxSeconds)
        fail ("the MIDI file lasts " + juce::String (fileEvents.endSeconds, 1) + " s; with the "
              + juce::String (kTailSeconds, 0) + " s of release after it, that is more than the "
              + juce::String (RenderOptions::kMaxSeconds, 0) + " s a render may last; give --seconds to render a part of it");
    const auto totalSamples = (juce::int64) std::llround (seconds * options.sampleRate);
    if (totalSamples < 1)
        fail ("--seconds " + juce::String (seconds) + " is less than one sample at " + juce::String (options.sampleRate, 0) + " Hz");

    // Then the outputs, opened before the long part so that a bad path fails at once.
    removePendingFilesOnSignals();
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
        const auto& events = fileEvents.events;
        for (; nextEvent < events.size() && events[nextEvent].sample < start + n; ++nextEvent)
            appendInTimeOrder (midi, events[nextEvent].message, (int) (events[nextEvent].sample - start));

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
    standardiseFloatWavHeader (wav.temporary.getFile());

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
