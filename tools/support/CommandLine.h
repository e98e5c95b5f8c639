#pragma once

#include <juce_core/juce_core.h>

namespace veltrane
{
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
} // namespace veltrane
