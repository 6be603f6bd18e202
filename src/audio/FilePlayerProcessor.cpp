#include "audio/FilePlayerProcessor.h"
// The block clock the lighting controller times its light with (header only).
#include "../../plugin/core/BlockClock.h"

#include "app/Globals.h"
#include "lighting/VovirLink.h"
#include "ui/UserDialogs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <semaphore>

FilePlayerProcessor* filePlayer = nullptr;
FilePlayerProcessor* filePlayerB = nullptr;
juce::AudioDeviceManager* playerDeviceManager = nullptr;

namespace
{
constexpr int timerIntervalMs = 66;
// Ticks with nothing moving before the timer stops (about a second): an event the
// audio thread raises as a track stops (its end, a track that follows it) comes
// well within them.
constexpr int idleTicksBeforeSleep = 16;
constexpr int readAheadFrames = 65535;
} // namespace

FilePlayerProcessor::FilePlayerProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    blockClock = std::make_unique<lighting::BlockClock>();
    readAheadThread.startThread();
    startTimer (timerIntervalMs);
    limiter = std::make_unique<Limiter> (44100.0);
    limiter->cookProperties();
}

FilePlayerProcessor::~FilePlayerProcessor()
{
    // The graph no longer runs this processor, so nothing on the audio thread can
    // hold a transport any more.
    if (filePlayer == this)
        filePlayer = nullptr;
    if (filePlayerB == this)
        filePlayerB = nullptr;

    limiter.reset();
    stopTimer();
    unloadSources();
    retired.clear();
    readAheadThread.stopThread (2000);
}

//==============================================================================
VovirCtrlTimeSlice::VovirCtrlTimeSlice() : juce::Thread ("vovirCtrlTimeSlice")
{
    addListener (this);
}

VovirCtrlTimeSlice::~VovirCtrlTimeSlice()
{
    stopThread (2000);
    removeListener (this);
}

void VovirCtrlTimeSlice::addTimeSliceClient (juce::TimeSliceClient* client)
{
    if (client == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (std::find (clients.begin(), clients.end(), client) == clients.end())
            clients.push_back (client);
    }
    wake.raise();
}

void VovirCtrlTimeSlice::removeTimeSliceClient (juce::TimeSliceClient* client)
{
    std::unique_lock<std::mutex> guard (lock);
    clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
    callEnded.wait (guard, [this, client] { return beingCalled != client; });
}

void VovirCtrlTimeSlice::run()
{
    std::vector<juce::TimeSliceClient*> pass;
    while (! threadShouldExit())
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            pass = clients;
        }

        int waitMs = TrackTransport::untilWoken;
        for (auto* client : pass)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Removed since the pass began: it may be gone.
                if (std::find (clients.begin(), clients.end(), client) == clients.end())
                    continue;
                beingCalled = client;
            }
            waitMs = std::min (waitMs, client->useTimeSlice());
            {
                const std::lock_guard<std::mutex> guard (lock);
                beingCalled = nullptr;
            }
            callEnded.notify_all();
        }
        passes.fetch_add (1);

        if (threadShouldExit() || waitMs == 0)
            continue;
        if (waitMs == TrackTransport::untilWoken)
        {
            sleepingUntilWoken.store (true);
            wake.wait (-1);
            sleepingUntilWoken.store (false);
        }
        else
        {
            wake.wait (waitMs);
        }
    }
}

//==============================================================================
juce::String FilePlayerProcessor::sourceKey (const juce::String& path, double trimStart, double trimEnd)
{
    return path + "." + juce::String::formatted ("%.5f", trimStart) + "." + juce::String::formatted ("%.5f", trimEnd);
}

TrackTransport* FilePlayerProcessor::getTransport (const juce::String& key) const
{
    auto found = transports.find (key);
    return found != transports.end() ? found->second.get() : nullptr;
}

double FilePlayerProcessor::getCurrentPosition() const noexcept
{
    return currentTransport != nullptr ? currentTransport->getCurrentPosition() : 0.0;
}

void FilePlayerProcessor::broadcast (PlayerEvent::Code event)
{
    lastEvent = event;
    sendChangeMessage();
}

bool FilePlayerProcessor::hasOutputDevice()
{
    if (playerDeviceManager != nullptr)
        if (auto* device = playerDeviceManager->getCurrentAudioDevice())
            if (device->isOpen() && device->getActiveOutputChannels().countNumberOfSetBits() > 0)
                return true;
    return false;
}

const char* const FilePlayerProcessor::noDeviceText =
    "No audio output device is open.\n\nRaziviz Avodoru plays through a running JACK server or an ALSA sound "
    "card. Start the JACK server (or connect the sound card), then choose it in File > \"Preferences...\" > "
    "\"Audio/MIDI Devices\" (or restart Raziviz Avodoru: it opens the device it finds).";

std::function<void()> FilePlayerProcessor::tellDeviceLost;

bool FilePlayerProcessor::isOutputDeviceValid()
{
    if (hasOutputDevice())
        return true;

    if (tellDeviceLost != nullptr)
    {
        tellDeviceLost();
        return false;
    }

    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Audio preferences not set up", noDeviceText);
    return false;
}

//==============================================================================
void FilePlayerProcessor::setCurrentTransport (TrackTransport* transport, juce::AudioFormatReaderSource* readerSource)
{
    currentTransport = transport;
    currentReaderSource = readerSource;
    audioTransport.store (transport);
}

void FilePlayerProcessor::releaseRetired()
{
    // See the class comment: an entry is free once no callback that might have read
    // its pointer is still running.
    const auto now = callbackCounter.load();
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [now] (const Retired& r) { return r.counterSeen % 2 == 0 || r.counterSeen != now; }),
                   retired.end());
}

void FilePlayerProcessor::wakeTimer()
{
    idleTicks = 0;
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

bool FilePlayerProcessor::anythingMoves() const noexcept
{
    auto plays = [] (const TrackTransport* transport) { return transport != nullptr && transport->isPlaying(); };
    const auto* leader = followOn.leader.load();
    return plays (currentTransport) || plays (audioTransport.load()) || fadingOut.load() || fadeOutDone.load()
           || loopRestarted.load() || followOnTaken.load() || ! retired.empty()
           || (hasFollowOn() && leader != nullptr && leader->isPlaying());
}

void FilePlayerProcessor::unloadSources()
{
    cancelFollowOn();
    handedOverTo = nullptr;
    continuingTrack = false;

    if (currentTransport != nullptr)
    {
        currentTransport->stop();
        setCurrentTransport (nullptr, nullptr);
    }

    // Counter value after the handover: callbacks that start later see no transport.
    const auto seen = callbackCounter.load();

    for (auto& [key, transport] : transports)
    {
        transport->stop();
        readAheadThread.removeTimeSliceClient (transport.get());
        Retired entry;
        entry.transport = std::move (transport);
        auto source = readerSources.find (key);
        if (source != readerSources.end())
            entry.readerSource = std::move (source->second);
        entry.counterSeen = seen;
        retired.push_back (std::move (entry));
    }
    transports.clear();
    readerSources.clear();
    releaseRetired();
    if (! retired.empty())
        wakeTimer(); // frees them once no callback can hold them
}

void FilePlayerProcessor::preloadAudioFiles (std::vector<juce::String> paths, std::vector<double> trimStarts,
                                             std::vector<double> trimEnds)
{
    if (paths.empty())
        return;

    unloadSources();

    for (size_t i = 0; i < paths.size(); ++i)
    {
        const auto& path = paths[i];
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || formatManager == nullptr)
            continue;

        const auto trimStart = i < trimStarts.size() ? trimStarts[i] : 0.0;
        const auto trimEnd = i < trimEnds.size() ? trimEnds[i] : 0.0;
        const auto key = sourceKey (path, trimStart, trimEnd);
        if (readerSources.count (key) != 0)
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (juce::File (path)));
        if (reader == nullptr || reader->sampleRate <= 0.0)
            continue;

        const auto rate = reader->sampleRate;
        const auto total = reader->lengthInSamples;
        // Trims larger than the file (or negative ones) would give a negative range.
        const auto start = std::clamp<juce::int64> ((juce::int64) (trimStart * rate), 0, total);
        auto length = (juce::int64) (((double) total / rate - trimStart - trimEnd) * rate);
        length = std::clamp<juce::int64> (length, 0, std::max<juce::int64> (0, total - start));

        auto* subsection = new juce::AudioSubsectionReader (reader.release(), start, length, true);
        auto readerSource = std::make_unique<juce::AudioFormatReaderSource> (subsection, true);
        readerSource->setLooping (false);

        auto transport = std::make_unique<TrackTransport> (*readerSource, rate, readAheadFrames);
        transport->setReadAheadWake (&readAheadThread.getWake());
        transport->prepareToPlay (blockSize.load(), sampleRate.load());
        readAheadThread.addTimeSliceClient (transport.get());

        readerSources[key] = std::move (readerSource);
        transports[key] = std::move (transport);
    }
}

void FilePlayerProcessor::preloadAudioFile (juce::String path, double trimStart, double trimEnd)
{
    preloadAudioFiles ({ path }, { trimStart }, { trimEnd });
}

void FilePlayerProcessor::queueFollowOn (const juce::String& path, double trimStart, double trimEnd, bool loop,
                                         std::unique_ptr<const CueSchedule> cues, const juce::String& cuesSource)
{
    cancelFollowOn();

    // The schedule goes into the slot that no track the audio thread went on
    // with can still take from.
    armedCues = -1;
    if (cues != nullptr)
    {
        armedCues = takenCues == 0 ? 1 : 0;
        const auto slot = (size_t) armedCues;
        carriedCues[slot].publish (std::move (cues), carriedBeforeDrain[slot]);
        carriedSources[slot] = cuesSource;
    }
    followOn.cues.store (armedCues);

    auto* leader = filePlayer != nullptr ? filePlayer : this;
    TrackTransport* transport = nullptr;
    followOn.readerSource = nullptr;
    if (path.isNotEmpty())
    {
        const auto key = sourceKey (path, trimStart, trimEnd);
        transport = getTransport (key);
        auto source = readerSources.find (key);
        followOn.readerSource = source != readerSources.end() ? source->second.get() : nullptr;
    }
    followOn.path = path;
    followOn.length = followOn.readerSource != nullptr
                          ? (double) (float) ((double) followOn.readerSource->getTotalLength()
                                              / followOn.readerSource->getAudioFormatReader()->sampleRate)
                          : 0.0;
    followOn.leader.store (leader);
    followOn.transport.store (transport);
    followOn.loop.store (loop);
    followOn.endsAtArming.store (leader->songEnds.load());
    followOn.generation.fetch_add (1, std::memory_order_release); // odd: armed
    wakeTimer();
}

void FilePlayerProcessor::cancelFollowOn()
{
    // Disarmed here, the audio thread never took the track nor its cues; found
    // disarmed, it went on with both, and its blocks may still take from them.
    auto generation = followOn.generation.load();
    if ((generation & 1u) != 0 && followOn.generation.compare_exchange_strong (generation, generation + 1))
        withdrawCarriedCues (armedCues);
    else if (armedCues >= 0)
        takenCues = armedCues;
    armedCues = -1;
}

void FilePlayerProcessor::withdrawCarriedCues (int slot)
{
    if (slot < 0)
        return;
    carriedCues[(size_t) slot].publish (nullptr, carriedBeforeDrain[(size_t) slot]);
    carriedSources[(size_t) slot].clear();
}

bool FilePlayerProcessor::playsCarriedCues() const noexcept
{
    const auto taken = tracksTaken.load();
    return playingCues.load() >= 0 && playingCuesTrack.load() == taken && cueTrack.load() != taken;
}

int64_t FilePlayerProcessor::blockStartSample (int numFrames) noexcept
{
    auto start = ownClock;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto samples = position->getTimeInSamples())
                start = *samples;
    ownClock = start + numFrames;
    return start;
}

bool FilePlayerProcessor::leadsFollowOn() const noexcept
{
    return (followOn.generation.load() & 1u) != 0 && followOn.leader.load() == this;
}

int FilePlayerProcessor::followOnFrame (int64_t blockStart, int numFrames) const noexcept
{
    if ((followOn.generation.load (std::memory_order_acquire) & 1u) == 0)
        return -1;
    auto* leader = followOn.leader.load();
    if (leader == this || leader->songEnds.load() <= followOn.endsAtArming.load())
        return -1;

    // The graph runs the backing player before this one, so its end lies in this
    // block on the shared clock; an end right after its last frame is the next
    // block's start. An end found before this block (another order) or far
    // after it (clocks that disagree) is followed at once.
    const auto frame = leader->lastEndSample.load() - blockStart;
    if (frame == numFrames)
        return -1;
    return frame > 0 && frame < numFrames ? (int) frame : 0;
}

bool FilePlayerProcessor::takeFollowOn() noexcept
{
    auto generation = followOn.generation.load (std::memory_order_acquire);
    if ((generation & 1u) == 0)
        return false;
    auto* next = followOn.transport.load();
    const bool loop = followOn.loop.load();
    const auto cues = followOn.cues.load();
    // The fields read belong to the generation seen only if it is still armed.
    if (! followOn.generation.compare_exchange_strong (generation, generation + 1))
        return false;

    if (auto* old = audioTransport.load())
        old->stop();
    if (next != nullptr)
        next->rewindFromAudioThread();
    audioTransport.store (next);
    looping = loop;
    fadingIn = false;
    fadingOut = false;
    fadeGain = 1.0f;
    followOnTaken = true;
    // The schedule published belongs to the last track: the blocks take the new
    // track's cues from the schedule queued with it, from its first frame on,
    // until one is published for it (without one, nothing fires until then).
    playingCues.store (cues);
    playingCuesTrack.store (tracksTaken.load() + 1);
    tracksTaken.fetch_add (1);
    cueCursor.restart();
    return true;
}

void FilePlayerProcessor::renderFollowOn (juce::AudioBuffer<float>& buffer, int from, int numFrames) noexcept
{
    auto* next = audioTransport.load();
    if (next == nullptr || from >= numFrames)
    {
        if (from < numFrames)
            buffer.clear (from, numFrames - from);
        return;
    }

    const auto rendered = next->render (buffer, from, numFrames - from);
    if (rendered.reachedEnd)
    {
        // A track shorter than the rest of the block: nothing can follow it yet.
        if (looping)
        {
            restartFromAudioThread (*next, buffer, from + rendered.frames, numFrames);
            return;
        }
        next->finishFromAudioThread();
    }
    if (from + rendered.frames < numFrames)
        buffer.clear (from + rendered.frames, numFrames - from - rendered.frames);
}

void FilePlayerProcessor::completeFollowOn()
{
    // The audio thread already plays the queued track (or nothing): the message
    // thread's view follows, and the show hears of the end as before.
    currentTransport = followOn.transport.load();
    currentReaderSource = followOn.readerSource;
    currentFile = followOn.path;
    songLength = followOn.length;
    loopOnLoad = followOn.loop.load();
    handedOverTo = currentTransport;
    playRequested = currentTransport != nullptr;
    if (currentTransport != nullptr)
        broadcast (PlayerEvent::reachedEnd);
}

void FilePlayerProcessor::loadFile (juce::String path, double trimStart, double trimEnd, bool loop)
{
    // The track the audio thread went on with at the end of the last one is
    // already current and playing: it is kept, not rewound.
    const bool handedOver = handedOverTo != nullptr && handedOverTo == currentTransport;
    handedOverTo = nullptr;
    continuingTrack = false;
    if (handedOver && path.isNotEmpty() && getTransport (sourceKey (path, trimStart, trimEnd)) == currentTransport
        && currentTransport->isPlaying())
    {
        currentFile = path;
        loopOnLoad = loop;
        looping = loop;
        continuingTrack = true;
        return;
    }
    cancelFollowOn();

    // Without an output device nothing changes (the old track stays current).
    // Loading is not playing: the user is told only when something tries to play.
    if (playerDeviceManager != nullptr)
    {
        if (! hasOutputDevice())
            return;
        auto* device = playerDeviceManager->getCurrentAudioDevice();
        const auto rate = getSampleRate() > 0.0 ? getSampleRate() : sampleRate.load();
        outputLatency = rate > 0.0 ? (float) (device->getOutputLatencyInSamples() / rate) : 0.0f;
        outputLatencySamples.store (device->getOutputLatencyInSamples());
    }

    currentFile = path;
    loopOnLoad = loop;
    looping = loop;
    songLength = 0.0;

    if (currentTransport != nullptr)
    {
        currentTransport->stop();
        currentTransport->setNextReadPosition (0);
    }

    if (path.isNotEmpty())
    {
        const auto key = sourceKey (path, trimStart, trimEnd);
        auto* transport = getTransport (key);
        auto source = readerSources.find (key);
        auto* readerSource = source != readerSources.end() ? source->second.get() : nullptr;

        if (transport != nullptr)
        {
            transport->takeEndOfData();
            transport->setNextReadPosition (0);
        }
        setCurrentTransport (transport, readerSource);

        if (readerSource != nullptr)
            songLength = (double) (float) ((double) readerSource->getTotalLength()
                                           / readerSource->getAudioFormatReader()->sampleRate);
    }
    else if (currentTransport != nullptr)
    {
        currentTransport->stop();
        setCurrentTransport (nullptr, nullptr);
    }
}

void FilePlayerProcessor::play (double fadeInSeconds)
{
    // Both players are started together; the user is told once, by the backing player.
    if (this == filePlayerB ? ! hasOutputDevice() : ! isOutputDeviceValid())
        return;

    // Already playing since the last track ended: nothing to restart or reset.
    if (continuingTrack && currentTransport != nullptr && currentTransport->isPlaying())
    {
        continuingTrack = false;
        playRequested = true;
        broadcast (PlayerEvent::started);
        return;
    }
    continuingTrack = false;

    requestLimiterReset();

    // Only a track resumed after a pause fades in; one started from its beginning does not.
    const auto rate = sampleRate.load();
    if (currentTransport != nullptr && currentTransport->getSampleRate() > 0.0
        && currentTransport->getCurrentPosition() > 0.0 && fadeInSeconds > 0.0 && rate > 0.0)
    {
        fadeStep = 1.0 / (fadeInSeconds * rate);
        fadingIn = true;
        fadeGain = 0.0f;
    }
    else
    {
        fadeGain = 1.0f;
    }

    fadeOutDone = false;
    playRequested = true;
    wakeTimer();
    // The click player's queued track follows this one's end: its timer completes that.
    if (this == filePlayer && filePlayerB != nullptr && filePlayerB->hasFollowOn())
        filePlayerB->wakeTimer();

    if (currentTransport != nullptr)
    {
        currentTransport->start();
        broadcast (PlayerEvent::started);
    }
}

void FilePlayerProcessor::stopNow()
{
    if (currentTransport == nullptr)
        return;
    fadingOut = false;
    playRequested = false;
    currentTransport->stop();
    requestLimiterReset();
    broadcast (PlayerEvent::stopped);
}

void FilePlayerProcessor::startFadeOut (double fadeOutSeconds)
{
    const auto rate = sampleRate.load();
    fadeStep = 1.0 / (std::max (1.0, rate) * fadeOutSeconds);
    fadingOut = true;
}

void FilePlayerProcessor::seekTo (double seconds)
{
    if (currentTransport == nullptr)
        return;
    const auto target = seconds < 0.0 ? 0.0 : std::min (songLength.load(), seconds);
    if (currentTransport->getSampleRate() > 0.0)
        currentTransport->setNextReadPosition ((juce::int64) (target * currentTransport->getSampleRate()));
    broadcast (PlayerEvent::positionChanged);
}

void FilePlayerProcessor::toggleLooping()
{
    looping = ! looping.load();
    broadcast (PlayerEvent::looping);
}

void FilePlayerProcessor::setTrimTimes (double trimStart, double trimEnd)
{
    if (currentTransport == nullptr)
        return;

    const bool wasPlaying = currentTransport->isPlaying();
    const auto position = currentTransport->getSampleRate() > 0.0 ? currentTransport->getCurrentPosition() : 0.0;
    const auto savedLoopOnLoad = loopOnLoad;
    const bool savedLooping = looping;

    preloadAudioFile (currentFile, trimStart, trimEnd);
    loadFile (currentFile, trimStart, trimEnd, savedLoopOnLoad);

    if (currentTransport != nullptr)
    {
        currentTransport->setPosition (position);
        if (wasPlaying)
        {
            currentTransport->start();
            wakeTimer();
        }
    }

    loopOnLoad = savedLoopOnLoad;
    looping = savedLooping;
}

//==============================================================================
void FilePlayerProcessor::timerCallback()
{
    releaseRetired();

    if (currentTransport != nullptr && currentTransport->isPlaying())
    {
        broadcast (PlayerEvent::tick);
        if (tickCounter++ > 0)
        {
            tickCounter = 0;
            broadcast (PlayerEvent::slowTick);
        }
    }

    // Events found by the audio thread come after the ticks, so that a listener
    // reading the latest code sees them.
    if (loopRestarted.exchange (false))
    {
        broadcast (PlayerEvent::positionChanged);
        broadcast (PlayerEvent::started);
        broadcast (PlayerEvent::looped);
    }

    if (followOnTaken.exchange (false))
        completeFollowOn();

    if (currentTransport != nullptr && currentTransport->takeEndOfData())
        changeListenerCallback (nullptr);

    if (fadeOutDone.exchange (false))
    {
        fadingOut = false;
        if (currentTransport != nullptr)
        {
            playRequested = false;
            currentTransport->stop();
            requestLimiterReset();
            broadcast (PlayerEvent::stopped);
        }
    }

    // Standing still, nothing needs this timer until play or a queued track wakes it.
    if (anythingMoves())
        idleTicks = 0;
    else if (++idleTicks >= idleTicksBeforeSleep)
        stopTimer();
}

void FilePlayerProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The current track stopped by itself at the end of its data.
    if (playRequested && currentTransport != nullptr && ! currentTransport->isPlaying())
    {
        currentTransport->setNextReadPosition (0);
        broadcast (loopOnLoad && looping ? PlayerEvent::looped : PlayerEvent::reachedEnd);
    }
}

//==============================================================================
void FilePlayerProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    if (limiter->getSampleRate() != newSampleRate)
    {
        limiter->setSampleRate (newSampleRate);
        limiter->cookProperties();
    }
    limiter->reset();
    limiterResetPending = false;
    lastVolume = volumeGain.load();

    // Every preloaded track, not only the current one, so that switching tracks
    // never has to prepare one while the audio thread may be reading it.
    for (auto& entry : transports)
        entry.second->prepareToPlay (newBlockSize, newSampleRate);

    setPlayConfigDetails (0, 2, newSampleRate, newBlockSize);
}

void FilePlayerProcessor::releaseResources()
{
}

void FilePlayerProcessor::restartFromAudioThread (TrackTransport& transport, juce::AudioBuffer<float>& buffer, int from,
                                                  int numFrames)
{
    // A looping track goes on from its first frame in the same block, so the loop
    // has no gap. The limiter keeps its delay line: the same song goes on.
    while (from < numFrames)
    {
        transport.rewindFromAudioThread();
        auto more = transport.render (buffer, from, numFrames - from);
        from += more.frames;
        if (more.frames == 0)
            break;
    }
    if (from < numFrames)
        buffer.clear (from, numFrames - from);
    loopRestarted = true;
}

void FilePlayerProcessor::applyGain (juce::AudioBuffer<float>& buffer, int numFrames, float previousFade, float newFade,
                                     float previousVolume, float newVolume) noexcept
{
    // The volume ramps from the last block's value as well, so a volume change
    // during playback never clicks.
    const auto startGain = previousFade * previousVolume;
    const auto endGain = newFade * newVolume;

    if (startGain != endGain)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, numFrames, startGain, endGain);
    }
    else if (endGain == 0.0f)
    {
        buffer.clear (0, numFrames);
    }
    else if (endGain != 1.0f)
    {
        buffer.applyGain (0, numFrames, endGain);
    }
}

void FilePlayerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    callbackCounter.fetch_add (1); // odd: a callback is running
    const auto numFrames = buffer.getNumSamples();

    // The click player goes on with its queued track at the frame where the
    // backing player's track ended: at once when that was before this block.
    const auto blockStart = blockStartSample (numFrames);
    auto switchFrame = followOnFrame (blockStart, numFrames);
    if (switchFrame == 0)
    {
        takeFollowOn();
        switchFrame = -1;
    }
    auto* transport = audioTransport.load();

    // When this block is heard is told by when it starts: firings queued for
    // the message thread carry it.
    const auto blockRate = getSampleRate() > 0.0 ? getSampleRate() : sampleRate.load();
    msPerSample = blockRate > 0.0 ? 1000.0 / blockRate : 0.0;
    blockStartMs =
        1000.0 * blockClock->next (juce::Time::getMillisecondCounterHiRes() * 0.001, numFrames * msPerSample * 0.001);
    lastBlockStartMs.store (blockStartMs);

    if (limiterResetPending.exchange (false))
        limiter->reset();

    const bool plays = transport != nullptr && transport->isPlaying() && numFrames > 0;
    if (! plays && switchFrame < 0)
    {
        if (transport != nullptr)
            transport->render (buffer, 0, 0); // takes a pending position request
        publishSnapshot (nullptr, 0, 0, 0);
        if (! buffer.hasBeenCleared())
            buffer.clear();
        callbackCounter.fetch_add (1);
        return;
    }

    // Fade. The message thread may set fadeGain meanwhile (play): its value wins.
    auto previous = fadeGain.load();
    auto next = previous;
    bool fadeInEnds = false;
    if (fadingOut)
    {
        const auto value = (double) previous - numFrames * fadeStep.load();
        next = value <= 0.0 ? 0.0f : (float) value;
    }
    else if (fadingIn)
    {
        const auto value = (double) previous + numFrames * fadeStep.load();
        fadeInEnds = value >= 1.0;
        next = fadeInEnds ? 1.0f : (float) value;
    }
    if (next != previous)
    {
        if (fadeGain.compare_exchange_strong (previous, next))
        {
            if (fadeInEnds)
                fadingIn = false;
        }
        else
        {
            next = previous;
        }
    }

    // Fill the buffer from the transport, up to the frame where a queued track takes over.
    const auto trackEnd = switchFrame > 0 ? switchFrame : numFrames;
    const auto firstFrame = plays ? transport->getNextReadPosition() : 0; // a seek asked for is taken by render()
    const auto rendered = plays ? transport->render (buffer, 0, trackEnd) : TrackTransport::Rendered {};
    bool restarted = false;
    if (rendered.reachedEnd)
    {
        if (looping)
        {
            restartFromAudioThread (*transport, buffer, rendered.frames, trackEnd);
            restarted = true;
        }
        else if (switchFrame < 0 && leadsFollowOn() && ! fadingOut.load())
        {
            // The queued tracks go on from the next frame, on both players.
            switchFrame = rendered.frames;
        }
        else
        {
            transport->finishFromAudioThread();
        }
    }
    if (! restarted && rendered.frames < trackEnd)
        buffer.clear (rendered.frames, trackEnd - rendered.frames);

    // The block's sound leaves the device after the limiter's delay line, which
    // every sample of this player passes through, and the device's own latency.
    // (The limiter delays every channel by the same frames; its stereo figure counts interleaved samples.)
    // The cues are those of the track that played until the hand-over.
    publishSnapshot (plays ? transport : nullptr, firstFrame, rendered.frames,
                     restarted ? trackEnd - rendered.frames : 0);
    if (plays)
        fireCues (*transport, firstFrame, rendered.frames, restarted ? trackEnd - rendered.frames : 0,
                  limiter->getMonoDelay());

    if (switchFrame >= 0)
    {
        const bool leads = leadsFollowOn();
        if (takeFollowOn())
        {
            if (leads)
            {
                // The click player reads where the end fell before it counts the end.
                lastEndSample = blockStart + switchFrame;
                songEnds.fetch_add (1);
            }
            renderFollowOn (buffer, switchFrame, numFrames);
            publishHandOver (switchFrame, numFrames - switchFrame);
            next = 1.0f; // the queued track plays at full gain, as the last one did
            // Its cues from the join sample on, in this block.
            if (auto* taken = audioTransport.load())
                fireCues (*taken, 0, numFrames - switchFrame, 0, limiter->getMonoDelay(), switchFrame);
        }
        else if (plays && ! rendered.reachedEnd)
        {
            // Withdrawn after the backing track ended: the click's own track goes on.
            const auto rest = transport->render (buffer, switchFrame, numFrames - switchFrame);
            if (rest.reachedEnd)
                transport->finishFromAudioThread();
            if (switchFrame + rest.frames < numFrames)
                buffer.clear (switchFrame + rest.frames, numFrames - switchFrame - rest.frames);
        }
        else
        {
            // Withdrawn meanwhile: the track ends as usual.
            if (plays && ! restarted)
                transport->finishFromAudioThread();
            buffer.clear (switchFrame, numFrames - switchFrame);
        }
    }

    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numFrames);

    const auto volume = volumeGain.load();
    applyGain (buffer, numFrames, previous, next, lastVolume, volume);
    lastVolume = volume;

    if (buffer.getNumChannels() >= 2)
        limiter->processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numFrames);
    else
        limiter->processMono (buffer.getWritePointer (0), numFrames);

    if (fadingOut && fadeGain.load() == 0.0f)
        fadeOutDone = true;

    if (restarted)
        fadeGain = 1.0f;

    callbackCounter.fetch_add (1); // even: this callback holds nothing any more
}

void FilePlayerProcessor::publishSnapshot (const TrackTransport* transport, int64_t firstFrame, int playedFrames,
                                           int wrappedFrames) noexcept
{
    snapshot.playing.store (transport != nullptr && playedFrames + wrappedFrames > 0);
    snapshot.firstFrame.store (firstFrame);
    snapshot.playedFrames.store (playedFrames);
    snapshot.wrappedFrames.store (wrappedFrames);
    snapshot.fileRate.store (transport != nullptr ? transport->getSampleRate() : 0.0);
    snapshot.soundDelay.store (limiter->getMonoDelay());
    snapshot.heardAfterFrames.store (outputLatencySamples.load() + limiter->getMonoDelay());
    snapshot.blockStartMs.store (blockStartMs);
    snapshot.tracksTaken.store (tracksTaken.load());
    snapshot.handOverAt.store (-1);
    snapshot.handOverFrames.store (0);
    snapshot.block.fetch_add (1);
}

void FilePlayerProcessor::publishHandOver (int frame, int frames) noexcept
{
    snapshot.handOverAt.store (frame);
    snapshot.handOverFrames.store (audioTransport.load() != nullptr ? frames : 0);
    snapshot.playing.store (snapshot.playing.load() || audioTransport.load() != nullptr);
    snapshot.tracksTaken.store (tracksTaken.load());
}

//==============================================================================
namespace
{
/** Raised by the blocks that queued firings for the message thread. A semaphore
    rather than a juce::WaitableEvent, whose signal takes a mutex: releasing it is
    an atomic add and, only while the waiter sleeps, one futex wake, so the audio
    thread never waits. `firedRaised` keeps its count at one at most. */
std::counting_semaphore<> firedSignal { 0 };
std::atomic<bool> firedRaised { false };

void raiseFiredSignal() noexcept
{
    if (! firedRaised.exchange (true))
        firedSignal.release();
}

/** The sample of the schedule's clock (file time at its rate) at which a frame of
    the trimmed track plays. */
int64_t cueSampleOf (const CueSchedule& schedule, const TrackTransport& transport, int64_t frame) noexcept
{
    const auto rate = schedule.getSampleRate();
    const auto fileRate = transport.getSampleRate();
    const auto played = fileRate == rate || fileRate <= 0.0 ? frame : std::llround ((double) frame * rate / fileRate);
    return std::llround (schedule.getTrimStart() * rate) + played;
}
} // namespace

void FilePlayerProcessor::fireCues (TrackTransport& transport, int64_t firstFrame, int playedFrames, int wrappedFrames,
                                    int soundDelay, int blockOffset) noexcept
{
    // The controller's table is held for the whole block, so that it cannot be
    // unloaded while a slot is being called.
    const vovir::AudioThreadTable controller;
    heardAfterFrames = outputLatencySamples.load() + soundDelay;
    controller.setOutputLatency (heardAfterFrames);

    // The count is read before the schedules: one that has caught up with the
    // tracks taken comes with the schedule published for the track.
    const auto track = cueTrack.load();
    const ScheduleSlot::Hold published (cueSlot);
    const auto carriedSlot = playingCues.load();
    const ScheduleSlot::Hold carried (carriedCues[(size_t) juce::jmax (0, carriedSlot)]);
    const auto taken = tracksTaken.load();

    // The published schedule while it belongs to the track; before that, the one
    // queued with the track; else nothing fires.
    const CueSchedule* current = nullptr;
    if (track == taken)
        current = published.get();
    else if (carriedSlot >= 0 && playingCuesTrack.load() == taken)
        current = carried.get();

    const auto* forRequests = current != nullptr ? current : published.get();
    if (forRequests == nullptr)
        return;
    queuedThisBlock = false;
    takeCueRequest (*forRequests, transport);
    if (cuesHeld.load() || current == nullptr)
        return;
    const auto& schedule = *current;

    auto first = cueSampleOf (schedule, transport, firstFrame);
    // A block that starts where the last one ended goes on from there: rounding
    // between the file's rate and the output's must never look like a jump back.
    if (std::abs (first - cueCursor.endSample()) <= 2)
        first = cueCursor.endSample();

    if (playedFrames > 0)
        cueCursor.take (schedule, { first, playedFrames },
                        [this, &schedule, &controller, blockOffset] (const CueSchedule::Taken& t)
                        { deliverCue (controller.timed(), schedule, t, blockOffset); });
    // A loop wrap plays the track again from its start in the same block.
    if (wrappedFrames > 0)
        cueCursor.take (schedule, { cueSampleOf (schedule, transport, 0), wrappedFrames },
                        [this, &schedule, &controller, wrappedAt = blockOffset + playedFrames] (
                            const CueSchedule::Taken& t) { deliverCue (controller.timed(), schedule, t, wrappedAt); });

    cueHandledTime.store (cueCursor.lastPlayTime());
    cueHandledEnd.store (cueCursor.lastWindow().to);
    cueBlocksTaken.fetch_add (1);
    if (queuedThisBlock)
        raiseFiredSignal();
}

void FilePlayerProcessor::takeCueRequest (const CueSchedule& schedule, TrackTransport& transport) noexcept
{
    const auto serial = cueRequest.serial.load (std::memory_order_acquire);
    if (serial == appliedCueRequest || (serial & 1u) != 0)
        return;

    const auto restart = cueRequest.restart.load();
    auto* forTransport = cueRequest.transport.load();
    const auto frame = cueRequest.frame.load();
    const auto playTime = cueRequest.playTime.load();
    const auto windowEnd = cueRequest.windowEnd.load();
    if (cueRequest.serial.load (std::memory_order_acquire) != serial)
        return; // written again meanwhile: taken whole in the next block

    appliedCueRequest = serial;
    if (restart)
        cueCursor.restart();
    else if (forTransport == &transport)
        cueCursor.continueFrom (cueSampleOf (schedule, transport, frame), playTime, windowEnd);
}

void FilePlayerProcessor::deliverCue (VovirApiTable* timedSlots, const CueSchedule& schedule,
                                      const CueSchedule::Taken& taken, int offsetBase) noexcept
{
    using CuePlayback::Action;
    const auto offset = offsetBase + taken.sampleOffset;

    // The controller's timed slots take presets and burst marks in this thread,
    // before its own block: each fade starts at its sample.
    if (auto* api = timedSlots; api != nullptr)
    {
        switch (taken.action)
        {
            case Action::beginBurst:
                api->beginCueBurstAt (offset);
                return;
            case Action::endBurst:
                api->endCueBurstAt (offset);
                return;
            case Action::cueOn:
            case Action::cueOff:
            {
                const auto& item = schedule.items()[(size_t) taken.item];
                const bool on = taken.action == Action::cueOn;
                api->triggerPresetAt (item.bank.toRawUTF8(), on ? item.preset.toRawUTF8() : "Off",
                                      (float) (on ? item.fadeIn : item.fadeOut), offset);
                return;
            }
            default:
                break;
        }
    }

    const auto scope = firedFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        firedDropped.fetch_add (1);
        return;
    }
    const auto heardAtMs = blockStartMs + (offset + heardAfterFrames) * msPerSample;
    scope.forEach ([&] (int index) { firedCues[(size_t) index] = { &schedule, taken, heardAtMs }; });
    queuedThisBlock = true;
}

void FilePlayerProcessor::publishCueSchedule (std::unique_ptr<const CueSchedule> schedule, bool restart,
                                              const juce::String& source)
{
    // Read before looking at the hand-over: a track taken after this read leaves
    // the counts apart, so the blocks wait for the next schedule.
    const auto taken = tracksTaken.load();
    // What was loaded before the track that followed gaplessly is not for it.
    const bool stale = playsTrackNotYetLoaded();
    // The same song's schedule as the one that came with the track takes over
    // where play is: the cursor goes on.
    const bool carried = playsCarriedCues();
    const bool sameSong = carried && source.isNotEmpty() && source == carriedSources[(size_t) playingCues.load()];

    // Queued firings refer to the schedule they came from: a replaced one stays
    // until what the blocks queued after the last drain has been drained too.
    cueSlot.publish (std::move (schedule), blocksBeforeDrain);
    // After the schedule, so that a block that sees the count sees the schedule.
    if (! stale || sameSong)
        cueTrack.store (taken);
    if (restart && ! sameSong && ! (stale && carried))
        writeCueRequest (true, nullptr, 0, -1, -1);
}

void FilePlayerProcessor::drainFiredCues (
    const std::function<void (const CueSchedule&, const CueSchedule::Taken&)>& carryOut)
{
    drainFiredCues (
        [&carryOut] (const CueSchedule& schedule, const CueSchedule::Taken& taken, double)
        {
            if (carryOut != nullptr)
                carryOut (schedule, taken);
        });
}

bool FilePlayerProcessor::waitForFiredCues (int timeoutMs)
{
    if (timeoutMs < 0)
        firedSignal.acquire();
    else if (! firedSignal.try_acquire_for (std::chrono::milliseconds (timeoutMs)))
        return false;
    firedRaised.store (false);
    return true;
}

void FilePlayerProcessor::wakeFiredCueWaiter() noexcept
{
    raiseFiredSignal();
}

void FilePlayerProcessor::drainFiredCues (
    const std::function<void (const CueSchedule&, const CueSchedule::Taken&, double heardAtMs)>& carryOut)
{
    const auto count = cueSlot.getBlockCount();
    const std::array<uint64_t, 2> carriedCounts { carriedCues[0].getBlockCount(), carriedCues[1].getBlockCount() };
    for (;;)
    {
        FiredCue fired;
        {
            const auto scope = firedFifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                break;
            scope.forEach ([&] (int index) { fired = firedCues[(size_t) index]; });
        }
        if (carryOut != nullptr)
            carryOut (*fired.schedule, fired.taken, fired.heardAtMs);
    }
    blocksBeforeDrain = count;
    cueSlot.releaseRetired (count);
    for (size_t slot = 0; slot < carriedCues.size(); ++slot)
    {
        carriedBeforeDrain[slot] = carriedCounts[slot];
        carriedCues[slot].releaseRetired (carriedCounts[slot]);
    }
}

FilePlayerProcessor::CueHandover FilePlayerProcessor::takeCueHandover()
{
    // Read only between blocks, so that the two values belong to the same one.
    const auto before = callbackCounter.load();
    if (before % 2 != 0)
        return {};
    const auto blocks = cueBlocksTaken.load();
    CueHandover handover;
    handover.playTime = cueHandledTime.load();
    handover.windowEnd = cueHandledEnd.load();
    if (callbackCounter.load() != before)
        return {};

    handover.ready = true;
    handover.played = blocks != cueBlocksHanded;
    cueBlocksHanded = blocks;
    return handover;
}

void FilePlayerProcessor::continueCuesFrom (int64_t frame, double playTime, double windowEnd)
{
    writeCueRequest (false, currentTransport, frame, playTime, windowEnd);
}

void FilePlayerProcessor::writeCueRequest (bool restart, TrackTransport* transport, int64_t frame, double playTime,
                                           double windowEnd)
{
    cueRequest.serial.fetch_add (1); // odd: being written
    cueRequest.restart.store (restart);
    cueRequest.transport.store (transport);
    cueRequest.frame.store (frame);
    cueRequest.playTime.store (playTime);
    cueRequest.windowEnd.store (windowEnd);
    cueRequest.serial.fetch_add (1, std::memory_order_release);
}

//==============================================================================
void RaTracks::stop (double fadeOutSeconds)
{
    for (auto* player : { filePlayer, filePlayerB })
    {
        if (player == nullptr || ! player->hasTransport())
            continue;
        if (fadeOutSeconds > 0.0 && player->isPlaying())
            player->startFadeOut (fadeOutSeconds);
        else
            player->stopNow();
    }
}

void RaTracks::setCurrentTime (double seconds)
{
    for (auto* player : { filePlayer, filePlayerB })
        if (player != nullptr)
            player->seekTo (seconds);

    if (filePlayer != nullptr && filePlayerB != nullptr && filePlayer->isPlaying())
        filePlayerB->play (0.0);
}

void RaTracks::toggleLooping()
{
    for (auto* player : { filePlayer, filePlayerB })
        if (player != nullptr)
            player->toggleLooping();
}
