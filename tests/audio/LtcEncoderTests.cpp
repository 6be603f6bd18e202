#include "audio/LtcEncoder.h"

#include <gtest/gtest.h>

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace
{
/** A stretch of play: `numSamples` from song sample `songStart`, written at `streamStart` of the recording. */
struct Stretch
{
    int64_t songStart = 0, streamStart = 0, numSamples = 0;
};

/** Runs the encoder over the stretches (locating at each) in blocks of uneven sizes. */
std::vector<float> encode (LtcEncoder& encoder, std::vector<Stretch>& stretches, int startHour, int64_t offsetFrames)
{
    std::vector<float> out;
    const int sizes[] = { 512, 480, 37, 1024, 1 };
    for (auto& s : stretches)
    {
        s.streamStart = (int64_t) out.size();
        encoder.locate (s.songStart, startHour, offsetFrames);
        out.resize ((size_t) (s.streamStart + s.numSamples));
        for (int64_t done = 0, k = 0; done < s.numSamples; ++k)
        {
            const auto n = std::min<int64_t> (sizes[k % 5], s.numSamples - done);
            encoder.process (out.data() + s.streamStart + done, (int) n);
            done += n;
        }
    }
    return out;
}

LTC_TV_STANDARD standardOf (TimecodeRate rate)
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return LTC_TV_FILM_24;
        case TimecodeRate::fps25:
            return LTC_TV_625_50;
        case TimecodeRate::fps2997drop:
        case TimecodeRate::fps30:
            break;
    }
    return LTC_TV_525_60;
}
} // namespace

TEST (LtcEncoder, DecodesFrameForFrameAtTheFrameBoundaries)
{
    struct Case
    {
        TimecodeRate rate;
        int startHour;
        int64_t offsetFrames;
        int64_t firstPosition, locatePosition; // song samples where the two stretches begin
    };
    const Case cases[] = {
        { TimecodeRate::fps24, 1, 0, 0, 48000 * 300 + 777 },
        { TimecodeRate::fps25, 3, -10, 48000 * 20, 1920 * 9000 },
        { TimecodeRate::fps2997drop, 5, 0, 48000 * 30, 48000 * 570 + 12345 }, // runs across minute 10
        { TimecodeRate::fps30, 23, 30 * 3600 - 90, 0, 48000 * 7 },            // runs across midnight
    };
    constexpr double sampleRate = 48000.0;
    constexpr int64_t stretchLength = 48000 * 90;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.rate);
        LtcEncoder encoder;
        encoder.prepare (sampleRate, c.rate);
        std::vector<Stretch> stretches { { c.firstPosition, 0, stretchLength },
                                         { c.locatePosition, 0, stretchLength } };
        auto signal = encode (encoder, stretches, c.startHour, c.offsetFrames);

        const auto& clock = encoder.getClock();
        const auto samplesPerFrame = (int) (sampleRate / 24.0);
        auto* decoder = ltc_decoder_create (samplesPerFrame, 64);
        ASSERT_NE (decoder, nullptr);

        std::vector<LTCFrameExt> decoded;
        for (size_t at = 0; at < signal.size(); at += 1000)
        {
            const auto n = std::min<size_t> (1000, signal.size() - at);
            ltc_decoder_write_float (decoder, signal.data() + at, n, (ltc_off_t) at);
            LTCFrameExt frame;
            while (ltc_decoder_read (decoder, &frame) > 0)
                decoded.push_back (frame);
        }
        ltc_decoder_free (decoder);

        // Every frame that lies wholly inside a stretch, in order, with where it
        // begins in the recording. A frame's last bit ends at the next edge: when
        // a stretch ends on a frame boundary and nothing follows with an edge at
        // once, the decoder cannot see that bit end, so a stretch's last frame
        // may be missed.
        struct Expected
        {
            int64_t frame, streamStart;
            bool lastOfStretch;
        };
        std::vector<Expected> expected;
        for (const auto& s : stretches)
        {
            auto f = timecode::frameAtSample (s.songStart, sampleRate, c.rate);
            if (timecode::frameStartSample (f, sampleRate, c.rate) < s.songStart)
                ++f;
            const auto end = s.songStart + s.numSamples;
            for (; timecode::frameStartSample (f + 1, sampleRate, c.rate) <= end; ++f)
                expected.push_back ({ f,
                                      s.streamStart + timecode::frameStartSample (f, sampleRate, c.rate) - s.songStart,
                                      timecode::frameStartSample (f + 2, sampleRate, c.rate) > end });
        }

        size_t next = 0;
        int64_t worst = 0, signedSum = 0, measured = 0;
        int wrongLabels = 0, wrongFlags = 0;
        for (const auto& d : decoded)
        {
            while (next < expected.size() && expected[next].streamStart < d.off_start - samplesPerFrame / 2)
            {
                if (! expected[next].lastOfStretch)
                    ADD_FAILURE() << "frame " << expected[next].frame << " did not decode";
                ++next;
            }
            ASSERT_LT (next, expected.size()) << "a frame decoded beyond the expected ones at " << d.off_start;
            const auto& e = expected[next++];
            // The recording's first sample has no sample before it, so an edge there
            // is invisible to the decoder: that frame's start cannot be measured.
            if (e.streamStart > 0)
            {
                worst = std::max<int64_t> (worst, std::abs (d.off_start - e.streamStart));
                signedSum += d.off_start - e.streamStart;
                ++measured;
            }

            SMPTETimecode t;
            ltc_frame_to_time (&t, const_cast<LTCFrame*> (&d.ltc), 0);
            const Timecode got { t.hours, t.mins, t.secs, t.frame };
            if (got != clock.labelOf (e.frame))
                ++wrongLabels;

            auto withParity = d.ltc;
            ltc_frame_set_parity (&withParity, standardOf (c.rate));
            if (std::memcmp (&withParity, &d.ltc, sizeof (LTCFrame)) != 0
                || ltc_frame_get_user_bits (const_cast<LTCFrame*> (&d.ltc)) != 0
                || (d.ltc.dfbit != 0) != timecode::isDropFrame (c.rate) || d.ltc.col_frame != 0 || d.reverse != 0)
                ++wrongFlags;
        }
        EXPECT_GE (next + 1, expected.size()) << "frames at the end did not decode";

        EXPECT_GT (expected.size(), 4000u);
        EXPECT_EQ (wrongLabels, 0);
        EXPECT_EQ (wrongFlags, 0);
        EXPECT_LE (worst, 1);
        const auto rateName = timecode::isDropFrame (c.rate)
                                  ? juce::String ("29.97 drop-frame")
                                  : juce::String (timecode::framesPerLabelSecond (c.rate)) + " fps";
        std::cout << "[ measure  ] LTC " << rateName << " from "
                  << clock.labelOf (0).toString (timecode::isDropFrame (c.rate)) << ": " << decoded.size() << " of "
                  << expected.size() << " frames decoded, frame start against its boundary: worst " << worst
                  << " samples, mean " << (double) signedSum / (double) std::max<int64_t> (1, measured) << "\n";

        float peak = 0;
        for (auto v : signal)
            peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (20.0 * std::log10 (peak), -18.0, 0.5);
    }
}

TEST (LtcEncoder, LocatingWherePlayStandsChangesNothing)
{
    // Play in one run against play located afresh at every block: the same
    // signal sample for sample, edges and their polarity included.
    for (auto rate : { TimecodeRate::fps25, TimecodeRate::fps2997drop })
    {
        SCOPED_TRACE ((int) rate);
        LtcEncoder whole, located;
        whole.prepare (44100.0, rate);
        located.prepare (44100.0, rate);
        const int64_t from = 44100 * 61 + 999;
        whole.locate (from, 2, -7);

        std::vector<float> a (44100 * 2), b (a.size());
        whole.process (a.data(), (int) a.size());
        for (size_t done = 0, n = 0; done < b.size(); done += n)
        {
            n = std::min<size_t> (300 + done % 7, b.size() - done);
            located.locate (from + (int64_t) done, 2, -7);
            located.process (b.data() + done, (int) n);
        }
        EXPECT_EQ (a, b);
        EXPECT_EQ (whole.getPosition(), from + (int64_t) a.size());
    }
}

TEST (LtcEncoder, EdgesRiseInAbout25Microseconds)
{
    // At 192 kHz an edge spans several samples: from 10 % to 90 % of the swing
    // (−0.8 to +0.8 of the peak), interpolated between samples.
    constexpr double rate = 192000.0;
    LtcEncoder encoder;
    encoder.prepare (rate, TimecodeRate::fps30, -6.0f);
    std::vector<float> signal (19200);
    encoder.process (signal.data(), (int) signal.size());
    const auto peak = encoder.getPeakGain();

    auto crossing = [&] (size_t i, float level)
    { return (double) i + (double) (level - signal[i]) / (double) (signal[i + 1] - signal[i]); };
    std::vector<double> riseTimes;
    for (size_t i = 1; i + 1 < signal.size(); ++i)
    {
        if (signal[i - 1] > -0.8f * peak || signal[i] <= -0.8f * peak)
            continue; // not where a rising edge leaves the bottom
        auto j = i;
        while (j + 1 < signal.size() && signal[j + 1] < 0.8f * peak)
            ++j;
        if (j + 1 < signal.size())
            riseTimes.push_back ((crossing (j, 0.8f * peak) - crossing (i - 1, -0.8f * peak)) / rate);
    }
    ASSERT_GT (riseTimes.size(), 100u);
    const auto [shortest, longest] = std::minmax_element (riseTimes.begin(), riseTimes.end());
    EXPECT_GE (*shortest, 20.0e-6);
    EXPECT_LE (*longest, 30.0e-6);
    EXPECT_NEAR (20.0 * std::log10 (peak), -6.0, 0.01);
}
