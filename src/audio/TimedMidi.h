#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>

/** One MIDI message of up to ten bytes (the longest is the timecode full-frame
    message) at a sample offset inside an audio block. */
struct TimedMidi
{
    static constexpr int maxBytes = 10;

    int sampleOffset = 0;
    int size = 0;
    std::array<uint8_t, maxBytes> bytes {};

    bool operator== (const TimedMidi&) const = default;
};

/** The timed messages of one block, in a fixed array the caller owns, so that the
    audio thread fills it without allocating. Messages beyond the capacity are
    counted as dropped instead of stored. */
class TimedMidiList final
{
public:
    static constexpr int capacity = 256;

    void clear() noexcept
    {
        count = 0;
        dropped = 0;
    }

    /** Adds a message of 1–10 bytes (longer ones are dropped). */
    void add (int sampleOffset, const uint8_t* data, int size) noexcept
    {
        if (count >= capacity || size <= 0 || size > TimedMidi::maxBytes)
        {
            ++dropped;
            return;
        }
        auto& m = items[(size_t) count++];
        m.sampleOffset = sampleOffset;
        m.size = size;
        std::copy (data, data + size, m.bytes.begin());
    }

    void add (int sampleOffset, std::initializer_list<uint8_t> data) noexcept
    {
        add (sampleOffset, data.begin(), (int) data.size());
    }

    int size() const noexcept { return count; }
    int getNumDropped() const noexcept { return dropped; }
    const TimedMidi& operator[] (int i) const noexcept { return items[(size_t) i]; }
    const TimedMidi* begin() const noexcept { return items.data(); }
    const TimedMidi* end() const noexcept { return items.data() + count; }

    /** Copies the messages into a MIDI buffer; allocates nothing when the buffer
        has room reserved (MidiBuffer::ensureSize). */
    void addTo (juce::MidiBuffer& buffer) const noexcept
    {
        for (const auto& m : *this)
            buffer.addEvent (m.bytes.data(), m.size, m.sampleOffset);
    }

private:
    std::array<TimedMidi, capacity> items {};
    int count = 0, dropped = 0;
};
