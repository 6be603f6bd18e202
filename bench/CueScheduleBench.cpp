// The audio thread's share of firing cues: each 256-frame block at 48 kHz holds
// the current schedule (2,000 cues, timed cues and memos with chunks over 200 s)
// and takes what fires inside the block. Play runs through the song and starts
// over at its end (that block fires everything again, as a jump back does).

#include "audio/CueSchedule.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<const CueSchedule> twoThousandEntries()
{
    std::vector<CuePlayback::Item> items;
    for (int i = 0; i < 2000; ++i)
    {
        CuePlayback::Item item;
        item.time = 0.1 * i;
        switch (i % 4)
        {
            case 0:
            case 1:
                item.bank = "Bank " + juce::String (i % 8);
                item.preset = "Preset " + juce::String (i % 16);
                break;
            case 2:
                item.bank = "Bank " + juce::String (i % 8);
                item.preset = "Preset " + juce::String (i % 16);
                item.duration = 0.35;
                break;
            case 3:
                item.kind = CuePlayback::Item::Kind::memo;
                item.text = "Memo " + juce::String (i);
                item.duration = 0.05;
                item.startMidiEventId = i;
                item.endMidiEventId = i + 1;
                break;
        }
        items.push_back (std::move (item));
    }
    return std::make_unique<const CueSchedule> (std::move (items), rate, 0.0, -1.0);
}
} // namespace

static void BM_CueScheduleTakeBlock (benchmark::State& state)
{
    ScheduleSlot slot;
    slot.publish (twoThousandEntries());
    CueSchedule::Cursor cursor;
    const auto songEnd = (int64_t) (200.0 * rate);
    int64_t sample = 0;
    int fired = 0;

    for (auto _ : state)
    {
        ScheduleSlot::Hold held (slot);
        cursor.take (*held.get(), { sample, block }, [&fired] (const CueSchedule::Taken&) { ++fired; });
        sample = sample + block >= songEnd ? 0 : sample + block;
        benchmark::DoNotOptimize (fired);
    }
    state.counters["fired_per_block"] = benchmark::Counter ((double) fired / (double) state.iterations());
}
BENCHMARK (BM_CueScheduleTakeBlock);
