/*
 * Decides what a lightshow fires in one stretch of play. Window::between builds the stretch from
 * the last handled position, and Window::contains tests an item's start and end against it.
 * actionsOf turns one item into its actions, and firingOf spells each action out. firingsIn runs
 * this over all items and wraps long windows in burst marks.
 */
#include "audio/CuePlayback.h"

#include <algorithm>
#include <cmath>

namespace CuePlayback
{
bool Window::contains (double t) const noexcept
{
    // Continuing play has an open lower bound, so times the previous window handled are skipped.
    // After a jump back or a fresh start, the bound closes at from. With handledUpTo 5.0, 5.0 is
    // out and 5.05 is in.
    const bool continuing = ! wentBack && handledUpTo >= 0;
    return (continuing ? t > handledUpTo : t >= from) && t <= to;
}

Window Window::between (double lastTime, double lastEnd, double now, double start) noexcept
{
    Window w;
    // On going back, the window restarts at 0, so everything up to now fires again. `to` is never
    // below the trim start.
    w.wentBack = now < lastTime;
    w.from = w.wentBack ? 0.0 : lastTime;
    w.to = std::max (start, now);
    // Moving on from the last window, whatever lies at or before the end of that
    // window was handled by it: firing it again would send a memo's MIDI chunk twice.
    if (! w.wentBack && lastTime >= 0)
        w.handledUpTo = std::max (lastTime, lastEnd);
    return w;
}

bool atItemEnd (Action action) noexcept
{
    return action == Action::cueOff || action == Action::memoClear || action == Action::memoEndChunk
           || action == Action::countInClear;
}

bool isBurst (const Window& window) noexcept
{
    // Either direction counts, so a rewind from 42.0 to 0 is wrapped too.
    return std::abs (window.from - window.to) > 1.0;
}

Actions actionsOf (const Item& item, const Window& window) noexcept
{
    Actions out;
    // No item adds more than four actions (a memo's show, start chunk, clear and end chunk), so
    // the fixed list cannot overflow.
    auto add = [&out] (Action a) { out.list[out.size++] = a; };

    const auto start = item.time;
    const auto end = item.time + item.duration;

    switch (item.kind)
    {
        case Item::Kind::countIn:
            // The beat shows even on an invalid count-in. When both ends lie in the window, only
            // the beat is added.
            if (window.contains (start))
                add (Action::countInBeat);
            else if (item.valid && window.contains (end))
                add (Action::countInClear);
            break;

        case Item::Kind::cue:
        {
            if (! item.valid)
                break;

            // An untimed cue has no Off end: only its start fires.
            const auto timed = item.duration > 0;
            if (window.contains (start))
                add (Action::cueOn);
            // A timed cue that also ended within this window (a jump past it)
            // must not leave its preset on.
            if (timed && window.contains (end))
                add (Action::cueOff);
            break;
        }

        case Item::Kind::memo:
        {
            if (! item.valid)
                break;

            if (window.contains (start))
            {
                add (Action::memoShow);
                // -1 means the memo has no chunk to send.
                if (item.startMidiEventId != -1)
                    add (Action::memoStartChunk);
            }
            if (window.contains (end))
            {
                add (Action::memoClear);
                if (item.endMidiEventId != -1)
                    add (Action::memoEndChunk);
            }
            break;
        }
    }
    return out;
}

Firing firingOf (const Item& item, Action action)
{
    Firing f;
    switch (action)
    {
        case Action::beginBurst:
            f.kind = Firing::Kind::beginBurst;
            break;
        case Action::endBurst:
            f.kind = Firing::Kind::endBurst;
            break;
        case Action::cueOn:
            f.kind = Firing::Kind::preset;
            f.bank = item.bank;
            f.preset = item.preset;
            f.fade = item.fadeIn;
            break;
        case Action::cueOff:
            f.kind = Firing::Kind::preset;
            f.bank = item.bank;
            f.preset = "Off";
            f.fade = item.fadeOut;
            break;
        case Action::memoShow:
        case Action::countInBeat:
            f.kind = Firing::Kind::memoText;
            f.text = item.text;
            break;
        case Action::memoClear:
        case Action::countInClear:
            f.kind = Firing::Kind::memoText;
            break;
        case Action::memoStartChunk:
            f.kind = Firing::Kind::midiEvent;
            f.midiEventId = item.startMidiEventId;
            break;
        case Action::memoEndChunk:
            f.kind = Firing::Kind::midiEvent;
            f.midiEventId = item.endMidiEventId;
            break;
    }
    return f;
}

std::vector<Firing> firingsIn (const std::vector<Item>& items, const Window& window)
{
    std::vector<Firing> out;
    const Item none;

    const bool burst = isBurst (window);
    if (burst)
        out.push_back (firingOf (none, Action::beginBurst));

    // The order follows the items' list order, not time.
    for (auto& item : items)
        for (auto action : actionsOf (item, window))
            out.push_back (firingOf (item, action));

    if (burst)
        out.push_back (firingOf (none, Action::endBurst));
    return out;
}
} // namespace CuePlayback
