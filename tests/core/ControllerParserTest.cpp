/*
 * Feeds raw messages to ControllerParser one at a time and checks, for each, whether it was
 * accepted and which number, value and domain came out complete. The table of cases covers plain
 * controllers, which complete at once with domain 128, and four-message parameter-number sequences
 * (number high and low, then data high and low), which complete with domain 16384. After each
 * completion the test reads the parser's fields and resets it. A last test shows that a completed
 * parser that is not reset refuses the next sequence controller.
 */
#include "core/ControllerParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;

namespace
{
struct Message
{
    // Raw bytes of one message: a status byte and its two data bytes.
    int status, data1, data2;
};

struct Result
{
    // The domain is 128 for a plain controller and 16384 for an assembled 14-bit parameter number.
    int number, value, domain;
    bool operator== (const Result& o) const { return number == o.number && value == o.value && domain == o.domain; }
};

std::ostream& operator<< (std::ostream& os, const Result& r)
{
    return os << "{" << r.number << ", " << r.value << ", " << r.domain << "}";
}

// The channel is 0-based here and ORed into the low nibble of the controller status 0xB0.
Message cc (int controller, int value, int channel = 0) { return { 0xB0 | channel, controller, value }; }

struct ParserCase
{
    const char* name;
    std::vector<Message> messages;
    /** What assembleController returned for each message: T accepted, F refused. */
    std::string accepted;
    std::vector<Result> completed;
};

// Worked example for the first case: number 63 * 128 + 92 = 8156 and value 1 * 128 + 0 = 128. A
// refused controller in the middle of a sequence drops it, so every later part of that sequence is
// refused too.
const ParserCase parserCases[] = {
    { "Nrpn", { cc (99, 63), cc (98, 92), cc (6, 1), cc (38, 0) }, "TTTT", { { 8156, 128, 16384 } } },
    { "Rpn", { cc (101, 0), cc (100, 1), cc (6, 64), cc (38, 0) }, "TTTT", { { 1, 8192, 16384 } } },
    { "NullParameterNumberIsAnyOther", { cc (101, 127), cc (100, 127), cc (6, 127), cc (38, 127) }, "TTTT", { { 16383, 16383, 16384 } } },
    { "ChannelsJoinOneSequence", { cc (99, 0, 0), cc (98, 5, 3), cc (6, 0, 9), cc (38, 7, 15) }, "TTTT", { { 5, 7, 16384 } } },
    { "Plain", { cc (1, 100), cc (0, 0), cc (127, 127) }, "TTT", { { 1, 100, 128 }, { 0, 0, 128 }, { 127, 127, 128 } } },
    { "IncrementAndDecrementArePlain", { cc (96, 1), cc (97, 1) }, "TT", { { 96, 1, 128 }, { 97, 1, 128 } } },
    { "MixedNrpnAndRpnDropped", { cc (99, 1), cc (100, 2), cc (6, 3), cc (38, 4) }, "TFFF", {} },
    { "RpnThenNrpnLowDropped", { cc (101, 1), cc (98, 2), cc (6, 3), cc (38, 4) }, "TFFF", {} },
    { "StrayDataEntry", { cc (6, 3), cc (38, 4), cc (98, 1), cc (100, 1) }, "FFFF", {} },
    { "SecondHighClearsAndIsDropped", { cc (99, 1), cc (99, 2), cc (98, 3), cc (6, 0), cc (38, 1) }, "TFFFF", {} },
    { "StartsAgainAfterADrop", { cc (99, 1), cc (6, 1), cc (99, 2), cc (98, 3), cc (6, 0), cc (38, 1) }, "TFTTTT", { { 259, 1, 16384 } } },
    { "LowBeforeDataHigh", { cc (99, 1), cc (98, 1), cc (38, 1), cc (6, 1) }, "TTFF", {} },
    { "PlainInsideASequence", { cc (99, 1), cc (1, 100), cc (98, 2), cc (6, 0), cc (38, 5) }, "TTFFF", { { 1, 100, 128 } } },
    { "NotAControllerIgnored", { cc (99, 0), { 0x90, 60, 100 }, { 0xE0, 0, 64 }, cc (98, 9), cc (6, 0), cc (38, 2) }, "TFFTTT", { { 9, 2, 16384 } } },
    { "BackToBackSequences", { cc (99, 0), cc (98, 1), cc (6, 0), cc (38, 1), cc (99, 0), cc (98, 2), cc (6, 0), cc (38, 2) }, "TTTTTTTT",
      { { 1, 1, 16384 }, { 2, 2, 16384 } } },
};

/** How a case appears in the test's name line: its messages, not its bytes. */
void PrintTo (const ParserCase& c, std::ostream* os)
{
    for (const auto& m : c.messages)
    {
        // Only a 0xB0 high nibble is a controller change; anything else is printed by its raw
        // status.
        if ((m.status & 0xF0) == 0xB0)
            *os << "cc" << m.data1 << "=" << m.data2;
        else
            *os << "status" << m.status;
        *os << (&m == &c.messages.back() ? "" : " ");
    }
}

class ControllerParserSequence : public ::testing::TestWithParam<ParserCase>
{
};
} // namespace

// The parser driven as the processor's dispatch drives it: a complete message
// is handed on and the parser reset.
TEST_P (ControllerParserSequence, AssemblesAsSpecified)
{
    const auto& c = GetParam();
    ControllerParser parser;
    std::string accepted;
    std::vector<Result> completed;

    for (const auto& m : c.messages)
    {
        const bool ok = parser.assembleController (m.status, m.data1, m.data2);
        accepted += ok ? 'T' : 'F';
        // Only a completed message is recorded and followed by a reset. In the
        // PlainInsideASequence case this reset also drops the pending parameter number, which is
        // why its 98 is refused.
        if (ok && parser.state == ControllerParser::complete)
        {
            completed.push_back ({ parser.number, parser.value, parser.domain });
            parser.reset();
        }
        // A refused controller must leave the parser idle and empty; a refused non-controller is
        // exempt, so it may leave a sequence in progress untouched.
        if (! ok && (m.status & 0xF0) == 0xB0)
        {
            EXPECT_EQ (parser.state, ControllerParser::idle);
            EXPECT_EQ (parser.count, 0);
        }
    }

    EXPECT_EQ (accepted, c.accepted);
    EXPECT_EQ (completed, c.completed);
}

// Each instantiation is named after the case's name field.
INSTANTIATE_TEST_SUITE_P (Sequences, ControllerParserSequence, ::testing::ValuesIn (parserCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ControllerParser, FullSequenceWithoutResetIsRefusedAndStartsOver)
{
    ControllerParser parser;
    for (const auto& m : { cc (99, 0), cc (98, 1), cc (6, 0), cc (38, 1) })
        ASSERT_TRUE (parser.assembleController (m.status, m.data1, m.data2));
    ASSERT_EQ (parser.state, ControllerParser::complete);

    // Four pairs are stored: a fifth sequence controller clears them.
    EXPECT_FALSE (parser.assembleController (0xB0, 99, 0));
    EXPECT_EQ (parser.state, ControllerParser::idle);
    EXPECT_EQ (parser.count, 0);
}
