#include "audio/MidiClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Block
{
    int64_t first;
    int numSamples;
    double bpm;
};

/** The song samples of the pulses sent over the blocks, after play from sample 0. */
std::vector<int64_t> pulsesOver (double sampleRate, const std::vector<Block>& blocks)
{
    MidiClock clock;
    clock.prepare (sampleRate);
    TimedMidiList list;
    clock.play (0, blocks.front().bpm, list);
    EXPECT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].bytes[0], 0xfa);

    std::vector<int64_t> pulses;
    for (const auto& b : blocks)
    {
        list.clear();
        clock.process (b.first, b.numSamples, b.bpm, list);
        for (const auto& m : list)
        {
            EXPECT_EQ (m.bytes[0], 0xf8);
            EXPECT_TRUE (m.sampleOffset >= 0 && m.sampleOffset < b.numSamples);
            pulses.push_back (b.first + m.sampleOffset);
        }
    }
    return pulses;
}

std::vector<std::vector<uint8_t>> bytesOf (const TimedMidiList& list)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : list)
        out.push_back ({ m.bytes.begin(), m.bytes.begin() + m.size });
    return out;
}
} // namespace

TEST (MidiClock, PulsesLandWhereTheyAreDue)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        std::vector<Block> blocks;
        std::vector<int64_t> pulses;
    };
    const Case cases[] = {
        { "120 BPM at 48 kHz: one pulse every 1000 samples",
          48000.0,
          { { 0, 512, 120 }, { 512, 512, 120 }, { 1024, 512, 120 }, { 1536, 512, 120 }, { 2048, 1000, 120 } },
          { 0, 1000, 2000, 3000 } },
        { "120 BPM at 44.1 kHz: 918.75 samples a pulse", 44100.0, { { 0, 4096, 120 } }, { 0, 919, 1838, 2757, 3675 } },
        { "120 BPM, then 240 from sample 4800: the pulse due at 5000 comes at 4900",
          48000.0,
          { { 0, 4800, 120 }, { 4800, 2000, 240 }, { 6800, 1000, 240 } },
          { 0, 1000, 2000, 3000, 4000, 4900, 5400, 5900, 6400, 6900, 7400 } },
        { "a tempo that does not divide the rate: 7 pulses from 0 at 100 BPM, 1200 samples each",
          48000.0,
          { { 0, 300, 100 }, { 300, 7000, 100 } },
          { 0, 1200, 2400, 3600, 4800, 6000, 7200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (pulsesOver (c.sampleRate, c.blocks), c.pulses);
    }
}

TEST (MidiClock, StartContinueAndSongPositionAfterALocate)
{
    using Bytes = std::vector<std::vector<uint8_t>>;
    MidiClock clock;
    clock.prepare (48000.0);
    TimedMidiList list;

    // While stopped nothing is sent.
    clock.process (0, 512, 120, list);
    clock.stop (list);
    EXPECT_EQ (list.size(), 0);

    // From the song's start: Start and the first pulse at once.
    clock.play (0, 120, list);
    clock.process (0, 100, 120, list);
    EXPECT_EQ (bytesOf (list), (Bytes { { 0xfa }, { 0xf8 } }));

    // A locate one sample past beat 1 (24000 at 120 BPM): play was running, so
    // Stop; then the next sixteenth (5), Continue, and its pulse at 30000.
    list.clear();
    clock.play (24001, 120, list);
    EXPECT_EQ (bytesOf (list), (Bytes { { 0xfc }, { 0xf2, 0x05, 0x00 }, { 0xfb } }));
    list.clear();
    clock.process (24001, 8192, 120, list);
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0].sampleOffset, 30000 - 24001);
    EXPECT_EQ (clock.getNextPulse(), 33);

    // A block that does not follow on is a jump: 10 s at 120 BPM is 20 beats = 80 sixteenths.
    list.clear();
    clock.process (480000, 512, 120, list);
    EXPECT_EQ (bytesOf (list), (Bytes { { 0xfc }, { 0xf2, 80, 0x00 }, { 0xfb }, { 0xf8 } }));
    EXPECT_EQ (list[3].sampleOffset, 0);

    list.clear();
    clock.stop (list, 9);
    clock.stop (list);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].bytes[0], 0xfc);
    EXPECT_EQ (list[0].sampleOffset, 9);
    EXPECT_FALSE (clock.isPlaying());

    // The position goes low 7 bits first, and stops at 14 bits.
    EXPECT_EQ (MidiClock::songPositionMessage (300), (std::array<uint8_t, 3> { 0xf2, 0x2c, 0x02 }));
    EXPECT_EQ (MidiClock::songPositionMessage (20000), (std::array<uint8_t, 3> { 0xf2, 0x7f, 0x7f }));
    EXPECT_EQ (MidiClock::songPositionMessage (-4), (std::array<uint8_t, 3> { 0xf2, 0x00, 0x00 }));
}
