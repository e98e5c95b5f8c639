// A raw MIDI byte stream through the real processor, block by block: the
// dispatch, the controller parser, MIDI learn binding and applying, sysex,
// the on-screen keyboard, panic, and state saving between blocks. The output
// must stay finite and within full scale, and the learned table must save and
// load back unchanged.
//
// The input is read as a little script:
//   first byte            block size (1 + byte * 8 samples) and precision (lowest bit)
//   0x00..0x7F n          render: the events so far go out in a block at sample offsets
//                         that grow by n
//   0xF4 p                (harness) begin learning for parameter p
//   0xF5 p                (harness) clear learning of parameter p
//   0xF9 p v              (harness) set parameter p to v / 255 (sections, effects)
//   0xFD                  (harness) panic request
//   0xFE k                (harness) click key k on the on-screen keyboard (release if held)
//   0xF0 ... 0xF7         system exclusive, as long as it runs
//   any other status      a MIDI message of the length its status gives, data bytes as they come

#include "FuzzSupport.h"

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

#include <cmath>

namespace
{
using veltrane::VeltranesAudioProcessor;

struct Reader
{
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    int next() { return p < end ? *p++ : 0; }
};

int messageLength (int status)
{
    switch (status & 0xF0)
    {
        case 0xC0:
        case 0xD0: return 2;
        case 0xF0:
            if (status == 0xF1 || status == 0xF3) return 2;
            if (status == 0xF2) return 3;
            return 1;
        default: return 3;
    }
}

juce::String parameterId (int index)
{
    const auto& table = veltrane::parameterTable();
    return table[(size_t) index % table.size()].id;
}

/** One processor for the whole run (making one per input would cost far more
    than the input itself), brought back before each input to what a new one
    is: no pending request, parser idle, every note and the pedal released,
    the default state with an empty table, DSP prepared afresh. */
VeltranesAudioProcessor& freshProcessor (int blockSize, bool doublePrecision)
{
    static auto* processor = []
    {
        veltrane::fuzz::startJuce();
        auto* made = new VeltranesAudioProcessor();
        made->prepareToPlay (48000.0, 512);
        return made;
    }();
    static const auto defaultState = []
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }();

    auto& p = *processor;
    for (int i = 0; i < (int) veltrane::parameterTable().size(); ++i)
        if (p.isLearning (parameterId (i)))
            p.clearMidiLearn (parameterId (i));

    // A plain controller ends any half-assembled parameter number; the panic
    // releases every key and the pedal. (Prepared for some block size before,
    // the processor takes any block up to its capacity of 8192.)
    juce::AudioBuffer<double> block (2, 32);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, 0), 0);
    p.requestPanic();
    p.processBlock (block, midi);

    p.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    p.keyboardState.reset();
    p.setProcessingPrecision (doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    p.prepareToPlay (48000.0, blockSize);
    return p;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    freshProcessor (64, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return -1;

    Reader in { data, data + size };
    const int config = in.next();
    const int blockSize = 1 + (config >> 1) * 8;
    const bool doublePrecision = (config & 1) != 0;

    auto& processor = freshProcessor (blockSize, doublePrecision);

    juce::AudioBuffer<double> doubleBlock (2, blockSize);
    juce::AudioBuffer<float> floatBlock (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const auto render = [&]
    {
        if (doublePrecision)
            processor.processBlock (doubleBlock, midi);
        else
            processor.processBlock (floatBlock, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const double x = doublePrecision ? doubleBlock.getSample (c, i) : (double) floatBlock.getSample (c, i);
                veltrane::fuzz::require (std::isfinite (x) && std::abs (x) <= 1.0, "output finite and within full scale");
            }
        midi.clear();
        position = 0;
    };

    while (in.more())
    {
        const int byte = in.next();
        if (byte < 0x80)
        {
            position += byte;
            if (position >= blockSize)
                render();
            continue;
        }

        switch (byte)
        {
            case 0xF4: processor.beginMidiLearn (parameterId (in.next())); continue;
            case 0xF5: processor.clearMidiLearn (parameterId (in.next())); continue;
            case 0xF9:
            {
                auto* parameter = processor.parameters.getParameter (parameterId (in.next()));
                parameter->setValueNotifyingHost ((float) in.next() / 255.0f);
                continue;
            }
            case 0xFD: processor.requestPanic(); continue;
            case 0xFE:
            {
                const int key = in.next() & 0x7F;
                if (processor.keyboardState.isNoteOn (1, key))
                    processor.keyboardState.noteOff (1, key, 0.0f);
                else
                    processor.keyboardState.noteOn (1, key, 0.8f);
                continue;
            }
            default: break;
        }

        juce::uint8 message[4096];
        int length = 0;
        message[length++] = (juce::uint8) byte;
        if (byte == 0xF0)
        {
            while (in.more() && length < (int) sizeof (message))
                if ((message[length++] = (juce::uint8) in.next()) == 0xF7)
                    break;
        }
        else
        {
            for (const int wanted = messageLength (byte); length < wanted;)
                message[length++] = (juce::uint8) (in.next() & 0x7F);
        }
        midi.addEvent (message, length, juce::jmin (position, blockSize - 1));
    }
    render();

    // What was learned saves and loads back to the same bytes.
    juce::MemoryBlock first, second;
    processor.getStateInformation (first);
    processor.setStateInformation (first.getData(), (int) first.getSize());
    processor.getStateInformation (second);
    veltrane::fuzz::require (first == second, "save, load, save gives the same bytes");
    return 0;
}
