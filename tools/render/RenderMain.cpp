// veltrane-render: plays a MIDI file through the real processor offline and
// writes a WAV. See RenderOptions::usage() for the command line.

#include "OfflineRenderer.h"
#include "RenderOptions.h"

#include "core/FactoryBank.h"
#include "core/ParameterTable.h"
#include "core/Tuning.h"
#include "core/VeltranesAudioProcessor.h"

#include <charconv>
#include <iostream>

namespace
{
/** The shortest text that reads back as the same single-precision value (0.1, not 0.100000001). */
juce::String shortest (float value)
{
    char text[32];
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value);
    return error == std::errc() ? juce::String (text, (size_t) (end - text)) : juce::String (value);
}

void listParameters()
{
    // The processor's own parameters, so the ranges are the ones a host sees.
    veltrane::VeltranesAudioProcessor processor;
    for (const auto& row : veltrane::parameterTable())
    {
        const auto* parameter = processor.parameters.getParameter (row.id);
        const auto& range = parameter->getNormalisableRange();
        std::cout << row.id << '\t' << row.name << '\t' << shortest (row.defaultValue)
                  << '\t' << shortest (range.start) << '\t' << shortest (range.end) << '\n';
    }
    std::cout.flush();
}

void render (const juce::ArgumentList& args)
{
    const auto options = veltrane::RenderOptions::fromArguments (args);
    if (options.help)
    {
        std::cout << veltrane::RenderOptions::usage() << std::endl;
        return;
    }

    if (options.version)
    {
        std::cout << veltrane::RenderOptions::versionLine() << std::endl;
        return;
    }

    if (options.listParams)
    {
        listParameters();
        return;
    }

    if (options.listPatches)
    {
        for (const auto& name : veltrane::FactoryBank().getNames())
            std::cout << name << '\n';
        std::cout.flush();
        return;
    }

    if (options.listTunings)
    {
        for (const auto& id : veltrane::Tunings::builtInIds())
            std::cout << id << '\n';
        std::cout.flush();
        return;
    }

    const bool printStats = options.printStats;
    const auto stats = veltrane::OfflineRenderer (options).run();

    if (printStats)
    {
        // A render too short for the clock to see still gets a finite figure.
        const double processing = juce::jmax (stats.processingSeconds, 1.0e-9);
        std::cout << "audio seconds: " << juce::String (stats.audioSeconds, 3) << '\n'
                  << "processing seconds: " << juce::String (stats.processingSeconds, 6) << '\n'
                  << "real-time factor: " << juce::String (stats.audioSeconds / processing, 2) << std::endl;
    }
}
} // namespace

int main (int argc, char* argv[])
{
    // The parameter tree needs JUCE's message machinery, even with no window.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::ConsoleApplication app;
    // "-h" is left to RenderOptions: JUCE's short-option matching would also
    // take a value such as "-1" for it.
    app.addCommand ({ "--help", "--help", "Prints the usage", {},
                      [] (const juce::ArgumentList&) { std::cout << veltrane::RenderOptions::usage() << std::endl; } });
    app.addDefaultCommand ({ "--out", "--out FILE.wav [options]", "Renders the instrument into a WAV", {}, render });

    return app.findAndRunCommand (juce::ArgumentList (argc, argv), false);
}
