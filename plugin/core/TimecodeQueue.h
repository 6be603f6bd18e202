#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lighting
{

/** One frame's timecode label on its way to the DMX link: the frame type (as
    Art-Net numbers it: 0 film 24, 1 EBU 25, 2 drop-frame 29.97, 3 SMPTE 30), the
    sample of its block at which the frame begins, and, once the block is
    processed, the moment that sample is heard. */
struct TimecodeFrame
{
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    int type = 1;
    int sampleOffset = 0;
    double dueTime = 0.0;

    /** The frames a second the type counts (29.97 drop-frame counts 30). */
    static int framesPerSecond (int type) noexcept { return type == 0 ? 24 : type == 1 ? 25 : 30; }

    /** A frame from a caller's numbers, each brought into its range (the type to
        0-3, hours 0-23, minutes and seconds 0-59, frames below the type's rate). */
    static TimecodeFrame make (int hours, int minutes, int seconds, int frames, int type, int sampleOffset) noexcept
    {
        auto clamp = [] (int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
        TimecodeFrame f;
        f.type = clamp (type, 0, 3);
        f.hours = (std::uint8_t) clamp (hours, 0, 23);
        f.minutes = (std::uint8_t) clamp (minutes, 0, 59);
        f.seconds = (std::uint8_t) clamp (seconds, 0, 59);
        f.frames = (std::uint8_t) clamp (frames, 0, framesPerSecond (f.type) - 1);
        f.sampleOffset = sampleOffset;
        return f;
    }
};

/** A fixed ring of timecode frames from one thread to another, without locks or
    allocation. Unlike cues, no label may replace another: when the ring is full
    the newest is dropped (and counted), so what arrives stays in order.

    One thread pushes; one thread reads (peek, then pop). */
template <int Capacity>
class TimecodeQueue final
{
public:
    static_assert ((Capacity & (Capacity - 1)) == 0, "the ring's positions wrap with a mask");

    bool push (const TimecodeFrame& frame) noexcept
    {
        const auto w = writePosition.load (std::memory_order_relaxed);
        if (w - readPosition.load (std::memory_order_acquire) >= (std::size_t) Capacity)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        cells[w & mask] = frame;
        writePosition.store (w + 1, std::memory_order_release);
        return true;
    }

    /** The oldest frame waiting, or null. Stays valid until pop(). */
    const TimecodeFrame* peek() const noexcept
    {
        const auto r = readPosition.load (std::memory_order_relaxed);
        if (r == writePosition.load (std::memory_order_acquire))
            return nullptr;
        return &cells[r & mask];
    }

    void pop() noexcept
    {
        const auto r = readPosition.load (std::memory_order_relaxed);
        if (r != writePosition.load (std::memory_order_acquire))
            readPosition.store (r + 1, std::memory_order_release);
    }

    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    static constexpr std::size_t mask = (std::size_t) Capacity - 1;

    std::array<TimecodeFrame, (std::size_t) Capacity> cells {};
    alignas (64) std::atomic<std::size_t> writePosition { 0 };
    alignas (64) std::atomic<std::size_t> readPosition { 0 };
    std::atomic<int> dropped { 0 };
};

} // namespace lighting
