/*
 * Turns the stored user settings into a TimecodeSettings value and back, bringing every value into
 * range. read() passes each key through numberOf, flagOf or namesOf, so a missing or malformed
 * value leaves the struct's default in place. clamped() applies the same limits to settings built
 * in code. write() stores a clamped copy, so reading it back gives the same in-range values. A
 * rate is stored as its frames a second and read back as the nearest known rate.
 */
#include "audio/TimecodeSettings.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
/** The stored text as a number, or nothing when it is absent or not a number. */
std::optional<double> numberOf (const juce::PropertySet& settings, const char* key)
{
    if (! settings.containsKey (key))
        return std::nullopt;
    const auto text = settings.getValue (key).trim();
    // The character test turns away words and labels before getDoubleValue can pull digits out of
    // them, and requiring a digit turns away a lone sign or point. For example "29.97 DF" fails
    // here, and read() then takes it through its startsWith branch.
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    const auto value = text.getDoubleValue();
    // A number too large for a double would come back infinite; dropping it keeps infinities out
    // of every later clamp and cast.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool flagOf (const juce::PropertySet& settings, const char* key, bool whenAbsent)
{
    // A number decides first (0 is false, anything else true), then the words true or false in any
    // case; any other text gives whenAbsent.
    const auto number = numberOf (settings, key);
    if (number.has_value())
        return *number != 0.0;
    const auto text = settings.getValue (key).trim();
    if (text.equalsIgnoreCase ("true"))
        return true;
    if (text.equalsIgnoreCase ("false"))
        return false;
    return whenAbsent;
}

juce::StringArray namesOf (const juce::PropertySet& settings, const char* key)
{
    // One name per line; duplicates are removed case-sensitively, so names differing only in case
    // are both kept.
    juce::StringArray names;
    names.addLines (settings.getValue (key));
    names.trim();
    names.removeEmptyStrings();
    names.removeDuplicates (false);
    return names;
}

int clampChannel (int channel) noexcept
{
    // Examples: −1 gives 0, 2 and 3 give 0, 4 stays 4, 70 gives 64.
    channel = std::clamp (channel, 0, TimecodeSettings::maxChannel);
    // Outputs 1–3 carry the backing track and the click's left channel.
    return channel < TimecodeSettings::clickRightChannel ? 0 : channel;
}
} // namespace

int64_t TimecodeSettings::maxOffsetFrames (TimecodeRate rate) noexcept
{
    // Ten twenty-fourths of a day; multiplying before dividing means the integer division
    // truncates only once.
    return timecode::framesPerDay (rate) * 10 / 24;
}

double TimecodeSettings::rateValue (TimecodeRate rate) noexcept
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return 24.0;
        case TimecodeRate::fps25:
            return 25.0;
        case TimecodeRate::fps2997drop:
            return 29.97;
        case TimecodeRate::fps30:
            break;
    }
    return 30.0;
}

std::optional<TimecodeRate> TimecodeSettings::nearestRate (double fps) noexcept
{
    std::optional<TimecodeRate> nearest;
    // Only a rate nearer than half a frame a second is taken; for 29.99, 29.97 is taken at 0.02
    // and then replaced by 30 at 0.01.
    double distance = 0.5;
    for (auto rate : rates)
        if (std::abs (fps - rateValue (rate)) < distance)
        {
            distance = std::abs (fps - rateValue (rate));
            nearest = rate;
        }
    return nearest;
}

juce::String TimecodeSettings::rateName (TimecodeRate rate)
{
    // The cast drops nothing for 24, 25 and 30, which print without decimals.
    return rate == TimecodeRate::fps2997drop ? "29.97 DF" : juce::String ((int) rateValue (rate));
}

juce::String TimecodeSettings::countsName (Counts counts)
{
    return counts == Counts::show ? "show" : "song";
}

TimecodeSettings TimecodeSettings::clamped() const
{
    auto c = *this;
    const auto limit = maxOffsetFrames (c.rate);
    c.offsetFrames = std::clamp<int64_t> (c.offsetFrames, -limit, limit);
    c.ltcChannel = clampChannel (c.ltcChannel);
    // A NaN level would slip through std::clamp's comparisons, so anything not finite resets to
    // the default.
    c.ltcLevelDb = std::isfinite (c.ltcLevelDb) ? std::clamp (c.ltcLevelDb, minLevelDb, maxLevelDb) : -18.0f;
    return c;
}

TimecodeSettings TimecodeSettings::read (const juce::PropertySet& settings)
{
    TimecodeSettings s;
    s.enabled = flagOf (settings, enabledKey, false);
    s.midiClockEnabled = flagOf (settings, clockEnabledKey, false);
    s.artnetTimecode = flagOf (settings, artnetKey, false);

    // The stored rate is its frames a second; "29.97 DF" reads as 29.97. A number
    // between the rates reads as the nearest one within half a frame a second.
    if (const auto fps = numberOf (settings, rateKey))
    {
        // A number near no rate, such as 50, keeps the default of 25.
        if (const auto rate = nearestRate (*fps))
            s.rate = *rate;
    }
    else if (settings.getValue (rateKey).trim().startsWith ("29.97"))
    {
        s.rate = TimecodeRate::fps2997drop;
    }

    if (settings.getValue (countsKey).trim().equalsIgnoreCase ("show"))
        s.counts = Counts::show;

    if (const auto offset = numberOf (settings, offsetKey))
    {
        const auto limit = (double) maxOffsetFrames (s.rate);
        // Clamping while still a double keeps llround from overflowing. The limit depends on
        // s.rate, so the rate has to be read first.
        s.offsetFrames = (int64_t) std::llround (std::clamp (*offset, -limit, limit));
    }
    if (const auto channel = numberOf (settings, ltcChannelKey))
        s.ltcChannel = clampChannel ((int) std::clamp (*channel, -1.0, (double) maxChannel));
    if (const auto level = numberOf (settings, ltcLevelKey))
        s.ltcLevelDb = (float) std::clamp (*level, (double) minLevelDb, (double) maxLevelDb);

    s.mtcOutputs = namesOf (settings, mtcOutputsKey);
    s.midiClockOutputs = namesOf (settings, clockOutputsKey);
    return s;
}

void TimecodeSettings::write (juce::PropertySet& settings) const
{
    // Values are stored already clamped, so a later read() gets them unchanged.
    const auto c = clamped();
    settings.setValue (enabledKey, c.enabled ? 1 : 0);
    settings.setValue (rateKey, rateValue (c.rate));
    settings.setValue (countsKey, countsName (c.counts));
    settings.setValue (offsetKey, (juce::int64) c.offsetFrames);
    // Newline-joined, matching the addLines split in namesOf.
    settings.setValue (mtcOutputsKey, c.mtcOutputs.joinIntoString ("\n"));
    settings.setValue (ltcChannelKey, c.ltcChannel);
    settings.setValue (ltcLevelKey, (double) c.ltcLevelDb);
    settings.setValue (clockEnabledKey, c.midiClockEnabled ? 1 : 0);
    settings.setValue (clockOutputsKey, c.midiClockOutputs.joinIntoString ("\n"));
    settings.setValue (artnetKey, c.artnetTimecode ? 1 : 0);
}
