/*
 * Checks the timecode arithmetic: sample positions to frame numbers and back at fractional frame
 * lengths, frame numbers to hour:minute:second:frame labels with drop-frame skipping, and clamping
 * of out-of-range input. TimecodeClock joins a rate, a sample rate, a song start hour and a frame
 * offset. Its labels are checked against the free functions in timecode so both paths agree. A
 * full-day sweep per rate checks that every frame round-trips in increasing label order. The last
 * test covers how a song's start hour is chosen and how it is parsed from typed text.
 */
#include "audio/Timecode.h"

#include <gtest/gtest.h>

#include <limits>

TEST (Timecode, SamplesFramesAndLabels)
{
    // The expected values were worked out apart from this code: with exact
    // fractions, and labels found by counting through every label of a day.
    struct Case
    {
        const char* what;
        TimecodeRate rate;
        double sampleRate;
        int startHour;
        int64_t offsetFrames;
        int64_t sample;
        int64_t frame;      // the audio frame the sample lies in
        int64_t frameStart; // that frame's first sample
        const char* label;
    };
    // A frame starts at the first whole sample at or after its exact boundary. At 48 kHz a 29.97
    // frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so frame 1799 begins at 2881278.4,
    // rounded up to 2881279. In drop-frame, labels ;00 and ;01 are skipped at the start of each
    // minute except every tenth, hence minute 1 starting at ;02 and minute 10 keeping ;00. Offsets
    // count frames from the start hour: at 30 fps, -108000 frames is one hour back, so frame 5
    // reads 23:00:00:05.
    const Case cases[] = {
        { "29.97 DF: last frame of minute 0", TimecodeRate::fps2997drop, 48000, 0, 0, 2881279, 1799, 2881279,
          "00:00:59;29" },
        { "29.97 DF: minute 1 starts at ;02", TimecodeRate::fps2997drop, 48000, 0, 0, 2882880, 1800, 2882880,
          "00:01:00;02" },
        { "29.97 DF: last frame of minute 9", TimecodeRate::fps2997drop, 48000, 0, 0, 28798375, 17981, 28798370,
          "00:09:59;29" },
        { "29.97 DF: minute 10 keeps ;00", TimecodeRate::fps2997drop, 48000, 0, 0, 28799972, 17982, 28799972,
          "00:10:00;00" },
        { "29.97 DF: minute 10 has ;01", TimecodeRate::fps2997drop, 48000, 0, 0, 28801580, 17983, 28801573,
          "00:10:00;01" },
        { "29.97 DF: minute 11 starts at ;02", TimecodeRate::fps2997drop, 44100, 0, 0, 29108620, 19782, 29108620,
          "00:11:00;02" },
        { "29.97 DF: last frame of hour 0", TimecodeRate::fps2997drop, 44100, 0, 0, 158758370, 107891, 158758370,
          "00:59:59;29" },
        { "29.97 DF: hour 1", TimecodeRate::fps2997drop, 44100, 0, 0, 158759842, 107892, 158759842, "01:00:00;00" },
        { "29.97 DF: ten hours of audio, no drift", TimecodeRate::fps2997drop, 48000, 0, 0, 1728000000, 1078921,
          1727999874, "10:00:00;01" },
        { "29.97 DF: ten hours at 44.1 kHz", TimecodeRate::fps2997drop, 44100, 0, 0, 1587600001, 1078921, 1587599884,
          "10:00:00;01" },
        { "29.97 DF: song 5 starts at 05:00:00;00", TimecodeRate::fps2997drop, 48000, 5, 0, 0, 0, 0, "05:00:00;00" },
        { "29.97 DF: negative offset wraps to 23:59:59;29", TimecodeRate::fps2997drop, 48000, 0, -1, 1601, 0, 0,
          "23:59:59;29" },
        { "24: one frame is 2000 samples at 48 kHz", TimecodeRate::fps24, 48000, 0, 0, 1999, 0, 0, "00:00:00:00" },
        { "24: 1837.5 samples a frame at 44.1 kHz", TimecodeRate::fps24, 44100, 0, 0, 1838, 1, 1838, "00:00:00:01" },
        { "24: hour boundary", TimecodeRate::fps24, 48000, 0, 0, 172800000, 86400, 172800000, "01:00:00:00" },
        { "24: start hour and negative offset", TimecodeRate::fps24, 48000, 2, -48, 0, 0, 0, "01:59:58:00" },
        { "25: start hour 3", TimecodeRate::fps25, 44100, 3, 0, 2691863, 1525, 2690100, "03:01:01:00" },
        { "25: negative offset", TimecodeRate::fps25, 48000, 3, -10, 0, 0, 0, "02:59:59:15" },
        { "25: wraps past 24 hours", TimecodeRate::fps25, 48000, 23, 0, 172805760, 90003, 172805760, "00:00:00:03" },
        { "25: ten hours, no drift", TimecodeRate::fps25, 44100, 0, 0, 1587599999, 899999, 1587598236, "09:59:59:24" },
        { "30: minute 1 begins at :00", TimecodeRate::fps30, 48000, 0, 0, 2880000, 1800, 2880000, "00:01:00:00" },
        { "30: 1470 samples a frame at 44.1 kHz", TimecodeRate::fps30, 44100, 0, 0, 1469, 0, 0, "00:00:00:00" },
        { "30: negative offset across midnight", TimecodeRate::fps30, 44100, 0, -108000, 7350, 5, 7350, "23:00:00:05" },
        { "30: samples before 0 count as 0", TimecodeRate::fps30, 48000, 1, 0, -100, 0, 0, "01:00:00:00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TimecodeClock clock { c.rate, c.sampleRate, c.startHour, c.offsetFrames };
        // frameAtSample gets a non-negative sample while labelAtSample gets the raw one, so the
        // last case checks that the clock itself reads negative samples as 0.
        EXPECT_EQ (timecode::frameAtSample (std::max<int64_t> (0, c.sample), c.sampleRate, c.rate), c.frame);
        EXPECT_EQ (timecode::frameStartSample (c.frame, c.sampleRate, c.rate), c.frameStart);
        // With the line above, this pins the sample inside [frameStart of frame, frameStart of
        // frame + 1).
        EXPECT_GT (timecode::frameStartSample (c.frame + 1, c.sampleRate, c.rate), c.sample);
        EXPECT_EQ (clock.labelAtSample (c.sample).toString (timecode::isDropFrame (c.rate)), c.label);
        // labelOf and frameNumberOf must agree through toFrameNumber once the start hour and
        // offset are applied.
        EXPECT_EQ (timecode::toFrameNumber (clock.labelOf (c.frame), c.rate), clock.frameNumberOf (c.frame));
    }
}

TEST (Timecode, EveryFrameOfADayRoundTripsInOrder)
{
    for (auto rate : { TimecodeRate::fps24, TimecodeRate::fps25, TimecodeRate::fps2997drop, TimecodeRate::fps30 })
    {
        SCOPED_TRACE ((int) rate);
        const auto day = timecode::framesPerDay (rate);
        // An hour of -1 makes the first real label compare greater than this starting value.
        Timecode previous { -1, 0, 0, 0 };
        int mismatches = 0, outOfOrder = 0;
        for (int64_t n = 0; n < day; ++n)
        {
            const auto t = timecode::fromFrameNumber (n, rate);
            mismatches += timecode::toFrameNumber (t, rate) != n;
            const auto asNumber = [] (const Timecode& x)
            { return ((x.hours * 60 + x.minutes) * 60 + x.seconds) * 100 + x.frames; };
            outOfOrder += asNumber (t) <= asNumber (previous);
            previous = t;
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (outOfOrder, 0);
        EXPECT_EQ (previous.toString (false), rate == TimecodeRate::fps24   ? "23:59:59:23"
                                              : rate == TimecodeRate::fps25 ? "23:59:59:24"
                                                                            : "23:59:59:29");
        // One past the last frame wraps to 00:00:00:00, and -1 wraps to the day's last label.
        EXPECT_EQ (timecode::fromFrameNumber (day, rate), Timecode {});
        EXPECT_EQ (timecode::fromFrameNumber (-1, rate), previous);
    }
    // There are 24 * 60 * 60 * 30 = 2592000 labels, less 2 in each of the 1296 minutes not
    // divisible by ten: 2592000 - 2592 = 2589408.
    EXPECT_EQ (timecode::framesPerDay (TimecodeRate::fps2997drop), 2589408);
}

TEST (Timecode, OutOfRangeInputIsClamped)
{
    const auto df = TimecodeRate::fps2997drop;
    // Fields past their limits clamp to the day's last label, and negative fields clamp to
    // midnight.
    EXPECT_EQ (timecode::fromFrameNumber (timecode::toFrameNumber ({ 25, 61, 99, 99 }, df), df),
               (Timecode { 23, 59, 59, 29 }));
    EXPECT_EQ (timecode::fromFrameNumber (timecode::toFrameNumber ({ -3, -1, -1, -1 }, TimecodeRate::fps25),
                                          TimecodeRate::fps25),
               Timecode {});
    // A drop-frame label that does not exist becomes the next one that does.
    EXPECT_EQ (timecode::fromFrameNumber (timecode::toFrameNumber ({ 0, 1, 0, 0 }, df), df), (Timecode { 0, 1, 0, 2 }));

    // A sample rate of 0 and a start hour of 99 are accepted. The hour clamps to 23 and the
    // negative sample reads as 0, giving 23:00:00:00.
    const TimecodeClock clock { TimecodeRate::fps25, 0.0, 99, 0 };
    EXPECT_EQ (clock.labelAtSample (-5).toString (false), "23:00:00:00");
    EXPECT_EQ (timecode::clampSampleRate (0.0), timecode::minSampleRate);
    // NaN falls back to 48000, not to minSampleRate.
    EXPECT_EQ (timecode::clampSampleRate (std::numeric_limits<double>::quiet_NaN()), 48000.0);
    // The largest int64 sample is expected to give the same frame as 2^52.
    EXPECT_EQ (timecode::frameAtSample (std::numeric_limits<int64_t>::max(), 48000.0, TimecodeRate::fps25),
               timecode::frameAtSample (int64_t (1) << 52, 48000.0, TimecodeRate::fps25));
}

TEST (Timecode, SongStartHourComesFromTheShowEntryOrTheSongsPlace)
{
    struct Case
    {
        int songNumber;
        std::optional<int> stored;
        int hour;
    };
    // With no stored hour, song n starts at hour n mod 24, so 24 gives 0 and 25 gives 1. A stored
    // hour wins whatever the song number and is clamped into 0..23.
    const Case cases[] = {
        { 1, std::nullopt, 1 },
        { 2, std::nullopt, 2 },
        { 23, std::nullopt, 23 },
        { 24, std::nullopt, 0 },
        { 25, std::nullopt, 1 },
        { 3, 0, 0 },
        { 3, 7, 7 },
        { 30, 23, 23 },
        { 3, 24, 23 },
        { 3, -2, 0 },
        { 3, 1000, 23 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (timecode::songStartHour (c.songNumber, c.stored), c.hour)
            << "song " << c.songNumber << ", stored " << c.stored.value_or (-999);

    // The hour as typed in the show's song list.
    struct Typed
    {
        const char* text;
        bool valid;
        std::optional<int> hour;
    };
    // Blank text is valid and means no stored hour. Surrounding spaces and a leading + are
    // accepted, and whole numbers outside 0..23 are clamped. Fractions, words, a lone sign and a
    // number too long to parse are invalid and give no hour.
    const Typed typed[] = {
        { "", true, std::nullopt },
        { "  ", true, std::nullopt },
        { " 5 ", true, 5 },
        { "+7", true, 7 },
        { "30", true, 23 },
        { "-3", true, 0 },
        { "5.5", false, std::nullopt },
        { "six", false, std::nullopt },
        { "-", false, std::nullopt },
        { "99999999999", false, std::nullopt },
    };
    for (const auto& t : typed)
    {
        const auto parsed = timecode::parseStartHour (t.text);
        EXPECT_EQ (parsed.valid, t.valid) << "\"" << t.text << "\"";
        EXPECT_EQ (parsed.hour, t.hour) << "\"" << t.text << "\"";
    }
}
