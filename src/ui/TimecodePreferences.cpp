/*
 * Keeps the "Timecode and clock" rows' values in step with a stored TimecodeSettings. The
 * constructor reads the settings, or the defaults when there is no property set, into `last`,
 * turns each field into a value the rows can edit, and listens to all ten values. Every edit runs
 * valueChanged. It rebuilds the settings through current(), asks before LTC takes output 4, and
 * puts the stored text back where a typed text was no number or was held to its range. Only when
 * the result differs from `last` does it write it and call onTimecodeSettingsChanged.
 */
#include "ui/TimecodePreferences.h"

#include "ui/PreferencesWindow.h"
#include "ui/UserDialogs.h"

#include <cmath>
#include <optional>

std::function<void()> onTimecodeSettingsChanged;
std::function<juce::StringArray()> timecodeMidiOutputNames;

namespace
{
// Only text made of digits, signs, points and exponent letters, with at least one digit, counts.
// An empty field, "abc" or "-" gives nullopt rather than the 0 that getDoubleValue would give, and
// an infinite result such as "1e999" is rejected too.
std::optional<double> typedNumber (const juce::var& value)
{
    const auto text = value.toString().trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    const auto number = text.getDoubleValue();
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

juce::Array<juce::var> varsOf (const juce::StringArray& names)
{
    juce::Array<juce::var> vars;
    for (const auto& name : names)
        vars.add (name);
    return vars;
}

// A value that holds no array gives an empty list.
juce::StringArray namesOf (const juce::var& value)
{
    juce::StringArray names;
    if (const auto* array = value.getArray())
        for (const auto& v : *array)
            names.add (v.toString());
    return names;
}
} // namespace

TimecodePreferences::TimecodePreferences (juce::PropertySet* s) : settings (s)
{
    // With no property set, valueChanged never writes anything, so edits live only in `last`.
    last = settings != nullptr ? TimecodeSettings::read (*settings) : TimecodeSettings();
    enabled = last.enabled;
    rate = TimecodeSettings::rateValue (last.rate);
    counts = TimecodeSettings::countsName (last.counts);
    // The offset shows as a whole number and the level with one decimal, so -12 shows as "-12.0".
    offset = juce::String ((juce::int64) last.offsetFrames);
    mtcOutputs = varsOf (last.mtcOutputs);
    ltcChannel = last.ltcChannel;
    level = juce::String (last.ltcLevelDb, 1);
    clockEnabled = last.midiClockEnabled;
    clockOutputs = varsOf (last.midiClockOutputs);
    artnet = last.artnetTimecode;

    // All ten values share this one listener, so an edit to any of them runs valueChanged.
    for (auto* value :
         { &enabled, &rate, &counts, &offset, &mtcOutputs, &ltcChannel, &level, &clockEnabled, &clockOutputs, &artnet })
        value->addListener (this);
}

TimecodePreferences::~TimecodePreferences()
{
    // This must name the same values as the constructor, or a value would keep a listener that is
    // gone.
    for (auto* value :
         { &enabled, &rate, &counts, &offset, &mtcOutputs, &ltcChannel, &level, &clockEnabled, &clockOutputs, &artnet })
        value->removeListener (this);
}

juce::StringArray TimecodePreferences::ltcChannelNames (int deviceOutputs, int storedChannel)
{
    juce::StringArray names { "Off", "4 (replaces the click's right channel)" };
    // The list reaches at least three past the first spare channel, and further to cover the
    // device's outputs and the stored channel, but never past maxChannel. So a stored channel is
    // still offered when the open device lacks it, marked as not on the device.
    const auto last = std::max ({ deviceOutputs, storedChannel, TimecodeSettings::firstSpareChannel + 3 });
    for (int c = TimecodeSettings::firstSpareChannel; c <= std::min (last, TimecodeSettings::maxChannel); ++c)
        names.add (juce::String (c) + (c > deviceOutputs ? " (not on the open device)" : ""));
    return names;
}

juce::Array<juce::PropertyComponent*> TimecodePreferences::createRows (const juce::StringArray& midiOutputs,
                                                                       int deviceOutputs)
{
    juce::StringArray rateNames;
    juce::Array<juce::var> rateValues;
    for (auto r : TimecodeSettings::rates)
    {
        rateNames.add (TimecodeSettings::rateName (r));
        rateValues.add (TimecodeSettings::rateValue (r));
    }

    // Stored names that no longer appear among the outputs are added, without duplicates, so their
    // ticks are kept.
    auto offered = midiOutputs;
    for (const auto& name : last.mtcOutputs)
        offered.addIfNotAlreadyThere (name);
    for (const auto& name : last.midiClockOutputs)
        offered.addIfNotAlreadyThere (name);

    // These values must line up with channelNames index by index: 0 is "Off", 1 is the click's
    // right channel, and index i from 2 on is firstSpareChannel + i - 2, matching the loop in
    // ltcChannelNames.
    juce::Array<juce::var> channelValues { 0, TimecodeSettings::clickRightChannel };
    const auto channelNames = ltcChannelNames (deviceOutputs, last.ltcChannel);
    for (int i = 2; i < channelNames.size(); ++i)
        channelValues.add (TimecodeSettings::firstSpareChannel + i - 2);

    return {
        new MyBooleanPropertyComponent (enabled, "Send timecode", "Enable"),
        new juce::ChoicePropertyComponent (rate, "Frame rate (fps)", rateNames, rateValues),
        new juce::ChoicePropertyComponent (
            counts, "Timecode counts",
            { "Each song's time (song N starts at N:00:00:00)", "The show's running time (from 00:00:00:00)" },
            { "song", "show" }),
        new MyTextPropertyComponent (offset, "Offset (frames)", 8, false),
        new juce::MultiChoicePropertyComponent (mtcOutputs, "MIDI timecode outputs", offered, varsOf (offered)),
        new juce::ChoicePropertyComponent (ltcChannel, "LTC audio output", channelNames, channelValues),
        new MyTextPropertyComponent (level, "LTC level (dBFS, -60 to 0)", 5, false),
        new MyBooleanPropertyComponent (artnet, "Art-Net timecode (through OLA)", "Enable"),
        new MyBooleanPropertyComponent (clockEnabled, "Send MIDI clock", "Enable"),
        new juce::MultiChoicePropertyComponent (clockOutputs, "MIDI clock outputs", offered, varsOf (offered)),
    };
}

TimecodeSettings TimecodePreferences::current() const
{
    // Starting from `last` keeps what no row edits and what a failed parse leaves alone.
    auto s = last;
    s.enabled = (bool) enabled.getValue();
    // When no rate is near the chosen value, the stored rate stays.
    if (const auto r = TimecodeSettings::nearestRate ((double) rate.getValue()))
        s.rate = *r;
    // Any value other than "show" means song.
    s.counts = counts.toString() == "show" ? TimecodeSettings::Counts::show : TimecodeSettings::Counts::song;
    // A typed text that is no number keeps what was stored.
    if (const auto frames = typedNumber (offset.getValue()))
    {
        const auto limit = (double) TimecodeSettings::maxOffsetFrames (s.rate);
        // The offset is clamped to plus or minus the limit for the chosen rate, then rounded. So
        // 12.6 gives 13, and limit + 10 gives the limit.
        s.offsetFrames = (int64_t) std::llround (std::clamp (*frames, -limit, limit));
    }
    if (const auto db = typedNumber (level.getValue()))
        s.ltcLevelDb = (float) *db;
    s.mtcOutputs = namesOf (mtcOutputs.getValue());
    s.ltcChannel = (int) ltcChannel.getValue();
    s.midiClockEnabled = (bool) clockEnabled.getValue();
    s.midiClockOutputs = namesOf (clockOutputs.getValue());
    s.artnetTimecode = (bool) artnet.getValue();
    // clamped() applies the settings' own range rules, so valueChanged compares and stores only
    // values in range.
    return s.clamped();
}

void TimecodePreferences::valueChanged (juce::Value&)
{
    auto now = current();
    // Output 4 is the click's right channel: taken only when the user says so.
    if (now.ltcReplacesClickRight() && ! last.ltcReplacesClickRight()
        && ! userDialogs().showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Put LTC on output 4?",
            "Output 4 carries the click track's right channel. LTC will replace it there: the click stays on output 3 "
            "only, and whoever listens to output 4 hears timecode instead.\n\nUse a spare output (5 or above) when "
            "the audio device has one.",
            "Use output 4", "Cancel"))
    {
        // Both the new settings and the row go back to the stored channel when the box is
        // cancelled. The box appears only when the choice moves onto output 4.
        now.ltcChannel = last.ltcChannel;
        ltcChannel = last.ltcChannel;
    }

    // A typed value held to its range, or text that is no number, shows what is stored.
    const auto offsetText = juce::String ((juce::int64) now.offsetFrames);
    const auto levelText = juce::String (now.ltcLevelDb, 1);
    const auto typedOffset = typedNumber (offset.getValue());
    // A typed "12.4" stays as typed, since it rounds to the stored 12. A text that is no number,
    // or one that was clamped, is replaced by the stored value.
    if (! typedOffset.has_value() || (double) now.offsetFrames != std::round (*typedOffset))
        offset = offsetText;
    const auto typedLevel = typedNumber (level.getValue());
    if (! typedLevel.has_value() || std::abs ((double) now.ltcLevelDb - *typedLevel) > 1.0e-4)
        level = levelText;

    // When an edit only reformats the text, nothing is written or announced.
    if (now == last)
        return;
    last = now;
    if (settings != nullptr)
        last.write (*settings);
    if (onTimecodeSettingsChanged != nullptr)
        onTimecodeSettingsChanged();
}
