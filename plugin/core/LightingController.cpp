#include "core/LightingController.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace lighting
{

LightingController::LightingController (juce::File file) : storeFile (std::move (file))
{
    auto xml = juce::XmlDocument::parse (storeFile);
    if (xml == nullptr || ! shows.fromXml (*xml))
    {
        // A fresh install (or an unreadable file, which is kept aside rather than
        // overwritten) starts with something to show.
        if (storeFile.existsAsFile())
            storeFile.copyFileTo (storeFile.withFileExtension (".unreadable.xml"));

        shows = ShowLibrary::makeStarterLibrary();
        markChanged();
        saveIfNeeded();
    }

    const juce::ScopedLock sl (lock);
    followLibrary();
}

LightingController::~LightingController()
{
    saveIfNeeded();
}

void LightingController::markChanged() noexcept
{
    ++changeCount;
}

bool LightingController::loadShow (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    if (! shows.loadShow (name))
        return false;
    markChanged(); // the loaded show is stored too
    followLibrary();
    return true;
}

//==============================================================================
bool LightingController::triggerPreset (const juce::String& bankName, const juce::String& presetName, float fadeSeconds)
{
    const juce::ScopedLock sl (lock);
    auto levels = shows.getLevels (bankName, presetName);
    if (! levels)
        return false;

    Cue cue { *levels, std::isfinite (fadeSeconds) ? juce::jmax (0.0f, fadeSeconds) : 0.0f };
    if (burstDepth > 0)
    {
        burstCue = cue;
        burstHasCue = true;
    }
    else
    {
        publishCue (cue);
    }
    return true;
}

void LightingController::beginCueBurst()
{
    const juce::ScopedLock sl (lock);
    if (burstDepth++ == 0)
        burstHasCue = false;
}

void LightingController::endCueBurst()
{
    const juce::ScopedLock sl (lock);
    if (burstDepth == 0 || --burstDepth > 0)
        return;

    if (burstHasCue)
        publishCue (burstCue);
    burstHasCue = false;
}

void LightingController::publishCue (const Cue& cue)
{
    // Called with the lock held, which keeps the handoff single-writer.
    handoff.publish (cue);
    senderWake.raise();
}

void LightingController::followLibrary()
{
    // Called with the lock held.
    // The library's own count catches edits whose caller did not mark them.
    const auto revision = shows.getRevision();
    const auto count = changeCount.load();
    if (! hasIndex || revision != indexedRevision || count != indexedChangeCount)
    {
        presetIndex.publish (std::make_unique<PresetIndex> (shows));
        indexedRevision = revision;
        indexedChangeCount = count;
        hasIndex = true;
    }

    const auto settings = shows.getOutputSettings();
    const bool changed = settings.enabled != outputEnabled.load() || settings.universe != outputUniverse.load();
    outputEnabled.store (settings.enabled);
    outputUniverse.store (settings.universe);
    outputLightLatencyMs.store (settings.lightLatencyMs);
    if (changed)
        senderWake.raise();
}

DmxOutputSettings LightingController::getOutputSettings() const noexcept
{
    return { outputEnabled.load(), outputUniverse.load(), outputLightLatencyMs.load() };
}

//==============================================================================
void LightingController::setHostCallbacks (const HostApiTable* host) noexcept
{
    hostNext.store (host != nullptr ? host->vovirFswNext : nullptr);
    hostPrev.store (host != nullptr ? host->vovirFswPrev : nullptr);
}

void LightingController::footswitchNext() const noexcept
{
    if (auto* f = hostNext.load())
        f();
}

void LightingController::footswitchPrev() const noexcept
{
    if (auto* f = hostPrev.load())
        f();
}

//==============================================================================
bool LightingController::saveIfNeeded()
{
    const juce::ScopedLock saving (saveLock);
    std::unique_ptr<juce::XmlElement> xml;
    std::uint32_t count = 0;
    {
        const juce::ScopedLock sl (lock);
        count = changeCount.load();
        if (count == savedChangeCount)
            return true;
        xml = shows.toXml();
    }

    // Written outside the lock so the host's calls never wait for the disk.
    storeFile.getParentDirectory().createDirectory();
    if (! xml->writeTo (storeFile))
        return false;

    const juce::ScopedLock sl (lock);
    savedChangeCount = count;
    return true;
}

std::unique_ptr<juce::XmlElement> LightingController::createStateXml()
{
    const juce::ScopedLock sl (lock);
    return shows.toXml();
}

bool LightingController::restoreStateXml (const juce::XmlElement& xml)
{
    const juce::ScopedLock sl (lock);
    if (! shows.fromXml (xml))
        return false;
    markChanged();
    followLibrary();
    return true;
}

//==============================================================================
bool LightingController::triggerPresetAt (const char* bankName, const char* presetName, float fadeSeconds,
                                          int sampleOffset) noexcept
{
    const auto* index = presetIndex.acquire();
    const auto* levels = index != nullptr ? index->find (bankName, presetName) : nullptr;
    if (levels == nullptr)
        return false;

    const auto fade = std::isfinite (fadeSeconds) ? juce::jmax (0.0f, fadeSeconds) : 0.0f;
    if (timedBurstDepth > 0)
    {
        timedBurstCue = { *levels, fade };
        timedBurstHasCue = true;
    }
    else
    {
        timedCues.push ({ { *levels, fade }, sampleOffset });
    }
    return true;
}

void LightingController::beginCueBurstAt (int) noexcept
{
    if (timedBurstDepth++ == 0)
        timedBurstHasCue = false;
}

void LightingController::endCueBurstAt (int sampleOffset) noexcept
{
    if (timedBurstDepth == 0 || --timedBurstDepth > 0)
        return;

    if (timedBurstHasCue)
        timedCues.push ({ timedBurstCue, sampleOffset });
    timedBurstHasCue = false;
}

bool LightingController::sendTimecodeAt (int hours, int minutes, int seconds, int frames, int type,
                                         int sampleOffset) noexcept
{
    return timecodeIn.push (TimecodeFrame::make (hours, minutes, seconds, frames, type, sampleOffset));
}

bool LightingController::takeDueTimecode (double now, TimecodeFrame& dest) noexcept
{
    const auto* next = timecodeOut.peek();
    if (next == nullptr || next->dueTime > now)
        return false;
    dest = *next;
    timecodeOut.pop();
    return true;
}

double LightingController::nextTimecodeDue() const noexcept
{
    const auto* next = timecodeOut.peek();
    return next != nullptr ? next->dueTime : DelayedLevels::never;
}

//==============================================================================
void LightingController::processBlock (int numSamples, double sampleRate) noexcept
{
    processBlock (numSamples, sampleRate, steadySeconds());
}

void LightingController::processBlock (int numSamples, double sampleRate, double processedAt) noexcept
{
    numSamples = juce::jmax (0, numSamples);
    const auto secondsPerSample = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    const auto blockStart = blockClock.next (processedAt, numSamples * secondsPerSample);

    // The light cannot go out before the block is computed: a light latency
    // that outweighs the device's output latency sends with the computed block.
    const auto audibleDelay =
        juce::jmax (0.0, outputLatencySamples.load() * secondsPerSample + outputLightLatencyMs.load() * 0.001);
    run (numSamples, secondsPerSample, blockStart, audibleDelay);
}

void LightingController::process (double seconds) noexcept
{
    // One "sample" as long as the whole span: every timed cue lands at its start.
    run (1, seconds, steadySeconds(), 0.0);
}

DmxLevels LightingController::faderLevels() const noexcept
{
    DmxLevels levels;
    for (int i = 0; i < numChannels; ++i)
        levels[(size_t) i] = (std::uint8_t) juce::roundToInt (fader.getLevel (i));
    return levels;
}

void LightingController::run (int numSamples, double secondsPerSample, double blockStart, double audibleDelay) noexcept
{
    // When the levels at a sample of this block are due on the DMX line: when
    // that sample is heard while timed cues drive the light, else at once.
    auto dueAt = [&] (int sample)
    { return followsAudio ? blockStart + sample * secondsPerSample + audibleDelay : blockStart; };

    bool changed = false;
    if (auto* cue = handoff.fetch())
    {
        fader.start (cue->levels, cue->fadeSeconds);
        cuesApplied.fetch_add (1, std::memory_order_relaxed);
        followsAudio = false;
        delayed.write (dueAt (0), faderLevels(), true);
        newLevels.store (true);
        senderWake.raise();
    }

    // The block in segments between the timed cues: the fade moves on up to each
    // cue's sample, the cue starts its fade there, and so on to the block's end.
    const auto lastSample = juce::jmax (0, numSamples - 1);
    int position = 0;
    TimedCue timed;
    while (timedCues.pop (timed))
    {
        const auto at = juce::jmax (position, juce::jlimit (0, lastSample, timed.sampleOffset));
        changed = fader.advance ((at - position) * secondsPerSample) || changed;
        position = at;
        fader.start (timed.cue.levels, timed.cue.fadeSeconds);
        cuesApplied.fetch_add (1, std::memory_order_relaxed);
        followsAudio = true;
        delayed.write (dueAt (at), faderLevels(), true);
        newLevels.store (true);
        senderWake.raise();
    }
    changed = fader.advance ((numSamples - position) * secondsPerSample) || changed;

    // Timecode labels always follow the audio: each is due when its frame's
    // first sample is heard.
    for (const auto* frame = timecodeIn.peek(); frame != nullptr; frame = timecodeIn.peek())
    {
        auto stamped = *frame;
        timecodeIn.pop();
        stamped.dueTime =
            blockStart + juce::jlimit (0, lastSample, stamped.sampleOffset) * secondsPerSample + audibleDelay;
        if (timecodeOut.push (stamped))
        {
            newLevels.store (true);
            senderWake.raise(); // the sender may sleep past this label's time otherwise
        }
    }

    if (! changed)
        return;

    // The levels reached at the block's end are those of the next block's first sample.
    const auto levels = faderLevels();
    delayed.write (dueAt (numSamples), levels, false);
    newLevels.store (true);
    senderWake.raise();

    // A sequence lock: readers retry while the serial is odd or has moved, so they
    // never see a frame that mixes two blocks. The writer never waits. (Release
    // stores and acquire loads instead of fences, which the thread sanitizer cannot
    // follow; on x86 both are plain moves.)
    const auto serial = outputSerial.load (std::memory_order_relaxed);
    outputSerial.store (serial + 1, std::memory_order_relaxed);
    for (int i = 0; i < numChannels; ++i)
        output[(size_t) i].store (levels[(size_t) i], std::memory_order_release);
    outputSerial.store (serial + 2, std::memory_order_release);
}

std::uint32_t LightingController::readOutput (DmxLevels& dest) const noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        const auto before = outputSerial.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            for (size_t i = 0; i < dest.size(); ++i)
                dest[i] = output[i].load (std::memory_order_acquire);
            if (outputSerial.load (std::memory_order_relaxed) == before)
                return before;
        }
        if (attempt > 8)
            std::this_thread::yield(); // the audio thread was interrupted mid-write: let it finish
    }
}

std::uint8_t LightingController::getOutputLevel (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? output[(size_t) channel].load (std::memory_order_relaxed)
                                                           : (std::uint8_t) 0;
}

int LightingController::getOutputLevels (std::uint8_t* dest, int maxChannels) const noexcept
{
    const auto count = juce::jlimit (0, numChannels, maxChannels);
    DmxLevels frame;
    readOutput (frame);
    std::copy_n (frame.begin(), count, dest);
    return count;
}

} // namespace lighting
