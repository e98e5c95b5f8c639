/*
 * Runs a fixed series of checks against one hosted instance of the instrument, prints each as
 * PASS, FAIL or SKIP, and returns the number of failures. runAll fixes the order, and the order
 * matters. checkParameters fills rows, indexOfId and automatable, which the state, preset and
 * audio checks read afterwards, and checkEditor records editorSkipped for the allocation check.
 * Audio runs go through session.play or through startAudio and stopAudio; judge grades each run
 * and adds its heap counts to closedTally or openTally, which checkAllocations reads only at the
 * end. Every random generator is seeded from nextSeed, which starts at the given seed and advances
 * by one per use, so the same seed replays the same run.
 */
#include "PluginValidator.h"

#include "PitchMeter.h"
#include "../support/CallStack.h"

#include "core/ParameterTable.h"

#include "core/FactoryBank.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <set>

namespace veltrane::validate
{
namespace
{
    // Compared exactly against instance.getName() in checkIdentity.
    constexpr const char* kExpectedName = "veltrane-v";
    // checkProcessing prepares and plays each of these sizes in turn, once at every rate below.
    constexpr int kBlockSizes[] = { 1, 64, 256, 1024, 8192 };
    // Each rate becomes a separately reported processing check in runAll.
    constexpr double kSampleRates[] = { 44100.0, 48000.0, 96000.0 };
    /** A run counts as sounding when its peak passes this (-60 dBFS). */
    constexpr double kSoundThreshold = 0.001;
    /** A4, on the right hand. */
    constexpr int kPitchKey = 69;

    // Walks the common prefix and reports where it ends; when one block is a prefix of the other,
    // a 10-byte and a 12-byte block that agree on the first 10 bytes report "first difference at
    // byte 10".
    juce::String describeBlock (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        size_t i = 0;
        const auto n = juce::jmin (a.getSize(), b.getSize());
        while (i < n && a[i] == b[i])
            ++i;
        return juce::String (a.getSize()) + " and " + juce::String (b.getSize()) + " bytes, first difference at byte " + juce::String ((juce::int64) i);
    }

    // Parses the number a parameter text starts with and ignores whatever follows, so "-12.0 dB"
    // gives -12.0 and a text with no leading number gives 0.
    double leadingNumber (const juce::String& text)
    {
        return text.trimStart().getDoubleValue();
    }

    /** The instrument's own saved bytes inside a host's state, or an empty
        block. JUCE's VST3 host keeps the component state in its XML, and JUCE's
        VST3 wrapper appends its own data to ours there: eight zero bytes, its
        private data, that data's size (64 bits) and "JUCEPrivateData". JUCE's
        LV2 host keeps Turtle text, whose "StateString" property holds ours.
        Both carry the bytes in JUCE's base-64. */
    juce::MemoryBlock instrumentBytes (const juce::MemoryBlock& hostState, BundleFormat format)
    {
        juce::MemoryBlock bytes;
        if (format == BundleFormat::vst3)
        {
            // A state that is not JUCE's binary XML, or that has no IComponent child or no valid
            // base-64 inside it, gives an empty block.
            auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
            if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
                return {};

            const juce::String marker ("JUCEPrivateData");
            const auto markerSize = (size_t) marker.length();
            const auto size = bytes.getSize();
            // At least 16 bytes beyond the marker are required, for the eight zero bytes and the
            // eight-byte size. Without the marker, the decoded bytes are returned whole.
            if (size >= markerSize + 16 && std::memcmp (bytes.begin() + size - markerSize, marker.toRawUTF8(), markerSize) == 0)
            {
                // Worked trailer: 100 bytes of ours, 8 zeros, 20 private bytes, 8 size bytes and
                // the 15-byte marker make 151. The size read here is 20, and the block is cut to
                // 151 - 15 - 16 - 20 = 100.
                const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes.begin() + size - markerSize - 8);
                // A private size that would reach back past the start of the block gives an empty
                // result instead of a negative length.
                if (privateSize + markerSize + 16 > size)
                    return {};
                bytes.setSize (size - markerSize - 16 - privateSize);
            }
            return bytes;
        }

        const auto text = hostState.toString();
        // Takes the first quoted text after "StateString>"; a missing key or quote leaves close at
        // -1, and the result is then empty.
        const int key = text.indexOf ("StateString>");
        const int open = key >= 0 ? text.indexOfChar (key, '"') : -1;
        const int close = open >= 0 ? text.indexOfChar (open + 1, '"') : -1;
        if (close < 0 || ! bytes.fromBase64Encoding (text.substring (open + 1, close)))
            return {};
        return bytes;
    }

    std::unique_ptr<juce::XmlElement> instrumentState (const juce::MemoryBlock& hostState, BundleFormat format)
    {
        const auto bytes = instrumentBytes (hostState, format);
        // pluginValues reads parameter elements, carrying id and value attributes, from the XML
        // parsed here.
        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    /** Hands a hosted VST3's preset interface to a function; the host lends
        it for the length of the call only. */
    struct WithVst3Client : juce::ExtensionsVisitor
    {
        // visited tells the caller afterwards whether the host called back at all, because
        // getExtensions may visit no VST3 client.
        explicit WithVst3Client (std::function<void (const VST3Client&)> f) : use (std::move (f)) {}
        void visitVST3Client (const VST3Client& client) override
        {
            visited = true;
            use (client);
        }
        std::function<void (const VST3Client&)> use;
        bool visited = false;
    };

    bool near (double a, double b)
    {
        // The tolerance grows with b: for b = 20000 it is 1e-4 + 2, and for b = 0 it is 1e-4.
        return std::abs (a - b) <= 1e-4 + 1e-4 * std::abs (b);
    }
} // namespace

// For /usr/lib/vst3/x.vst3 this gives /usr/lib/vst3/presets/<manufacturer>/<name> and also
// /usr/share/vst3/presets/<manufacturer>/<name>; a bundle elsewhere gets only the folder next to
// it.
juce::Array<juce::File> vst3PresetFolders (const juce::File& bundle, const juce::PluginDescription& description)
{
    const auto relative = "presets/" + description.manufacturerName + "/" + description.name;
    const auto folder = bundle.getParentDirectory();
    juce::Array<juce::File> folders { folder.getChildFile (relative) };
    if (folder.getFileName() == "vst3" && folder.getParentDirectory().getFileName() == "lib")
        folders.add (folder.getParentDirectory().getParentDirectory().getChildFile ("share/vst3/" + relative));
    return folders;
}

PluginValidator::PluginValidator (juce::AudioPluginInstance& i, const juce::PluginDescription& d, BundleFormat f,
                                  const ValidatorOptions& o)
    : instance (i), description (d), format (f), options (o), session (i), nextSeed (o.seed)
{
    // Fetched once; every index into hostParameters, rows and automatable refers to this order.
    hostParameters = instrumentParameters (instance);
}

void PluginValidator::report (const juce::String& name, const Outcome& outcome)
{
    // A skipped outcome still counts as a check but never as a failure, and an outcome that did
    // not pass prints FAIL even when it is marked skipped.
    ++checks;
    if (! outcome.passed)
        ++failures;
    std::cout << (! outcome.passed ? "FAIL  " : (outcome.skipped ? "SKIP  " : "PASS  ")) << name;
    if (outcome.detail.isNotEmpty())
        std::cout << ": " << outcome.detail;
    std::cout << std::endl;
}

int PluginValidator::runAll()
{
    std::cout << "seed " << options.seed << " (veltrane-validate --seed " << options.seed << " plays this run again)" << std::endl;

    report ("plug-in identity (name, instrument, MIDI in, no MIDI out)", checkIdentity());
    report ("stereo output, no audio input", checkBuses());
    // Must stay ahead of every later check, because it builds the row and id tables that the rest
    // of the run looks parameters up by.
    report (juce::String (kNumParameters) + " parameters with the instrument's names and ranges", checkParameters());

    // The state checks settle by playing blocks, so the session is prepared before them.
    session.prepare (48000.0, 512);
    report ("state save, load, save gives the same bytes (defaults)", checkStateRoundTrip (false));
    report ("state save, load, save gives the same bytes (every parameter random)", checkStateRoundTrip (true));
    report ("parameter text round trips", checkParameterText());
    report (format == BundleFormat::lv2 ? "factory presets: one LV2 preset per factory patch, each loads it exactly"
                                        : "factory presets: one .vstpreset per factory patch, each loads it exactly",
            checkFactoryPresets());

    // The processing checks need audible output: parameters go to their defaults first, then every
    // section and effect is switched on.
    resetToDefaults();
    switchSoundOn();
    for (double rate : kSampleRates)
        report ("processing at " + juce::String ((int) rate) + " Hz, blocks of 1, 64, 256, 1024 and 8192 samples", checkProcessing (rate));
    report ("blocks larger than the prepared size", checkLargerBlocks());
    report ("sample rate and block size changes without releaseResources", checkRateChanges());

    // Sound is switched on again, and the session re-prepared at 256 samples, before the
    // concurrent checks, which all play 256-sample blocks.
    switchSoundOn();
    session.prepare (48000.0, 256);
    report ("parameters set from the message thread while audio runs", checkMessageThreadParameters());
    report ("state saved and loaded on a background thread while audio runs", checkBackgroundState());
    report ("editor opened and closed while audio runs", checkEditor());
    // These only read the tallies that judge gathered during the runs above, so they must come
    // after every audio check.
    report ("no heap allocation in processBlock after warm-up", checkAllocations (false));
    report ("no heap allocation in processBlock while the editor is open", checkAllocations (true));

    // All audio work is done; the instance's resources are released before the totals print.
    instance.releaseResources();
    std::cout << checks << " checks, " << failures << " failed" << std::endl;
    return failures;
}

//==============================================================================
PluginValidator::Outcome PluginValidator::checkIdentity()
{
    Outcome o;
    juce::StringArray faults;
    // Every mismatch is collected instead of stopping at the first, so the detail names them all.
    if (instance.getName() != kExpectedName)
        faults.add ("name \"" + instance.getName() + "\", expected \"" + kExpectedName + "\"");
    if (! description.isInstrument)
        faults.add ("not listed as an instrument");
    if (! instance.acceptsMidi())
        faults.add ("accepts no MIDI");
    if (instance.producesMidi())
        faults.add ("produces MIDI");
    o.passed = faults.isEmpty();
    o.detail = o.passed ? "\"" + instance.getName() + "\" " + description.version + ", " + description.manufacturerName
                        : faults.joinIntoString ("; ");
    return o;
}

PluginValidator::Outcome PluginValidator::checkBuses()
{
    Outcome o;
    const int ins = instance.getTotalNumInputChannels();
    const int outs = instance.getTotalNumOutputChannels();
    const auto layout = instance.getBusesLayout().getMainOutputChannelSet();
    // Passes only with no input channels at all, exactly two output channels and a stereo main
    // output set.
    o.passed = ins == 0 && outs == 2 && layout == juce::AudioChannelSet::stereo();
    o.detail = juce::String (ins) + " in, " + juce::String (outs) + " out (" + layout.getDescription() + ")";
    return o;
}

const ParameterSpec* PluginValidator::rowOf (juce::AudioProcessorParameter* p) const
{
    // A parameter that is not a JUCE hosted parameter has no id to match, so it maps to no row.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
    if (hosted == nullptr)
        return nullptr;
    const auto identifier = hosted->getParameterID();

    // Linear search over the table. For VST3, each row's number is recomputed and compared with
    // the parameter id as decimal text.
    for (const auto& row : parameterTable())
    {
        if (format == BundleFormat::vst3)
        {
            // JUCE's VST3 wrapper numbers a parameter by the hash of its id,
            // top bit cleared for hosts that dislike negative numbers.
            const auto number = (juce::uint32) juce::String (row.id).hashCode() & 0x7fffffffu;
            if (identifier == juce::String (number))
                return &row;
        }
        else if (identifier.fromLastOccurrenceOf (":", false, false) == row.id)
        {
            // An LV2 parameter is a property: the plug-in's URI, a colon, the id.
            return &row;
        }
    }
    return nullptr;
}

PluginValidator::Outcome PluginValidator::checkParameters()
{
    Outcome o;
    juce::StringArray faults;
    const auto& table = parameterTable();

    if (hostParameters.size() != kNumParameters)
        faults.add (juce::String (hostParameters.size()) + " parameters, expected " + juce::String (kNumParameters));

    bool inTableOrder = true;
    for (int i = 0; i < hostParameters.size(); ++i)
    {
        auto* p = hostParameters[i];
        const auto* row = rowOf (p);
        // rows gains one entry per host parameter, null entries included, so rows[i] always
        // belongs to hostParameters[i]; pluginValues, the round trip and performance index both by
        // the same i. The tables only grow, so this check runs once.
        rows.push_back (row);
        const auto name = p->getName (256);
        if (row == nullptr)
        {
            faults.add ("\"" + name + "\" is none of the instrument's parameters");
            continue;
        }
        // A second parameter that maps to the same row is reported and left out of indexOfId, so
        // lookups by id find the first one.
        if (indexOfId.count (row->id) > 0)
        {
            faults.add (juce::String (row->id) + " appears twice");
            continue;
        }
        indexOfId[row->id] = i;
        // Parameter i should be table row i. The index is clamped so that surplus host parameters
        // are compared against the last row instead of reading past the table.
        if (row != &table[(size_t) juce::jmin (i, kNumParameters - 1)])
            inTableOrder = false;

        const juce::String where = row->id;
        if (name != row->name)
            faults.add (where + " is named \"" + name + "\", expected \"" + row->name + "\"");

        // Hosts offer automation lanes by this flag; MASTER is left to the
        // musician (controllers 7 and 11 drive it).
        const bool automatableRow = row->automatable;
        if (format == BundleFormat::vst3 && p->isAutomatable() != automatableRow)
            faults.add (where + (automatableRow ? " cannot be automated" : " can be automated"));

        const float def = p->getDefaultValue();
        // Written as a negated range test so that a NaN default also fails.
        if (! (def >= 0.0f && def <= 1.0f))
        {
            faults.add (where + " default " + juce::String (def) + " outside 0..1");
            continue;
        }

        switch (row->kind)
        {
            case ParameterKind::boolean:
                // A switch must have exactly two steps, and its normalised default must fall on
                // the same side of 0.5 as the table's default.
                if (p->getNumSteps() != 2 || (def > 0.5f) != (row->defaultValue > 0.5f))
                    faults.add (where + ": not a switch that defaults to " + (row->defaultValue > 0.5f ? "on" : "off"));
                break;

            case ParameterKind::choice:
            {
                const auto& names = noteDivisionNames();
                const int steps = p->getNumSteps();
                if (steps != names.size())
                {
                    faults.add (where + ": " + juce::String (steps) + " choices, expected " + juce::String (names.size()));
                    break;
                }
                for (int k = 0; k < steps; ++k)
                {
                    // Choice k sits at k/(steps-1); with 5 choices those are 0, 0.25, 0.5, 0.75
                    // and 1.
                    const auto text = p->getText ((float) k / (float) (steps - 1), 64);
                    if (text != names[k])
                        faults.add (where + " choice " + juce::String (k) + " reads \"" + text + "\", expected \"" + names[k] + "\"");
                }
                // The table holds a choice's default as an index, so the normalised default is
                // scaled back first: 0.5 with 5 choices is index 2.
                if (std::abs (def * (float) (steps - 1) - row->defaultValue) > 1e-3f)
                    faults.add (where + " defaults to choice " + juce::String (def * (float) (steps - 1)) + ", expected " + juce::String (row->defaultValue));
                break;
            }

            case ParameterKind::floating:
            {
                const auto range = makeRange (row->range);
                const float ends[] = { 0.0f, 1.0f };
                if (format == BundleFormat::vst3)
                {
                    // A VST3 host shows the instrument's own texts: they must be the panel's.
                    for (float end : ends)
                    {
                        const auto text = p->getText (end, 128);
                        // The expected text is the panel's own formatting of the plain value at
                        // that end of the range.
                        const auto expected = parameterText (row->text, range.convertFrom0to1 (end));
                        if (text != expected)
                            faults.add (where + " at " + juce::String (end) + " reads \"" + text + "\", expected \"" + expected + "\"");
                    }
                    if (std::abs (def - range.convertTo0to1 (row->defaultValue)) > 1e-5f)
                        faults.add (where + " default " + juce::String (def) + ", expected " + juce::String (range.convertTo0to1 (row->defaultValue)));
                }
                else
                {
                    // An LV2 host knows the plain range and default from the Turtle files.
                    const double lo = leadingNumber (p->getText (0.0f, 64));
                    const double hi = leadingNumber (p->getText (1.0f, 64));
                    const double d = leadingNumber (p->getText (def, 64));
                    // near allows for rounding in the host's formatted texts.
                    if (! near (lo, range.start) || ! near (hi, range.end) || ! near (d, row->defaultValue))
                        faults.add (where + " spans " + juce::String (lo) + ".." + juce::String (hi) + " default " + juce::String (d)
                                    + ", expected " + juce::String (range.start) + ".." + juce::String (range.end) + " default "
                                    + juce::String (row->defaultValue));
                }
                break;
            }
        }
    }

    // Automation lanes in saved VST3 host sessions follow the order the
    // plug-in lists its parameters in; LV2 hosts order properties themselves.
    if (format == BundleFormat::vst3 && ! inTableOrder)
        faults.add ("the parameters are not listed in the instrument's order");

    // The section switches make the instrument sound at all: they stay on
    // while automation moves everything else.
    for (const auto& row : table)
        if (indexOfId.count (row.id) > 0 && row.automatable && ! row.sectionSwitch)
            automatable.push_back (indexOfId[row.id]);

    o.passed = faults.isEmpty();
    // When there are faults, only the first six are joined into the detail, with "..." marking
    // that more were found.
    if (o.passed)
        o.detail = juce::String (hostParameters.size()) + " parameters: ids, names, defaults, range ends and choices as the instrument's table";
    else
        o.detail = juce::String (faults.size()) + " faults: " + faults.joinIntoString ("; ", 0, 6) + (faults.size() > 6 ? "; ..." : "");
    return o;
}

std::vector<float> PluginValidator::pluginValues (const juce::MemoryBlock& state)
{
    // Every entry starts as NaN. An entry whose row is null, or whose id is absent from the saved
    // XML, stays NaN, and no tolerance comparison accepts NaN.
    std::vector<float> result (rows.size(), std::numeric_limits<float>::quiet_NaN());
    auto xml = instrumentState (state, format);
    if (xml == nullptr)
        return result;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto* row = rows[i];
        if (row == nullptr)
            continue;
        auto* param = xml->getChildByAttribute ("id", row->id);
        if (param == nullptr)
            continue;
        const float plain = (float) param->getDoubleAttribute ("value");
        switch (row->kind)
        {
            case ParameterKind::boolean: result[i] = plain; break;
            // A choice is saved as its index, so index 2 of 5 names becomes 2/4 = 0.5.
            case ParameterKind::choice:  result[i] = plain / (float) (noteDivisionNames().size() - 1); break;
            case ParameterKind::floating:
            {
                // Normalised as the host normalises: by the instrument's own
                // range in VST3, evenly over the plain range in JUCE's LV2 host.
                const auto range = makeRange (row->range);
                // For a plain range of 0..10, a saved 2.5 reads 0.25 under LV2, but under VST3 it
                // follows the range's skew.
                result[i] = format == BundleFormat::vst3 ? range.convertTo0to1 (plain)
                                                         : (plain - range.start) / (range.end - range.start);
                break;
            }
        }
    }
    return result;
}

float PluginValidator::expectedAfterSnapping (const ParameterSpec& row, float v) const
{
    switch (row.kind)
    {
        case ParameterKind::boolean:
            // Exactly 0.5 counts as on.
            return v >= 0.5f ? 1.0f : 0.0f;

        case ParameterKind::choice:
        {
            const float last = (float) (noteDivisionNames().size() - 1);
            // Rounds to the nearest choice: with 5 names, 0.3 becomes round(1.2)/4 = 0.25.
            return std::round (v * last) / last;
        }

        case ParameterKind::floating:
            break;
    }

    const auto range = makeRange (row.range);
    // Snapping happens on the plain value, so the expectation converts out of and back into the
    // same normalisation the host uses.
    if (format == BundleFormat::vst3)
        return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (v)));

    // JUCE's LV2 host spreads 0..1 evenly over the plain range.
    const float plain = range.start + v * (range.end - range.start);
    return (range.snapToLegalValue (plain) - range.start) / (range.end - range.start);
}

//==============================================================================
juce::AudioProcessorParameter* PluginValidator::parameter (const char* id) const
{
    // Returns nullptr for an id the host did not list, or before checkParameters has filled
    // indexOfId; setNormalised then does nothing.
    const auto it = indexOfId.find (id);
    return it != indexOfId.end() ? hostParameters[it->second] : nullptr;
}

void PluginValidator::setNormalised (const char* id, float value)
{
    if (auto* p = parameter (id))
        p->setValue (value);
}

void PluginValidator::resetToDefaults()
{
    // Sets each host parameter back to its own reported default, in host order.
    for (auto* p : hostParameters)
        p->setValue (p->getDefaultValue());
}

void PluginValidator::switchSoundOn()
{
    // Every section of both hands, every effect, the vibrato, some delay in the
    // mix and MASTER where it starts: the default sound is silent, and a check
    // must hear what it tests.
    for (const auto& row : parameterTable())
        if (row.sectionSwitch || row.effectSwitch)
            setNormalised (row.id, 1.0f);
    setNormalised ("DelayMixAmount", 0.3f);
    if (auto* master = parameter ("masterVolume"))
        master->setValue (master->getDefaultValue());
}

void PluginValidator::singleTone()
{
    resetToDefaults();
    // The right-hand piano alone, dry and without vibrato: one clear pitch.
    for (const auto& row : parameterTable())
        if (row.sectionSwitch || row.effectSwitch)
            setNormalised (row.id, 0.0f);
    setNormalised ("rhswPiano", 1.0f);
}

void PluginValidator::randomiseAll (std::mt19937& random)
{
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    // Draws one value per host parameter in host order, so a generator with the same seed gives
    // the same values.
    for (auto* p : hostParameters)
        p->setValue (value (random));
}

std::vector<float> PluginValidator::values() const
{
    std::vector<float> result;
    // These are normalised values as the host holds them, in host order, used to compare values
    // before and after a load.
    for (auto* p : hostParameters)
        result.push_back (p->getValue());
    return result;
}

juce::MemoryBlock PluginValidator::saveState()
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void PluginValidator::loadState (const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

void PluginValidator::settle()
{
    // Pumps messages, plays one block of at most 512 samples that counts only as warm-up, and
    // pumps again. This way, parameter changes and state loads that arrive asynchronously have
    // landed before any values or state are read.
    HostSession::pumpMessages (30);
    PlayOptions quiet;
    // Capped at the prepared size, because no block may exceed it.
    quiet.blockSize = juce::jmin (512, session.getPreparedBlockSize());
    quiet.numSamples = quiet.blockSize;
    quiet.randomNotes = false;
    quiet.warmUpSamples = quiet.numSamples; // not counted: parameter delivery, not steady state
    session.play (quiet);
    HostSession::pumpMessages (30);
}

PluginValidator::Outcome PluginValidator::checkStateRoundTrip (bool randomised)
{
    Outcome o;
    std::vector<float> before;
    // Each call takes its own seed, so the defaults run and the randomised run draw differently.
    std::mt19937 random (nextSeed++);

    if (randomised)
    {
        randomiseAll (random);
        settle();
        // Read after settle, so before holds what the host delivered and not just what was set.
        before = values();
    }

    const auto first = saveState();

    if (randomised)
    {
        // Move everything away again, so that the load has to bring it back.
        randomiseAll (random);
        settle();
    }

    // The saves are compared byte for byte in this order: save 1, load it, save 2, load save 2,
    // save 3. The values after each load must match as well.
    loadState (first);
    settle();
    const auto loaded = values();
    const auto second = saveState();
    loadState (second);
    settle();
    const auto again = values();
    const auto third = saveState();

    juce::StringArray faults;
    // An empty first save fails on its own, because three empty saves would otherwise compare
    // equal.
    if (first.getSize() == 0)
        faults.add ("empty state");
    if (first != second)
        faults.add ("second save differs from the first: " + describeBlock (first, second));
    if (second != third)
        faults.add ("third save differs from the second: " + describeBlock (second, third));
    if (loaded != again)
        faults.add ("loading the same state twice gives different values");

    if (randomised)
    {
        // The instrument snaps values to its steps: each one comes back as
        // the step nearest to what was set.
        int far = 0;
        juce::String example;
        // Compared against the plug-in's own saved values from the second save, read from its XML,
        // instead of the host's values.
        const auto reported = pluginValues (second);
        for (size_t i = 0; i < before.size() && i < reported.size() && i < rows.size(); ++i)
        {
            if (rows[i] == nullptr)
                continue;
            const float expected = expectedAfterSnapping (*rows[i], before[i]);
            // Negated so that a NaN from a missing value counts as far; only the first such
            // parameter is quoted as the example.
            if (! (std::abs (expected - reported[i]) <= 1e-4f))
                if (far++ == 0)
                    example = juce::String (rows[i]->id) + " set to " + juce::String (before[i]) + " came back as "
                              + juce::String (reported[i]) + ", expected " + juce::String (expected);
        }
        if (far > 0)
            faults.add (juce::String (far) + " parameters did not come back (" + example + ")");
    }

    o.passed = faults.isEmpty();
    o.detail = o.passed ? juce::String ((int) first.getSize()) + " bytes, identical over three saves" : faults.joinIntoString ("; ");
    return o;
}

PluginValidator::Outcome PluginValidator::checkParameterText()
{
    Outcome o;
    std::mt19937 random (nextSeed++);
    std::uniform_real_distribution<float> any (0.0f, 1.0f);
    int tried = 0;
    juce::StringArray faults;

    for (auto* p : hostParameters)
    {
        // Seven fixed points plus the default, then four random ones, make twelve texts per
        // parameter.
        std::vector<float> points { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, p->getDefaultValue() };
        for (int k = 0; k < 4; ++k)
            points.push_back (any (random));

        for (float v : points)
        {
            ++tried;
            const auto text = p->getText (v, 128);
            const float back = p->getValueForText (text);
            const auto again = p->getText (back, 128);
            // The text must survive a second trip unchanged. The value itself may snap, so back is
            // only required to lie within 0..1, which also rejects NaN.
            if (text.isEmpty() || ! (back >= 0.0f && back <= 1.0f) || again != text)
                faults.add ("\"" + p->getName (64) + "\" " + juce::String (v) + " reads \"" + text + "\", which reads back as "
                            + juce::String (back) + " \"" + again + "\"");
        }
    }

    o.passed = faults.isEmpty();
    // At most four failing texts are quoted in the detail.
    o.detail = o.passed ? juce::String (tried) + " texts read back to themselves"
                        : juce::String (faults.size()) + " of " + juce::String (tried) + " fail: " + faults.joinIntoString ("; ", 0, 4);
    return o;
}

PluginValidator::Outcome PluginValidator::checkFactoryPresets()
{
    // Loaded into the plug-in as a host loads a preset, then saved by the
    // plug-in: what it saves is the sound it holds, which must be the factory
    // patch of the preset's name, byte for byte (the parameters and the MIDI
    // learn bindings alike).
    Outcome o;
    const FactoryBank bank;
    const auto factoryNames = bank.getNames();
    // The sound held now is saved here and loaded back at the end, so the checks after this one
    // start from it.
    const auto before = saveState();
    juce::StringArray faults, loaded;
    std::set<juce::String> seen;

    const auto compare = [&] (const juce::String& name, const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock factory;
        // A name the bank cannot load is reported and not compared.
        if (! bank.loadPatch (name, factory))
        {
            faults.add ("\"" + name + "\" is no factory patch");
            return;
        }
        // A repeated name is reported but still compared.
        if (! seen.insert (name).second)
            faults.add ("\"" + name + "\" appears twice");
        // The host's saved state is unwrapped to the instrument's own bytes before it is compared
        // with the factory patch.
        const auto bytes = instrumentBytes (hostState, format);
        if (bytes != factory)
            faults.add ("\"" + name + "\" loads another sound: " + describeBlock (factory, bytes));
        else
            loaded.add (name);
    };

    juce::String where;
    if (format == BundleFormat::lv2)
    {
        // JUCE's LV2 host offers the bundle's presets as its programs, by label.
        where = "the bundle";
        // Each program is selected and then saved; a program without a name is reported and
        // skipped.
        for (int i = 0; i < instance.getNumPrograms(); ++i)
        {
            const auto name = instance.getProgramName (i);
            if (name.isEmpty())
            {
                faults.add ("preset " + juce::String (i + 1) + " has no name");
                continue;
            }
            instance.setCurrentProgram (i);
            compare (name, saveState());
        }
    }
    else
    {
        juce::File folder;
        juce::StringArray searched;
        for (const auto& candidate : options.vst3PresetFolders)
        {
            searched.add (candidate.getFullPathName());
            // The first candidate folder that exists is used, while searched collects every
            // candidate for the message shown when none exists.
            if (folder == juce::File() && candidate.isDirectory())
                folder = candidate;
        }
        where = folder.getFullPathName();
        if (! folder.isDirectory())
        {
            where = "no folder";
            faults.add ("none of " + searched.joinIntoString (", ") + " exists (--presets DIR names the folder)");
        }
        else
        {
            auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset", juce::File::FollowSymlinks::no);
            // Sorted so that presets load, and faults are listed, in a stable order.
            files.sort();
            // Through the SDK's preset reader inside JUCE's host, as a host's
            // preset browser loads a file: the class id must be the component's.
            WithVst3Client load ([&] (const juce::ExtensionsVisitor::VST3Client& client)
            {
                for (const auto& file : files)
                {
                    juce::MemoryBlock preset;
                    // A file that cannot be read, or that setPreset refuses, is reported; every
                    // other file is compared under its file name without the extension.
                    if (! file.loadFileAsData (preset) || ! client.setPreset (preset))
                        faults.add (file.getFileName() + " does not load");
                    else
                        compare (file.getFileNameWithoutExtension(), saveState());
                }
            });
            instance.getExtensions (load);
            if (! load.visited)
                faults.add ("the host offers no VST3 preset interface");
        }
    }

    // Every factory patch needs a preset of its name; seen holds each factory name that was
    // compared, whether it matched or not.
    for (const auto& name : factoryNames)
        if (seen.count (name) == 0)
            faults.add ("no preset for \"" + name + "\"");

    loadState (before);
    settle();

    o.passed = faults.isEmpty();
    loaded.sort (true);
    o.detail = o.passed ? juce::String (loaded.size()) + " presets in " + where + ": " + loaded.joinIntoString (", ")
                        : juce::String (faults.size()) + " faults in " + where + ": " + faults.joinIntoString ("; ", 0, 6)
                              + (faults.size() > 6 ? "; ..." : "");
    return o;
}

//==============================================================================
PlayOptions PluginValidator::performance (int blockSize, long numSamples)
{
    PlayOptions play;
    play.blockSize = blockSize;
    play.numSamples = numSamples;
    // Warm-up is at least four blocks or a tenth of a second. At 48 kHz, 256-sample blocks give
    // max(1024, 4800) = 4800, and 8192-sample blocks give 32768.
    play.warmUpSamples = juce::jmax ((long) blockSize * 4, (long) (session.getSampleRate() * 0.1));
    play.randomNotes = true;
    // Only the non-switch automatable parameters are moved, so the sections stay on throughout.
    play.automated = automatable;
    // Each performance takes its own seed from nextSeed.
    play.seed = nextSeed++;
    if (format == BundleFormat::lv2)
    {
        // JUCE's LV2 host spreads 0..1 evenly over the plain range; the
        // instrument's controls are skewed (levels around -12 dB, times around
        // 2 s). Random travel of the instrument's controls, not of the host's.
        play.travelToHost.resize ((size_t) hostParameters.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (rows[i] == nullptr || rows[i]->kind != ParameterKind::floating)
                continue;
            const auto range = makeRange (rows[i]->range);
            play.travelToHost[i] = [range] (float travel)
            {
                // Travel goes through the instrument's skewed range to a plain value, then
                // linearly onto the host's 0..1. If travel 0.5 gives plain 2 on a 0..10 range, the
                // host is sent 0.2.
                return (range.convertFrom0to1 (travel) - range.start) / (range.end - range.start);
            };
        }
    }
    return play;
}

void PluginValidator::account (const PlayResult& result, const juce::String& what, bool editorOpen)
{
    // Runs with the editor open are counted apart from the rest, so each allocation check sees
    // only its own runs.
    auto& tally = editorOpen ? openTally : closedTally;
    tally.countedBlocks += result.countedBlocks;
    tally.counted.allocations += result.allocations.allocations;
    tally.counted.deallocations += result.allocations.deallocations;
    // Heap calls outside the plug-in are summed only so that they can be mentioned; they never
    // fail a check.
    tally.hostAllocations += result.allocations.elsewhere;
    if (result.allocations.allocations + result.allocations.deallocations > 0)
    {
        tally.allocatingRuns.add (what + ": " + juce::String (result.allocations.allocations) + " allocations, "
                                  + juce::String (result.allocations.deallocations) + " frees");
        // Only the first allocating run's call stack is kept.
        if (tally.firstAllocationStack.empty())
            tally.firstAllocationStack = result.firstAllocationStack;
    }
}

PluginValidator::Outcome PluginValidator::judge (const PlayResult& result, bool needsSound, const juce::String& what, bool editorOpen)
{
    account (result, what, editorOpen);
    Outcome o;
    juce::StringArray faults;
    // Any signal fault fails the run, and a check that needs sound also fails when the peak stays
    // below the -60 dBFS threshold.
    if (! result.signal.clean())
        faults.add (result.signal.describe());
    if (needsSound && result.signal.peak < kSoundThreshold)
        faults.add ("silent (" + result.signal.describe() + ")");
    o.passed = faults.isEmpty();
    o.detail = o.passed ? juce::String (result.signal.describe()) : what + ": " + faults.joinIntoString ("; ");
    return o;
}

PluginValidator::Outcome PluginValidator::checkProcessing (double sampleRate)
{
    Outcome o;
    SignalCheck all;
    long blocks = 0;
    juce::StringArray faults;

    for (int blockSize : kBlockSizes)
    {
        // Single-sample blocks cost a host call per sample: a shorter run.
        const double seconds = blockSize == 1 ? options.secondsPerCase * 0.5 : options.secondsPerCase;
        // Each size re-prepares the session at this rate before it plays.
        session.prepare (sampleRate, blockSize);
        // Every run plays at least eight blocks. At 44100 Hz with 2 s per case, 8192-sample blocks
        // play max(88200, 65536) = 88200 samples.
        const auto result = session.play (performance (blockSize, juce::jmax ((long) (sampleRate * seconds), (long) blockSize * 8)));
        const auto judged = judge (result, true, "blocks of " + juce::String (blockSize));
        if (! judged.passed)
            faults.add (judged.detail);
        // Signals are merged across sizes for the summary, even when a size fails.
        all.merge (result.signal);
        blocks += result.blocks;
    }

    o.passed = faults.isEmpty();
    o.detail = o.passed ? juce::String (blocks) + " blocks, " + juce::String (all.describe()) : faults.joinIntoString ("; ");
    return o;
}

PluginValidator::Outcome PluginValidator::checkLargerBlocks()
{
    // Both formats bound the block to the prepared size: a VST3 host must not
    // exceed maxSamplesPerBlock (JUCE's VST3 wrapper renders into buffers of
    // that size and a larger block writes past them), and the LV2 bundle
    // requires bounded block lengths. The processor itself takes larger
    // blocks; the soak plays them into it directly.
    Outcome o;
    // This check is always skipped, so it never fails.
    o.skipped = true;
    o.detail = juce::String (formatName (format)) + " forbids blocks above the prepared size; veltrane-soak plays them into the processor";
    return o;
}

PluginValidator::Outcome PluginValidator::checkRateChanges()
{
    // One held A4 through re-preparations at other rates and sizes, never
    // released in between: its pitch must not move.
    Outcome o;
    // A single dry piano gives one clear pitch to measure.
    singleTone();
    juce::StringArray faults, pitches;
    double reference = 0.0;

    // Each step changes both the rate and the block size, and the last step uses single-sample
    // blocks at 96 kHz.
    const std::pair<double, int> steps[] = { { 44100.0, 64 }, { 96000.0, 1024 }, { 48000.0, 256 }, { 44100.0, 8192 }, { 96000.0, 1 } };
    for (const auto& [rate, block] : steps)
    {
        session.prepare (rate, block);
        std::vector<float> capture;
        PlayOptions play;
        play.blockSize = block;
        // Single-sample blocks play 0.3 s instead of 0.4 s.
        play.numSamples = (long) (rate * (block == 1 ? 0.3 : 0.4));
        play.warmUpSamples = (long) (rate * 0.1);
        play.randomNotes = false;
        play.heldKeys = { kPitchKey };
        play.capture = &capture;
        const auto result = session.play (play);
        const auto judged = judge (result, true, juce::String ((int) rate) + " Hz, blocks of " + juce::String (block));
        if (! judged.passed)
        {
            faults.add (judged.detail);
            continue;
        }

        // The first 0.15 s of the capture is skipped, and at most 0.12 s is measured; at 48000 Hz
        // that means 7200 samples skipped and up to 5760 measured.
        const int skip = (int) (rate * 0.15);
        const int length = juce::jmin ((int) capture.size() - skip, (int) (rate * 0.12));
        const double pitch = length > 0 ? measurePitch (capture.data() + skip, length, rate) : 0.0;
        pitches.add (juce::String (pitch, 2) + " Hz at " + juce::String ((int) rate));
        // Zero means no clear pitch, which includes a capture too short to reach past the skip.
        // The first measured step sets the reference, and every later one must lie within 0.3 % of
        // it.
        if (pitch <= 0.0)
            faults.add ("no clear pitch at " + juce::String ((int) rate) + " Hz");
        else if (reference == 0.0)
            reference = pitch;
        else if (std::abs (pitch / reference - 1.0) > 0.003) // a twentieth of a semitone
            faults.add ("pitch " + juce::String (pitch, 2) + " Hz at " + juce::String ((int) rate) + " Hz, "
                        + juce::String (reference, 2) + " Hz before");
    }

    // Tuned to A: the period of the stacked footages is an octave of 440 Hz.
    if (reference > 0.0)
    {
        const double octaves = std::log2 (reference / 440.0);
        // The log2 of the ratio must be within 0.01 of a whole number: 220 Hz gives -1 and passes,
        // while 450 Hz gives about 0.032 and fails.
        if (std::abs (octaves - std::round (octaves)) > 0.01)
            faults.add ("A4 sounds at " + juce::String (reference, 2) + " Hz, not an octave of 440 Hz");
    }

    // Restores full sound for the checks that follow.
    switchSoundOn();
    o.passed = faults.isEmpty();
    o.detail = o.passed ? pitches.joinIntoString (", ") : faults.joinIntoString ("; ");
    return o;
}

//==============================================================================
PluginValidator::Outcome PluginValidator::checkMessageThreadParameters()
{
    auto play = performance (256, -1);
    play.automated.clear(); // only the message thread moves parameters here
    session.startAudio (play);

    std::mt19937 random (nextSeed++);
    // The loop below does not run when automatable is empty, so pick is never drawn from in that
    // case.
    std::uniform_int_distribution<int> pick (0, (int) automatable.size() - 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    int changes = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + options.concurrentSeconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end && ! automatable.empty())
    {
        // Makes eight changes per pass, then pumps messages for a millisecond, until
        // concurrentSeconds have passed.
        for (int i = 0; i < 8; ++i, ++changes)
            hostParameters[automatable[(size_t) pick (random)]]->setValue (value (random));
        HostSession::pumpMessages (1);
    }

    const auto result = session.stopAudio();
    auto o = judge (result, true, "message-thread automation");
    if (o.passed)
        o.detail = juce::String (changes) + " changes over " + juce::String (result.blocks) + " blocks, " + o.detail;
    return o;
}

PluginValidator::Outcome PluginValidator::checkBackgroundState()
{
    // Two different states to swap between, both with the sections on.
    std::mt19937 random (nextSeed++);
    randomiseAll (random);
    // Switching sound on after each randomisation keeps both states audible, because judge
    // requires sound.
    switchSoundOn();
    settle();
    const auto stateA = saveState();
    randomiseAll (random);
    switchSoundOn();
    settle();
    const auto stateB = saveState();

    auto play = performance (256, -1);
    play.automated.clear(); // loads alone change the parameters here
    session.startAudio (play);

    std::atomic<bool> stop { false }, done { false };
    std::atomic<int> swaps { 0 };
    std::atomic<bool> emptySave { false };
    std::thread background ([&]
    {
        // done is set however the thread body ends, and the wait below relies on that.
        const juce::ScopeGuard finished { [&] { done = true; } };
        while (! stop.load())
        {
            juce::MemoryBlock saved;
            instance.getStateInformation (saved);
            if (saved.getSize() == 0)
                emptySave = true;
            // Loads alternate A, B, A, ... by the swap count, each one following a save on the
            // same thread.
            const auto& next = (swaps.load() % 2 == 0) ? stateA : stateB;
            instance.setStateInformation (next.getData(), (int) next.getSize());
            ++swaps;
        }
    });

    // The message thread keeps pumping while audio and the background thread run.
    HostSession::pumpMessages ((int) (options.concurrentSeconds * 1000.0));
    stop = true;
    // A host's state calls may wait for the message thread: keep it running
    // until the background thread has let go.
    while (! done.load())
        HostSession::pumpMessages (5);
    background.join();
    const auto result = session.stopAudio();
    auto o = judge (result, true, "background state");

    // Afterwards a load still takes: the last state comes back byte for byte.
    loadState (stateA);
    settle();
    const auto after = saveState();
    if (after != stateA)
    {
        o.passed = false;
        o.detail += (o.detail.isEmpty() ? "" : "; ") + juce::String ("state A loaded afterwards saves differently: ") + describeBlock (stateA, after);
    }
    if (emptySave.load())
    {
        o.passed = false;
        o.detail += "; an empty state was saved";
    }
    // On success, the counts are put in front of judge's signal summary.
    if (o.passed)
        o.detail = juce::String (swaps.load()) + " saves and loads over " + juce::String (result.blocks) + " blocks, " + o.detail;
    return o;
}

PluginValidator::Outcome PluginValidator::checkEditor()
{
    Outcome o;
    if (! options.editor)
    {
        o.skipped = true;
        // Recorded so that the open-editor allocation check skips with the same reason.
        o.detail = editorSkipped = "not opened (--no-editor)";
        return o;
    }
    if (! instance.hasEditor())
    {
        o.passed = false;
        o.detail = "the plug-in has no editor";
        return o;
    }

    // A plug-in editor is a window: an LV2 one is embedded into the host's
    // window through X11 and needs a window system to exist at all (JUCE's LV2
    // host crashes creating one without). Without a display there is nothing
    // to check it on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        o.skipped = true;
        o.detail = editorSkipped = "not opened: no display (DISPLAY is unset or no X server answers); "
                                   "make validate runs it on a virtual display";
        return o;
    }

    auto play = performance (256, -1);
    // Audio runs throughout all three openings and closings.
    session.startAudio (play);

    juce::StringArray faults;
    juce::String size;
    for (int round = 0; round < 3; ++round)
    {
        // Each round creates a fresh editor and destroys it at reset, before the next round asks
        // for another.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        if (editor == nullptr)
        {
            faults.add ("no editor created (round " + juce::String (round + 1) + ")");
            break;
        }
        if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
            faults.add ("editor of size " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
        size = juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The editor stays shown for 400 ms, then messages are pumped for 100 ms after closing, so
        // the window is really created and torn down.
        HostSession::pumpMessages (400);
        editor.reset();
        HostSession::pumpMessages (100);
    }

    const auto result = session.stopAudio();
    // Judged as an editor-open run, so its heap counts go to openTally.
    auto judged = judge (result, true, "editor open and close", true);
    if (! judged.passed)
        faults.add (judged.detail);

    o.passed = faults.isEmpty();
    o.detail = o.passed ? "3 times, " + size + " on screen, " + judged.detail
                        : faults.joinIntoString ("; ");
    return o;
}

PluginValidator::Outcome PluginValidator::checkAllocations (bool editorOpen)
{
    Outcome o;
    if (! alloc::isAvailable())
    {
        o.skipped = true;
        o.detail = "not measured: a sanitizer owns malloc in this build";
        return o;
    }

    if (editorOpen && editorSkipped.isNotEmpty())
    {
        o.skipped = true;
        o.detail = "the editor was " + editorSkipped;
        return o;
    }

    const auto& tally = editorOpen ? openTally : closedTally;
    // Passes only when no plug-in allocation or free happened in any counted block and at least
    // one block was counted, so a tally that no run fed fails.
    o.passed = tally.counted.total() == 0 && tally.countedBlocks > 0;
    o.detail = juce::String (tally.countedBlocks) + " blocks counted, " + juce::String (tally.counted.allocations) + " allocations, "
               + juce::String (tally.counted.deallocations) + " frees by the plug-in";
    if (tally.hostAllocations > 0)
        o.detail += " (and " + juce::String (tally.hostAllocations) + " heap calls in JUCE's hosting code, not counted)";
    // Each allocating run is listed, followed by the call stack of the first one.
    if (tally.allocatingRuns.size() > 0)
        o.detail += "; " + tally.allocatingRuns.joinIntoString ("; ") + "\n  first one on the audio thread:\n"
                    + describeCallStack (tally.firstAllocationStack);
    return o;
}
} // namespace veltrane::validate
