#pragma once

#include "core/LightFader.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace lighting
{

/** A cue that starts at a given sample of the next audio block. */
struct TimedCue
{
    Cue cue;
    int sampleOffset = 0;
};

/** Carries timed cues from the host's audio thread to the controller's block
    processing without locks or allocation: a fixed ring of cells, each with its
    own sequence number, so that a cell's cue is only read once it is complete.

    When the ring is full the oldest waiting cue makes room: a later recall
    decides the light, so it is the one to keep. Each cue given up is counted.

    One thread pushes; one thread pops (it may be the same one). */
class TimedCueQueue final
{
public:
    static constexpr int capacity = 64;

    TimedCueQueue() noexcept;

    /** Queues the cue, giving up the oldest waiting one when the ring is full. */
    void push (const TimedCue& cue) noexcept;

    /** Takes the oldest waiting cue; false when none waits. */
    bool pop (TimedCue& dest) noexcept;

    /** Cues given up to make room for newer ones, since the start. */
    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    static_assert ((capacity & (capacity - 1)) == 0, "the ring's positions wrap with a mask");
    static constexpr std::size_t mask = (std::size_t) capacity - 1;

    struct Cell
    {
        // pos: free for the writer of position pos; pos + 1: holds that position's cue
        std::atomic<std::size_t> sequence { 0 };
        TimedCue value;
    };

    bool tryPush (const TimedCue& cue) noexcept;

    /** Claims the oldest cell for reading; null when none holds a cue. The caller
        hands it back with release(). Used by both sides: the pusher claims one
        to give it up. */
    Cell* claimOldest (std::size_t& position) noexcept;
    void release (Cell& cell, std::size_t position) noexcept;

    std::array<Cell, (std::size_t) capacity> cells;
    alignas (64) std::atomic<std::size_t> writePosition { 0 };
    alignas (64) std::atomic<std::size_t> readPosition { 0 };
    std::atomic<int> dropped { 0 };
};

} // namespace lighting
