#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

/** Stands between the audio device and the callback that plays the graph, and
    times each call: the longest call since it was last asked (as a share of the
    block period, the figure that says how close the callback came to an xrun),
    and when the last call came (whether the device still calls at all).

    Two clock reads and a few relaxed atomics per block: no lock, no allocation. */
class CallbackTiming final : public juce::AudioIODeviceCallback
{
public:
    explicit CallbackTiming (juce::AudioIODeviceCallback& callbackToTime) : timed (callbackToTime) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    /** The longest call since the last takeLongestShareOfPeriod(), as a share of
        the block period (0.25 = a quarter of it), and starts the next span. */
    double takeLongestShareOfPeriod() noexcept;

    /** Milliseconds (Time::getMillisecondCounterHiRes) when the last call ended;
        0 before the first. */
    double getLastCallMs() const noexcept { return lastCallMs.load (std::memory_order_relaxed); }

    /** Blocks played since the device started. */
    std::int64_t getCallCount() const noexcept { return calls.load (std::memory_order_relaxed); }

private:
    juce::AudioIODeviceCallback& timed;
    std::atomic<double> periodMs { 0.0 };
    std::atomic<double> longestMs { 0.0 };
    std::atomic<double> lastCallMs { 0.0 };
    std::atomic<std::int64_t> calls { 0 };

    JUCE_DECLARE_NON_COPYABLE (CallbackTiming)
};
