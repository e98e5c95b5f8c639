// veltrane-validate: loads the built VST3 or LV2 plug-in through JUCE's own
// plug-in hosting, as a host would, and checks what hosts and musicians rely
// on. One line per check; exit code 0 only when every check passes.

#include "PluginLoader.h"
#include "PluginValidator.h"
#include "../support/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
constexpr const char* kUsage =
    "usage: veltrane-validate [--seed N] [--seconds S] [--no-editor] [--presets DIR] PATH\n"
    "  PATH  a .vst3 bundle or an .lv2 bundle (folder)\n"
    "  --seed N       seed of the random notes, automation and states (printed by every run)\n"
    "  --seconds S    seconds of audio per processing case (default 0.5)\n"
    "  --no-editor    skip opening the editor (skipped anyway without a display)\n"
    "  --presets DIR  the folder of the VST3 factory presets (default: where installing\n"
    "                 puts them, presets/Harrowdale/veltrane-v beside the bundle or\n"
    "                 PREFIX/share/vst3/presets/Harrowdale/veltrane-v for PREFIX/lib/vst3)\n";

constexpr veltrane::ToolCommandLine kCommandLine { "veltrane-validate", kUsage };
} // namespace

int main (int argc, char* argv[])
{
    juce::ArgumentList args (argc, argv);
    if (kCommandLine.answersHelp (args))
        return 0;

    veltrane::validate::ValidatorOptions options;
    juce::String text;
    if (const auto fault = veltrane::takeSeed (args, options.seed); fault.isNotEmpty())
        return kCommandLine.fail (fault);
    // The seconds per case must lie from 0.05 to 60; a bad value ends the run with the given
    // message before anything is loaded.
    if (const auto fault = veltrane::takeAmount (args, "--seconds", 1.0, 0.05, 60.0, options.secondsPerCase,
                                                 "--seconds wants a number of seconds from 0.05 to 60");
        fault.isNotEmpty())
        return kCommandLine.fail (fault);
    if (args.removeOptionIfFound ("--no-editor"))
        options.editor = false;
    juce::File presetFolder;
    // A relative --presets folder is resolved against the current working directory.
    if (veltrane::takeOption (args, "--presets", text))
        presetFolder = juce::File::getCurrentWorkingDirectory().getChildFile (text);

    // Options are removed from the list as they are taken, so exactly one argument, the bundle
    // path, must remain; a stray or unknown option left over fails with the usage text.
    if (args.size() != 1 || args[0].isOption())
        return kCommandLine.failWithUsage();

    const auto bundle = args[0].resolveAsFile();
    if (! bundle.isDirectory())
        return kCommandLine.fail ("no such bundle: " + bundle.getFullPathName());

    const auto format = veltrane::validate::formatOf (bundle);
    if (format == veltrane::validate::BundleFormat::unknown)
        return kCommandLine.fail ("not a .vst3 or .lv2 bundle: " + bundle.getFullPathName());

    // JUCE's GUI and message-thread setup must exist before the loader hosts the plug-in, and it
    // lives until main returns, after the instance is released.
    juce::ScopedJuceInitialiser_GUI gui;
    veltrane::validate::PluginLoader loader;
    juce::String error;

    std::cout << "veltrane-validate: " << veltrane::validate::formatName (format) << " " << bundle.getFullPathName() << std::endl;
    // The plug-in is prepared at 48000 Hz with 512-sample blocks; a null instance fails the run.
    auto instance = loader.load (bundle, 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::cout << "FAIL  load: " << error << std::endl;
        return 1;
    }

    // The address range of the bundle's binary in this process; equal ends mean the binary was not
    // mapped from this bundle.
    const auto mapped = veltrane::validate::PluginLoader::mappedRange (bundle);
    if (mapped.first == mapped.second)
    {
        std::cout << "FAIL  load: the host loaded a copy of the plug-in from elsewhere, not the binary in "
                  << bundle.getFullPathName() << std::endl;
        return 1;
    }
    // Heap calls on the audio thread count against the plug-in when its code
    // is on the call stack; the host's own bookkeeping is reported apart.
    veltrane::alloc::attributeTo (mapped.first, mapped.second);
    std::cout << "PASS  load: " << loader.getDescription().descriptiveName << " from " << bundle.getFileName() << std::endl;

    // An explicit --presets folder replaces the folders derived from where the bundle lies.
    options.vst3PresetFolders = presetFolder != juce::File() ? juce::Array<juce::File> { presetFolder }
                                                              : veltrane::validate::vst3PresetFolders (bundle, loader.getDescription());

    // The validator holds a reference to the instance, so it is scoped to be destroyed before the
    // instance is released below.
    int failures = 0;
    {
        veltrane::validate::PluginValidator validator (*instance, loader.getDescription(), format, options);
        failures = validator.runAll();
    }
    instance.reset();
    // Any failed check makes the exit code 1.
    return failures == 0 ? 0 : 1;
}
