// The two entry points the plug-in wrappers call: the only place where the
// processor and its editor meet.
#include "core/VeltranesAudioProcessor.h"
#include "ui/VeltranesAudioProcessorEditor.h"

juce::AudioProcessorEditor* veltrane::VeltranesAudioProcessor::createEditor()
{
    return new VeltranesAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new veltrane::VeltranesAudioProcessor();
}
