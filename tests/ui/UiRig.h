#pragma once

// The real processor with its editor, built headless on the test's message thread.

#include "core/VeltranesAudioProcessor.h"
#include "ui/VeltranesAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace veltrane::test
{
struct EditorRig
{
    EditorRig() : EditorRig (std::make_unique<VeltranesAudioProcessor>()) {}

    explicit EditorRig (std::unique_ptr<VeltranesAudioProcessor> p)
        : processor (std::move (p))
    {
        open();
    }

    ~EditorRig() { close(); }

    void open()
    {
        holder.reset (processor->createEditorIfNeeded());
        editor = dynamic_cast<VeltranesAudioProcessorEditor*> (holder.get());
        ASSERT_NE (editor, nullptr);
    }

    void close()
    {
        if (holder != nullptr)
            processor->editorBeingDeleted (holder.get());
        holder.reset();
        editor = nullptr;
    }

    /** Sets a parameter in the units of its range, as a host would. */
    void set (const juce::String& id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float get (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    SynthInterface& panel() { return editor->getPanel(); }

    std::unique_ptr<VeltranesAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> holder;
    VeltranesAudioProcessorEditor* editor = nullptr;
};
} // namespace veltrane::test
