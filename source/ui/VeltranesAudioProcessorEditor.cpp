#include "ui/VeltranesAudioProcessorEditor.h"

#include "core/ParameterTable.h"
#include "core/ProcessorView.h"
#include "ui/ControlArt.h"
#include "ui/PanelFonts.h"
#include "ui/PanelLayout.h"

namespace veltrane
{
SynthConstrainer::SynthConstrainer()
{
    setSizeLimits (kMinimumWidth, kMinimumHeight, kMaximumWidth, kMaximumHeight);
}

void SynthConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                                    bool top, bool left, bool bottom, bool right)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
    bounds.setHeight (editorHeightForWidth (bounds.getWidth()));
}

void CustomResizer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0x99ffffff));
    for (float f : { 0.75f, 0.5f, 0.25f })
        g.drawLine (w * f, h, w, h * f, w * 0.08f);
}

VeltranesAudioProcessorEditor::VeltranesAudioProcessorEditor (ProcessorView& processor)
    : juce::AudioProcessorEditor (processor.getAudioProcessor()),
      audioProcessor (processor),
      panel (processor),
      patchLibrary (processor),
      tuningMenu (processor)
{
    for (const auto& row : parameterTable())
        if (auto* parameter = processor.getParameterState().getParameter (row.id))
            watchedParameters.push_back (parameter);
    lastSeenValues.resize (watchedParameters.size());
    parametersMovedSinceLastLook();

    versionLabel.setText (versionText(), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);

    setLookAndFeel (&lookAndFeel);
    // The shared tooltip window takes this editor's look while it is open.
    tooltipWindow->setLookAndFeel (&lookAndFeel);

    setConstrainer (&constrainer);
    setResizable (false, false);

    resizer = std::make_unique<CustomResizer> (this, &constrainer);
    addAndMakeVisible (*resizer);
    setWantsKeyboardFocus (true);

    viewport.setViewedComponent (&panel, false);

    saveIcon = ControlArt::saveIcon();
    saveButton.setImages (saveIcon.get());
    addAndMakeVisible (saveButton);
    addAndMakeVisible (getPatchList());
    saveButton.setTooltip ("Save user patch");

    refreshPatchList();

    addAndMakeVisible (magnifyButton);
    addAndMakeVisible (panicButton);
    addAndMakeVisible (viewport);
    addAndMakeVisible (versionLabel);
    addAndMakeVisible (tuningMenu.getTuningList());
    addAndMakeVisible (tuningMenu.getBendList());
    viewport.setViewedComponent (&panel, false);

    getPatchList().onChange = [this] { loadSelectedPatch(); };
    panicButton.onClick = [this] { audioProcessor.requestPanic(); };
    saveButton.onClick = [this] { sauvegarderPatch(); };
    magnifyButton.onClick = [this] { setMagnified (! magnified); };
    tuningMenu.onSoundChanged = [this] { patchLibrary.showAsEdited(); };

    const auto size = processor.getEditorSize();
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());

    startTimer (kPollIntervalMs);
}

VeltranesAudioProcessorEditor::~VeltranesAudioProcessorEditor()
{
    stopTimer();
    if (&tooltipWindow->getLookAndFeel() == &lookAndFeel)
        tooltipWindow->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void VeltranesAudioProcessorEditor::parentHierarchyChanged()
{
    if (audioProcessor.getAudioProcessor().wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    if (auto* peer = getTopLevelComponent()->getPeer())
        peer->setIcon (ControlArt::windowIcon (256));
}

void VeltranesAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

std::optional<juce::Rectangle<int>> VeltranesAudioProcessorEditor::zoomedSize (int currentWidth, float factor,
                                                                               std::optional<juce::Rectangle<int>> userArea)
{
    const int width = (int) ((float) currentWidth * factor);
    if (width < kMinimumWidth)
        return std::nullopt;
    const int height = editorHeightForWidth (width);
    if (userArea && (userArea->getWidth() < width || userArea->getHeight() < height))
        return std::nullopt;
    return juce::Rectangle<int> (width, height);
}

bool VeltranesAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();
    float factor;
    if (code == '=' || character == '=')
        factor = 1.1f;
    else if (code == '-' || character == '-')
        factor = 0.9f;
    else
        return false;

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    if (const auto size = zoomedSize (getWidth(), factor, userArea))
    {
        setBounds (getX(), getY(), size->getWidth(), size->getHeight());
        audioProcessor.setEditorSize (size->getWidth(), size->getHeight());
    }
    return true;
}

void VeltranesAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    audioProcessor.setEditorSize (w, h);

    const int headerHeight = juce::jmin (h, kEditorHeaderHeight);
    auto header = getLocalBounds().removeFromTop (headerHeight);
    const auto slot = [] (juce::Rectangle<int> r) { return r.reduced (juce::jmin (5, r.getWidth() / 2), juce::jmin (5, r.getHeight() / 2)); };
    magnifyButton.setBounds (slot (header.removeFromRight (112)));
    panicButton.setBounds (slot (header.removeFromRight (100)));
    tuningMenu.getBendList().setBounds (slot (header.removeFromRight (80)));
    tuningMenu.getTuningList().setBounds (slot (header.removeFromRight (140)));
    saveButton.setBounds (slot (header.removeFromLeft (100)));
    getPatchList().setBounds (slot (header.removeFromLeft (200)));

    // The version gives way to the tuning menu in a narrow window.
    constexpr int versionX = 350;
    versionLabel.setBounds (versionX, 0, juce::jlimit (0, 200, header.getRight() - versionX), kEditorHeaderHeight);
    versionLabel.setFont (PanelFonts::medium (20.0f));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00ff00));

    const juce::Rectangle<int> area (0, headerHeight, w, h - headerHeight);
    const auto fitted = fitPanel (area.getWidth(), area.getHeight());

    if (! magnified)
    {
        viewport.setBounds (area.withSizeKeepingCentre (fitted.getWidth(), fitted.getHeight()));
        panel.setSize (fitted.getWidth(), fitted.getHeight());
    }
    else
    {
        viewport.setBounds (area);
        panel.setSize ((int) ((float) fitted.getWidth() * 1.5f), (int) ((float) fitted.getHeight() * 1.5f));
    }

    const int side = juce::jmax (15, (int) ((float) w * 0.02f));
    resizer->setBounds (w - side, h - side, side, side);
    resizer->toFront (false);
}

void VeltranesAudioProcessorEditor::setMagnified (bool shouldBeMagnified)
{
    magnified = shouldBeMagnified;
    magnifyButton.setButtonText (magnified ? "Normal" : "Magnify");
    resized();
}

bool VeltranesAudioProcessorEditor::parametersMovedSinceLastLook()
{
    bool moved = false;
    for (size_t i = 0; i < watchedParameters.size(); ++i)
    {
        const float value = watchedParameters[i]->getValue();
        if (value != lastSeenValues[i])
        {
            lastSeenValues[i] = value;
            moved = true;
        }
    }
    return moved;
}

void VeltranesAudioProcessorEditor::pollForChanges()
{
    // First the controls: a rule between them may itself change a parameter,
    // which is an edit shown at this same tick.
    panel.followParameters();
    if (parametersMovedSinceLastLook() && ! patchLibrary.isLoadingPatch())
        patchLibrary.showAsEdited();
    panel.updateLearnHighlights();
    tuningMenu.followProcessor();
}

void VeltranesAudioProcessorEditor::showLoadedPatch()
{
    // What the rules between controls change while the controls catch up
    // is part of the load: it becomes the value seen, not an edit.
    panel.followParameters();
    parametersMovedSinceLastLook();
}

void VeltranesAudioProcessorEditor::loadPatchData (const void* data, int sizeInBytes)
{
    patchLibrary.loadPatchData (data, sizeInBytes);
    showLoadedPatch();
}

void VeltranesAudioProcessorEditor::refreshPatchList()
{
    patchLibrary.refreshPatchList();
}

void VeltranesAudioProcessorEditor::loadSelectedPatch()
{
    patchLibrary.loadSelectedPatch();
    showLoadedPatch();
}

void VeltranesAudioProcessorEditor::sauvegarderPatch()
{
    patchLibrary.sauvegarderPatch();
}
} // namespace veltrane
