#include "core/TimedCueQueue.h"

#include <cstdint>

namespace lighting
{

TimedCueQueue::TimedCueQueue() noexcept
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

void TimedCueQueue::push (const TimedCue& cue) noexcept
{
    while (! tryPush (cue))
    {
        // Full: give up the oldest waiting cue. Only when the popping side is not
        // in the middle of taking a cell already (then the ring is not really full
        // and the next try finds room as soon as that copy ends).
        const auto waiting =
            writePosition.load (std::memory_order_relaxed) - readPosition.load (std::memory_order_relaxed);
        if (waiting < (std::size_t) capacity)
            continue;

        std::size_t position = 0;
        if (auto* oldest = claimOldest (position))
        {
            release (*oldest, position);
            dropped.fetch_add (1, std::memory_order_relaxed);
        }
    }
}

bool TimedCueQueue::tryPush (const TimedCue& cue) noexcept
{
    auto position = writePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;
        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.value = cue;
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false; // the cell still holds a cue from one lap ago: full
        }
        else
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
    }
}

bool TimedCueQueue::pop (TimedCue& dest) noexcept
{
    std::size_t position = 0;
    auto* cell = claimOldest (position);
    if (cell == nullptr)
        return false;

    dest = cell->value;
    release (*cell, position);
    return true;
}

TimedCueQueue::Cell* TimedCueQueue::claimOldest (std::size_t& position) noexcept
{
    position = readPosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::intptr_t) sequence - (std::intptr_t) (position + 1);
        if (difference == 0)
        {
            if (readPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                return &cell;
        }
        else if (difference < 0)
        {
            return nullptr; // nothing written there yet: empty
        }
        else
        {
            position = readPosition.load (std::memory_order_relaxed);
        }
    }
}

void TimedCueQueue::release (Cell& cell, std::size_t position) noexcept
{
    cell.sequence.store (position + (std::size_t) capacity, std::memory_order_release);
}

} // namespace lighting
