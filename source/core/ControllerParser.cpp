/*
 * Feeds controller messages one at a time through a small state machine. A plain controller
 * completes a message at once. NRPN/RPN controllers are stored as pairs in a fixed order until
 * four of them give a 14-bit number and value, and any controller out of its place drops the
 * partial sequence.
 */
#include "core/ControllerParser.h"

#include <cstddef>

namespace veltrane
{
bool ControllerParser::assembleController (int status, int data1, int data2) noexcept
{
    if ((status & 0xF0) != 0xB0)
        return false;

    // Any controller outside these six completes a 7-bit message by itself and drops a half-built
    // sequence, because count goes back to zero.
    const bool sequenceController = data1 == 6 || data1 == 38 || data1 == 98 || data1 == 99 || data1 == 100 || data1 == 101;
    if (! sequenceController)
    {
        number = (std::uint16_t) data1;
        value = (std::uint16_t) data2;
        domain = 128;
        count = 0;
        state = complete;
        return true;
    }

    // Each of the four controllers of an NRPN/RPN message is accepted only in its place.
    bool accepted = false;
    switch (count)
    {
        case 0: accepted = data1 == 99 || data1 == 101; break;
        // The second controller must match the family of the first: 98 follows only 99, and 100
        // follows only 101.
        case 1: accepted = (data1 == 98 && pairs[0].controller == 99) || (data1 == 100 && pairs[0].controller == 101); break;
        case 2: accepted = data1 == 6; break;
        case 3: accepted = data1 == 38; break;
        default: break;
    }

    // A rejected controller empties the sequence rather than starting a new one. A stray 6 or 38
    // is dropped, and so is a 99 arriving at count 2.
    if (! accepted)
    {
        count = 0;
        state = idle;
        return false;
    }

    pairs[(std::size_t) count] = { (std::uint8_t) data1, (std::uint8_t) data2 };
    ++count;
    state = collecting;

    if (count == 4)
    {
        // For example, 99=1, 98=2, 6=3 and 38=4 give number 1*128+2=130 and value 3*128+4=388.
        number = (std::uint16_t) (pairs[0].value * 128 + pairs[1].value);
        value = (std::uint16_t) (pairs[2].value * 128 + pairs[3].value);
        domain = 16384;
        state = complete;
    }
    return true;
}
} // namespace veltrane
