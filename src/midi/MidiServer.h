#pragma once

#include "midi/MidiDevices.h"

#include <map>
#include <memory>

namespace juce
{
class Component;
}

/** The process's MIDI outputs, opened when the server is first asked for and
    kept, keyed by device name, until it is deleted at application end. Devices
    plugged in later are not seen.

    Every name listed then is kept: once a second (only while there are such
    names) the server looks at the system's list again, closes an output whose
    device has gone (what was queued for it is dropped) and opens one whose
    device is listed again under the same name, or that failed to open before.
    Message thread: lookups, and the pointers they return, are good until the
    next check. */
class MidiServer final : private juce::Timer
{
public:
    explicit MidiServer (int retryMs = 1000);
    ~MidiServer() override;

    /** The output opened under that name, or null (no such device, it failed to
        open, it has gone and is not back yet, or the empty name). */
    MidiOutputPort* getOutput (const juce::String& name) const;

    /** The names of the outputs open now, in ascending order. */
    juce::StringArray getOutputNames() const;

    /** Every name kept, open or not, in ascending order. */
    juce::StringArray getKeptNames() const;

    /** Closes the outputs whose device has gone and opens the kept ones that are
        listed again (the timer does this once a second). */
    void checkDevices();

    /** False when some listed device failed to open. */
    bool isAllOpened() const noexcept { return allOpened; }

    /** Tells the user, in a box owned by `owner`, when some device failed to
        open; true when the box was shown. The program goes on either way. */
    bool warnIfNotAllOpened (juce::Component* owner);

    JUCE_DECLARE_SINGLETON (MidiServer, false)

private:
    void timerCallback() override { checkDevices(); }

    // Every name kept; null while its device is missing or would not open.
    std::map<juce::String, std::unique_ptr<MidiOutputPort>> outputs;
    bool allOpened = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiServer)
};

class MidiEventModel;

/** Sends a stored chunk as MidiEventModel::transmit() does, but with its Time 0 at
    `startMs` on the clock of juce::Time::getMillisecondCounterHiRes (the moment a
    memo's sample is heard); a moment already passed sends at once. Message thread. */
void transmitMidiEventAt (MidiEventModel& chunk, double startMs);

/** The rate that times chunk messages when there is neither a backing-track
    player nor an open audio device to take it from. */
inline constexpr double fallbackMidiSampleRate = 44100.0;

/** The sample rate of the program's open audio device, or `whenNoDevice`. */
double currentAudioDeviceRate (double whenNoDevice);
