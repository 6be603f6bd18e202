#include "audio/TimecodeOutput.h"

#include "audio/FilePlayerProcessor.h"
#include "lighting/VovirLink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <semaphore>

TimecodeOutput* timecodeOutput = nullptr;

namespace
{
/** Raised by the blocks that queued messages; as the players' fired-cue signal,
    a semaphore whose release never waits, its count kept at one at most. */
std::counting_semaphore<> midiSignal { 0 };
std::atomic<bool> midiRaised { false };

void raiseMidiSignal() noexcept
{
    if (! midiRaised.exchange (true))
        midiSignal.release();
}

int rateIndexOf (TimecodeRate rate) noexcept
{
    for (int i = 0; i < (int) std::size (TimecodeSettings::rates); ++i)
        if (TimecodeSettings::rates[i] == rate)
            return i;
    return 1;
}

/** The frame type of the controller's timecode slot (Art-Net's numbers). */
int artnetType (TimecodeRate rate) noexcept
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return vovir::timecodeFilm;
        case TimecodeRate::fps25:
            return vovir::timecodeEbu;
        case TimecodeRate::fps2997drop:
            return vovir::timecodeDropFrame;
        case TimecodeRate::fps30:
            break;
    }
    return vovir::timecodeSmpte;
}

constexpr int noStoredHour = 31; // in the five bits that keep a song's start hour

int32_t packLabel (const Timecode& t) noexcept
{
    return (t.hours << 24) | (t.minutes << 16) | (t.seconds << 8) | t.frames;
}
} // namespace

TimecodeOutput::TimecodeOutput()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Player", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("LTC", juce::AudioChannelSet::mono(), true))
{
}

TimecodeOutput::~TimecodeOutput()
{
    if (timecodeOutput == this)
        timecodeOutput = nullptr;
}

//==============================================================================
void TimecodeOutput::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    outputRate = timecode::clampSampleRate (sampleRate > 0.0 ? sampleRate : 48000.0);
    const auto block = (size_t) std::max (1, maximumBlockSize);
    ltcBlock.assign (block, 0.0f);
    // Room for the player's limiter delay (a block and the look-ahead) many times over.
    delayLine.assign (juce::nextPowerOfTwo ((int) block * 4 + (int) (outputRate * 0.5)), 0.0f);
    delayWrite = 0;
    playing = false;
    settingsSeen = ~0u; // the encoders are prepared again at this rate
    heardLabel.store (-1);
    setPlayConfigDetails (2, 1, sampleRate, maximumBlockSize);
}

//==============================================================================
void TimecodeOutput::setSettings (const TimecodeSettings& settings)
{
    lastSettings = settings.clamped();
    settingsSerial.fetch_add (1); // odd: being written
    ltcOn.store (lastSettings.sendsLtc());
    mtcOn.store (lastSettings.sendsMtc());
    clockOn.store (lastSettings.sendsClock());
    countsShow.store (lastSettings.counts == TimecodeSettings::Counts::show);
    artnetOn.store (lastSettings.sendsArtNet());
    rateIndex.store (rateIndexOf (lastSettings.rate));
    offsetFrames.store (lastSettings.offsetFrames);
    levelDb.store (lastSettings.ltcLevelDb);
    settingsSerial.fetch_add (1, std::memory_order_release);
}

TimecodeSettings TimecodeOutput::getSettings() const
{
    return lastSettings;
}

uint64_t TimecodeOutput::pack (int number, double showStartSeconds, std::optional<int> startHour) noexcept
{
    // One word, so the audio thread takes a song whole: the show start in
    // microseconds, the stored hour in five bits and the number in eleven.
    const auto micros =
        (uint64_t) std::clamp<double> (std::round (showStartSeconds * 1.0e6), 0.0, (double) (1ull << 47));
    const auto hour = startHour.has_value() ? std::clamp (*startHour, 0, timecode::maxStartHour) : noStoredHour;
    return (micros << 16) | ((uint64_t) hour << 11) | (uint64_t) std::clamp (number, 0, 0x7ff);
}

TimecodeOutput::SongPlace TimecodeOutput::unpack (uint64_t packed) noexcept
{
    const auto hour = (int) ((packed >> 11) & 0x1f);
    return { (int) (packed & 0x7ff), hour == noStoredHour ? -1 : hour, (int64_t) (packed >> 16) };
}

void TimecodeOutput::setSong (int number, double showStartSeconds, std::optional<int> startHour) noexcept
{
    currentSong.store (pack (number, showStartSeconds, startHour));
    songSerial.fetch_add (1, std::memory_order_release);
}

void TimecodeOutput::setSongAfterHandOver (int number, double showStartSeconds, std::optional<int> startHour) noexcept
{
    songAfterHandOver.store (pack (number, showStartSeconds, startHour));
}

std::optional<Timecode> TimecodeOutput::getHeardLabel() const noexcept
{
    const auto packed = heardLabel.load();
    if (packed < 0)
        return std::nullopt;
    return Timecode { (packed >> 24) & 0xff, (packed >> 16) & 0xff, (packed >> 8) & 0xff, packed & 0xff };
}

//==============================================================================
void TimecodeOutput::takeSettings() noexcept
{
    const auto serial = settingsSerial.load (std::memory_order_acquire);
    if (serial == settingsSeen || (serial & 1u) != 0)
        return;
    const bool ltcWanted = ltcOn.load(), mtcWanted = mtcOn.load(), clockWanted = clockOn.load();
    const bool show = countsShow.load();
    const bool artnetWanted = artnetOn.load();
    const auto index = std::clamp (rateIndex.load(), 0, (int) std::size (TimecodeSettings::rates) - 1);
    const auto newOffset = offsetFrames.load();
    const auto level = levelDb.load();
    if (settingsSerial.load (std::memory_order_acquire) != serial)
        return; // written again meanwhile: taken whole in the next block

    // What was sent so far is told to stop; the next block that plays starts afresh.
    stop (0);
    settingsSeen = serial;
    sendLtc = ltcWanted;
    sendMtc = mtcWanted;
    sendClock = clockWanted;
    showCounts = show;
    sendArtNet = artnetWanted;
    rate = TimecodeSettings::rates[index];
    offset = newOffset;
    ltc.prepare (outputRate, rate, level);
    mtc.prepare (outputRate, rate);
    clock.prepare (outputRate);
}

bool TimecodeOutput::takeSong (uint32_t tracksTaken) noexcept
{
    bool changed = false;
    // The player went on with the next track by itself: so does the labelling, in the same block.
    if (! tracksKnown)
        tracksSeen = tracksTaken;
    tracksKnown = true;
    if (tracksTaken != tracksSeen)
    {
        tracksSeen = tracksTaken;
        song = unpack (songAfterHandOver.load());
        changed = true;
    }

    const auto serial = songSerial.load (std::memory_order_acquire);
    if (serial != songSeen)
    {
        songSeen = serial;
        const auto place = unpack (currentSong.load());
        if (place.number != song.number || place.hour != song.hour || place.showStartMicros != song.showStartMicros)
        {
            song = place;
            changed = true;
        }
    }
    return changed;
}

int64_t TimecodeOutput::timelineSample (int64_t songSample) const noexcept
{
    if (! showCounts)
        return songSample;
    return songSample + (int64_t) std::llround ((double) song.showStartMicros * outputRate * 1.0e-6);
}

int TimecodeOutput::startHour() const noexcept
{
    if (showCounts)
        return 0;
    return timecode::songStartHour (song.number, song.hour >= 0 ? std::optional<int> (song.hour) : std::nullopt);
}

void TimecodeOutput::sendArtNetFrame (int64_t frame, int at) noexcept
{
    const TimecodeClock labels { rate, outputRate, startHour(), offset };
    const auto label = labels.labelOf (frame);
    lightLink->sendTimecode (label.hours, label.minutes, label.seconds, label.frames, artnetType (rate), at);
}

void TimecodeOutput::sendArtNetFrames (int64_t position, int at, int length) noexcept
{
    if (! sendArtNet || lightLink == nullptr)
        return;
    auto frame = timecode::frameAtSample (position, outputRate, rate);
    if (timecode::frameStartSample (frame, outputRate, rate) < position)
        ++frame;
    for (auto start = timecode::frameStartSample (frame, outputRate, rate); start < position + length;
         start = timecode::frameStartSample (++frame, outputRate, rate))
        sendArtNetFrame (frame, at + (int) (start - position));
}

void TimecodeOutput::locate (int64_t songSample, int at) noexcept
{
    const auto position = timelineSample (songSample);
    ltc.locate (position, startHour(), offset);
    mtc.setLabels (startHour(), offset);
    if (sendMtc)
        mtc.addFullFrame (position, mtcList, at);
    if (sendClock)
        clock.play (songSample, bpm, clockList, at); // Start from the top, else SPP and Continue
    // Play that starts inside a frame gives that frame's label at once; one that
    // starts on a frame's first sample gives it with the frames that follow.
    if (sendArtNet && lightLink != nullptr)
    {
        const auto frame = timecode::frameAtSample (position, outputRate, rate);
        if (timecode::frameStartSample (frame, outputRate, rate) != position)
            sendArtNetFrame (frame, at);
    }
    playing = true;
    nextSongSample = songSample;
}

void TimecodeOutput::stop (int at) noexcept
{
    if (! playing)
        return;
    if (sendMtc)
        mtc.addFullFrame (timelineSample (nextSongSample), mtcList, at);
    if (sendClock)
        clock.stop (clockList, at);
    playing = false;
}

void TimecodeOutput::run (int64_t songSample, int at, int length) noexcept
{
    const auto position = timelineSample (songSample);
    if (sendLtc)
    {
        if (ltc.getPosition() != position)
            ltc.locate (position, startHour(), offset);
        ltc.process (ltcBlock.data() + at, length);
    }

    if (sendMtc)
    {
        scratch.clear();
        mtc.process (position, length, scratch);
        for (const auto& m : scratch)
            mtcList.add (m.sampleOffset + at, m.bytes.data(), m.size);
    }
    sendArtNetFrames (position, at, length);
    if (sendClock)
    {
        scratch.clear();
        clock.process (songSample, length, bpm, scratch);
        for (const auto& m : scratch)
            clockList.add (m.sampleOffset + at, m.bytes.data(), m.size);
    }
    nextSongSample = songSample + length;
}

void TimecodeOutput::queue (Destination destination, const TimedMidiList& list) noexcept
{
    for (const auto& m : list)
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
        {
            dropped.fetch_add (1);
            continue;
        }
        scope.forEach ([&] (int index) { queued[(size_t) index] = { destination, m, blockHeardMs, outputRate }; });
        queuedThisBlock = true;
    }
}

void TimecodeOutput::writeDelayed (float* out, int numSamples, int delay) noexcept
{
    // The player's sound leaves through its limiter's delay line: the LTC is
    // delayed the same, so each frame begins with the sample it labels as heard.
    const auto mask = delayLine.size() - 1;
    delay = std::clamp (delay, 0, (int) delayLine.size() - numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        delayLine[(delayWrite + (size_t) i) & mask] = ltcBlock[(size_t) i];
        out[i] = delayLine[(delayWrite + (size_t) i - (size_t) delay) & mask];
    }
    delayWrite = (delayWrite + (size_t) numSamples) & mask;
}

void TimecodeOutput::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOut)
{
    midiOut.clear(); // the MIDI output only orders the graph
    // The controller's table, held for the block so that it cannot go while a
    // label is handed over.
    const vovir::AudioThreadTable controller;
    const juce::ScopedValueSetter<const vovir::AudioThreadTable*> heldTable (
        lightLink, controller.takesTimecode() ? &controller : nullptr);
    const auto numSamples = std::min (buffer.getNumSamples(), (int) ltcBlock.size());
    mtcList.clear();
    clockList.clear();
    queuedThisBlock = false;
    takeSettings();
    std::fill (ltcBlock.begin(), ltcBlock.end(), 0.0f);
    bpm = (double) thePlayHead.bpm.load();

    // What the backing player played in this callback (it ran before this node).
    bool played = false;
    int64_t firstFrame = 0;
    int playedFrames = 0, wrappedFrames = 0, delay = 0, heardAfter = 0, handOverAt = -1, handOverFrames = 0;
    double fileRate = outputRate, blockStartMs = 0.0;
    uint32_t tracksTaken = tracksSeen;
    if (auto* player = source.load())
    {
        const auto& s = player->getBlockSnapshot();
        const auto block = s.block.load();
        if (block != lastBlock)
        {
            lastBlock = block;
            played = s.playing.load();
            firstFrame = s.firstFrame.load();
            playedFrames = std::clamp (s.playedFrames.load(), 0, numSamples);
            wrappedFrames = std::clamp (s.wrappedFrames.load(), 0, numSamples - playedFrames);
            fileRate = s.fileRate.load();
            delay = s.soundDelay.load();
            heardAfter = s.heardAfterFrames.load();
            blockStartMs = s.blockStartMs.load();
            tracksTaken = s.tracksTaken.load();
            handOverAt = std::min (s.handOverAt.load(), numSamples);
            handOverFrames = handOverAt >= 0 ? std::clamp (s.handOverFrames.load(), 0, numSamples - handOverAt) : 0;
        }
    }
    // A track the player went on with inside the block takes the song over at that frame.
    const bool songChanged = takeSong (handOverAt >= 0 ? tracksSeen : tracksTaken);
    blockHeardMs = blockStartMs + heardAfter * 1000.0 / outputRate;

    if (played)
    {
        auto songSample = fileRate == outputRate || fileRate <= 0.0
                              ? firstFrame
                              : (int64_t) std::llround ((double) firstFrame * outputRate / fileRate);
        if (playedFrames > 0)
        {
            // Rounding between the file's rate and the output's must never look like a jump.
            if (playing && ! songChanged && std::abs (songSample - nextSongSample) <= 2)
                songSample = nextSongSample;
            else
                locate (songSample, 0);
            run (songSample, 0, playedFrames);
        }
        if (wrappedFrames > 0) // a looping track went on from its start in this block
        {
            locate (0, playedFrames);
            run (0, playedFrames, wrappedFrames);
        }
        // The label heard at the block's start, of the track that began the block.
        heardLabel.store (packLabel (mtc.getClock().labelAtSample (timelineSample (songSample) - delay)));

        if (handOverAt >= 0) // the queued track went on from the frame after the last one
        {
            tracksSeen = tracksTaken;
            song = unpack (songAfterHandOver.load());
            locate (0, handOverAt);
            run (0, handOverAt, handOverFrames);
        }
        const auto end = handOverAt >= 0 ? handOverAt + handOverFrames : playedFrames + wrappedFrames;
        if (end < numSamples) // the track ended inside the block
            stop (end);
    }
    else
    {
        stop (0);
        heardLabel.store (-1);
    }

    if (buffer.getNumChannels() > 0)
        writeDelayed (buffer.getWritePointer (0), numSamples, delay);
    for (int c = 1; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
    if (numSamples < buffer.getNumSamples() && buffer.getNumChannels() > 0)
        buffer.clear (0, numSamples, buffer.getNumSamples() - numSamples);

    queue (Destination::timecode, mtcList);
    queue (Destination::clock, clockList);
    if (queuedThisBlock)
        raiseMidiSignal();
}

//==============================================================================
void TimecodeOutput::drainMidi (const std::function<void (const QueuedMidi&)>& take)
{
    for (;;)
    {
        QueuedMidi item;
        {
            const auto scope = fifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                break;
            scope.forEach ([&] (int index) { item = queued[(size_t) index]; });
        }
        if (take != nullptr)
            take (item);
    }
}

bool TimecodeOutput::waitForMidi (int timeoutMs)
{
    if (! midiSignal.try_acquire_for (std::chrono::milliseconds (juce::jmax (0, timeoutMs))))
        return false;
    midiRaised.store (false);
    return true;
}

void TimecodeOutput::wakeMidiWaiter() noexcept
{
    raiseMidiSignal();
}
