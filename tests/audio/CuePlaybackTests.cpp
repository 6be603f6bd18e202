// Which cues, memos and count-in beats fire in a window of play: the decision
// alone, on plain descriptions of a lightshow's objects.

#include "audio/CuePlayback.h"
#include "support/CueTestItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using CuePlayback::Firing;
using CuePlayback::Item;
using namespace CueTestItems;

} // namespace

// Each case builds a window from the last and current play positions with Window::between. It
// lists what firingsIn yields, as describe text, in order.
TEST (CuePlayback, WhatFiresInAWindowOfPlay)
{
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        // A lastTime of -1 marks play starting afresh. lastEnd is how far the previous window
        // reached and may lie past lastTime. start is the trim start.
        double lastTime, lastEnd, now, start; // the window: Window::between (lastTime, lastEnd, now, start)
        std::vector<std::string> expected;
    };

    // Cues built without fade values fire with 0.5, as "One" and "Five" do.
    const std::vector<Item> twoCues { cue (1.0, 0.0, "One"), cue (5.0, 0.0, "Five") };
    // "Timed" runs from 2 s to 3 s. Its 0.5 goes with the preset recalled at its start and its
    // 0.25 with the "Off" at its end.
    const std::vector<Item> timedCue { cue (2.0, 1.0, "Timed", 0.5, 0.25) };
    // "Verse" lasts 10 ms and carries chunks 7 and 8, sent at its start and at its end.
    const std::vector<Item> chunkedMemo { memo (10.0, 0.01, "Verse", 7, 8) };

    // A fresh start, a jump back, or a window longer than one second is wrapped in "begin" and
    // "end", even when nothing fires, as with the invalid cue. A window of exactly one second is
    // not wrapped. A jump back to before any cue yields nothing, not even the markers.
    const Case cases[] = {
        { "play starting afresh handles everything from time 0 on, as a burst",
          { cue (0.0, 0.0, "Zero") },
          -1,
          -1,
          0.02,
          0.0,
          { "begin", "Bank | Zero 0.5", "end" } },
        { "a position before the trim start handles everything up to it",
          twoCues,
          -1,
          -1,
          0.5,
          1.5,
          { "begin", "Bank | One 0.5", "end" } },
        { "small steps fire each cue once, in the step that reaches it",
          twoCues,
          0.98,
          0.98,
          1.01,
          0.0,
          { "Bank | One 0.5" } },
        { "the next step does not fire it again", twoCues, 1.01, 1.01, 1.04, 0.0, {} },
        { "a jump back fires everything from the start up to the new position again",
          twoCues,
          6.0,
          6.0,
          1.5,
          0.0,
          { "begin", "Bank | One 0.5", "end" } },
        { "a jump back to before any cue fires nothing", twoCues, 6.0, 6.0, 0.5, 0.0, {} },
        { "a timed cue recalls its preset at its start", timedCue, 1.99, 1.99, 2.01, 0.0, { "Bank | Timed 0.5" } },
        { "and its bank's Off preset with its fade-out at its end",
          timedCue,
          2.99,
          2.99,
          3.01,
          0.0,
          { "Bank | Off 0.25" } },
        { "a jump past a timed cue recalls it and switches it off again",
          timedCue,
          1.5,
          1.5,
          3.5,
          0.0,
          { "begin", "Bank | Timed 0.5", "Bank | Off 0.25", "end" } },
        { "a jump into a timed cue from after its start only switches it off when it ends",
          timedCue,
          2.5,
          2.5,
          3.2,
          0.0,
          { "Bank | Off 0.25" } },
        { "a window of exactly one second is no burst", twoCues, 0.5, 0.5, 1.5, 0.0, { "Bank | One 0.5" } },
        { "a longer window wraps all its cues in one burst",
          twoCues,
          0.5,
          0.5,
          6.0,
          0.0,
          { "begin", "Bank | One 0.5", "Bank | Five 0.5", "end" } },
        { "an invalid cue never fires",
          { cue (1.0, 1.0, "Gone", 0.5, 0.25, false) },
          0.5,
          0.5,
          2.5,
          0.0,
          { "begin", "end" } },
        { "a memo within one window shows, sends its start chunk, clears and sends its end chunk",
          chunkedMemo,
          9.995,
          9.995,
          10.015,
          0.0,
          { "memo 'Verse'", "chunk 7", "memo ''", "chunk 8" } },
        { "the window after it sends neither chunk again", chunkedMemo, 10.015, 10.015, 10.04, 0.0, {} },
        { "what the last window reached past its position is not fired again",
          chunkedMemo,
          9.99,
          10.02,
          10.04,
          0.0,
          {} },
        { "a memo without chunks only shows and clears its text",
          { memo (1.0, 2.0, "Chorus") },
          0.9,
          0.9,
          1.1,
          0.0,
          { "memo 'Chorus'" } },
        { "an invalid memo shows nothing", { memo (1.0, 0.0, "Gone", 3, 4, false) }, 0.9, 0.9, 1.1, 0.0, {} },
        { "a count-in shows its beat", { countIn (1.0, 0.5, "1") }, 0.9, 0.9, 1.1, 0.0, { "memo '1'" } },
        { "and clears it at its end", { countIn (1.0, 0.5, "1") }, 1.4, 1.4, 1.6, 0.0, { "memo ''" } },
        { "an invalid count-in still shows its beat",
          { countIn (1.0, 0.5, "2", false) },
          0.9,
          0.9,
          1.1,
          0.0,
          { "memo '2'" } },
        { "but is not cleared at its end", { countIn (1.0, 0.5, "2", false) }, 1.4, 1.4, 1.6, 0.0, {} },
        { "objects fire in their order: cues, memos and count-ins mixed",
          { countIn (1.0, 0.2, "1"), cue (1.1, 0.0, "Go"), memo (1.2, 0.0, "Now", 5) },
          0.9,
          0.9,
          1.3,
          0.0,
          { "memo '1'", "Bank | Go 0.5", "memo 'Now'", "chunk 5", "memo ''" } },
    };

    for (auto& c : cases)
    {
        // Window::between works out from the four values which span counts as new, so a position
        // that lastEnd already reached is not fired again.
        const auto window = CuePlayback::Window::between (c.lastTime, c.lastEnd, c.now, c.start);
        std::vector<std::string> fired;
        // Firings follow the order of the items, which the last case mixes across cues, memos and
        // count-ins.
        for (auto& f : CuePlayback::firingsIn (c.items, window))
            fired.push_back (describe (f));
        // The whole sequence is compared, burst markers included, so order and repeats both count.
        EXPECT_EQ (fired, c.expected) << c.what;
    }
}
