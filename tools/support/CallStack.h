#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace veltrane
{
/** Names the frames of a call stack as backtrace_symbols() prints it
    ("object(+0x1234) [0x...]"), by asking addr2line about each object and
    offset: the plug-in and the tools keep their symbols but do not export
    them, so the dynamic names alone say little. Frames it cannot name, or
    all of them when addr2line is missing, stay as they were. */
inline juce::String describeCallStack (const std::string& frames)
{
    juce::StringArray lines;
    lines.addLines (juce::String (frames));
    lines.removeEmptyStrings();

    juce::String result;
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        const auto object = trimmed.upToFirstOccurrenceOf ("(", false, false);
        const auto inside = trimmed.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        juce::String name;

        if (inside.startsWith ("+0x"))
        {
            juce::ChildProcess addr2line;
            if (addr2line.start (juce::StringArray { "addr2line", "-f", "-C", "-e", object, inside.substring (1) }))
            {
                const auto answer = addr2line.readAllProcessOutput().upToFirstOccurrenceOf ("\n", false, false).trim();
                if (answer.isNotEmpty() && answer != "??")
                    name = answer;
            }
        }

        result << "    " << (name.isNotEmpty() ? name + "  (" + juce::File (object).getFileName() + ")" : trimmed) << "\n";
    }
    return result;
}
} // namespace veltrane
