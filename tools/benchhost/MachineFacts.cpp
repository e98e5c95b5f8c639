/*
 * Reads the processor model, core count, clock governor and load average from Linux's /proc and
 * /sys files, and describe() joins them into one line. The model falls back to JUCE's own query
 * when cpuinfo names none.
 */
#include "MachineFacts.h"

namespace veltrane::bench
{
namespace
{
    juce::String firstLine (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};
        return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
    }
} // namespace

MachineFacts MachineFacts::read()
{
    MachineFacts facts;

    juce::StringArray cpuinfo;
    cpuinfo.addLines (juce::File ("/proc/cpuinfo").loadFileAsString());
    // The first "model name" line wins; later ones are skipped.
    for (const auto& line : cpuinfo)
        if (line.startsWith ("model name") && facts.cpuModel.isEmpty())
            facts.cpuModel = line.fromFirstOccurrenceOf (":", false, false).trim();
    if (facts.cpuModel.isEmpty())
        facts.cpuModel = juce::SystemStats::getCpuModel();

    facts.cores = juce::SystemStats::getNumCpus();

    // A virtual machine usually hides the frequency policy from its guest.
    facts.governor = firstLine (juce::File ("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"));
    if (facts.governor.isEmpty())
        facts.governor = "not readable (no cpufreq here";
    if (facts.governor.startsWith ("not readable"))
    {
        const auto hypervisor = juce::File ("/sys/hypervisor/type").existsAsFile()
                               || cpuinfo.joinIntoString (" ").contains (" hypervisor ");
        facts.governor << (hypervisor ? "; virtual machine)" : ")");
    }

    // Drops the last two fields: "0.52 0.48 0.40 1/234 5678" becomes "0.52 0.48 0.40".
    facts.loadAverage = firstLine (juce::File ("/proc/loadavg")).upToLastOccurrenceOf (" ", false, false)
                                                                .upToLastOccurrenceOf (" ", false, false);
    return facts;
}

juce::String MachineFacts::describe() const
{
    return "machine: " + cpuModel + ", " + juce::String (cores) + " cores, governor: " + governor
         + ", load average " + loadAverage;
}
} // namespace veltrane::bench
