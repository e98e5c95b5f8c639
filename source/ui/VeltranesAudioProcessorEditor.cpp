#include "ui/VeltranesAudioProcessorEditor.h"

#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

namespace veltrane
{
namespace
{
    constexpr int kHeaderHeight = 40;
    constexpr int kKeyboardHeight = 80;
    constexpr int kCellWidth = 96;
    constexpr int kCellHeight = 92;
    constexpr int kGroupTitleHeight = 22;
    constexpr int kWhiteKeys = 36; // F1 to F6
    /** A control with the MIDI-learn menu on its right button: learn the next
        controller for its parameter, or forget every controller bound to it.
        While the processor waits for a controller, the control glows orange. */
    template <typename Base>
    class Learnable : public Base, private juce::Timer
    {
    public:
        Learnable (VeltranesAudioProcessor& p, juce::String id, bool isSlider)
            : processor (p), parameterId (std::move (id)), slider (isSlider)
        {
            learnEnabled = parameterId != "masterVolume"; // controllers 7 and 11 already drive it
            startTimer (66);
        }

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (e.mods.isRightButtonDown() && learnEnabled)
            {
                showMidiLearnMenu();
                return;
            }
            Base::mouseDown (e);
        }

        void paintOverChildren (juce::Graphics& g) override
        {
            if (! learnHighlight)
                return;
            g.setColour (juce::Colour (0x4cffa500));
            g.fillRect (this->getLocalBounds());
            g.setColour (juce::Colour (0xffffa500));
            g.drawRect (this->getLocalBounds(), 2);
        }

    private:
        void timerCallback() override
        {
            const bool learning = processor.isLearning (parameterId);
            if (learning != learnHighlight)
            {
                learnHighlight = learning;
                this->repaint();
            }
        }

        void showMidiLearnMenu()
        {
            juce::PopupMenu menu;
            menu.addItem (1, slider ? "MIDI Learn (Tournez un bouton !)" : "MIDI Learn (Appuyez sur un Pad/Bouton !)");
            menu.addItem (2, "Effacer l'assignation MIDI");
            juce::Component::SafePointer<juce::Component> safe (this);
            auto& proc = processor;
            const auto id = parameterId;
            menu.showMenuAsync (juce::PopupMenu::Options(), [safe, &proc, id] (int result)
            {
                if (safe == nullptr)
                    return;
                if (result == 1)
                    proc.beginMidiLearn (id);
                else if (result == 2)
                    proc.clearMidiLearn (id);
            });
        }

        VeltranesAudioProcessor& processor;
        juce::String parameterId;
        bool slider;
        bool learnEnabled = true;
        bool learnHighlight = false;
    };

    using LearnSlider = Learnable<juce::Slider>;
    using LearnToggle = Learnable<juce::ToggleButton>;
    using LearnCombo = Learnable<juce::ComboBox>;
} // namespace

/** Every parameter of the table, one cell each, grouped in rows as in the layout. */
class VeltranesAudioProcessorEditor::ParameterPanel : public juce::Component
{
public:
    explicit ParameterPanel (VeltranesAudioProcessor& processor)
    {
        auto& state = processor.parameters;
        for (int g = 0; g < kNumParameterGroups; ++g)
        {
            auto& group = groups.emplace_back();
            group.title = parameterGroups()[(size_t) g].name;

            for (const auto& row : parameterTable())
            {
                if ((int) row.group != g)
                    continue;

                auto cell = std::make_unique<Cell>();
                cell->caption.setText (row.name, juce::dontSendNotification);
                cell->caption.setJustificationType (juce::Justification::centred);
                cell->caption.setFont (juce::Font (11.0f));
                addAndMakeVisible (cell->caption);

                if (row.kind == ParameterKind::boolean)
                {
                    cell->button = std::make_unique<LearnToggle> (processor, row.id, false);
                    addAndMakeVisible (*cell->button);
                    cell->buttonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, row.id, *cell->button);
                }
                else if (row.kind == ParameterKind::choice)
                {
                    cell->combo = std::make_unique<LearnCombo> (processor, row.id, true);
                    cell->combo->addItemList (noteDivisionNames(), 1);
                    addAndMakeVisible (*cell->combo);
                    cell->comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, row.id, *cell->combo);
                }
                else
                {
                    cell->slider = std::make_unique<LearnSlider> (processor, row.id, true);
                    cell->slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                    cell->slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, kCellWidth - 8, 16);
                    addAndMakeVisible (*cell->slider);
                    cell->sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, row.id, *cell->slider);
                }
                group.cells.push_back (std::move (cell));
            }
        }
    }

    /** Lays the groups out in rows that fit the given width; returns the height used. */
    int layout (int width)
    {
        const int columns = juce::jmax (1, width / kCellWidth);
        int y = 0;
        for (auto& group : groups)
        {
            group.titleArea = { 0, y, width, kGroupTitleHeight };
            y += kGroupTitleHeight;
            int column = 0;
            for (auto& cell : group.cells)
            {
                if (column == columns)
                {
                    column = 0;
                    y += kCellHeight;
                }
                juce::Rectangle<int> area (column * kCellWidth, y, kCellWidth, kCellHeight);
                cell->caption.setBounds (area.removeFromTop (16));
                if (cell->slider)
                    cell->slider->setBounds (area.reduced (2));
                if (cell->button)
                    cell->button->setBounds (area.withSizeKeepingCentre (28, 28));
                if (cell->combo)
                    cell->combo->setBounds (area.withSizeKeepingCentre (kCellWidth - 10, 24));
                ++column;
            }
            y += kCellHeight;
        }
        return y;
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1b1d22));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        for (const auto& group : groups)
        {
            g.setColour (juce::Colour (0xff2c313a));
            g.fillRect (group.titleArea);
            g.setColour (juce::Colour (0xffe8c170));
            g.drawText (group.title, group.titleArea.reduced (6, 0), juce::Justification::centredLeft);
        }
    }

private:
    struct Cell
    {
        juce::Label caption;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ToggleButton> button;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    };

    struct Group
    {
        juce::String title;
        juce::Rectangle<int> titleArea;
        std::vector<std::unique_ptr<Cell>> cells;
    };

    std::vector<Group> groups;
};

VeltranesAudioProcessorEditor::VeltranesAudioProcessorEditor (VeltranesAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    panel = std::make_unique<ParameterPanel> (p);

    addAndMakeVisible (panicButton);
    panicButton.onClick = [this] { audioProcessor.requestPanic(); };

    versionLabel.setText ("Version 1.0.13", juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00ff00));
    addAndMakeVisible (versionLabel);

    viewport.setViewedComponent (panel.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    keyboard.setAvailableRange (kLowestKey, kHighestKey);
    keyboard.setOctaveForMiddleC (4); // key 60 is C4, so the range reads F1 to F6
    addAndMakeVisible (keyboard);

    setResizable (true, true);
    setResizeLimits (800, 500, 3840, 2400);
    setSize (p.editorWidth, p.editorHeight);
}

VeltranesAudioProcessorEditor::~VeltranesAudioProcessorEditor() = default;

void VeltranesAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void VeltranesAudioProcessorEditor::resized()
{
    audioProcessor.editorWidth = getWidth();
    audioProcessor.editorHeight = getHeight();

    auto area = getLocalBounds();
    auto header = area.removeFromTop (kHeaderHeight);
    panicButton.setBounds (header.removeFromRight (100).reduced (5));
    versionLabel.setBounds (header.withSizeKeepingCentre (200, kHeaderHeight));

    keyboard.setBounds (area.removeFromBottom (kKeyboardHeight));
    keyboard.setKeyWidth ((float) getWidth() / (float) kWhiteKeys);
    viewport.setBounds (area);

    const int width = area.getWidth() - viewport.getScrollBarThickness();
    panel->setSize (width, panel->layout (width));
}
} // namespace veltrane
