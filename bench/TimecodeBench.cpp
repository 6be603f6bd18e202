// The audio thread's share of sending timecode: each 512-frame block at 48 kHz
// writes the LTC signal (29.97 drop-frame) and takes the block's MIDI timecode
// quarter frames and MIDI clock pulses (120 BPM). Play runs through a ten-minute
// song and starts over at its end (a jump, as a locate is).

#include "audio/LtcEncoder.h"
#include "audio/MidiClock.h"
#include "audio/MidiTimecode.h"

#include <benchmark/benchmark.h>

#include <array>

static void BM_TimecodeBlock (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int64_t songEnd = (int64_t) (600 * rate);

    LtcEncoder ltc;
    ltc.prepare (rate, TimecodeRate::fps2997drop);
    ltc.locate (0, 3, 0);
    MidiTimecode mtc;
    mtc.prepare (rate, TimecodeRate::fps2997drop);
    mtc.setLabels (3, 0);
    MidiClock clock;
    clock.prepare (rate);

    std::array<float, block> audio {};
    TimedMidiList midi;
    clock.play (0, 120.0, midi);
    int64_t sample = 0;
    int64_t messages = 0;

    for (auto _ : state)
    {
        midi.clear();
        if (sample >= songEnd)
        {
            sample = 0;
            ltc.locate (0, 3, 0);
            mtc.addFullFrame (0, midi);
        }
        ltc.process (audio.data(), block);
        mtc.process (sample, block, midi);
        clock.process (sample, block, 120.0, midi);
        sample += block;
        messages += midi.size();
        benchmark::DoNotOptimize (audio.data());
        benchmark::ClobberMemory();
    }
    state.counters["midi_per_block"] = benchmark::Counter ((double) messages / (double) state.iterations());
}
BENCHMARK (BM_TimecodeBlock);
