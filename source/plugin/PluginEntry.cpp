// The two entry points the plug-in wrappers call: the only place where the
// processor and its editor meet.
#include "core/MessageThreadSlack.h"
#include "core/VeltranesAudioProcessor.h"
#include "ui/VeltranesAudioProcessorEditor.h"

juce::AudioProcessorEditor* veltrane::VeltranesAudioProcessor::createEditor()
{
    // An editor served by the wrappers' own message thread needs its timers on time.
    veltrane::MessageThreadSlack::tuneCurrentThread (true);
    return new VeltranesAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new veltrane::VeltranesAudioProcessor();
}
