/*
 * Checks that TimecodeSettings::read turns whatever strings a settings store holds into values
 * inside their ranges, and that write stores them so a reopened file gives them back. The first
 * test sets one key at a time in an in-memory juce::PropertySet. It applies the case's change to a
 * copy of the defaults and compares that with what read returns. A case whose change is empty
 * expects the absent or unusable value to fall back to the default. The second test writes through
 * a real PropertiesFile under the test home folder, reopens it and reads it back.
 */
#include "audio/TimecodeSettings.h"
#include "support/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>

TEST (TimecodeSettings, StoredValuesReadBackInRangeWhateverTheFileHolds)
{
    using Counts = TimecodeSettings::Counts;
    // Each case stores one key and leaves every other key absent, so every other field must still
    // equal its default.
    struct Case
    {
        const char* key;
        const char* stored;                               // nullptr: the key is absent
        std::function<void (TimecodeSettings&)> expected; // what changes from the defaults
    };
    // Text that is not a number or a known name leaves the default. Numbers past a limit are
    // pulled to that limit: an offset of 99999999 becomes 25 * 3600 * 10 = 900000 frames, ten
    // hours at the default 25 fps. "29.97" and "29.97 DF" both give the drop-frame rate. Output
    // lists are split on newlines and trimmed, and they lose blank and repeated names.
    const Case cases[] = {
        { "timecodeEnabled", nullptr, [] (auto&) {} },
        { "timecodeEnabled", "1", [] (auto& s) { s.enabled = true; } },
        { "timecodeEnabled", "yes", [] (auto&) {} },
        { "timecodeRate", "24", [] (auto& s) { s.rate = TimecodeRate::fps24; } },
        { "timecodeRate", "29.97", [] (auto& s) { s.rate = TimecodeRate::fps2997drop; } },
        { "timecodeRate", "29.97 DF", [] (auto& s) { s.rate = TimecodeRate::fps2997drop; } },
        { "timecodeRate", "30", [] (auto& s) { s.rate = TimecodeRate::fps30; } },
        { "timecodeRate", "60", [] (auto&) {} },
        { "timecodeRate", "fast", [] (auto&) {} },
        { "timecodeCounts", "show", [] (auto& s) { s.counts = Counts::show; } },
        { "timecodeCounts", "week", [] (auto&) {} },
        { "timecodeOffsetFrames", "-5", [] (auto& s) { s.offsetFrames = -5; } },
        { "timecodeOffsetFrames", "99999999", [] (auto& s) { s.offsetFrames = 25 * 3600 * 10; } },
        { "timecodeOffsetFrames", "-99999999", [] (auto& s) { s.offsetFrames = -25 * 3600 * 10; } },
        { "timecodeOffsetFrames", "ten", [] (auto&) {} },
        { "mtcOutputs", "Desk\n\n Video \nDesk",
          [] (auto& s) {
              s.mtcOutputs = { "Desk", "Video" };
          } },
        { "ltcChannel", "6", [] (auto& s) { s.ltcChannel = 6; } },
        { "ltcChannel", "4", [] (auto& s) { s.ltcChannel = 4; } },
        { "ltcChannel", "2", [] (auto&) {} }, // the backing track's right channel: off
        { "ltcChannel", "-3", [] (auto&) {} },
        { "ltcChannel", "500", [] (auto& s) { s.ltcChannel = TimecodeSettings::maxChannel; } },
        { "ltcChannel", "five", [] (auto&) {} },
        { "ltcLevelDb", "-6", [] (auto& s) { s.ltcLevelDb = -6.0f; } },
        { "ltcLevelDb", "12", [] (auto& s) { s.ltcLevelDb = 0.0f; } },
        { "ltcLevelDb", "-100", [] (auto& s) { s.ltcLevelDb = -60.0f; } },
        { "ltcLevelDb", "loud", [] (auto&) {} },
        { "midiClockEnabled", "1", [] (auto& s) { s.midiClockEnabled = true; } },
        { "midiClockOutputs", "Drums", [] (auto& s) { s.midiClockOutputs = { "Drums" }; } },
    };

    // The defaults are pinned here because every case builds its expected value from them.
    const TimecodeSettings defaults;
    EXPECT_FALSE (defaults.enabled);
    EXPECT_EQ (defaults.rate, TimecodeRate::fps25);
    EXPECT_EQ (defaults.counts, Counts::song);
    EXPECT_EQ (defaults.ltcChannel, 0);
    EXPECT_EQ (defaults.ltcLevelDb, -18.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + (c.stored != nullptr ? c.stored : "(absent)"));
        juce::PropertySet stored;
        if (c.stored != nullptr)
            stored.setValue (c.key, c.stored);
        auto expected = defaults;
        c.expected (expected);
        const auto read = TimecodeSettings::read (stored);
        EXPECT_EQ (read, expected);
        // read must already return clamped values, so clamping again changes nothing.
        EXPECT_EQ (read, read.clamped());
    }
}

TEST (TimecodeSettings, EverySettingSurvivesARestart)
{
    TimecodeSettings s;
    s.enabled = true;
    s.rate = TimecodeRate::fps2997drop;
    s.counts = TimecodeSettings::Counts::show;
    s.offsetFrames = -1234;
    s.mtcOutputs = { "Desk", "Video server" };
    s.ltcChannel = 7;
    s.ltcLevelDb = -24.5f;
    s.midiClockEnabled = true;
    s.midiClockOutputs = { "Drums" };

    juce::PropertiesFile::Options options;
    options.applicationName = "timecode-settings";
    options.filenameSuffix = ".settings";
    options.folderName = TestHome::folder().getChildFile ("timecode-settings").getFullPathName();
    {
        juce::PropertiesFile file (options);
        s.write (file);
        ASSERT_TRUE (file.save());
    }
    juce::PropertiesFile reopened (options);
    EXPECT_EQ (TimecodeSettings::read (reopened), s);
    // The raw strings pin the stored form: the counts value as its name and the channel as a plain
    // number.
    EXPECT_EQ (reopened.getValue ("timecodeCounts"), "show");
    EXPECT_EQ (reopened.getValue ("ltcChannel"), "7");

    // Values out of range are stored clamped.
    s.ltcLevelDb = 6.0f;
    // 2^40 frames is far past any limit, and maxOffsetFrames takes the rate, here the drop-frame
    // rate set above.
    s.offsetFrames = 1LL << 40;
    s.write (reopened);
    EXPECT_EQ (reopened.getDoubleValue ("ltcLevelDb"), 0.0);
    EXPECT_EQ (reopened.getValue ("timecodeOffsetFrames").getLargeIntValue(),
               TimecodeSettings::maxOffsetFrames (TimecodeRate::fps2997drop));
}
