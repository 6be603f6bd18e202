#include "audio/CueSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

using CuePlayback::Action;
using CuePlayback::Window;

namespace
{
/** The items a window touches, collected on the stack. A window that touches
    more (a jump over much of the song) is handled by going through every item. */
constexpr int maxTouched = 32;

int64_t toSample (double seconds, double sampleRate) noexcept
{
    return std::llround (seconds * sampleRate);
}
} // namespace

CueSchedule::CueSchedule (std::vector<CuePlayback::Item> items, double rate, double trimStartSeconds,
                          double trimmedEndSeconds)
    : itemList (std::move (items)), sampleRate (rate > 0 ? rate : 48000.0), trimStart (trimStartSeconds),
      trimmedEnd (trimmedEndSeconds)
{
    const auto n = (int) itemList.size();
    edges.reserve ((size_t) n * 2);
    startSamples.reserve ((size_t) n);
    endSamples.reserve ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto& item = itemList[(size_t) i];
        const auto end = item.time + item.duration;
        // Both ends of every item, valid or not: the rules decide what fires.
        edges.push_back ({ item.time, i });
        edges.push_back ({ end, i });
        startSamples.push_back (toSample (item.time, sampleRate));
        endSamples.push_back (toSample (end, sampleRate));
    }

    std::stable_sort (edges.begin(), edges.end(), [] (const Edge& a, const Edge& b) { return a.time < b.time; });
}

int64_t CueSchedule::sampleOf (const Taken& taken) const noexcept
{
    if (taken.item < 0 || taken.item >= (int) itemList.size())
        return 0;
    return CuePlayback::atItemEnd (taken.action) ? endSamples[(size_t) taken.item] : startSamples[(size_t) taken.item];
}

CuePlayback::Firing CueSchedule::firingOf (const Taken& taken) const
{
    if (taken.item < 0 || taken.item >= (int) itemList.size())
        return CuePlayback::firingOf (CuePlayback::Item {}, taken.action);
    return CuePlayback::firingOf (itemList[(size_t) taken.item], taken.action);
}

void CueSchedule::emit (Action action, int item, Block block, Sink sink, void* context) const noexcept
{
    Taken t;
    t.action = action;
    t.item = item;
    const auto offset = sampleOf (t) - block.firstSample;
    t.sampleOffset = (int) std::clamp<int64_t> (offset, 0, std::max (0, block.numSamples - 1));
    sink (context, t);
}

void CueSchedule::take (const Window& window, Block block, Sink sink, void* context) const noexcept
{
    // The end of a burst comes after everything inside it, also in time.
    struct Latest
    {
        Sink sink;
        void* context;
        int offset = 0;
    } latest { sink, context };
    Sink tracking = [] (void* c, const Taken& t)
    {
        auto& l = *static_cast<Latest*> (c);
        l.offset = std::max (l.offset, t.sampleOffset);
        l.sink (l.context, t);
    };

    const auto burst = CuePlayback::isBurst (window);
    if (burst)
        emit (Action::beginBurst, -1, block, sink, context);

    // Window::contains() decides; this only narrows the search to the edges at
    // or after the lowest time it can contain and at or before its end.
    const auto continuing = ! window.wentBack && window.handledUpTo >= 0;
    const auto lowest = continuing ? window.handledUpTo : window.from;
    auto edge =
        std::lower_bound (edges.begin(), edges.end(), lowest, [] (const Edge& e, double t) { return e.time < t; });

    int touched[maxTouched];
    int numTouched = 0;
    for (; edge != edges.end() && edge->time <= window.to; ++edge)
    {
        if (numTouched == maxTouched)
        {
            takeEvery (window, block, tracking, &latest);
            numTouched = -1;
            break;
        }
        touched[numTouched++] = edge->item;
    }

    if (numTouched > 0)
    {
        // Items fire in their list order, as firingsIn() has them.
        std::sort (touched, touched + numTouched);
        const auto last = std::unique (touched, touched + numTouched);
        for (auto* i = touched; i != last; ++i)
            for (auto action : CuePlayback::actionsOf (itemList[(size_t) *i], window))
                emit (action, *i, block, tracking, &latest);
    }

    if (burst)
    {
        Taken end;
        end.action = Action::endBurst;
        end.sampleOffset = latest.offset;
        sink (context, end);
    }
}

void CueSchedule::takeEvery (const Window& window, Block block, Sink sink, void* context) const noexcept
{
    for (int i = 0; i < (int) itemList.size(); ++i)
        for (auto action : CuePlayback::actionsOf (itemList[(size_t) i], window))
            emit (action, i, block, sink, context);
}

//==============================================================================
void CueSchedule::Cursor::restart() noexcept
{
    fresh = true;
    nextSample = 0;
    lastTime = lastEnd = -1;
}

void CueSchedule::Cursor::continueFrom (int64_t sample, double playTime, double windowEnd) noexcept
{
    fresh = false;
    nextSample = sample;
    lastTime = playTime;
    lastEnd = windowEnd;
}

Window CueSchedule::Cursor::advance (const CueSchedule& schedule, Block block) noexcept
{
    // A block handles the file times of its samples: a time belongs to the sample
    // it rounds to, so the window of a block ends half a sample before the next one.
    const auto now = ((double) (block.firstSample + block.numSamples) - 0.5) / schedule.sampleRate;

    if (fresh)
        window = Window::between (-1, -1, now, schedule.trimStart);
    else if (block.firstSample < nextSample)
        // Went back, also by less than a block: play before the last position
        // counts as going back even where this block ends after it.
        window = Window::between (std::numeric_limits<double>::infinity(), lastEnd, now, schedule.trimStart);
    else
        window = Window::between (lastTime, lastEnd, now, schedule.trimStart);

    // The players stop (or loop) at the trimmed end: nothing after it plays.
    if (schedule.trimmedEnd >= 0)
        window.to = std::min (window.to, schedule.trimmedEnd);

    fresh = false;
    nextSample = block.firstSample + block.numSamples;
    lastTime = now;
    lastEnd = window.to;
    return window;
}

//==============================================================================
ScheduleSlot::~ScheduleSlot()
{
    current.store (nullptr);
}

void ScheduleSlot::publish (std::unique_ptr<const CueSchedule> schedule)
{
    publish (std::move (schedule), blocks.load());
}

void ScheduleSlot::publish (std::unique_ptr<const CueSchedule> schedule, uint64_t blockCountBeforeDrain)
{
    current.store (schedule.get());
    // The count right after the handover: blocks that start later see the new one.
    const auto seen = blocks.load();
    if (owned != nullptr)
        retired.push_back ({ std::move (owned), seen });
    owned = std::move (schedule);

    releaseRetired (blockCountBeforeDrain);
}

void ScheduleSlot::releaseRetired()
{
    releaseRetired (blocks.load());
}

void ScheduleSlot::releaseRetired (uint64_t count)
{
    // A retired schedule is free once every block that might have read its
    // pointer had ended by `count`: blocks begun before the handover end by the
    // count seen there, rounded up to even (a block running at the handover ends
    // one step later). With `count` read now this is: none ran at the handover
    // (even), or it has ended since (the count moved on).
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [count] (const Retired& r) { return count >= r.blocksSeen + (r.blocksSeen % 2); }),
                   retired.end());
}

ScheduleSlot::Hold::Hold (ScheduleSlot& s) noexcept : slot (s)
{
    slot.blocks.fetch_add (1); // odd: a block holds the schedule it reads next
    held = slot.current.load();
}

ScheduleSlot::Hold::~Hold()
{
    slot.blocks.fetch_add (1); // even: this block holds nothing any more
}
