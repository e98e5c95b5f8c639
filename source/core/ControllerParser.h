#pragma once

#include <array>
#include <cstdint>

namespace veltrane
{
/** Assembles controller messages for MIDI learn: plain 7-bit controllers, and
    14-bit parameter numbers sent as NRPN (99, 98, 6, 38) or RPN (101, 100, 6, 38)
    sequences of exactly four controllers. The MIDI channel is ignored. */
class ControllerParser
{
public:
    enum State : int { idle = 0, collecting = 1, complete = 2 };

    /** Returns true when the controller was accepted; a message is ready in
        number, value and domain when state is then complete. */
    bool assembleController (int status, int data1, int data2) noexcept;

    /** Back to idle after a complete message has been handled. */
    void reset() noexcept
    {
        count = 0;
        state = idle;
    }

    std::uint16_t number = 0;
    std::uint16_t value = 0;
    std::uint16_t domain = 0;
    int count = 0;
    int state = idle;

private:
    struct Pair
    {
        std::uint8_t controller = 0;
        std::uint8_t value = 0;
    };
    std::array<Pair, 4> pairs {};
};
} // namespace veltrane
