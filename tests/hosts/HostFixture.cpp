// veltrane-host-fixture: what the real-host tests need from the instrument
// itself, made by the real processor and JUCE's own encodings:
//
//   lv2-state DIR          a saved LV2 state (manifest.ttl, state.ttl) that jalv loads with -l
//   standalone-settings F  the standalone app's settings file, its "filterState" holding that state
//   analyse WAV            level and faults of a recording; exit 0 when there is finite sound <= 1.0
//
// The state switches every section of both hands on: the default sound is
// silent, and a host test must hear the instrument.

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

#include "../../tools/support/SignalCheck.h"

#include <iostream>

namespace
{
constexpr const char* kUsage =
    "usage: veltrane-host-fixture lv2-state DIR\n"
    "       veltrane-host-fixture standalone-settings FILE\n"
    "       veltrane-host-fixture analyse WAV [MIN_RMS_DB]\n";

int fail (const juce::String& message)
{
    std::cerr << "veltrane-host-fixture: " << message << std::endl;
    return 2;
}

juce::MemoryBlock sectionsOnState()
{
    veltrane::VeltranesAudioProcessor processor;
    for (const auto& row : veltrane::parameterTable())
        if (row.sectionSwitch)
            processor.parameters.getParameter (row.id)->setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

int writeLv2State (const juce::File& folder)
{
    if (! folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());

    // JUCE's LV2 wrapper keeps the whole state as one string property, in
    // JUCE's own text encoding of the bytes.
    const juce::String uri (JucePlugin_LV2URI);
    const auto text = sectionsOnState().toBase64Encoding();

    const juce::String prefixes =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    const auto manifest = prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <state.ttl> .\n";
    const auto state = prefixes + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:label \"sections on\" ;\n"
                       "\tstate:state [\n\t\t<" + uri + ":StateString> \"" + text + "\"\n\t] .\n";

    if (! folder.getChildFile ("manifest.ttl").replaceWithText (manifest) || ! folder.getChildFile ("state.ttl").replaceWithText (state))
        return fail ("cannot write into " + folder.getFullPathName());
    return 0;
}

int writeStandaloneSettings (const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return fail ("cannot create " + file.getParentDirectory().getFullPathName());

    juce::PropertiesFile::Options options; // the standalone's own: XML, no lock
    juce::PropertiesFile settings (file, options);
    settings.setValue ("filterState", sectionsOnState().toBase64Encoding());
    return settings.saveIfNeeded() ? 0 : fail ("cannot write " + file.getFullPathName());
}

int analyse (const juce::File& file, double minRmsDb)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return fail ("not a WAV file: " + file.getFullPathName());

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);

    veltrane::SignalCheck check;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        check.add (audio.getReadPointer (ch), audio.getNumSamples());

    const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
    const double rmsDb = check.rms() > 0.0 ? 20.0 * std::log10 (check.rms()) : -1000.0;
    std::cout << file.getFileName() << ": " << reader->numChannels << " channels, " << juce::String (seconds, 2) << " s at "
              << reader->sampleRate << " Hz, " << check.describe() << std::endl;

    if (check.nonFinite > 0 || check.overFullScale > 0)
        return 1;
    if (rmsDb < minRmsDb)
    {
        std::cout << "no sound: rms below " << minRmsDb << " dBFS" << std::endl;
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3)
    {
        std::cerr << kUsage;
        return 2;
    }

    const juce::String command (argv[1]);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[2]));

    if (command == "lv2-state" && argc == 3)
        return writeLv2State (target);
    if (command == "standalone-settings" && argc == 3)
        return writeStandaloneSettings (target);
    if (command == "analyse" && (argc == 3 || argc == 4))
        return analyse (target, argc == 4 ? juce::String (argv[3]).getDoubleValue() : -50.0);

    std::cerr << kUsage;
    return 2;
}
