#pragma once

#include "core/DmxLevels.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace lighting
{

/** The output levels on their way to the DMX line, each with the moment it is due
    (seconds of the steady clock). The audio side computes the light ahead of the
    sound it goes with, so it writes each change here stamped with the moment its
    sample is heard; the frame sender takes, at each moment, the newest change
    that is due, and sleeps until the next one.

    "Newest" means written last: a change stamped earlier than ones written before
    it (a recall by hand, which goes out at once) replaces them all.

    Lock-free and allocation-free: a ring of snapshots, each guarded by its own
    sequence number. When the writer laps the reader (a sender far behind), the
    lapped snapshots are gone and the sender goes on from the oldest one left.
    One writer, one reader. */
class DelayedLevels final
{
public:
    /** Enough for half a second of 64-sample blocks, each changing the levels,
        beyond the longest delay a show can set. */
    static constexpr int capacity = 1024;
    static constexpr double never = std::numeric_limits<double>::infinity();

    DelayedLevels() noexcept;

    /** Writer side: levels due at this moment; `cue` marks the first levels of a
        recall (sent at their moment even between two frames of a fade). */
    void write (double dueTime, const DmxLevels& levels, bool cue) noexcept;

    struct Due
    {
        bool taken = false;      // dest holds levels that are due and newer than the last taken
        bool cue = false;        // ... and they, or a change skipped on the way, start a recall
        double dueTime = 0.0;    // when the taken levels were due
        double nextTime = never; // when the next change not yet taken is due
    };

    /** Reader side: copies the newest change due at `now` that was written after
        the last one taken, and says when the next one is due. */
    Due take (double now, DmxLevels& dest) noexcept;

    /** Reader side: when the next change not yet taken is due (never when none waits). */
    double nextDueTime() noexcept;

private:
    static constexpr int wordsPerFrame = (int) (sizeof (DmxLevels) / sizeof (std::uint64_t));
    static_assert (sizeof (DmxLevels) % sizeof (std::uint64_t) == 0);
    static_assert ((capacity & (capacity - 1)) == 0, "the ring's positions wrap with a mask");

    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 }; // odd while the writer fills the slot
        std::atomic<std::uint64_t> position { 0 }; // the write position the slot holds
        std::atomic<double> dueTime { 0.0 };
        std::atomic<bool> cue { false };
        std::array<std::atomic<std::uint64_t>, (size_t) wordsPerFrame> words {};
    };

    struct Stamp
    {
        double dueTime = 0.0;
        bool cue = false;
    };

    /** The stamp of the snapshot at this write position, or false when it has been
        overwritten (or is being written). */
    bool readStamp (std::uint64_t position, Stamp& stamp) const noexcept;
    bool readLevels (std::uint64_t position, DmxLevels& dest) const noexcept;

    std::array<Slot, (size_t) capacity> slots;
    std::atomic<std::uint64_t> written { 0 }; // snapshots written so far
    std::uint64_t taken = 0;                  // reader only: the write positions below this are done with
};

} // namespace lighting
