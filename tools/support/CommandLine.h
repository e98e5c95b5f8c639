#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

namespace veltrane
{
/** The exit code of a tool given arguments it cannot use (0 is success, 1 a
    check or run that failed). */
inline constexpr int kExitBadArguments = 2;

/** How a command-line tool answers --help and arguments it cannot use: the
    help on standard output with exit code 0, a fault as one line on standard
    error, or the whole usage there when the arguments make no sense at all. */
struct ToolCommandLine
{
    const char* name;  // printed before every message: "veltrane-soak"
    const char* usage; // printed as it stands

    /** True, after printing the usage, when --help or -h is among the arguments. */
    bool answersHelp (const juce::ArgumentList& args) const
    {
        if (! args.containsOption ("--help|-h"))
            return false;
        std::cout << usage;
        return true;
    }

    /** "name: message" on standard error; returns kExitBadArguments. */
    int fail (const juce::String& message) const
    {
        std::cerr << name << ": " << message << std::endl;
        return kExitBadArguments;
    }

    /** The usage on standard error; returns kExitBadArguments. */
    int failWithUsage() const
    {
        std::cerr << usage;
        return kExitBadArguments;
    }
};

/** Takes "--name value" or "--name=value" out of the arguments. Returns false
    when the option is absent; a present option without a value gives "". */
inline bool takeOption (juce::ArgumentList& args, const juce::String& name, juce::String& value)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& text = args[i].text;
        if (text.startsWith (name + "="))
        {
            value = text.fromFirstOccurrenceOf ("=", false, false);
            args.arguments.remove (i);
            return true;
        }
        if (text == name)
        {
            value = {};
            if (i + 1 < args.size() && ! args[i + 1].isOption())
            {
                value = args[i + 1].text;
                args.arguments.remove (i + 1);
            }
            args.arguments.remove (i);
            return true;
        }
    }
    return false;
}

/** Digits and points only ("12", "0.5"): what the tools take as an amount.
    No sign and no exponent, so that a typing slip is refused, not read as
    some other number. */
inline bool isPlainNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.");
}

/** Takes "--name AMOUNT", an amount in some unit that `scale` turns into the
    value's own (60 for minutes counted in seconds), which must then lie in
    [lowest, highest]. Returns the fault, "<wants>, not \"AMOUNT\"", or ""
    when the amount is taken (the value is left alone when the option is absent). */
inline juce::String takeAmount (juce::ArgumentList& args, const juce::String& name, double scale,
                                double lowest, double highest, double& value, const juce::String& wants)
{
    juce::String text;
    if (! takeOption (args, name, text))
        return {};
    const double amount = text.getDoubleValue() * scale;
    if (! isPlainNumber (text) || ! (amount >= lowest && amount <= highest))
        return wants + ", not \"" + text + "\"";
    value = amount;
    return {};
}

/** Takes "--seed N", the seed every random choice of a run starts from, which
    the tools print so that a failed run can be played again. Returns the fault
    when the value is no whole number below 1000000000, else "" (the seed is
    left alone when the option is absent). */
inline juce::String takeSeed (juce::ArgumentList& args, std::uint32_t& seed)
{
    juce::String text;
    if (! takeOption (args, "--seed", text))
        return {};
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return "--seed wants a whole number below 1000000000, not \"" + text + "\"";
    seed = (std::uint32_t) text.getLargeIntValue();
    return {};
}
} // namespace veltrane
