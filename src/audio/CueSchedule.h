#pragma once

#include "audio/CuePlayback.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

/** A lightshow's objects compiled for the audio clock: built once on the
    message thread (when the lightshow loads and after each edit), then only
    read. Each audio block a Cursor takes what fires inside the block, with the
    sample offsets, by the same rules and in the same order as
    CuePlayback::firingsIn() gives for the block's window of play.

    What the audio thread hands out is a Taken: an index into items() and an
    action, so nothing is copied there; whoever carries the firing out reads the
    bank, preset, text or chunk from the schedule it still holds (firingOf()). */
class CueSchedule final
{
public:
    /** Times in seconds from the start of the audio file. trimmedEnd is where the
        trimmed play stops (the track's length less its end trim); nothing after it
        fires. A negative trimmedEnd means play runs to the end of the file. */
    CueSchedule (std::vector<CuePlayback::Item> items, double sampleRate, double trimStart, double trimmedEnd);

    /** One firing of a block. */
    struct Taken
    {
        CuePlayback::Action action = CuePlayback::Action::beginBurst;
        int item = -1;        ///< index into items(); −1 for the burst marks
        int sampleOffset = 0; ///< from the block's first sample

        bool operator== (const Taken&) const = default;
    };

    /** One block of play: its first sample in the file and its length. */
    struct Block
    {
        int64_t firstSample = 0;
        int numSamples = 0;
    };

    const std::vector<CuePlayback::Item>& items() const noexcept { return itemList; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getTrimStart() const noexcept { return trimStart; }
    double getTrimmedEnd() const noexcept { return trimmedEnd; }

    /** The sample of the file at which an item's action happens. */
    int64_t sampleOf (const Taken& taken) const noexcept;

    /** A taken firing spelled out (copies the item's strings: not for the audio thread). */
    CuePlayback::Firing firingOf (const Taken& taken) const;

    /** Receives the firings of a block, in order. A plain function and a context
        rather than std::function, so that handing them out never allocates. */
    using Sink = void (*) (void* context, const Taken& taken);

    /** Hands every firing of the window to the sink, in firingsIn()'s order, each
        with its offset into the block (limited to the block). Audio thread: no
        allocation, no lock. */
    void take (const CuePlayback::Window& window, Block block, Sink sink, void* context) const noexcept;

    /** Takes what fires in successive blocks of one player, remembering across
        blocks (and across schedules swapped in between) up to where play was
        handled, so that nothing fires twice and nothing in between is skipped.
        Where play jumped is told by the block positions: a block that does not
        start where the last one ended went back (a rewind, a loop wrap: everything
        from the start fires again) or jumped forward (what it passed fires, a timed
        cue passed is switched off again); a stretch longer than a second comes
        inside a burst pair. */
    class Cursor final
    {
    public:
        /** Play starts afresh (a new song, an AutoStart follow-on): the next
            block fires everything from the start up to its end, as a burst. */
        void restart() noexcept;

        /** The firings of one block, from the schedule held for that block.
            `visit` is called as visit (const Taken&). Audio thread. */
        template <typename Visit>
        void take (const CueSchedule& schedule, Block block, Visit&& visit) noexcept
        {
            if (block.numSamples <= 0)
                return;
            const auto w = advance (schedule, block);
            using V = std::remove_reference_t<Visit>;
            schedule.take (
                w, block, [] (void* c, const Taken& t) { (*static_cast<V*> (c)) (t); }, (void*) &visit);
        }

        /** The window of play handled by the last block taken. */
        const CuePlayback::Window& lastWindow() const noexcept { return window; }

        /** The play position handled last, a file time (−1: none yet). */
        double lastPlayTime() const noexcept { return lastTime; }
        /** Where the last block ended (its first sample plus its length). */
        int64_t endSample() const noexcept { return nextSample; }

        /** Play goes on from a position handled elsewhere (by the timer while the
            transport stood still): a block that starts at `sample` continues from
            there, with `playTime` the position handled last and `windowEnd` the
            upper end of its window, as Window::between() takes them. */
        void continueFrom (int64_t sample, double playTime, double windowEnd) noexcept;

    private:
        CuePlayback::Window advance (const CueSchedule& schedule, Block block) noexcept;

        bool fresh = true;
        int64_t nextSample = 0; // where the last block ended
        double lastTime = -1, lastEnd = -1;
        CuePlayback::Window window;
    };

private:
    /** One end of an item in time, for finding the items a window touches. */
    struct Edge
    {
        double time = 0;
        int item = 0;
    };

    void takeEvery (const CuePlayback::Window& window, Block block, Sink sink, void* context) const noexcept;
    void emit (CuePlayback::Action action, int item, Block block, Sink sink, void* context) const noexcept;

    std::vector<CuePlayback::Item> itemList;
    std::vector<Edge> edges; // sorted by time
    std::vector<int64_t> startSamples, endSamples;
    double sampleRate = 48000, trimStart = 0, trimmedEnd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueSchedule)
};

/** Hands a player's current schedule to its audio thread, the way the players
    hand over their tracks. The message thread publishes; the audio thread holds
    the current schedule for the duration of one block (Hold). A replaced
    schedule is kept on a retired list and freed on the message thread only once
    no block can still hold it: every Hold makes `blocks` odd while it lives and
    even after, and a schedule retired while the count was odd is kept until the
    count has moved on. One audio thread per slot. */
class ScheduleSlot final
{
public:
    ScheduleSlot() = default;
    /** Message thread, once no audio thread uses the slot any more. */
    ~ScheduleSlot();

    /** Makes `schedule` (null: none) the one the next blocks take from. Message thread. */
    void publish (std::unique_ptr<const CueSchedule> schedule);

    /** Frees the retired schedules no block can still hold. Message thread;
        publish() calls it too. */
    void releaseRetired();

    /** For blocks that hand out references into the schedule they held (a queue
        the message thread drains later), a retired schedule must also outlive
        what they queued. Read getBlockCount() before draining the queue, then
        pass it here: only the schedules that no block begun before that count
        could hold are freed, since whatever those blocks queued has been drained. */
    uint64_t getBlockCount() const noexcept { return blocks.load(); }
    void publish (std::unique_ptr<const CueSchedule> schedule, uint64_t blockCountBeforeDrain);
    void releaseRetired (uint64_t blockCountBeforeDrain);

    int getNumRetired() const noexcept { return (int) retired.size(); }

    /** The current schedule, held for one block. Audio thread. */
    class Hold final
    {
    public:
        explicit Hold (ScheduleSlot& slot) noexcept;
        ~Hold();

        const CueSchedule* get() const noexcept { return held; }
        const CueSchedule* operator->() const noexcept { return held; }
        explicit operator bool() const noexcept { return held != nullptr; }

    private:
        ScheduleSlot& slot;
        const CueSchedule* held = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Hold)
    };

private:
    struct Retired
    {
        std::unique_ptr<const CueSchedule> schedule;
        uint64_t blocksSeen = 0;
    };

    std::atomic<const CueSchedule*> current { nullptr };
    std::atomic<uint64_t> blocks { 0 };
    std::unique_ptr<const CueSchedule> owned; // what `current` points to
    std::vector<Retired> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScheduleSlot)
};
