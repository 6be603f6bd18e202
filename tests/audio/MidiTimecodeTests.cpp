#include "audio/MidiTimecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A message at a song sample rather than a block offset, to compare across blocks. */
struct At
{
    int64_t sample;
    std::vector<uint8_t> bytes;

    bool operator== (const At&) const = default;
};

std::ostream& operator<< (std::ostream& os, const At& a)
{
    os << a.sample << ":";
    for (auto b : a.bytes)
        os << " " << std::hex << (int) b << std::dec;
    return os;
}

void collect (const TimedMidiList& list, int64_t firstSample, std::vector<At>& into)
{
    for (const auto& m : list)
        into.push_back ({ firstSample + m.sampleOffset, { m.bytes.begin(), m.bytes.begin() + m.size } });
}

std::vector<At> run (const MidiTimecode& mtc, int64_t from, int numSamples, int blockSize)
{
    std::vector<At> got;
    TimedMidiList list;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        list.clear();
        mtc.process (from + done, std::min (blockSize, numSamples - done), list);
        collect (list, from + done, got);
    }
    return got;
}
} // namespace

TEST (MidiTimecode, QuarterFramesOverTwoFramesAndAfterAJump)
{
    // 25 fps at 48 kHz: a frame is 1920 samples, a quarter frame 480. Sample 0
    // is labelled 01:23:45:19, an even frame number, so a cycle begins there.
    MidiTimecode mtc;
    mtc.prepare (48000.0, TimecodeRate::fps25);
    mtc.setLabels (1, (23 * 60 + 45) * 25 + 19);

    const std::vector<At> twoFrames {
        { 0, { 0xf1, 0x03 } },    { 480, { 0xf1, 0x11 } },  { 960, { 0xf1, 0x2d } },  { 1440, { 0xf1, 0x32 } },
        { 1920, { 0xf1, 0x47 } }, { 2400, { 0xf1, 0x51 } }, { 2880, { 0xf1, 0x61 } }, { 3360, { 0xf1, 0x72 } },
    };
    EXPECT_EQ (run (mtc, 0, 3840, 1000), twoFrames);
    EXPECT_EQ (run (mtc, 0, 3840, 37), twoFrames);

    // A jump into the second quarter of frame 101 (01:23:49:20, odd): the pieces
    // due there describe frame 100 (01:23:49:19), where their cycle began; at
    // frame 102 a new cycle begins with 01:23:49:21. Receivers learn the new
    // place at once from the full-frame message.
    const int64_t jump = 101 * 1920 + 1;
    const std::vector<At> afterJump {
        { 101 * 1920 + 480, { 0xf1, 0x51 } },
        { 101 * 1920 + 960, { 0xf1, 0x61 } },
        { 101 * 1920 + 1440, { 0xf1, 0x72 } },
        { 102 * 1920, { 0xf1, 0x05 } },
    };
    EXPECT_EQ (run (mtc, jump, 1920, 512), afterJump);

    TimedMidiList list;
    mtc.addFullFrame (jump, list, 7);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].sampleOffset, 7);
    EXPECT_EQ (list[0].size, 10);
    EXPECT_EQ (list[0].bytes, (std::array<uint8_t, 10> { 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x21, 23, 49, 20, 0xf7 }));

    // 29.97 drop-frame at 48 kHz: a quarter frame is 400.4 samples, each piece
    // at the first sample at or after its instant.
    mtc.prepare (48000.0, TimecodeRate::fps2997drop);
    mtc.setLabels (0, 0);
    const std::vector<At> dropFrame {
        { 0, { 0xf1, 0x00 } },    { 401, { 0xf1, 0x10 } },  { 801, { 0xf1, 0x20 } },
        { 1202, { 0xf1, 0x30 } }, { 1602, { 0xf1, 0x40 } },
    };
    EXPECT_EQ (run (mtc, 0, 1603, 256), dropFrame);
}

TEST (MidiTimecode, FullFrameAndRateCodePerRate)
{
    struct Case
    {
        TimecodeRate rate;
        uint8_t hoursByte, pieceSeven;
    };
    const Case cases[] = {
        { TimecodeRate::fps24, 0x01, 0x70 },
        { TimecodeRate::fps25, 0x21, 0x72 },
        { TimecodeRate::fps2997drop, 0x41, 0x74 },
        { TimecodeRate::fps30, 0x61, 0x76 },
    };
    const Timecode label { 1, 2, 3, 4 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.rate);
        EXPECT_EQ (MidiTimecode::fullFrameMessage (label, c.rate),
                   (std::array<uint8_t, 10> { 0xf0, 0x7f, 0x7f, 0x01, 0x01, c.hoursByte, 2, 3, 4, 0xf7 }));
        EXPECT_EQ (MidiTimecode::quarterFrameData (7, label, c.rate), c.pieceSeven);
    }
    // Hour 23 puts its high bit into piece 7 beside the rate.
    EXPECT_EQ (MidiTimecode::quarterFrameData (7, { 23, 0, 0, 0 }, TimecodeRate::fps30), 0x77);
    EXPECT_EQ (MidiTimecode::quarterFrameData (6, { 23, 0, 0, 0 }, TimecodeRate::fps30), 0x67);
}
