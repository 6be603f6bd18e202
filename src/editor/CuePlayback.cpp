/*
 * Decides which show events fire as playback moves from one time to the next. Window::between
 * builds the time range covered since the last update and notes a jump backwards. firingsIn then
 * checks each item's start and end against that window and emits preset changes, memo texts and
 * MIDI chunk events in item order. When the window spans more than a second, the output is wrapped
 * in begin and end burst marks.
 */
#include "editor/CuePlayback.h"

#include <algorithm>
#include <cmath>

namespace CuePlayback
{
bool Window::contains (double t) const noexcept
{
    // A window that carries on from the last one is open at its start, so times already fired are
    // skipped. For example, with handledUpTo 5.0 and to 6.0, t = 5.0 is excluded and t = 5.5 is
    // included.
    const bool continuing = ! wentBack && handledUpTo >= 0;
    return (continuing ? t > handledUpTo : t >= from) && t <= to;
}

Window Window::between (double lastTime, double lastEnd, double now, double start) noexcept
{
    Window w;
    // A negative lastTime leaves handledUpTo unset, so the first window is closed at both ends.
    // After a jump back, from restarts at 0, so everything up to now fires again. For example,
    // lastTime 10 and now 3 give from 0 and to max(start, 3).
    w.wentBack = now < lastTime;
    w.from = w.wentBack ? 0.0 : lastTime;
    w.to = std::max (start, now);
    // Moving on from the last window, whatever lies at or before the end of that
    // window was handled by it: firing it again would send a memo's MIDI chunk twice.
    if (! w.wentBack && lastTime >= 0)
        w.handledUpTo = std::max (lastTime, lastEnd);
    return w;
}

std::vector<Firing> firingsIn (const std::vector<Item>& items, const Window& window)
{
    std::vector<Firing> out;
    auto mark = [&out] (Firing::Kind kind)
    {
        Firing f;
        f.kind = kind;
        out.push_back (std::move (f));
    };
    auto preset = [&out] (const juce::String& bank, const juce::String& name, double fade)
    {
        Firing f;
        f.kind = Firing::Kind::preset;
        f.bank = bank;
        f.preset = name;
        f.fade = fade;
        out.push_back (std::move (f));
    };
    auto memoText = [&out] (const juce::String& text)
    {
        Firing f;
        f.kind = Firing::Kind::memoText;
        f.text = text;
        out.push_back (std::move (f));
    };
    auto midiEvent = [&out] (int id)
    {
        Firing f;
        f.kind = Firing::Kind::midiEvent;
        f.midiEventId = id;
        out.push_back (std::move (f));
    };

    // A window wider than one second, such as 0 to 12 after a seek, groups its many firings into
    // one burst.
    const bool burst = std::abs (window.from - window.to) > 1.0;
    if (burst)
        mark (Firing::Kind::beginBurst);

    for (auto& item : items)
    {
        const auto start = item.time;
        const auto end = item.time + item.duration;

        switch (item.kind)
        {
            case Item::Kind::countIn:
                // A count-in's start fires even when it is invalid, but its end clears the text
                // only when it is valid.
                if (window.contains (start))
                    memoText (item.text);
                else if (item.valid && window.contains (end))
                    memoText ({});
                break;

            case Item::Kind::cue:
            {
                if (! item.valid)
                    break;

                // Point cues (duration 0 or less) never send the bank's "Off".
                const auto timed = item.duration > 0;
                if (window.contains (start))
                {
                    preset (item.bank, item.preset, item.fadeIn);
                    // A timed cue that also ended within this window (a jump past it)
                    // must not leave its preset on.
                    if (timed && window.contains (end))
                        preset (item.bank, "Off", item.fadeOut);
                }
                else if (timed && window.contains (end))
                {
                    preset (item.bank, "Off", item.fadeOut);
                }
                break;
            }

            case Item::Kind::memo:
            {
                if (! item.valid)
                    break;

                if (window.contains (start))
                {
                    memoText (item.text);
                    if (item.startMidiEventId != -1)
                        midiEvent (item.startMidiEventId);
                }
                // This is a separate test, not an else, so a memo whose start and end both fall in
                // one window shows its text and then clears it, firing both MIDI chunks in that
                // order.
                if (window.contains (end))
                {
                    memoText ({});
                    if (item.endMidiEventId != -1)
                        midiEvent (item.endMidiEventId);
                }
                break;
            }
        }
    }

    if (burst)
        mark (Firing::Kind::endBurst);
    return out;
}
} // namespace CuePlayback
