/*
 * Turns a .vst3 or .lv2 bundle path into a running plug-in instance through JUCE's hosting
 * classes. formatOf picks the format from the bundle's extension. load then builds the matching
 * format object and finds the plug-in's identifier: the bundle path for VST3, or the first plug-in
 * URI in manifest.ttl for LV2. It asks the format for its descriptions and instantiates the first
 * one. The format object and the chosen description stay in the loader, so the loader has to
 * outlive the instance it returns. mappedRange separately reads the process's memory map to find
 * which addresses came from files inside the bundle.
 */
#include "PluginLoader.h"

#include <cstdlib>

namespace veltrane::validate
{
namespace
{
    /** The URI of the first lv2:Plugin a bundle's manifest names. */
    juce::String pluginUriInManifest (const juce::File& bundle)
    {
        // Scans the manifest text once and remembers the last <...> URI it has seen; the first "a
        // lv2:Plugin" after a URI returns that URI, so "<urn:x> a lv2:Plugin" gives urn:x.
        const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        juce::String lastUri;
        int i = 0;
        while (i < text.length())
        {
            if (text[i] == '<')
            {
                // An unclosed '<' ends the scan, and the function then returns an empty string, as
                // it also does when no plug-in statement follows a URI.
                const int close = text.indexOfChar (i, '>');
                if (close < 0)
                    break;
                lastUri = text.substring (i + 1, close);
                i = close + 1;
                continue;
            }
            if (text.substring (i).startsWith ("a lv2:Plugin") && lastUri.isNotEmpty())
                return lastUri;
            ++i;
        }
        return {};
    }

    /** Sets HOME to an empty folder for its lifetime. JUCE's LV2 host always
        reads ~/.lv2 too; an installed copy of the plug-in there would shadow
        the bundle we were asked to check. */
    struct EmptyHome
    {
        EmptyHome()
        {
            // An unset HOME is remembered as an empty string, and the destructor then unsets HOME
            // instead of restoring a value.
            if (const char* home = std::getenv ("HOME"))
                previous = home;
            folder.getFile().createDirectory();
            // The overwrite flag of 1 replaces whatever HOME held, so every lookup through HOME
            // made in this scope sees the empty folder.
            setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
        }

        ~EmptyHome()
        {
            if (previous.isNotEmpty())
                setenv ("HOME", previous.toRawUTF8(), 1);
            else
                unsetenv ("HOME");
        }

        juce::String previous;
        juce::TemporaryFile folder;
    };
} // namespace

// Only the extension decides here; the bundle is not opened or checked for existence.
BundleFormat formatOf (const juce::File& bundle)
{
    if (bundle.hasFileExtension (".vst3"))
        return BundleFormat::vst3;
    if (bundle.hasFileExtension (".lv2"))
        return BundleFormat::lv2;
    return BundleFormat::unknown;
}

const char* formatName (BundleFormat format)
{
    switch (format)
    {
        case BundleFormat::vst3: return "VST3";
        case BundleFormat::lv2: return "LV2";
        case BundleFormat::unknown: break;
    }
    return "unknown";
}

PluginLoader::PluginLoader() = default;
PluginLoader::~PluginLoader() = default;

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                               juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::String identifier;

    switch (formatOf (bundle))
    {
        case BundleFormat::vst3:
            format = std::make_unique<juce::VST3PluginFormat>();
            identifier = bundle.getFullPathName();
            break;

        case BundleFormat::lv2:
        {
            identifier = pluginUriInManifest (bundle);
            if (identifier.isEmpty())
            {
                error = "no lv2:Plugin in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
                return {};
            }
            {
                // The scope ends right after construction, so HOME holds the empty folder only
                // while the format object is built, and it is restored before the search below.
                EmptyHome home;
                format = std::make_unique<juce::LV2PluginFormat>();
            }
            // Searches only the folder holding the bundle, without recursion and synchronously, so
            // that findAllTypesForFile can resolve the URI afterwards.
            format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            break;
        }

        case BundleFormat::unknown:
            error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
            return {};
    }

    format->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }

    // Only the first description found is used, and its copy is what getDescription returns later.
    description = *found.getFirst();
    auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
    // A generic message is filled in only when the format left error empty, so any message of the
    // format's own is kept.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";
    return instance;
}

std::pair<const void*, const void*> PluginLoader::mappedRange (const juce::File& bundle)
{
    // Resolving the path first lets the prefix match the absolute, symlink-free paths in
    // /proc/self/maps; a path that cannot be resolved gives a pair of null pointers.
    char* resolved = realpath (bundle.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto root = juce::String::fromUTF8 (resolved) + "/";
    free (resolved);

    std::uintptr_t begin = 0, end = 0;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
    {
        // "start-end perms offset dev inode path"
        const int slash = line.indexOfChar ('/');
        // The trailing slash on root keeps a sibling path such as x.vst3-old from matching x.vst3.
        if (slash < 0 || ! line.substring (slash).trim().startsWith (root))
            continue;
        const auto range = line.upToFirstOccurrenceOf (" ", false, false);
        const auto lo = (std::uintptr_t) range.upToFirstOccurrenceOf ("-", false, false).getHexValue64();
        const auto hi = (std::uintptr_t) range.fromFirstOccurrenceOf ("-", false, false).getHexValue64();
        // A begin of zero means no line has matched yet. The result spans from the lowest start to
        // the highest end, gaps included: maps 7f00-7f40 and 7f80-7fc0 give 7f00..7fc0.
        begin = begin == 0 ? lo : juce::jmin (begin, lo);
        end = juce::jmax (end, hi);
    }
    return { reinterpret_cast<const void*> (begin), reinterpret_cast<const void*> (end) };
}
} // namespace veltrane::validate
