// Tunings as files and tables: the Scala scales and key maps the masters can
// play, the refusals of the ones they cannot, and the built-in temperaments
// against the fifths that define them.

#include "core/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane;

namespace
{
const double kPure = 1200.0 * std::log2 (1.5);
const double kPythagoreanComma = 1200.0 * std::log2 (std::pow (3.0, 12) / std::pow (2.0, 19));
const double kSyntonicComma = 1200.0 * std::log2 (81.0 / 80.0);

/** Cents above C of each pitch class, as the tuning plays it (no key map). */
std::array<double, 12> centsAboveC (const Tuning& tuning)
{
    const auto ratios = Tunings::masterRatios (tuning);
    EXPECT_TRUE (ratios.value.has_value()) << ratios.error;
    std::array<double, 12> cents {};
    // Master k is pitch class (k + 6) mod 12; C is master 6.
    for (int k = 0; k < 12; ++k)
        cents[(size_t) ((k + 6) % 12)] = 1200.0 * std::log2 ((*ratios.value)[(size_t) k] / (*ratios.value)[6]);
    for (auto& c : cents)
        c = c < -1.0e-9 ? c + 1200.0 : c;
    return cents;
}

class TuningFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("veltrane-tuning-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithText (text, false, false, "\n");
        return f;
    }

    juce::File folder;
};

const char* const kJustScale = "! just.scl\n"
                               "Five-limit just intonation on C\n"
                               " 12\n"
                               "!\n"
                               " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";

const char* const kA440Map = "! a440.kbm\n"
                             "12\n0\n127\n60\n69\n440.0\n12\n"
                             "! the keys from C up\n"
                             "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

/** Twelve degree lines, the last the period given. */
juce::String twelve (const juce::String& period, const juce::String& third = "5/4")
{
    return "Twelve\n12\n100.0\n200.0\n300.0\n" + third + "\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n" + period + "\n";
}

juce::String keyMap (const juce::String& header, const juce::String& degrees = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n")
{
    return "! map\n" + header + degrees;
}
} // namespace

// Every built-in against its definition: the size of each of its twelve
// fifths, from C round the circle (C-G, G-D, ... F-C), as so much narrower
// than pure. Twelve fifths make seven octaves, so the narrowings always add
// up to one Pythagorean comma.
TEST (BuiltInTunings, FifthsAreTemperedAsTheirAuthorsDefinedThem)
{
    const double P = kPythagoreanComma, S = kSyntonicComma, schisma = P - S;
    struct Case
    {
        const char* id;
        std::array<double, 12> narrowing; // C-G, G-D, D-A, A-E, E-B, B-F#, F#-C#, C#-G#, G#-Eb, Eb-Bb, Bb-F, F-C
    };
    const Case cases[] = {
        { "equal", { P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12, P / 12 } },
        { "pythagorean", { 0, 0, 0, 0, 0, 0, 0, 0, P, 0, 0, 0 } },
        { "meantone", { S / 4, S / 4, S / 4, S / 4, S / 4, S / 4, S / 4, S / 4, P - 11 * S / 4, S / 4, S / 4, S / 4 } },
        { "werckmeister3", { P / 4, P / 4, P / 4, 0, 0, P / 4, 0, 0, 0, 0, 0, 0 } },
        { "kirnberger3", { S / 4, S / 4, S / 4, S / 4, 0, 0, schisma, 0, 0, 0, 0, 0 } },
        { "vallotti", { P / 6, P / 6, P / 6, P / 6, P / 6, 0, 0, 0, 0, 0, 0, P / 6 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto cents = centsAboveC (*Tunings::builtIn (c.id));
        EXPECT_NEAR (cents[0], 0.0, 1.0e-9);
        double total = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            const int from = (7 * i) % 12, to = (7 * (i + 1)) % 12;
            const double fifth = std::fmod (cents[(size_t) to] - cents[(size_t) from] + 2400.0, 1200.0);
            EXPECT_NEAR (kPure - fifth, c.narrowing[(size_t) i], 0.002) << "fifth " << i << " from pitch class " << from;
            total += c.narrowing[(size_t) i];
        }
        EXPECT_NEAR (total, P, 1.0e-9);
    }
}

// Just intonation: every note a ratio of small whole numbers above C.
TEST (BuiltInTunings, JustIntonationIsItsRatios)
{
    const double ratios[] = { 1.0, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8 };
    const auto cents = centsAboveC (*Tunings::builtIn ("just"));
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_NEAR (cents[(size_t) pc], 1200.0 * std::log2 (ratios[pc]), 0.001) << "pitch class " << pc;
}

// Equal is the default: no degrees at all, so the masters keep the formula
// (and the bits) they always had.
TEST (BuiltInTunings, EqualIsTheDefaultAndListedFirst)
{
    const auto ids = Tunings::builtInIds();
    ASSERT_EQ (ids.size(), Tunings::builtInNames().size());
    EXPECT_EQ (ids[0], "equal");
    EXPECT_TRUE (Tunings::builtIn ("equal")->isDefault());
    EXPECT_EQ (*Tunings::masterRatios (Tuning {}).value, MasterOscillators::equalTemperament());
    for (const auto& id : ids)
    {
        EXPECT_EQ (Tunings::builtInIdOf (*Tunings::builtIn (id)), id);
        EXPECT_EQ (Tunings::builtIn (id)->name, Tunings::builtInNames()[ids.indexOf (id)]);
    }
    EXPECT_FALSE (Tunings::builtIn ("Werckmeister3").has_value());
}

// What Scala writes: comments, an empty description, text after a value,
// ratios and cents mixed, Windows line ends, a byte-order mark.
TEST_F (TuningFiles, ScalesAreReadAsScalaWritesThem)
{
    const auto loaded = Tunings::loadScale (write ("mixed.scl", "\xef\xbb\xbf! a comment\r\n\r\n 12 ! degrees\r\n"
                                                                 "100.0 cents\r\n9/8\r\n300.\r\n5/4 E\r\n-3.5\r\n600.000\r\n"
                                                                 "3/2\r\n800.0\r\n27/16\r\n1000.0\r\n1100.0\r\n2\r\n"));
    ASSERT_TRUE (loaded.value.has_value()) << loaded.error;
    EXPECT_EQ (loaded.value->name, "mixed");
    EXPECT_FALSE (loaded.value->keyMap.has_value());
    const Tuning::Degrees expected { "100.0", "9/8", "300.", "5/4", "-3.5", "600.000", "3/2", "800.0", "27/16", "1000.0", "1100.0", "2" };
    EXPECT_EQ (*loaded.value->degrees, expected);
}

TEST_F (TuningFiles, KeyMapsAreReadWithTheirReference)
{
    const auto map = Tunings::loadKeyMap (write ("a415.kbm", keyMap ("12\n0\n127\n62\n69\n415\n12\n", "2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n")));
    ASSERT_TRUE (map.value.has_value()) << map.error;
    EXPECT_EQ (map.value->name, "a415");
    EXPECT_EQ (map.value->middleKey, 62);
    EXPECT_EQ (map.value->referenceKey, 69);
    EXPECT_EQ (map.value->referenceHz, "415");
    EXPECT_EQ (map.value->degrees[11], 13);

    // Linear: no entries needed, every key the next degree.
    const auto linear = Tunings::loadKeyMap (write ("linear.kbm", keyMap ("0\n0\n127\n60\n69\n440.0\n0\n", "")));
    ASSERT_TRUE (linear.value.has_value()) << linear.error;
    EXPECT_EQ (linear.value->degrees, Tuning::KeyMap().degrees);

    // A map that names D as degree 0 (middle key 62) and tunes A4 to 415 Hz.
    Tuning tuning;
    tuning.keyMap = map.value;
    const auto ratios = Tunings::masterRatios (tuning);
    ASSERT_TRUE (ratios.value.has_value()) << ratios.error;
    EXPECT_NEAR ((*ratios.value)[3], 415.0 / 440.0, 1.0e-12);
}

// Everything the instrument cannot play is refused in one line that names
// the file and says why.
TEST_F (TuningFiles, RefusalsSayWhyInOneLine)
{
    enum Kind
    {
        scale,
        map
    };
    struct Case
    {
        const char* file;
        Kind kind;
        const char* text; // nullptr: no such file
        const char* refusal;
    };
    const auto dir = folder.getFullPathName();
    const Case cases[] = {
        { "seven.scl", scale, "Diatonic\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n",
          "seven.scl: the scale has 7 degrees; the twelve masters play scales of exactly 12" },
        { "tritave.scl", scale, "Twelve steps to the twelfth\n12\n1.5\n3.\n9/4\n5/2\n2/1\n7/3\n5/2\n8/3\n11/4\n17/6\n35/12\n3/1\n",
          "tritave.scl: the scale repeats at 3/1, not at the octave 2/1: every key of this instrument sounds in exact octaves of its master" },
        { "stretched.scl", scale, nullptr, "stretched.scl: the scale repeats at 1203.0, not at the octave 2/1: every key of this instrument sounds in exact octaves of its master" },
        { "word.scl", scale, nullptr, "word.scl: line 6: 'third' is neither cents (a number with a point) nor a ratio" },
        { "negative.scl", scale, nullptr, "negative.scl: line 6: '-5/4' is neither cents (a number with a point) nor a ratio" },
        { "zero.scl", scale, nullptr, "zero.scl: line 6: '5/0' is neither cents (a number with a point) nor a ratio" },
        { "exponent.scl", scale, nullptr, "exponent.scl: line 6: '3.86e2' is neither cents (a number with a point) nor a ratio" },
        { "count.scl", scale, "Twelve\ntwelve\n", "count.scl: line 2: 'twelve' is not a number of degrees" },
        { "short.scl", scale, "Eleven of twelve\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n",
          "short.scl: the scale lists 11 of its 12 degrees" },
        { "empty.scl", scale, "! nothing but a comment\n", "empty.scl: no number of degrees: not a Scala scale" },
        { "missing.scl", scale, nullptr, "" },
        { "seven.kbm", map, "! seven\n7\n0\n127\n60\n69\n440.0\n7\n0\n1\n2\n3\n4\n5\n6\n",
          "seven.kbm: the map repeats every 7 keys; the twelve masters need a map of 12 keys, or 0 (linear)" },
        { "octave.kbm", map, "! formal octave 7\n12\n0\n127\n60\n69\n440.0\n7\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          "octave.kbm: the map's formal octave is degree 7; the masters repeat at degree 12, the octave 2/1" },
        { "hole.kbm", map, "! a hole\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\nx\n4\n5\n6\n7\n8\n9\n10\n11\n",
          "hole.kbm: the map leaves key 3 of its pattern unmapped; every master must sound" },
        { "ten.kbm", map, "! ten entries\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n",
          "ten.kbm: the map leaves key 10 of its pattern unmapped; every master must sound" },
        { "range.kbm", map, "! part of the keyboard\n12\n36\n96\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          "range.kbm: the map retunes keys 36 to 96 only; every key from 29 to 89 follows its master" },
        { "hertz.kbm", map, "! hertz\n12\n0\n127\n60\n69\nfast\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          "hertz.kbm: line 7: 'fast' is not a frequency in hertz" },
        { "key.kbm", map, "! key\n12\n0\n127\n200\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          "key.kbm: line 5: '200' is not a key number from 0 to 127" },
        { "header.kbm", map, "! too short\n12\n0\n127\n", "header.kbm: it ends after 3 of the 7 numbers a Scala key map begins with" },
        { "missing.kbm", map, nullptr, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::String text;
        if (c.text != nullptr)
            text = c.text;
        else if (juce::String (c.file) == "stretched.scl")
            text = twelve ("1203.0");
        else if (juce::String (c.file) == "word.scl")
            text = twelve ("2/1", "third");
        else if (juce::String (c.file) == "negative.scl")
            text = twelve ("2/1", "-5/4");
        else if (juce::String (c.file) == "zero.scl")
            text = twelve ("2/1", "5/0");
        else if (juce::String (c.file) == "exponent.scl")
            text = twelve ("2/1", "3.86e2");

        const auto file = text.isNotEmpty() ? write (c.file, text) : folder.getChildFile (c.file);
        const auto expected = juce::String (c.refusal).isNotEmpty() ? juce::String (c.refusal) : "cannot read " + file.getFullPathName();
        const auto refusal = c.kind == scale ? Tunings::loadScale (file).error : Tunings::loadKeyMap (file).error;
        EXPECT_EQ (refusal, expected);
        EXPECT_FALSE (refusal.containsAnyOf ("\r\n"));
    }

    // A folder is no file either.
    EXPECT_EQ (Tunings::loadScale (folder).error, "cannot read " + dir);
}

// A scale and a map that are each fine can still ask too much of a master
// together: a reference far off pitch.
TEST_F (TuningFiles, ACombinationOutOfReachIsRefused)
{
    auto tuning = *Tunings::loadScale (write ("just.scl", kJustScale)).value;
    tuning.keyMap = *Tunings::loadKeyMap (write ("high.kbm", keyMap ("12\n0\n127\n60\n69\n9000\n12\n"))).value;
    EXPECT_EQ (Tunings::masterRatios (tuning).error, "the tuning puts F# more than three octaves from its place");

    tuning.keyMap = *Tunings::loadKeyMap (write ("a440.kbm", kA440Map)).value;
    EXPECT_TRUE (Tunings::masterRatios (tuning).value.has_value());
}

// The saved element: nothing for the default, everything else read back as written.
TEST_F (TuningFiles, TheSavedElementReadsBackWhole)
{
    EXPECT_FALSE (Tunings::toTree ({}).isValid());

    Tunings::Saved saved;
    saved.tuning = *Tunings::loadScale (write ("just.scl", kJustScale)).value;
    saved.tuning.keyMap = *Tunings::loadKeyMap (write ("a440.kbm", kA440Map)).value;
    saved.bendRange = 7;
    const auto xml = Tunings::toTree (saved).createXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<TUNING name=\"just\" degrees=\"16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8 2/1\" mapName=\"a440\" "
               "mapMiddleKey=\"60\" mapReferenceKey=\"69\" mapReferenceHz=\"440.0\" mapDegrees=\"0 1 2 3 4 5 6 7 8 9 10 11\" bendRange=\"7\"/>");
    const auto read = Tunings::fromXml (*xml);
    ASSERT_TRUE (read.value.has_value()) << read.error;
    EXPECT_TRUE (*read.value == saved);

    // The bend range alone.
    Tunings::Saved bendOnly;
    bendOnly.bendRange = 2;
    EXPECT_EQ (Tunings::toTree (bendOnly).createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<TUNING bendRange=\"2\"/>");
}
