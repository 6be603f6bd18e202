#pragma once

#include <algorithm>
#include <chrono>

namespace lighting
{

/** Seconds of the steady clock (monotonic, shared by every thread and by both
    copies of the framework in a host's process). */
inline double steadySeconds() noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** When each audio block starts, on the steady clock, without the jitter of the
    audio thread's wake-ups.

    A running device plays its blocks back to back, so a block starts where the
    one before it ended; a thread woken late does not make the block play later.
    The estimate follows the time a block is processed only when that is earlier
    than the estimate (the device runs ahead of it), or later than one whole
    block (the stream stopped or lost blocks); otherwise it creeps towards it by
    at most a hundredth of a block, which follows any drift between the device's
    clock and the steady clock and ignores late wake-ups. Audio side only. */
class BlockClock final
{
public:
    /** The start of a block of this length that is being processed at `now`. */
    double next (double now, double blockSeconds) noexcept
    {
        const auto predicted = lastStart + lastLength;
        if (! started || now < predicted || now > predicted + std::max (lastLength, blockSeconds))
            lastStart = now;
        else
            lastStart = predicted + std::min (now - predicted, lastLength * 0.01);

        started = true;
        lastLength = blockSeconds;
        return lastStart;
    }

private:
    double lastStart = 0.0, lastLength = 0.0;
    bool started = false;
};

} // namespace lighting
