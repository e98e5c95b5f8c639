// setStateInformation with any bytes: a host, the standalone app or the patch
// library may hand the processor any file. No input may crash it, hang it or
// leak; and whatever it accepts, it must save again in a form that loads back
// to the very same bytes.
//
// An input that does not start with the state magic is taken as the XML text
// and given a valid header, so that the fuzzer spends its time in the text.

#include "FuzzSupport.h"

#include "core/VeltranesAudioProcessor.h"

#include <cstring>

namespace
{
veltrane::VeltranesAudioProcessor& processor()
{
    static auto* p = []
    {
        veltrane::fuzz::startJuce();
        return new veltrane::VeltranesAudioProcessor();
    }();
    return *p;
}

juce::MemoryBlock save()
{
    juce::MemoryBlock block;
    processor().getStateInformation (block);
    return block;
}

void load (const void* data, size_t size) { processor().setStateInformation (data, (int) size); }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return -1; // far beyond any state; the parser's time, not ours

    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        load (data, size);
    }
    else
    {
        juce::MemoryOutputStream bytes;
        bytes.write ("VC2!", 4);
        bytes.writeInt ((int) size);
        bytes.write (data, size);
        bytes.writeByte (0);
        load (bytes.getData(), bytes.getDataSize());
    }

    // Whatever was loaded (or refused, leaving the last state), saving and
    // loading again changes nothing.
    const auto first = save();
    load (first.getData(), first.getSize());
    const auto second = save();
    veltrane::fuzz::require (first == second, "save, load, save gives the same bytes");
    return 0;
}
