// veltrane-patchpack: builds the factory patch archive from the readable patch
// files in resources/patches, and turns a saved patch back into such a file.
//
// A build tool, so it links nothing of the instrument (the instrument embeds
// what this writes) and no JUCE: the C++ library and zlib only.
//
//   veltrane-patchpack pack OUT.zip FILE.veltrane.xml...
//       Each readable file becomes the entry "<name>.veltrane" (the file's name
//       without ".xml"), in the order given, holding the patch bytes: "VC2!",
//       the 32-bit little-endian text length, the single-line XML text, a zero
//       byte. Entries are deflated; the archive carries no time stamps, so the
//       same files always give the same archive.
//
//   veltrane-patchpack readable IN.veltrane OUT.veltrane.xml
//       The inverse for one patch: one element per line, indented.
//
// The readable form differs from the saved text only in line breaks and
// indentation between elements: its first line is the XML declaration, and
// joining the remaining lines with their surrounding white space removed, after
// the declaration and one space, gives back the saved text byte for byte.

#include <zlib.h>

#include <cstdint>
#include <cstring>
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

int pack (int argc, char** argv)
{
    std::vector<Entry> entries;
    for (int i = 3; i < argc; ++i)
    {
        const std::string path = argv[i];
        auto name = baseName (path);
        const auto endingLength = std::strlen (kReadableEnding);
        if (name.size() <= endingLength || name.compare (name.size() - endingLength, endingLength, kReadableEnding) != 0)
            fail (path + ": a readable patch file ends in " + kReadableEnding);
        name.resize (name.size() - endingLength);

        entries.push_back ({ name, patchBytesOf (savedTextOf (readFile (path), path)) });
    }
    writeFile (argv[2], zipOf (entries));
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
    if (mode == "readable" && argc == 4)
        return readable (argv[2], argv[3]);

    std::cerr << "usage: veltrane-patchpack pack OUT.zip FILE.veltrane.xml...\n"
                 "       veltrane-patchpack readable IN.veltrane OUT.veltrane.xml"
              << std::endl;
    return 2;
}
