#pragma once

#include "audio/TimecodeSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Timecode and clock" rows of the preferences window's General tab. Each
    change is stored at once (brought into range; a typed text that is no number
    keeps the value stored before) and then applied through
    onTimecodeSettingsChanged. */
class TimecodePreferences final : private juce::Value::Listener
{
public:
    /** Reads the stored settings (null: the defaults, stored nowhere). */
    explicit TimecodePreferences (juce::PropertySet* settings);
    ~TimecodePreferences() override;

    /** The rows, for a property panel to own. midiOutputs: the outputs to offer
        (stored names that are not among them are offered too, so none is lost);
        deviceOutputs: the output channels of the open device (0 when none). */
    juce::Array<juce::PropertyComponent*> createRows (const juce::StringArray& midiOutputs, int deviceOutputs);

    /** The settings the rows show now, in range. */
    TimecodeSettings current() const;
    const TimecodeSettings& stored() const noexcept { return last; }

    juce::Value enabled, rate, counts, offset, mtcOutputs, ltcChannel, level, clockEnabled, clockOutputs, artnet;

    /** The LTC output choices: "Off", output 4 (the click's right channel), then 5 on. */
    static juce::StringArray ltcChannelNames (int deviceOutputs, int storedChannel);

private:
    void valueChanged (juce::Value&) override;

    juce::PropertySet* settings;
    TimecodeSettings last;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimecodePreferences)
};

/** Called after a timecode or clock setting was stored (the main window applies them). */
extern std::function<void()> onTimecodeSettingsChanged;

/** The MIDI outputs the rows offer (the main window lists the ones that opened). */
extern std::function<juce::StringArray()> timecodeMidiOutputNames;
