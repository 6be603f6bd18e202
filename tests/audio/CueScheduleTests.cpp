// The cue schedule on the audio clock: what fires in each block of play, at
// which sample, across jumps, loops, new songs and schedules swapped by an edit.

#include "audio/CueSchedule.h"
#include "support/CueTestItems.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using CuePlayback::Firing;
using CuePlayback::Item;
using namespace CueTestItems;

constexpr double rate = 48000.0;

/** One step of a play script. */
struct Step
{
    enum class Op
    {
        play,     ///< blocks of blockSize from sample `from` (−1: where play is) while they start before `until`
        edit,     ///< the lightshow was edited while playing: a new schedule is swapped in
        nextSong, ///< AutoStart: the next song's schedule, play afresh from its start
    };

    Op op = Op::play;
    double from = 0, until = 0; // seconds
    int blockSize = 512;
    std::vector<Item> items;
};

Step play (double from, double until, int blockSize)
{
    return { Step::Op::play, from, until, blockSize, {} };
}

Step playOn (double until, int blockSize)
{
    return { Step::Op::play, -1, until, blockSize, {} };
}

Step edit (std::vector<Item> items)
{
    return { Step::Op::edit, 0, 0, 0, std::move (items) };
}

Step nextSong (std::vector<Item> items)
{
    return { Step::Op::nextSong, 0, 0, 0, std::move (items) };
}

/** Runs a script through a slot and a cursor, as a player's audio callback would,
    and writes each firing as "@<block's first sample>+<offset> <firing>". */
std::vector<std::string> run (const std::vector<Item>& items, double trimStart, double trimmedEnd,
                              const std::vector<Step>& script)
{
    ScheduleSlot slot;
    auto schedule = [&] (const std::vector<Item>& i)
    { return std::make_unique<const CueSchedule> (i, rate, trimStart, trimmedEnd); };
    slot.publish (schedule (items));

    CueSchedule::Cursor cursor;
    int64_t next = 0;
    std::vector<std::string> fired;

    for (auto& step : script)
    {
        switch (step.op)
        {
            case Step::Op::edit:
                slot.publish (schedule (step.items));
                break;

            case Step::Op::nextSong:
                slot.publish (schedule (step.items));
                cursor.restart();
                break;

            case Step::Op::play:
            {
                auto sample = step.from < 0 ? next : (int64_t) std::llround (step.from * rate);
                const auto until = (int64_t) std::llround (step.until * rate);
                for (; sample < until; sample += step.blockSize)
                {
                    ScheduleSlot::Hold held (slot);
                    cursor.take (*held.get(), { sample, step.blockSize },
                                 [&] (const CueSchedule::Taken& t)
                                 {
                                     fired.push_back ("@" + std::to_string (sample) + "+"
                                                      + std::to_string (t.sampleOffset) + " "
                                                      + describe (held->firingOf (t)));
                                 });
                }
                next = sample;
                break;
            }
        }
    }
    return fired;
}
} // namespace

TEST (CueSchedule, WhatFiresInEachBlockOfPlay)
{
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        double trimStart, trimmedEnd; // seconds; a negative end: play to the end of the file
        std::vector<Step> script;
        std::vector<std::string> expected;
    };

    // 0.5003 s is sample 24014.4, fired with sample 24014; 1 s is sample 48000.
    const std::vector<Item> twoCues { cue (0.5003, 0, "A"), cue (1.0, 0, "B") };
    // A memo at 2 s with two count-in beats before it (120 bpm), listed as the
    // editor lists them: cues, then each memo's beats and the memo.
    const std::vector<Item> song { cue (1.0, 0.5, "Timed", 0.5, 0.25), countIn (1.0, 0.5, "2"), countIn (1.5, 0.5, "1"),
                                   memo (2.0, 1.0, "Verse", 7, 8) };
    const std::vector<Item> backAndForth { cue (0.25, 0, "A"), cue (1.0, 0, "B") };
    const std::vector<Item> beforeEdit { cue (0.5, 0, "A"), cue (1.5, 0, "B"), memo (2.0, 0.5, "Verse", 7, 8) };
    const std::vector<Item> afterEdit { cue (0.5, 0, "A"), cue (0.8, 0, "New behind the play head"),
                                        cue (1.2, 0, "B moved"), memo (2.0, 0.5, "Verse", 7, 8) };

    const Case cases[] = {
        { "64-sample blocks: play starting afresh is a burst; each cue fires once, at its sample",
          twoCues,
          0,
          -1,
          { play (0, 1.1, 64) },
          { "@0+0 begin", "@0+0 end", "@24000+14 Bank | A 0.5", "@48000+0 Bank | B 0.5" } },
        { "512-sample blocks: the same cues at their offsets in the larger blocks",
          twoCues,
          0,
          -1,
          { play (0, 1.1, 512) },
          { "@0+0 begin", "@0+0 end", "@23552+462 Bank | A 0.5", "@47616+384 Bank | B 0.5" } },
        { "a timed cue, count-in beats and a memo with chunks fire in list order within a block",
          song,
          0,
          -1,
          { play (0, 3.1, 512) },
          { "@0+0 begin", "@0+0 end", "@47616+384 Bank | Timed 0.5", "@47616+384 memo '2'",
            "@71680+320 Bank | Off 0.25", "@71680+320 memo ''", "@71680+320 memo '1'", "@95744+256 memo ''",
            "@95744+256 memo 'Verse'", "@95744+256 chunk 7", "@143872+128 memo ''", "@143872+128 chunk 8" } },
        { "a jump back fires from the start again; a short jump forward fires what it passed; a jump back "
          "over a second is a burst",
          backAndForth,
          0,
          -1,
          { play (0, 1.2, 512), play (0.5, 0.6, 512), play (1.5, 1.6, 512), play (1.25, 1.3, 512) },
          { "@0+0 begin", "@0+0 end", "@11776+224 Bank | A 0.5", "@47616+384 Bank | B 0.5", "@24000+0 Bank | A 0.5",
            "@72000+0 Bank | B 0.5", "@60000+0 begin", "@60000+0 Bank | A 0.5", "@60000+0 Bank | B 0.5",
            "@60000+0 end" } },
        { "a jump past a timed cue recalls it and switches it off, inside a burst",
          { cue (2.0, 1.0, "Timed", 0.5, 0.25) },
          0,
          -1,
          { play (1.0, 1.1, 64), play (3.5, 3.6, 64) },
          { "@48000+0 begin", "@48000+0 end", "@168000+0 begin", "@168000+0 Bank | Timed 0.5",
            "@168000+0 Bank | Off 0.25", "@168000+0 end" } },
        { "a loop wrap to the trim start fires from the start again; nothing after the trimmed end fires",
          { cue (0.5, 0, "Before"), cue (1.2, 0, "In"), cue (2.5, 0, "After") },
          1.0,
          2.0,
          { play (1.0, 2.0, 512), play (1.0, 1.3, 512) },
          { "@48000+0 begin", "@48000+0 Bank | Before 0.5", "@48000+0 end", "@57216+384 Bank | In 0.5",
            "@48000+0 begin", "@48000+0 Bank | Before 0.5", "@48000+0 end", "@57216+384 Bank | In 0.5" } },
        { "play starting at the trim start fires what lies before it once, inside a burst",
          { cue (1.0, 0, "Before"), cue (1.6003, 0, "After") },
          1.5,
          -1,
          { play (1.5, 1.7, 64) },
          { "@72000+0 begin", "@72000+0 Bank | Before 0.5", "@72000+0 end", "@76800+14 Bank | After 0.5" } },
        { "AutoStart: the next song's schedule plays afresh from its sample 0",
          { cue (0.1, 0, "A") },
          0,
          -1,
          { play (0, 0.2, 512), nextSong ({ cue (0.1, 0, "B1"), cue (3.0, 0, "B2") }), play (0, 0.2, 512) },
          { "@0+0 begin", "@0+0 end", "@4608+192 Bank | A 0.5", "@0+0 begin", "@0+0 end", "@4608+192 Bank | B1 0.5" } },
        { "an edit while playing swaps the schedule: what lies behind the play head does not fire, what is "
          "ahead fires once, a memo's chunks are not sent twice",
          beforeEdit,
          0,
          -1,
          { play (0, 1.0, 512), edit (afterEdit), playOn (2.2, 64), edit (afterEdit), playOn (2.6, 512) },
          { "@0+0 begin", "@0+0 end", "@23552+448 Bank | A 0.5", "@57600+0 Bank | B moved 0.5", "@96000+0 memo 'Verse'",
            "@96000+0 chunk 7", "@119936+64 memo ''", "@119936+64 chunk 8" } },
    };

    for (auto& c : cases)
        EXPECT_EQ (run (c.items, c.trimStart, c.trimmedEnd, c.script), c.expected) << c.what;
}

TEST (CueSchedule, FiresWhatFiringsInGivesForTheSameWindowsInItsOrder)
{
    // Random lightshows (objects in no particular time order, ties included) played
    // in random blocks with random jumps: each block's firings are firingsIn()'s for
    // the block's window, in the same order, each at an offset inside the block.
    juce::Random random (20261213);
    int fired = 0;

    for (int show = 0; show < 20; ++show)
    {
        std::vector<Item> items;
        const auto numItems = random.nextInt ({ 1, show % 4 == 0 ? 300 : 40 });
        for (int i = 0; i < numItems; ++i)
        {
            const auto time = std::round (random.nextDouble() * 800.0) / 100.0; // ties at 10 ms steps
            const auto duration = random.nextInt (3) == 0 ? 0.0 : random.nextDouble() * 2.0;
            const auto valid = random.nextInt (6) != 0;
            switch (random.nextInt (3))
            {
                case 0:
                    items.push_back (cue (time, duration, "P", 0.5, 0.25, valid));
                    break;
                case 1:
                    items.push_back (
                        memo (time, duration, "M", random.nextInt ({ -1, 3 }), random.nextInt ({ -1, 3 })));
                    items.back().valid = valid;
                    break;
                default:
                    items.push_back (countIn (time, duration, "1"));
                    items.back().valid = valid;
                    break;
            }
        }

        const auto trimStart = random.nextInt (3) == 0 ? random.nextDouble() * 2.0 : 0.0;
        const CueSchedule schedule (items, rate, trimStart, -1);
        CueSchedule::Cursor cursor;
        const int sizes[] = { 32, 64, 256, 512, 1024, 4096, 96000 };
        int64_t sample = 0;

        for (int block = 0; block < 400; ++block)
        {
            const auto size = sizes[random.nextInt (7)];
            if (random.nextInt (12) == 0)
                sample = random.nextInt ((int) (9 * rate)); // a jump, back or forward
            else if (random.nextInt (100) == 0)
                cursor.restart();

            std::vector<Firing> taken;
            cursor.take (schedule, { sample, size },
                         [&] (const CueSchedule::Taken& t)
                         {
                             EXPECT_GE (t.sampleOffset, 0);
                             EXPECT_LT (t.sampleOffset, size);
                             taken.push_back (schedule.firingOf (t));
                         });

            ASSERT_EQ (taken, CuePlayback::firingsIn (items, cursor.lastWindow()))
                << "show " << show << ", block " << block << " at sample " << sample;
            fired += (int) taken.size();
            sample += size;
        }
    }
    EXPECT_GT (fired, 0); // the windows did fire things
}

TEST (CueSchedule, SlotFreesAScheduleOnlyOnceNoBlockHoldsIt)
{
    auto scheduleNumbered = [] (int k)
    {
        // Every item carries the schedule's number; the count follows from it.
        std::vector<Item> items;
        for (int i = 0; i <= k % 20; ++i)
        {
            items.push_back (memo (0.001 * i, 0.0005, "Memo", k, k));
            items.back().text = "Memo " + juce::String (k);
        }
        return std::make_unique<const CueSchedule> (items, rate, 0, -1);
    };

    ScheduleSlot slot;

    {
        SCOPED_TRACE ("one thread: a schedule replaced while a block holds it stays until the block ends");
        slot.publish (scheduleNumbered (1));
        std::optional<ScheduleSlot::Hold> held;
        held.emplace (slot);
        slot.publish (scheduleNumbered (2));
        slot.releaseRetired();
        EXPECT_EQ (slot.getNumRetired(), 1);
        EXPECT_EQ (held->get()->items().size(), 2u);
        EXPECT_EQ (held->get()->items()[1].text, "Memo 1");
        held.reset();
        slot.releaseRetired();
        EXPECT_EQ (slot.getNumRetired(), 0);
        EXPECT_EQ (ScheduleSlot::Hold (slot).get()->items().size(), 3u);
    }

    {
        SCOPED_TRACE ("a block that queued a reference after the last drain keeps its schedule until the next one");
        ScheduleSlot queued;
        queued.publish (scheduleNumbered (1));
        const auto drainedAt = queued.getBlockCount(); // the message thread drains its queue here
        const CueSchedule* reference = nullptr;
        {
            ScheduleSlot::Hold held (queued); // then a block queues a reference into the schedule and ends
            reference = held.get();
        }
        queued.publish (scheduleNumbered (2), drainedAt);
        EXPECT_EQ (queued.getNumRetired(), 1);
        EXPECT_EQ (reference->items()[1].text, "Memo 1");
        queued.releaseRetired (queued.getBlockCount()); // drained again, after that block
        EXPECT_EQ (queued.getNumRetired(), 0);
    }

    // An audio-like thread takes blocks from whatever schedule is current while
    // this thread publishes hundreds of others; each block checks that the
    // schedule it holds is whole (a freed one would have been overwritten by the
    // schedules made since).
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, broken { 0 };
    std::thread audio (
        [&]
        {
            CueSchedule::Cursor cursor;
            int64_t sample = 0;
            while (! stop.load())
            {
                ScheduleSlot::Hold held (slot);
                if (held)
                {
                    const auto& items = held->items();
                    const auto k = items.front().startMidiEventId;
                    if ((int) items.size() != k % 20 + 1)
                        ++broken;
                    for (auto& item : items)
                        if (item.startMidiEventId != k || item.endMidiEventId != k
                            || item.text != "Memo " + juce::String (k))
                            ++broken;
                    cursor.take (*held.get(), { sample, 64 },
                                 [&] (const CueSchedule::Taken& t) { broken += t.item >= (int) items.size() ? 1 : 0; });
                    sample = (sample + 64) % 4800;
                }
                ++blocks;
            }
        });

    for (int k = 3; k < 603; ++k)
    {
        slot.publish (scheduleNumbered (k));
        // Every tenth schedule waits for a block to take it, so blocks and
        // hand-overs interleave both ways.
        if (k % 10 == 0)
        {
            const auto seen = blocks.load();
            while (blocks.load() < seen + 2)
                std::this_thread::yield();
        }
    }

    stop = true;
    audio.join();
    slot.releaseRetired();

    EXPECT_EQ (broken.load(), 0);
    EXPECT_EQ (slot.getNumRetired(), 0);
    EXPECT_GT (blocks.load(), 0);
}

TEST (CueSchedule, PlayGoesOnFromAPositionHandledElsewhere)
{
    // The timer handled play up to 2 s while the transport stood there (the
    // cue at 2 s fired then); the first block after it fires only what follows.
    const CueSchedule schedule ({ cue (1.0, 0, "Before"), cue (2.0, 0, "At"), cue (2.005, 0, "After") }, rate, 0, -1);
    CueSchedule::Cursor cursor;
    const auto at = (int64_t) std::llround (2.0 * rate);
    cursor.continueFrom (at, 2.0, 2.0);

    std::vector<std::string> fired;
    cursor.take (schedule, { at, 480 },
                 [&] (const CueSchedule::Taken& t)
                 { fired.push_back (std::to_string (t.sampleOffset) + " " + describe (schedule.firingOf (t))); });
    EXPECT_EQ (fired, std::vector<std::string> { "240 Bank | After 0.5" });
    EXPECT_EQ (cursor.endSample(), at + 480);
    EXPECT_NEAR (cursor.lastPlayTime(), (double) (at + 480) / rate, 1.0 / rate);
}
