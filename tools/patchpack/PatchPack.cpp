// veltrane-patchpack: builds the factory patch archive from the readable patch
// files in resources/patches, the same patches as LV2 and VST3 presets, and
// turns a saved patch back into a readable file.
//
// A build tool, so it links nothing of the instrument (the instrument embeds
// what this writes) and no JUCE: the C++ library and zlib only. The archive and
// both preset formats take the patch bytes from one function, so a preset can
// never hold a sound other than the factory patch of its name.
//
//   veltrane-patchpack pack OUT.zip FILE.veltrane.xml...
//       Each readable file becomes the entry "<name>.veltrane" (the file's name
//       without ".xml"), in the order given, holding the patch bytes: "VC2!",
//       the 32-bit little-endian text length, the single-line XML text, a zero
//       byte. Entries are deflated; the archive carries no time stamps, so the
//       same files always give the same archive.
//
//   veltrane-patchpack lv2-presets BUNDLE PLUGIN_URI FILE.veltrane.xml...
//       Makes each patch an LV2 preset of the plug-in in the bundle, labelled
//       with the patch's name. Its state is the one property JUCE's LV2 wrapper
//       saves and restores the whole sound through, "<PLUGIN_URI>:StateString":
//       the patch bytes as JUCE's MemoryBlock::toBase64Encoding() writes them.
//       The presets go to BUNDLE/presets.ttl; BUNDLE/manifest.ttl (written by
//       JUCE's helper) loses the unnamed preset JUCE declares for the
//       processor's single program and names ours instead.
//
//   veltrane-patchpack vst3-presets FOLDER CLASS_ID FILE.veltrane.xml...
//       Writes FOLDER/<name>.vstpreset for each patch: a VST3 preset file for
//       the component class CLASS_ID (32 hex digits) whose component state is
//       the patch bytes. Other .vstpreset files in FOLDER are removed, so the
//       folder holds the factory patches and nothing else.
//
//   veltrane-patchpack readable IN.veltrane OUT.veltrane.xml
//       The inverse for one patch: one element per line, indented.
//
// The readable form differs from the saved text only in line breaks and
// indentation between elements: its first line is the XML declaration, and
// joining the remaining lines with their surrounding white space removed, after
// the declaration and one space, gives back the saved text byte for byte.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr char kMagic[4] = { 'V', 'C', '2', '!' };
constexpr const char* kReadableEnding = ".xml";

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "veltrane-patchpack: " << message << std::endl;
    std::exit (1);
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail ("cannot read " + path);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeFile (const std::string& path, const std::string& bytes)
{
    // Written beside the target and renamed, so a failed build leaves no half file
    // that a later build would take for finished.
    const auto temporary = path + ".part";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (bytes.data(), (std::streamsize) bytes.size());
        out.close();
        if (! out)
            fail ("cannot write " + temporary);
    }
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
        fail ("cannot write " + path);
}

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r\n");
    return s.substr (first, last - first + 1);
}

/** The saved single-line text of a readable patch file. */
std::string savedTextOf (const std::string& readable, const std::string& path)
{
    std::istringstream lines (readable);
    std::string line, declaration, body;
    std::getline (lines, declaration);
    declaration = trim (declaration);
    if (declaration.rfind ("<?xml", 0) != 0)
        fail (path + ": the first line must be the XML declaration");

    while (std::getline (lines, line))
        body += trim (line);
    if (body.rfind ("<Parameters", 0) != 0)
        fail (path + ": the patch must hold a Parameters element");
    if (body.find ('\0') != std::string::npos)
        fail (path + ": a patch text holds no zero byte");
    return declaration + " " + body;
}

void put16 (std::string& out, uint32_t v)
{
    out += (char) (v & 0xff);
    out += (char) ((v >> 8) & 0xff);
}

void put32 (std::string& out, uint32_t v)
{
    put16 (out, v & 0xffff);
    put16 (out, v >> 16);
}

uint32_t get32 (const std::string& in, size_t at)
{
    return (uint32_t) (unsigned char) in[at] | (uint32_t) (unsigned char) in[at + 1] << 8
           | (uint32_t) (unsigned char) in[at + 2] << 16 | (uint32_t) (unsigned char) in[at + 3] << 24;
}

std::string patchBytesOf (const std::string& text)
{
    std::string bytes (kMagic, sizeof (kMagic));
    put32 (bytes, (uint32_t) text.size());
    bytes += text;
    bytes += '\0';
    return bytes;
}

/** Raw deflate (no zlib or gzip wrapper), as a ZIP entry holds it. */
std::string deflateRaw (const std::string& data)
{
    z_stream stream {};
    if (deflateInit2 (&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        fail ("zlib refuses to start");

    std::string out (deflateBound (&stream, (uLong) data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data.data()));
    stream.avail_in = (uInt) data.size();
    stream.next_out = reinterpret_cast<Bytef*> (out.data());
    stream.avail_out = (uInt) out.size();
    const int result = deflate (&stream, Z_FINISH);
    out.resize (stream.total_out);
    deflateEnd (&stream);
    if (result != Z_STREAM_END)
        fail ("zlib could not compress a patch");
    return out;
}

struct Entry
{
    std::string name;
    std::string data; // uncompressed
};

/** A plain ZIP archive: deflated entries, sizes in the local headers, no extra
    fields, the DOS date 1980-01-01 00:00 for every entry. */
std::string zipOf (const std::vector<Entry>& entries)
{
    constexpr uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50, kEndSignature = 0x06054b50;
    constexpr uint32_t kVersion = 20, kDeflate = 8, kDosTime = 0, kDosDate = (0 << 9) | (1 << 5) | 1;

    std::string archive, directory;
    for (const auto& entry : entries)
    {
        const auto compressed = deflateRaw (entry.data);
        const auto crc = (uint32_t) crc32 (0L, reinterpret_cast<const Bytef*> (entry.data.data()), (uInt) entry.data.size());
        const auto offset = (uint32_t) archive.size();

        std::string common;
        put16 (common, kVersion); // version needed to extract
        put16 (common, 0);        // flags
        put16 (common, kDeflate);
        put16 (common, kDosTime);
        put16 (common, kDosDate);
        put32 (common, crc);
        put32 (common, (uint32_t) compressed.size());
        put32 (common, (uint32_t) entry.data.size());
        put16 (common, (uint32_t) entry.name.size());
        put16 (common, 0);        // extra field length

        put32 (archive, kLocalSignature);
        archive += common + entry.name + compressed;

        put32 (directory, kCentralSignature);
        put16 (directory, kVersion); // version made by
        directory += common;
        put16 (directory, 0);        // comment length
        put16 (directory, 0);        // disk number
        put16 (directory, 0);        // internal attributes
        put32 (directory, 0);        // external attributes
        put32 (directory, offset);
        directory += entry.name;
    }

    const auto directoryOffset = (uint32_t) archive.size();
    archive += directory;
    put32 (archive, kEndSignature);
    put16 (archive, 0); // this disk
    put16 (archive, 0); // disk of the directory
    put16 (archive, (uint32_t) entries.size());
    put16 (archive, (uint32_t) entries.size());
    put32 (archive, (uint32_t) directory.size());
    put32 (archive, directoryOffset);
    put16 (archive, 0); // comment length
    return archive;
}

std::string baseName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

/** The archive entry of a readable patch file: "<name>.veltrane" and the patch
    bytes, exactly as the instrument loads them from the archive. */
Entry entryOf (const std::string& path)
{
    auto name = baseName (path);
    const auto endingLength = std::strlen (kReadableEnding);
    if (name.size() <= endingLength || name.compare (name.size() - endingLength, endingLength, kReadableEnding) != 0)
        fail (path + ": a readable patch file ends in " + kReadableEnding);
    name.resize (name.size() - endingLength);
    return { name, patchBytesOf (savedTextOf (readFile (path), path)) };
}

/** What the patch list calls an entry: its name without the ending after the
    last '.' ("pure cello.veltrane" is "pure cello"). */
std::string patchNameOf (const Entry& entry)
{
    const auto dot = entry.name.find_last_of ('.');
    const auto name = dot == std::string::npos ? entry.name : entry.name.substr (0, dot);
    if (name.empty())
        fail ("a patch file needs a name before its ending: " + entry.name);
    return name;
}

std::vector<Entry> entriesOf (int argc, char** argv, int first)
{
    std::vector<Entry> entries;
    for (int i = first; i < argc; ++i)
        entries.push_back (entryOf (argv[i]));
    return entries;
}

int pack (int argc, char** argv)
{
    writeFile (argv[2], zipOf (entriesOf (argc, argv, 3)));
    return 0;
}

//==============================================================================
/** JUCE's own base-64 (MemoryBlock::toBase64Encoding), which is not RFC 4648:
    the byte count in decimal, a dot, then the bits taken six at a time from
    the least significant bit of the first byte upwards, each group written as
    a character of ".A-Za-z0-9+" (value 0 is '.'), the last group padded with
    zero bits and no padding characters. fromBase64Encoding() reads exactly this. */
std::string juceBase64Of (const std::string& bytes)
{
    static constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    static_assert (sizeof (kAlphabet) == 65);

    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        unsigned value = 0;
        for (size_t k = 0; k < 6 && start + k < bits; ++k)
        {
            const auto bit = start + k;
            if (((unsigned char) bytes[bit / 8] >> (bit % 8)) & 1u)
                value |= 1u << k;
        }
        text += kAlphabet[value];
    }
    return text;
}

/** A Turtle string literal's body: the quote, the backslash and the line breaks
    escaped, as the grammar requires inside "...". */
std::string turtleEscaped (const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        switch (c)
        {
            case '"':  escaped += "\\\""; break;
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default:   escaped += c; break;
        }
    }
    return escaped;
}

/** A name as one segment of a URI: every byte but the unreserved characters
    percent-encoded, so different names always give different URIs. */
std::string uriSegmentOf (const std::string& name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string segment;
    for (const char c : name)
    {
        const auto byte = (unsigned char) c;
        if (std::isalnum (byte) != 0 && byte < 0x80)
            segment += c;
        else if (c == '-' || c == '.' || c == '_' || c == '~')
            segment += c;
        else
        {
            segment += '%';
            segment += kHex[byte >> 4];
            segment += kHex[byte & 0xf];
        }
    }
    return segment;
}

/** The manifest without the statements that declare presets, each of which
    JUCE's helper writes as a paragraph of its own (one per program: ours is a
    single one with a blank name, which hosts would list as a nameless preset).
    Statements this tool added on an earlier run go the same way. */
std::string withoutPresets (const std::string& manifest)
{
    std::string kept;
    size_t start = 0;
    while (start < manifest.size())
    {
        auto end = manifest.find ("\n\n", start);
        end = end == std::string::npos ? manifest.size() : end + 2;
        const auto paragraph = manifest.substr (start, end - start);
        if (paragraph.find ("a pset:Preset") == std::string::npos)
            kept += paragraph;
        start = end;
    }
    while (kept.size() >= 2 && kept.compare (kept.size() - 2, 2, "\n\n") == 0)
        kept.pop_back();
    return kept;
}

constexpr const char* kTurtlePrefixes[][2] = {
    { "lv2", "http://lv2plug.in/ns/lv2core#" },
    { "pset", "http://lv2plug.in/ns/ext/presets#" },
    { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
    { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
    { "state", "http://lv2plug.in/ns/ext/state#" },
};

std::string prefixLine (const char* name, const char* iri)
{
    return std::string ("@prefix ") + name + ": <" + iri + "> .\n";
}

int lv2Presets (int argc, char** argv)
{
    const std::string bundle = argv[2];
    const std::string pluginUri = argv[3];
    if (pluginUri.empty() || pluginUri.find_first_of ("<>\" {}|^`\\ ") != std::string::npos)
        fail ("not a plain plug-in URI: " + pluginUri);
    const auto entries = entriesOf (argc, argv, 4);

    std::string declarations, presets;
    for (const auto& prefix : kTurtlePrefixes)
        presets += prefixLine (prefix[0], prefix[1]);
    // The state's one key, described so that hosts and validators know what it holds.
    presets += "\n<" + pluginUri + ":StateString>\n"
               "\ta rdf:Property ;\n"
               "\trdfs:label \"sound\" ;\n"
               "\trdfs:comment \"The whole sound (every parameter and the MIDI learn bindings) as the plug-in saves it: "
               "its byte count, a dot and the bytes in JUCE's base-64.\" .\n";

    std::vector<std::string> names;
    for (const auto& entry : entries)
    {
        const auto name = patchNameOf (entry);
        if (std::find (names.begin(), names.end(), name) != names.end())
            fail ("two factory patches are called \"" + name + "\"");
        names.push_back (name);

        // Hosts keep the preset's URI in their sessions: it depends on the name only.
        const auto uri = "<" + pluginUri + "/presets/" + uriSegmentOf (name) + ">";
        declarations += "\n" + uri + "\n"
                        "\ta pset:Preset ;\n"
                        "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                        "\trdfs:seeAlso <presets.ttl> .\n";
        presets += "\n" + uri + "\n"
                   "\ta pset:Preset ;\n"
                   "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                   "\trdfs:label \"" + turtleEscaped (name) + "\" ;\n"
                   "\tstate:state [\n"
                   "\t\t<" + pluginUri + ":StateString> \"" + juceBase64Of (entry.data) + "\"\n"
                   "\t] .\n";
    }

    const auto manifestPath = bundle + "/manifest.ttl";
    auto manifest = withoutPresets (readFile (manifestPath));
    if (manifest.find ("<" + pluginUri + ">") == std::string::npos)
        fail (manifestPath + " does not declare " + pluginUri);
    // The prefixes the declarations use, where JUCE's header lacks one.
    std::string missing;
    for (const auto& prefix : kTurtlePrefixes)
        if (manifest.find (prefixLine (prefix[0], prefix[1]).substr (0, 9 + std::strlen (prefix[0]))) == std::string::npos)
            missing += prefixLine (prefix[0], prefix[1]);

    writeFile (bundle + "/presets.ttl", presets);
    writeFile (manifestPath, missing + manifest + declarations);
    return 0;
}

//==============================================================================
void put64 (std::string& out, uint64_t v)
{
    put32 (out, (uint32_t) (v & 0xffffffffu));
    put32 (out, (uint32_t) (v >> 32));
}

/** A VST3 preset file as the SDK's PresetFile writes one: the header ("VST3",
    format version 1, the component's class id in ASCII, the offset of the
    chunk list), the component state, an empty controller state (JUCE's
    controller keeps none of its own), then the chunk list. Numbers are little-endian. */
std::string vstPresetOf (const std::string& classId, const std::string& componentState)
{
    constexpr uint64_t kHeaderSize = 4 + 4 + 32 + 8;
    std::string file = "VST3";
    put32 (file, 1);
    file += classId;
    put64 (file, kHeaderSize + componentState.size());
    file += componentState;

    file += "List";
    put32 (file, 2);
    file += "Comp";
    put64 (file, kHeaderSize);
    put64 (file, componentState.size());
    file += "Cont";
    put64 (file, kHeaderSize + componentState.size());
    put64 (file, 0);
    return file;
}

int vst3Presets (int argc, char** argv)
{
    const std::filesystem::path folder = argv[2];
    std::string classId = argv[3];
    if (classId.size() != 32 || classId.find_first_not_of ("0123456789ABCDEFabcdef") != std::string::npos)
        fail ("a VST3 class id is 32 hex digits, not \"" + classId + "\"");
    std::transform (classId.begin(), classId.end(), classId.begin(), [] (char c) { return (char) std::toupper ((unsigned char) c); });
    const auto entries = entriesOf (argc, argv, 4);

    std::error_code error;
    std::filesystem::create_directories (folder, error);
    if (error)
        fail ("cannot create " + folder.string() + ": " + error.message());

    std::vector<std::string> files;
    for (const auto& entry : entries)
    {
        const auto file = patchNameOf (entry) + ".vstpreset";
        if (std::find (files.begin(), files.end(), file) != files.end())
            fail ("two factory patches would be written to " + file);
        files.push_back (file);
        writeFile ((folder / file).string(), vstPresetOf (classId, entry.data));
    }

    // A patch renamed or removed leaves no preset of its old name behind.
    for (const auto& item : std::filesystem::directory_iterator (folder))
        if (item.path().extension() == ".vstpreset"
            && std::find (files.begin(), files.end(), item.path().filename().string()) == files.end())
            std::filesystem::remove (item.path());
    return 0;
}

int readable (const std::string& in, const std::string& out)
{
    const auto bytes = readFile (in);
    if (bytes.size() < 9 || bytes.compare (0, 4, kMagic, 4) != 0)
        fail (in + " is not a saved patch");
    const auto length = get32 (bytes, 4);
    if (length == 0 || length > bytes.size() - 8)
        fail (in + " is not a saved patch");
    const auto text = bytes.substr (8, length);

    const auto space = text.find ("?> <");
    if (text.rfind ("<?xml", 0) != 0 || space == std::string::npos)
        fail (in + " does not hold the text of a saved patch");

    // One element per line: a saved text never has '>' followed by '<' inside an
    // attribute value (the writer escapes both), so every "><" is a boundary.
    std::string result = text.substr (0, space + 2) + "\n";
    const auto body = text.substr (space + 3);
    size_t start = 0;
    while (start < body.size())
    {
        auto end = body.find ("><", start);
        end = end == std::string::npos ? body.size() : end + 1;
        const auto line = body.substr (start, end - start);
        const bool outer = line.rfind ("<Parameters", 0) == 0 || line == "</Parameters>";
        const bool nested = line.rfind ("<MAPPING", 0) == 0;
        result += std::string (outer ? 0 : (nested ? 4 : 2), ' ') + line + "\n";
        start = end;
    }

    if (savedTextOf (result, out) != text)
        fail (in + ": this text does not survive the readable form");
    writeFile (out, result);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pack" && argc >= 4)
        return pack (argc, argv);
    if (mode == "lv2-presets" && argc >= 5)
        return lv2Presets (argc, argv);
    if (mode == "vst3-presets" && argc >= 5)
        return vst3Presets (argc, argv);
    if (mode == "readable" && argc == 4)
        return readable (argv[2], argv[3]);

    std::cerr << "usage: veltrane-patchpack pack OUT.zip FILE.veltrane.xml...\n"
                 "       veltrane-patchpack lv2-presets BUNDLE.lv2 PLUGIN_URI FILE.veltrane.xml...\n"
                 "       veltrane-patchpack vst3-presets FOLDER CLASS_ID FILE.veltrane.xml...\n"
                 "       veltrane-patchpack readable IN.veltrane OUT.veltrane.xml"
              << std::endl;
    return 2;
}
