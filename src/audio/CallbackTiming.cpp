/*
 * Wraps another device callback and passes every call through to it, timing the block callback on
 * the way: each block may raise the longest duration, stamps when it ended and counts itself. A
 * reader on another thread takes the longest call as a fraction of the block period, which also
 * resets it for the next span.
 */
#include "audio/CallbackTiming.h"

void CallbackTiming::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                       float* const* outputChannelData, int numOutputChannels,
                                                       int numSamples,
                                                       const juce::AudioIODeviceCallbackContext& context)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    timed.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                                            numSamples, context);
    const auto end = juce::Time::getMillisecondCounterHiRes();

    // Only this thread raises it; the reader's exchange may lose one block's
    // figure to a race, never keeps a wrong one.
    if (const auto took = end - start; took > longestMs.load (std::memory_order_relaxed))
        longestMs.store (took, std::memory_order_relaxed);
    lastCallMs.store (end, std::memory_order_relaxed);
    calls.fetch_add (1, std::memory_order_relaxed);
}

void CallbackTiming::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto rate = device->getCurrentSampleRate();
    // The block period in milliseconds: 512 samples at 48000 Hz give 1000 * 512 / 48000 ≈ 10.67
    // ms. A zero rate stores 0, so the share reads 0 instead of dividing by zero.
    periodMs.store (rate > 0.0 ? 1000.0 * device->getCurrentBufferSizeSamples() / rate : 0.0);
    // A new start clears the peak and the count before the wrapped callback prepares, so nothing
    // from the previous setup carries over.
    longestMs.store (0.0);
    calls.store (0);
    timed.audioDeviceAboutToStart (device);
}

void CallbackTiming::audioDeviceStopped()
{
    timed.audioDeviceStopped();
}

void CallbackTiming::audioDeviceError (const juce::String& errorMessage)
{
    timed.audioDeviceError (errorMessage);
}

double CallbackTiming::takeLongestShareOfPeriod() noexcept
{
    // Reading and resetting in one step: a 2.5 ms longest call over a 10 ms period returns 0.25.
    const auto longest = longestMs.exchange (0.0);
    const auto period = periodMs.load();
    return period > 0.0 ? longest / period : 0.0;
}
