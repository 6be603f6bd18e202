#include "core/DelayedLevels.h"

#include <algorithm>
#include <cstring>

namespace lighting
{

DelayedLevels::DelayedLevels() noexcept = default;

void DelayedLevels::write (double dueTime, const DmxLevels& levels, bool cue) noexcept
{
    const auto position = written.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) (position & (std::uint64_t) (capacity - 1))];

    // The same sequence lock as the controller's output: release stores and
    // acquire loads, so a reader never takes half of one snapshot and half of the
    // one that overwrites it.
    const auto sequence = slot.sequence.load (std::memory_order_relaxed);
    slot.sequence.store (sequence + 1, std::memory_order_relaxed);
    slot.position.store (position, std::memory_order_release);
    slot.dueTime.store (dueTime, std::memory_order_release);
    slot.cue.store (cue, std::memory_order_release);
    for (int w = 0; w < wordsPerFrame; ++w)
    {
        std::uint64_t word;
        std::memcpy (&word, levels.data() + (size_t) w * sizeof (word), sizeof (word));
        slot.words[(size_t) w].store (word, std::memory_order_release);
    }
    slot.sequence.store (sequence + 2, std::memory_order_release);
    written.store (position + 1, std::memory_order_release);
}

bool DelayedLevels::readStamp (std::uint64_t position, Stamp& stamp) const noexcept
{
    const auto& slot = slots[(size_t) (position & (std::uint64_t) (capacity - 1))];
    const auto before = slot.sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0 || slot.position.load (std::memory_order_acquire) != position)
        return false;
    stamp = { slot.dueTime.load (std::memory_order_acquire), slot.cue.load (std::memory_order_acquire) };
    return slot.sequence.load (std::memory_order_relaxed) == before;
}

bool DelayedLevels::readLevels (std::uint64_t position, DmxLevels& dest) const noexcept
{
    const auto& slot = slots[(size_t) (position & (std::uint64_t) (capacity - 1))];
    const auto before = slot.sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0 || slot.position.load (std::memory_order_acquire) != position)
        return false;

    DmxLevels copy;
    for (int w = 0; w < wordsPerFrame; ++w)
    {
        const auto word = slot.words[(size_t) w].load (std::memory_order_acquire);
        std::memcpy (copy.data() + (size_t) w * sizeof (word), &word, sizeof (word));
    }
    if (slot.sequence.load (std::memory_order_relaxed) != before)
        return false;
    dest = copy;
    return true;
}

DelayedLevels::Due DelayedLevels::take (double now, DmxLevels& dest) noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    const auto oldest = std::max (taken, end > (std::uint64_t) capacity ? end - (std::uint64_t) capacity : 0);

    // From the newest back: the changes not yet due give the next moment to wake
    // for, the first one due is sent, and the older ones it replaces only pass on
    // whether a recall started among them.
    Due due;
    std::uint64_t found = 0;
    for (auto position = end; position > oldest;)
    {
        --position;
        Stamp stamp;
        if (! readStamp (position, stamp))
            break; // overwritten by the writer, and so is everything older

        if (due.taken)
        {
            due.cue = due.cue || (stamp.cue && stamp.dueTime <= now);
        }
        else if (stamp.dueTime > now)
        {
            due.nextTime = std::min (due.nextTime, stamp.dueTime);
        }
        else
        {
            if (! readLevels (position, dest))
                break;
            due.taken = true;
            due.cue = stamp.cue;
            due.dueTime = stamp.dueTime;
            found = position;
        }
    }

    if (due.taken)
        taken = found + 1;
    return due;
}

double DelayedLevels::nextDueTime() noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    const auto oldest = std::max (taken, end > (std::uint64_t) capacity ? end - (std::uint64_t) capacity : 0);
    auto next = never;
    for (auto position = end; position > oldest;)
    {
        Stamp stamp;
        if (! readStamp (--position, stamp))
            break;
        next = std::min (next, stamp.dueTime);
    }
    return next;
}

} // namespace lighting
