/*
 * Runs the snapshot tool built as VELTRANE_SNAPSHOT_TOOL as a child process with DISPLAY and
 * WAYLAND_DISPLAY removed, so it must render with no display server. One test checks the PNG it
 * writes has the expected size for default and magnified widths and is not blank; the other gives
 * bad arguments and expects exit code 2, one line of output and no file.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

/** Runs the tool with no display in its environment. */
Run runSnapshot (const juce::StringArray& args)
{
    // env -u unsets both variables for the child only, then runs the tool with the given
    // arguments.
    juce::StringArray command { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", VELTRANE_SNAPSHOT_TOOL };
    command.addArray (args);
    juce::ChildProcess process;
    // A start failure gives exit code -1, which no test expects, so it fails with "could not
    // start" as the output shown.
    if (! process.start (command))
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput();
    // Output is read to its end first, then the exit is awaited for at most 60 seconds.
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}
} // namespace

TEST (SnapshotTool, WritesAPictureOfTheEditorAtTheZoomRulesSize)
{
    juce::TemporaryFile out (".png");
    struct Case
    {
        juce::StringArray extra;
        int width, height;
    };
    // By default 1000 by 602; with --width 1200 and --magnify the height follows the editor's rule
    // to 715.
    const Case cases[] = {
        { {}, 1000, 602 },
        { { "--width", "1200", "--magnify" }, 1200, 715 },
    };
    for (const auto& c : cases)
    {
        auto args = juce::StringArray { "--out", out.getFile().getFullPathName() };
        args.addArray (c.extra);
        const auto run = runSnapshot (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (out.getFile());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        // Not a blank picture: the panel is drawn under the header.
        EXPECT_NE (image.getPixelAt (c.width / 2, c.height / 2), image.getPixelAt (c.width / 2, 45));
    }
}

TEST (SnapshotTool, BadArgumentsGiveOneLineAndExitCode2)
{
    juce::TemporaryFile out (".png");
    const juce::StringArray cases[] = {
        {},
        { "--out" },
        { "--out", out.getFile().getFullPathName(), "--width", "abc" },
        { "--out", out.getFile().getFullPathName(), "--width", "640" },
        { "--out", out.getFile().getFullPathName(), "--frobnicate" },
        { "--out", out.getFile().getFullPathName(), "--state", "/nonexistent/state.veltrane" },
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runSnapshot (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        // TemporaryFile only names a file; after each refused run it must still not exist.
        EXPECT_FALSE (out.getFile().exists());
    }
}
