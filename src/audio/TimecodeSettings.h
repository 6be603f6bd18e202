#pragma once

#include "audio/Timecode.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** What the timecode and clock outputs send, as kept in the user settings. Every
    value read is brought into its range: a number out of range is clamped, a
    value that is no number (or no known word) reads as its default, so a damaged
    settings file never stops the outputs from working. */
struct TimecodeSettings
{
    /** What the labels count. */
    enum class Counts
    {
        song, ///< the song's own time from its trimmed start; song N starts at N:00:00:00
        show  ///< the show's running time, 00:00:00:00 at the first song's start
    };

    bool enabled = false;
    TimecodeRate rate = TimecodeRate::fps25;
    Counts counts = Counts::song;
    int64_t offsetFrames = 0;     ///< ± 10 hours of frames at the rate
    juce::StringArray mtcOutputs; ///< MIDI outputs that get MIDI timecode
    /** The device output (counted from 1) that carries LTC: 0 = none; 4 takes the
        click's right channel; 5 and above are spare outputs. 1–3 read as 0. */
    int ltcChannel = 0;
    float ltcLevelDb = -18.0f; ///< −60 … 0 dBFS peak
    bool midiClockEnabled = false;
    juce::StringArray midiClockOutputs;
    /** Art-Net timecode through OLA: the lighting controller sends each frame's
        label on its DMX link, when the frame is heard. */
    bool artnetTimecode = false;

    static constexpr const char* enabledKey = "timecodeEnabled";
    static constexpr const char* rateKey = "timecodeRate";
    static constexpr const char* countsKey = "timecodeCounts";
    static constexpr const char* offsetKey = "timecodeOffsetFrames";
    static constexpr const char* mtcOutputsKey = "mtcOutputs";
    static constexpr const char* ltcChannelKey = "ltcChannel";
    static constexpr const char* ltcLevelKey = "ltcLevelDb";
    static constexpr const char* clockEnabledKey = "midiClockEnabled";
    static constexpr const char* clockOutputsKey = "midiClockOutputs";
    static constexpr const char* artnetKey = "artnetTimecode";

    static constexpr int clickRightChannel = 4, firstSpareChannel = 5, maxChannel = 64;
    static constexpr float minLevelDb = -60.0f, maxLevelDb = 0.0f;

    /** The settings as stored (absent keys give their defaults). */
    static TimecodeSettings read (const juce::PropertySet& settings);
    /** Stores every key. */
    void write (juce::PropertySet& settings) const;

    /** Every value brought into its range (as read() does). */
    TimecodeSettings clamped() const;

    bool operator== (const TimecodeSettings&) const = default;

    /** Ten hours of frames at the rate. */
    static int64_t maxOffsetFrames (TimecodeRate rate) noexcept;

    /** "24", "25", "29.97 DF" or "30". */
    static juce::String rateName (TimecodeRate rate);
    /** The frames a second as stored: 24, 25, 29.97 or 30. */
    static double rateValue (TimecodeRate rate) noexcept;
    static constexpr TimecodeRate rates[] = { TimecodeRate::fps24, TimecodeRate::fps25, TimecodeRate::fps2997drop,
                                              TimecodeRate::fps30 };

    /** The rate nearest to `fps` frames a second, when one lies within half a frame a second. */
    static std::optional<TimecodeRate> nearestRate (double fps) noexcept;

    /** "song" or "show". */
    static juce::String countsName (Counts counts);

    /** Whether the LTC channel takes the click track's right channel. */
    bool ltcReplacesClickRight() const noexcept { return ltcChannel == clickRightChannel; }
    /** Whether the LTC signal is written at all. */
    bool sendsLtc() const noexcept { return enabled && ltcChannel > 0; }
    bool sendsMtc() const noexcept { return enabled && ! mtcOutputs.isEmpty(); }
    bool sendsClock() const noexcept { return midiClockEnabled && ! midiClockOutputs.isEmpty(); }
    bool sendsArtNet() const noexcept { return enabled && artnetTimecode; }
};
