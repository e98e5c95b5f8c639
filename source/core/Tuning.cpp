#include "core/Tuning.h"

#include "dsp/Math.h"
#include "engine/KeyRange.h"

#include <charconv>
#include <cmath>
#include <string>

namespace veltrane
{
namespace
{
    // -----------------------------------------------------------------------
    // The built-in temperaments, in cents above C (C, C#, D, Eb, E, F, F#, G,
    // G#, A, Bb, B), each derived from the sizes of its twelve fifths.
    //
    // The fifths are counted from three intervals:
    //   pure fifth 3/2                 p = 1200 log2(3/2)         = 701.955001 cents
    //   Pythagorean comma (12 p - 7 octaves)   P = 1200 log2(3^12 / 2^19) = 23.460010
    //   syntonic comma 81/80 (4 p - 2 octaves - 5/4)   S = 1200 log2(81/80) = 21.506290
    //   schisma P - S = 1.953721
    // Going round the circle of fifths from C, each note is the one before it
    // plus its fifth, less an octave where the sum passes 1200. Twelve fifths
    // must make seven octaves, so the narrowings of a closed circle add up to
    // one Pythagorean comma; meantone and the two chains of pure intervals
    // leave the rest in one "wolf" fifth, placed between G# and Eb.
    // The values are rounded to a thousandth of a cent.
    struct BuiltIn
    {
        const char* id;
        const char* name;
        std::array<double, Tuning::kDegrees> cents; // C first, always 0
    };

    const BuiltIn builtIns[] = {
        // Twelve fifths of exactly 700 cents: the instrument as it always was.
        { "equal", "Equal", {} },

        // Pythagorean: every fifth pure from Eb up to G# (Eb Bb F C G D A E B
        // F# C# G#, each p above the one before); the wolf G#-Eb is short by P.
        // Major thirds of four fifths are 81/64, a syntonic comma wide: the
        // tuning of medieval music, for open fifths and melody.
        { "pythagorean", "Pythagorean",
          { 0.0, 113.685, 203.910, 294.135, 407.820, 498.045, 611.730, 701.955, 815.640, 905.865, 996.090, 1109.775 } },

        // Quarter-comma meantone (Pietro Aron, Toscanello in musica, 1523; Zarlino
        // 1571): every fifth from Eb to G# narrowed by S/4, p - S/4 = 696.578 cents
        // (exactly 1200 log2(5) / 4), so that four fifths make a pure major third
        // 5/4 (C-E 386.314). Eight pure thirds, and the wolf G#-Eb 35.7 cents
        // wide: Renaissance and early Baroque music in keys near C.
        { "meantone", "Quarter-comma meantone",
          { 0.0, 76.049, 193.157, 310.265, 386.314, 503.422, 579.471, 696.578, 772.627, 889.735, 1006.843, 1082.892 } },

        // Werckmeister III (Andreas Werckmeister, Musicalische Temperatur, 1691):
        // the fifths C-G, G-D, D-A and B-F# narrowed by P/4 (696.090 cents), the
        // other eight pure. Every key playable, the keys near C the purest:
        // German Baroque organ and harpsichord music.
        { "werckmeister3", "Werckmeister III",
          { 0.0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180 } },

        // Kirnberger III (Johann Philipp Kirnberger, letter to Forkel, 1779;
        // Die Kunst des reinen Satzes): C-G, G-D, D-A and A-E narrowed by S/4
        // (696.578 cents), so C-E is a pure 5/4; F#-C# narrowed by the schisma
        // (700.001 cents); the other seven pure. Pure thirds on C, G and D:
        // Bach and his sons.
        { "kirnberger3", "Kirnberger III",
          { 0.0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.180, 889.735, 996.090, 1088.269 } },

        // Vallotti (Francesco Antonio Vallotti, Della scienza teorica e pratica
        // della moderna musica, 1779): the six fifths F-C-G-D-A-E-B narrowed by
        // P/6 (698.045 cents), the six from B to F pure. Gentle and even: later
        // Baroque and Classical music, and the piano repertoire of Haydn and Mozart.
        { "vallotti", "Vallotti",
          { 0.0, 94.135, 196.090, 298.045, 392.180, 501.955, 592.180, 698.045, 796.090, 894.135, 1000.000, 1090.225 } },

        // Five-limit just intonation on C (after Ptolemy's syntonic diatonic and
        // Zarlino): 1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8, every
        // note reached from C by pure fifths 3/2 and pure thirds 5/4. The chords
        // of C, F and G major ring without beating (C-E-G is 4:5:6, 264-330-396 Hz
        // at A4 = 440); D-A is a syntonic comma short (680.449 cents). For music
        // that stays in C.
        { "just", "Just intonation (C)",
          { 0.0, 111.731, 203.910, 315.641, 386.314, 498.045, 590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269 } },
    };

    const char* const noteNames[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };

    // Where a master may lie against its place in equal temperament: the
    // engine keeps every master within four octaves of A anyway.
    constexpr double kMaxOctavesFromPlace = 3.0;

    juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

    /** The first word of a line: Scala ignores whatever follows a value. */
    juce::String firstToken (const juce::String& line)
    {
        const auto trimmed = line.trimStart();
        int end = 0;
        while (end < trimmed.length() && ! juce::CharacterFunctions::isWhitespace (trimmed[end]))
            ++end;
        return trimmed.substring (0, end);
    }

    /** Digits only, with an optional minus sign; nothing else, not too long to be an int. */
    std::optional<int> wholeNumber (const juce::String& text)
    {
        const auto s = text.toStdString();
        if (s.empty() || s.size() > 10)
            return std::nullopt;
        int value = 0;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return value;
    }

    /** A whole decimal number in the C notation, finite. */
    std::optional<double> decimalNumber (const juce::String& text)
    {
        auto s = text.toStdString();
        if (! s.empty() && s[0] == '+')
            s.erase (0, 1);
        if (s.empty())
            return std::nullopt;
        double value = 0.0;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value, std::chars_format::fixed);
        if (error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** A positive whole number of at most 18 digits (a ratio's numerator or denominator). */
    std::optional<std::int64_t> ratioTerm (const std::string& s)
    {
        if (s.empty() || s.size() > 18)
            return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size() || value <= 0)
            return std::nullopt;
        return value;
    }

    /** A Scala pitch: cents when it has a point, otherwise a ratio a/b or a
        whole number a (a/1). As a frequency ratio; nothing when it is neither. */
    struct Pitch
    {
        double ratio;
        bool isOctave;
    };

    std::optional<Pitch> readPitch (const juce::String& token)
    {
        if (token.containsChar ('.'))
        {
            const auto cents = decimalNumber (token);
            if (! cents.has_value())
                return std::nullopt;
            // Our own exp2: the same master pitches, to the bit, on every processor.
            return Pitch { math::exp2 (*cents / 1200.0), *cents == 1200.0 };
        }

        const auto s = token.toStdString();
        const auto slash = s.find ('/');
        const auto numerator = ratioTerm (s.substr (0, slash));
        const auto denominator = slash == std::string::npos ? std::optional<std::int64_t> (1) : ratioTerm (s.substr (slash + 1));
        if (! numerator.has_value() || ! denominator.has_value())
            return std::nullopt;
        return Pitch { (double) *numerator / (double) *denominator, *numerator == 2 * *denominator };
    }

    juce::String notAPitch (const juce::String& token)
    {
        return quoted (token) + " is neither cents (a number with a point) nor a ratio";
    }

    /** Why these twelve degrees cannot be played, or "". */
    juce::String checkDegrees (const Tuning::Degrees& degrees)
    {
        for (const auto& d : degrees)
            if (! readPitch (d).has_value())
                return notAPitch (d);
        if (! readPitch (degrees.back())->isOctave)
            return "the scale repeats at " + degrees.back()
                   + ", not at the octave 2/1: every key of this instrument sounds in exact octaves of its master";
        return {};
    }

    /** The ratio of a degree of the scale above its first note (0 the first
        note itself, 12 its octave, and so on). */
    double degreeRatio (const Tuning& tuning, int degree)
    {
        const int octave = degree / Tuning::kDegrees;
        const int step = degree % Tuning::kDegrees;
        double ratio = 1.0;
        if (step != 0)
            ratio = tuning.degrees.has_value() ? readPitch ((*tuning.degrees)[(size_t) step - 1])->ratio
                                               : math::exp2 (step / 12.0);
        return std::ldexp (ratio, octave);
    }

    /** The frequency ratio of a key above the key map's middle key. */
    double keyRatio (const Tuning& tuning, const Tuning::KeyMap& map, int key)
    {
        const int fromMiddle = key - map.middleKey;
        const int place = ((fromMiddle % Tuning::kDegrees) + Tuning::kDegrees) % Tuning::kDegrees;
        const int octave = (fromMiddle - place) / Tuning::kDegrees;
        return std::ldexp (degreeRatio (tuning, map.degrees[(size_t) place]), octave);
    }

    juce::StringArray lines (const juce::String& text)
    {
        auto body = text;
        if (body.startsWithChar ((juce::juce_wchar) 0xFEFF)) // a byte-order mark
            body = body.substring (1);
        return juce::StringArray::fromLines (body);
    }

    std::optional<juce::String> readTextFile (const juce::File& file, juce::String& error)
    {
        // Scala files are a few hundred bytes; a megabyte is no Scala file.
        constexpr juce::int64 kMaxBytes = 1 << 20;
        juce::FileInputStream in (file);
        if (! file.existsAsFile() || ! in.openedOk())
        {
            error = "cannot read " + file.getFullPathName();
            return std::nullopt;
        }
        if (in.getTotalLength() > kMaxBytes)
        {
            error = file.getFileName() + ": too large for a Scala file";
            return std::nullopt;
        }
        return in.readEntireStreamAsString();
    }

    juce::String joined (const Tuning::KeyMap& map)
    {
        juce::StringArray numbers;
        for (auto d : map.degrees)
            numbers.add (juce::String (d));
        return numbers.joinIntoString (" ");
    }

    template <typename Value>
    TuningResult<Value> withFile (const juce::File& file, TuningResult<Value> result)
    {
        if (! result.value.has_value())
            result.error = file.getFileName() + ": " + result.error;
        return result;
    }

    const juce::Identifier nameAttribute ("name");
    const juce::Identifier degreesAttribute ("degrees");
    const juce::Identifier mapNameAttribute ("mapName");
    const juce::Identifier mapMiddleKeyAttribute ("mapMiddleKey");
    const juce::Identifier mapReferenceKeyAttribute ("mapReferenceKey");
    const juce::Identifier mapReferenceHzAttribute ("mapReferenceHz");
    const juce::Identifier mapDegreesAttribute ("mapDegrees");
    const juce::Identifier bendRangeAttribute ("bendRange");

    /** The saved element, through whatever holds its attributes as text. */
    template <typename Attribute>
    TuningResult<Tunings::Saved> readSaved (Attribute attribute)
    {
        using Result = TuningResult<Tunings::Saved>;
        Tunings::Saved saved;

        if (const auto text = attribute (degreesAttribute))
        {
            juce::StringArray tokens;
            tokens.addTokens (*text, " ", "");
            tokens.removeEmptyStrings();
            if (tokens.size() != Tuning::kDegrees)
                return Result::refuse ("the saved scale has " + juce::String (tokens.size()) + " degrees, not 12");
            Tuning::Degrees degrees;
            for (int i = 0; i < Tuning::kDegrees; ++i)
                degrees[(size_t) i] = tokens[i];
            if (const auto why = checkDegrees (degrees); why.isNotEmpty())
                return Result::refuse ("the saved scale: " + why);
            saved.tuning.degrees = degrees;
            saved.tuning.name = attribute (nameAttribute).value_or (juce::String());
        }

        const auto middle = attribute (mapMiddleKeyAttribute);
        const auto reference = attribute (mapReferenceKeyAttribute);
        const auto hz = attribute (mapReferenceHzAttribute);
        const auto mapDegrees = attribute (mapDegreesAttribute);
        const int parts = (int) middle.has_value() + (int) reference.has_value() + (int) hz.has_value() + (int) mapDegrees.has_value();
        if (parts != 0)
        {
            if (parts != 4)
                return Result::refuse ("the saved key map lacks some of its middle key, reference key, frequency and degrees");
            Tuning::KeyMap map;
            map.name = attribute (mapNameAttribute).value_or (juce::String());
            const auto middleKey = wholeNumber (*middle);
            const auto referenceKey = wholeNumber (*reference);
            if (! middleKey || ! referenceKey || ! juce::isPositiveAndNotGreaterThan (*middleKey, 127)
                || ! juce::isPositiveAndNotGreaterThan (*referenceKey, 127))
                return Result::refuse ("the saved key map's keys are not key numbers 0 to 127");
            map.middleKey = *middleKey;
            map.referenceKey = *referenceKey;
            const auto frequency = decimalNumber (*hz);
            if (! frequency || *frequency <= 0.0)
                return Result::refuse ("the saved key map's frequency " + quoted (*hz) + " is not a frequency in hertz");
            map.referenceHz = *hz;

            juce::StringArray tokens;
            tokens.addTokens (*mapDegrees, " ", "");
            tokens.removeEmptyStrings();
            if (tokens.size() != Tuning::kDegrees)
                return Result::refuse ("the saved key map has " + juce::String (tokens.size()) + " keys, not 12");
            for (int i = 0; i < Tuning::kDegrees; ++i)
            {
                const auto degree = wholeNumber (tokens[i]);
                if (! degree || ! juce::isPositiveAndNotGreaterThan (*degree, 127))
                    return Result::refuse ("the saved key map's degree " + quoted (tokens[i]) + " is not a degree 0 to 127");
                map.degrees[(size_t) i] = *degree;
            }
            saved.tuning.keyMap = map;
        }

        if (const auto range = attribute (bendRangeAttribute))
        {
            const auto semitones = wholeNumber (*range);
            if (! semitones || ! juce::isPositiveAndNotGreaterThan (*semitones, 12))
                return Result::refuse ("the saved bend range " + quoted (*range) + " is not a whole number of semitones from 0 to 12");
            saved.bendRange = *semitones;
        }

        if (const auto ratios = Tunings::masterRatios (saved.tuning); ! ratios.value.has_value())
            return Result::refuse (ratios.error);
        return { saved, {} };
    }
} // namespace

juce::String Tuning::displayName() const
{
    const auto scale = name.isNotEmpty() ? name : juce::String ("Unnamed scale");
    if (! keyMap.has_value())
        return scale;
    return scale + ", " + (keyMap->name.isNotEmpty() ? keyMap->name : juce::String ("key map"));
}

namespace Tunings
{
    juce::StringArray builtInIds()
    {
        juce::StringArray ids;
        for (const auto& b : builtIns)
            ids.add (b.id);
        return ids;
    }

    juce::StringArray builtInNames()
    {
        juce::StringArray names;
        for (const auto& b : builtIns)
            names.add (b.name);
        return names;
    }

    std::optional<Tuning> builtIn (const juce::String& id)
    {
        for (const auto& b : builtIns)
        {
            if (id != b.id)
                continue;
            Tuning tuning;
            tuning.name = b.name;
            if (id == builtIns[0].id)
                return tuning;

            Tuning::Degrees degrees;
            for (int d = 1; d < Tuning::kDegrees; ++d)
                degrees[(size_t) d - 1] = juce::String (b.cents[(size_t) d], 3);
            degrees.back() = "2/1";
            tuning.degrees = degrees;
            return tuning;
        }
        return std::nullopt;
    }

    juce::String builtInIdOf (const Tuning& tuning)
    {
        for (const auto& b : builtIns)
            if (const auto t = builtIn (b.id); t->name == tuning.name && t->degrees == tuning.degrees)
                return b.id;
        return {};
    }

    TuningResult<Tuning> parseScale (const juce::String& text, const juce::String& name)
    {
        using Result = TuningResult<Tuning>;
        const auto all = lines (text);
        bool haveDescription = false;
        std::optional<int> count;
        Tuning::Degrees degrees;
        int found = 0;

        for (int i = 0; i < all.size() && found < Tuning::kDegrees; ++i)
        {
            const auto& line = all[i];
            if (line.startsWithChar ('!'))
                continue; // a comment
            if (! haveDescription)
            {
                haveDescription = true; // the description, which may be empty
                continue;
            }
            const auto token = firstToken (line);
            if (token.isEmpty())
                continue;
            const auto where = "line " + juce::String (i + 1) + ": ";

            if (! count.has_value())
            {
                count = wholeNumber (token);
                if (! count.has_value() || *count < 0)
                    return Result::refuse (where + quoted (token) + " is not a number of degrees");
                if (*count != Tuning::kDegrees)
                    return Result::refuse ("the scale has " + juce::String (*count)
                                           + " degrees; the twelve masters play scales of exactly 12");
                continue;
            }

            if (! readPitch (token).has_value())
                return Result::refuse (where + notAPitch (token));
            degrees[(size_t) found++] = token;
        }

        if (! count.has_value())
            return Result::refuse ("no number of degrees: not a Scala scale");
        if (found < Tuning::kDegrees)
            return Result::refuse ("the scale lists " + juce::String (found) + " of its 12 degrees");
        if (const auto why = checkDegrees (degrees); why.isNotEmpty())
            return Result::refuse (why);

        Tuning tuning;
        tuning.name = name;
        tuning.degrees = degrees;
        return { tuning, {} };
    }

    TuningResult<Tuning::KeyMap> parseKeyMap (const juce::String& text, const juce::String& name)
    {
        using Result = TuningResult<Tuning::KeyMap>;
        struct Field
        {
            juce::String token;
            int line;
        };
        std::vector<Field> fields;
        const auto all = lines (text);
        for (int i = 0; i < all.size(); ++i)
            if (! all[i].startsWithChar ('!'))
                if (const auto token = firstToken (all[i]); token.isNotEmpty())
                    fields.push_back ({ token, i + 1 });

        constexpr int kHeaderFields = 7; // size, first, last, middle, reference, frequency, octave degree
        if ((int) fields.size() < kHeaderFields)
            return Result::refuse ("it ends after " + juce::String ((int) fields.size()) + " of the 7 numbers a Scala key map begins with");

        const auto where = [] (const Field& f) { return "line " + juce::String (f.line) + ": "; };
        const auto keyNumber = [&] (const Field& f) -> std::optional<int>
        {
            const auto key = wholeNumber (f.token);
            if (key && juce::isPositiveAndNotGreaterThan (*key, 127))
                return key;
            return std::nullopt;
        };

        const auto size = wholeNumber (fields[0].token);
        if (! size)
            return Result::refuse (where (fields[0]) + quoted (fields[0].token) + " is not a map size");
        if (*size != 0 && *size != Tuning::kDegrees)
            return Result::refuse ("the map repeats every " + juce::String (*size)
                                   + " keys; the twelve masters need a map of 12 keys, or 0 (linear)");

        std::array<int, 4> keys {}; // first, last, middle, reference
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto& f = fields[i + 1];
            const auto key = keyNumber (f);
            if (! key)
                return Result::refuse (where (f) + quoted (f.token) + " is not a key number from 0 to 127");
            keys[i] = *key;
        }

        const auto& hzField = fields[5];
        const auto hz = decimalNumber (hzField.token);
        if (! hz || *hz <= 0.0)
            return Result::refuse (where (hzField) + quoted (hzField.token) + " is not a frequency in hertz");

        const auto& octaveField = fields[6];
        const auto octaveDegree = wholeNumber (octaveField.token);
        if (! octaveDegree)
            return Result::refuse (where (octaveField) + quoted (octaveField.token) + " is not a scale degree");
        if (*size != 0 && *octaveDegree != Tuning::kDegrees)
            return Result::refuse ("the map's formal octave is degree " + juce::String (*octaveDegree)
                                   + "; the masters repeat at degree 12, the octave 2/1");

        if (keys[0] > kLowestKey || keys[1] < kHighestKey)
            return Result::refuse ("the map retunes keys " + juce::String (keys[0]) + " to " + juce::String (keys[1])
                                   + " only; every key from " + juce::String (kLowestKey) + " to " + juce::String (kHighestKey)
                                   + " follows its master");

        Tuning::KeyMap map;
        map.name = name;
        map.middleKey = keys[2];
        map.referenceKey = keys[3];
        map.referenceHz = hzField.token.startsWithChar ('+') ? hzField.token.substring (1) : hzField.token;

        if (*size != 0)
        {
            for (int i = 0; i < Tuning::kDegrees; ++i)
            {
                const auto at = (size_t) (kHeaderFields + i);
                if (at >= fields.size() || fields[at].token.equalsIgnoreCase ("x"))
                    return Result::refuse ("the map leaves key " + juce::String (i) + " of its pattern unmapped; every master must sound");
                const auto degree = keyNumber (fields[at]);
                if (! degree)
                    return Result::refuse (where (fields[at]) + quoted (fields[at].token) + " is not a scale degree from 0 to 127");
                map.degrees[(size_t) i] = *degree;
            }
        }
        return { map, {} };
    }

    TuningResult<Tuning> loadScale (const juce::File& file)
    {
        juce::String error;
        const auto text = readTextFile (file, error);
        if (! text.has_value())
            return TuningResult<Tuning>::refuse (error);
        return withFile (file, parseScale (*text, file.getFileNameWithoutExtension()));
    }

    TuningResult<Tuning::KeyMap> loadKeyMap (const juce::File& file)
    {
        juce::String error;
        const auto text = readTextFile (file, error);
        if (! text.has_value())
            return TuningResult<Tuning::KeyMap>::refuse (error);
        return withFile (file, parseKeyMap (*text, file.getFileNameWithoutExtension()));
    }

    TuningResult<MasterOscillators::Ratios> masterRatios (const Tuning& tuning)
    {
        using Result = TuningResult<MasterOscillators::Ratios>;
        const auto equal = MasterOscillators::equalTemperament();
        if (tuning.isDefault())
            return { equal, {} };

        if (tuning.degrees.has_value())
            if (const auto why = checkDegrees (*tuning.degrees); why.isNotEmpty())
                return Result::refuse (why);

        // Without a key map: degree 0 on C (key 60), and A4 (key 69) at 440 Hz.
        const auto map = tuning.keyMap.value_or (Tuning::KeyMap {});
        const auto referenceHz = tuning.keyMap.has_value() ? decimalNumber (map.referenceHz).value_or (0.0) : 440.0;
        if (! (referenceHz > 0.0))
            return Result::refuse ("the key map's frequency " + quoted (map.referenceHz) + " is not a frequency in hertz");
        const double reference = keyRatio (tuning, map, map.referenceKey);

        // Master k sounds, six octaves up, as key 66 + k (F#4 to F5).
        MasterOscillators::Ratios ratios {};
        constexpr int kKeyOfFirstMaster = 66;
        for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
        {
            const double hz = referenceHz * keyRatio (tuning, map, kKeyOfFirstMaster + k) / reference;
            const double ratio = hz / 440.0;
            const double octaves = math::log (ratio / equal[(size_t) k]) / math::log (2.0);
            if (! std::isfinite (octaves) || std::abs (octaves) > kMaxOctavesFromPlace)
                return Result::refuse (juce::String ("the tuning puts ") + noteNames[(kKeyOfFirstMaster + k) % 12]
                                       + " more than three octaves from its place");
            ratios[(size_t) k] = ratio;
        }
        return { ratios, {} };
    }

    const juce::Identifier savedTag ("TUNING");

    juce::ValueTree toTree (const Saved& saved)
    {
        if (saved.isDefault())
            return {};

        juce::ValueTree tree (savedTag);
        const auto& tuning = saved.tuning;
        if (tuning.degrees.has_value())
        {
            tree.setProperty (nameAttribute, tuning.name, nullptr);
            juce::StringArray degrees;
            for (const auto& d : *tuning.degrees)
                degrees.add (d);
            tree.setProperty (degreesAttribute, degrees.joinIntoString (" "), nullptr);
        }
        if (tuning.keyMap.has_value())
        {
            const auto& map = *tuning.keyMap;
            tree.setProperty (mapNameAttribute, map.name, nullptr);
            tree.setProperty (mapMiddleKeyAttribute, juce::String (map.middleKey), nullptr);
            tree.setProperty (mapReferenceKeyAttribute, juce::String (map.referenceKey), nullptr);
            tree.setProperty (mapReferenceHzAttribute, map.referenceHz, nullptr);
            tree.setProperty (mapDegreesAttribute, joined (map), nullptr);
        }
        if (saved.bendRange != 0)
            tree.setProperty (bendRangeAttribute, juce::String (saved.bendRange), nullptr);
        return tree;
    }

    TuningResult<Saved> fromXml (const juce::XmlElement& element)
    {
        return readSaved ([&element] (const juce::Identifier& name) -> std::optional<juce::String>
                          {
                              if (! element.hasAttribute (name.toString()))
                                  return std::nullopt;
                              return element.getStringAttribute (name);
                          });
    }

    TuningResult<Saved> fromTree (const juce::ValueTree& tree)
    {
        if (! tree.isValid())
            return { Saved {}, {} };
        return readSaved ([&tree] (const juce::Identifier& name) -> std::optional<juce::String>
                          {
                              if (! tree.hasProperty (name))
                                  return std::nullopt;
                              return tree.getProperty (name).toString();
                          });
    }
} // namespace Tunings
} // namespace veltrane
