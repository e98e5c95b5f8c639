// veltrane-snapshot: draws the editor headless (no display, no audio device)
// at the size the zoom rule gives a width, and writes the picture as a PNG.

#include "core/VeltranesAudioProcessor.h"
#include "ui/PanelLayout.h"
#include "ui/VeltranesAudioProcessorEditor.h"
#include "../support/CommandLine.h"

namespace
{
// --width is checked against the editor's own kMinimumWidth, so every accepted width is at least
// that value.
constexpr int kMinimumWidth = veltrane::VeltranesAudioProcessorEditor::kMinimumWidth;
constexpr int kMaximumWidth = 7680; // far beyond any display, and still a sane picture

constexpr const char* kUsage = "usage: veltrane-snapshot --out FILE.png [--width W] [--magnify] [--state FILE]";
constexpr veltrane::ToolCommandLine kCommandLine { "veltrane-snapshot", kUsage };

struct Options
{
    juce::File out;
    int width = 1000;
    bool magnify = false;
    juce::File state;
};

/** Reads the arguments; returns an error message, or an empty string. */
juce::String parse (const juce::StringArray& args, Options& options)
{
    // out stays File() until --out is seen, so this flag records whether the required option was
    // given at all.
    bool haveOut = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Checked before a value is read, so a trailing "--out" with nothing after it reports
        // "needs a value" instead of reading past the end.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--out" || arg == "--width" || arg == "--state")
        {
            if (! hasValue)
                return arg + " needs a value";
            // ++i consumes the value so the loop does not read it again as an option. A value that
            // looks like an option is still taken as a value: "--out --magnify" names a file
            // "--magnify".
            const auto value = args[++i];
            if (arg == "--out")
            {
                // Relative paths resolve against the working directory. getChildFile returns an
                // absolute path as it is.
                options.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                haveOut = true;
            }
            else if (arg == "--state")
            {
                options.state = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            }
            else
            {
                // Digits only, not empty, and at most 6 characters, so getIntValue cannot
                // overflow. For example, "-5", "1e3" and "1200px" are refused, while "1200" passes
                // on to the range check.
                if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6)
                    return "--width must be a whole number of pixels, not \"" + value + "\"";
                options.width = value.getIntValue();
                if (options.width < kMinimumWidth || options.width > kMaximumWidth)
                    return "--width must lie between " + juce::String (kMinimumWidth) + " and " + juce::String (kMaximumWidth);
            }
        }
        else if (arg == "--magnify")
        {
            options.magnify = true;
        }
        else
        {
            // Anything not matched, including a bare file name, ends parsing with the usage
            // attached.
            return "unknown argument \"" + arg + "\"; " + kUsage;
        }
    }
    if (! haveOut)
        return juce::String ("--out is required; ") + kUsage;
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    // Arguments are parsed before JUCE is initialised, so bad input exits without starting the GUI
    // subsystem.
    if (const auto error = parse (args, options); error.isNotEmpty())
        return kCommandLine.fail (error);

    juce::ScopedJuceInitialiser_GUI gui;
    veltrane::VeltranesAudioProcessor processor;

    if (options.state != juce::File())
    {
        juce::MemoryBlock bytes;
        // A missing path, a directory and an unreadable file all give the same message.
        if (! options.state.existsAsFile() || ! options.state.loadFileAsData (bytes))
            return kCommandLine.fail ("cannot read the state file " + options.state.getFullPathName());
        // The state is loaded before the editor is made, so the editor starts from the loaded
        // parameters.
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // Only the concrete editor type has setMagnified, so a processor that returned any other
    // editor is refused.
    auto* veltraneEditor = dynamic_cast<veltrane::VeltranesAudioProcessorEditor*> (editor.get());
    if (veltraneEditor == nullptr)
        return kCommandLine.fail ("the processor made no editor");

    veltraneEditor->setSize (options.width, veltrane::editorHeightForWidth (options.width));
    veltraneEditor->setMagnified (options.magnify);
    // With clipping to bounds and scale 1, the image is exactly width ×
    // editorHeightForWidth(width) pixels.
    const auto picture = veltraneEditor->createComponentSnapshot (veltraneEditor->getLocalBounds(), true, 1.0f);

    // The processor is told before the editor is destroyed, so it drops its pointer to the editor
    // first. picture was already drawn and does not depend on the editor.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    // Written beside the target and moved into place, so a failed write leaves no half picture.
    juce::TemporaryFile temporary (options.out);
    {
        // The inner scope closes the stream before the temporary file is moved over the target.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
            return kCommandLine.fail ("cannot write " + options.out.getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return kCommandLine.fail ("cannot write " + options.out.getFullPathName());

    // Prints the path and the pixel size that was actually written.
    std::cout << options.out.getFullPathName() << ": " << picture.getWidth() << " x " << picture.getHeight() << std::endl;
    return 0;
}
