#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

namespace veltrane
{
class VeltranesAudioProcessor;

/** The editor window: a header with the panic button, every parameter as a
    labelled control grouped as on the front panel, and the on-screen keyboard. */
class VeltranesAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VeltranesAudioProcessorEditor (VeltranesAudioProcessor&);
    ~VeltranesAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class ParameterPanel;

    VeltranesAudioProcessor& audioProcessor;
    juce::TextButton panicButton { "Panic" };
    juce::Label versionLabel;
    std::unique_ptr<ParameterPanel> panel;
    juce::Viewport viewport;
    juce::MidiKeyboardComponent keyboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltranesAudioProcessorEditor)
};
} // namespace veltrane
