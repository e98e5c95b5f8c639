// veltrane-soak: plays the instrument for minutes as hard as a host's audio,
// GUI and state threads can at once, and fails on any glitch it can measure.

#include "Soak.h"
#include "../support/CommandLine.h"
#include "../support/CallStack.h"

#include <iostream>
#include <utility>

namespace
{
constexpr const char* kUsage =
    "usage: veltrane-soak [--minutes M | --seconds S] [--seed N] [--no-learn]\n"
    "  --minutes M   how long to play (default 1)\n"
    "  --seconds S   the same in seconds\n"
    "  --seed N      seed of every random choice (printed by every run)\n"
    "  --no-learn    no MIDI-learn requests (to tell learning apart from the rest when a run fails)\n";

constexpr veltrane::ToolCommandLine kCommandLine { "veltrane-soak", kUsage };
} // namespace

int main (int argc, char* argv[])
{
    // The take helpers below read options from args. Whatever is still there afterwards counts as
    // unknown.
    juce::ArgumentList args (argc, argv);
    // A help request ends the run with exit code 0 before any option is checked.
    if (kCommandLine.answersHelp (args))
        return 0;

    veltrane::soak::SoakOptions options;
    // A week at most: longer runs are a mistyped unit, not a soak.
    constexpr double kLongest = 7.0 * 24.0 * 3600.0;
    // Both units write options.seconds. The pair's second value scales the given number, 60 for
    // --minutes and 1 for --seconds, so "--minutes 2" asks for 120 s.
    for (const auto& [unit, secondsPerUnit] : { std::pair { "--minutes", 60.0 }, std::pair { "--seconds", 1.0 } })
        if (const auto fault = veltrane::takeAmount (args, unit, secondsPerUnit, 1.0, kLongest, options.seconds,
                                                     "the duration wants a number of minutes or seconds (1 s to a week)");
            fault.isNotEmpty())
            return kCommandLine.fail (fault);
    if (const auto fault = veltrane::takeSeed (args, options.seed); fault.isNotEmpty())
        return kCommandLine.fail (fault);
    if (args.removeOptionIfFound ("--no-learn"))
        options.learn = false;
    // An unknown or misspelt option, or stray text, ends with the usage instead of being ignored.
    if (args.size() != 0)
        return kCommandLine.failWithUsage();

    // JUCE starts only after the options are accepted, and before the processor inside Soak is
    // built.
    juce::ScopedJuceInitialiser_GUI juce;
    // The seed is printed before the run starts, so even a run that crashes can be repeated.
    std::cout << "soak: " << options.seconds << " s, seed " << options.seed << (options.learn ? "" : ", no MIDI learn")
              << " (veltrane-soak --seed " << options.seed << " plays it again)" << std::endl;

    veltrane::soak::Soak soak (options);
    const auto report = soak.run();

    std::cout << "soak: " << juce::String (report.seconds, 1) << " s, " << report.episodes << " preparations at 44.1/48/96 kHz, "
              << report.blocks << " blocks (" << report.countedBlocks << " counted after warm-up, " << report.oversizedBlocks
              << " beyond the prepared size), "
              << juce::String (report.audioSeconds, 1) << " s of audio\n"
              << "soak: " << report.notes << " note events, " << report.controllers << " controller messages, "
              << report.learnRequests << " learn requests, " << report.panics << " panics\n"
              << "soak: " << report.statesChecked << " states saved and loaded back, " << report.liveLoads << " loaded into the playing instrument\n"
              << "soak: output " << report.signal.describe() << "\n"
              << "soak: " << report.allocations.allocations << " allocations, " << report.allocations.deallocations
              << " frees on the audio thread in processBlock" << std::endl;

    // A call stack is printed only when an allocation was caught inside a counted window.
    if (! report.firstAllocationStack.empty())
        std::cout << "soak: first heap call on the audio thread:\n" << veltrane::describeCallStack (report.firstAllocationStack);

    for (const auto& failure : report.failures)
        std::cout << "FAIL  " << failure << "\n";
    std::cout << (report.failures.empty() ? "soak: PASS" : "soak: FAIL") << std::endl;
    // Exit code 1 means at least one failure, whether a bad sample, a heap call, a state mismatch,
    // silence or a timeout. Exit code 0 means a pass.
    return report.failures.empty() ? 0 : 1;
}
