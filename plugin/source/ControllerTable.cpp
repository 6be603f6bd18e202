#include "source/ControllerTable.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace controllertable
{
namespace
{
std::mutex registryMutex;
std::vector<lighting::LightingController*> registry;

// The timed slots run on the host's audio thread, which must not wait for the
// registry lock: they read the active controller from an atomic instead, and
// count themselves in, so that unregistering waits for a call in progress.
std::atomic<lighting::LightingController*> activeForAudio { nullptr };
std::atomic<int> audioCallsInProgress { 0 };

/** Runs f (LightingController&) on the active controller, without locking. */
template <typename Function>
void withActiveOnAudioThread (Function&& f) noexcept
{
    // Sequentially consistent, paired with unregisterController: either this call
    // sees the controller gone, or the unregistering side sees this call.
    audioCallsInProgress.fetch_add (1);
    if (auto* controller = activeForAudio.load())
        f (*controller);
    audioCallsInProgress.fetch_sub (1);
}

void updateActiveForAudio()
{
    // Called with the registry lock held.
    activeForAudio.store (registry.empty() ? nullptr : registry.back());
}

/** Runs f (LightingController&) on the active controller under the registry lock,
    or returns fallback when there is none. */
template <typename Result, typename Function>
Result withActive (Result fallback, Function&& f)
{
    const std::lock_guard<std::mutex> guard (registryMutex);
    if (registry.empty())
        return fallback;
    return f (*registry.back());
}

template <typename Function>
void withActive (Function&& f)
{
    const std::lock_guard<std::mutex> guard (registryMutex);
    if (! registry.empty())
        f (*registry.back());
}

/** Returned names live in a per-thread buffer until the next call that returns a
    name; the host copies each one at once. */
const char* returnName (const juce::String& name)
{
    thread_local std::string buffer;
    buffer = toLatin1 (name);
    return buffer.c_str();
}

juce::String fromUtf8 (const char* text)
{
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

void setHostCallbacks (HostApiTable* host)
{
    withActive ([host] (lighting::LightingController& c) { c.setHostCallbacks (host); });
}

void setTempo (float bpm)
{
    withActive ([bpm] (lighting::LightingController& c) { c.setTempo (bpm); });
}

int getNumShows()
{
    return withActive (0, [] (lighting::LightingController& c)
                       { return c.withLibrary ([] (lighting::ShowLibrary& l) { return l.getNumShows(); }); });
}

const char* getCurrentShowName()
{
    return returnName (
        withActive (juce::String(), [] (lighting::LightingController& c)
                    { return c.withLibrary ([] (lighting::ShowLibrary& l) { return l.getCurrentShowName(); }); }));
}

const char* getShowName (int index)
{
    return returnName (
        withActive (juce::String(), [index] (lighting::LightingController& c)
                    { return c.withLibrary ([index] (lighting::ShowLibrary& l) { return l.getShowName (index); }); }));
}

void loadShow (const char* name)
{
    const auto showName = fromUtf8 (name);
    withActive ([&] (lighting::LightingController& c) { c.loadShow (showName); });
}

int getNumBanks()
{
    return withActive (0, [] (lighting::LightingController& c)
                       { return c.withLibrary ([] (lighting::ShowLibrary& l) { return l.getNumBanks(); }); });
}

const char* getBankName (int index)
{
    return returnName (
        withActive (juce::String(), [index] (lighting::LightingController& c)
                    { return c.withLibrary ([index] (lighting::ShowLibrary& l) { return l.getBankName (index); }); }));
}

int getNumPresets (const char* bankName)
{
    const auto bank = fromUtf8 (bankName);
    return withActive (0, [&] (lighting::LightingController& c)
                       { return c.withLibrary ([&] (lighting::ShowLibrary& l) { return l.getNumPresets (bank); }); });
}

const char* getPresetName (const char* bankName, int index)
{
    const auto bank = fromUtf8 (bankName);
    return returnName (withActive (
        juce::String(), [&] (lighting::LightingController& c)
        { return c.withLibrary ([&] (lighting::ShowLibrary& l) { return l.getPresetName (bank, index); }); }));
}

void triggerPreset (const char* bankName, const char* presetName, float fadeSeconds)
{
    const auto bank = fromUtf8 (bankName);
    const auto preset = fromUtf8 (presetName);
    withActive ([&] (lighting::LightingController& c) { c.triggerPreset (bank, preset, fadeSeconds); });
}

void beginCueBurst()
{
    withActive ([] (lighting::LightingController& c) { c.beginCueBurst(); });
}

void endCueBurst()
{
    withActive ([] (lighting::LightingController& c) { c.endCueBurst(); });
}

void triggerPresetAt (const char* bankName, const char* presetName, float fadeSeconds, int sampleOffset)
{
    withActiveOnAudioThread ([&] (lighting::LightingController& c)
                             { c.triggerPresetAt (bankName, presetName, fadeSeconds, sampleOffset); });
}

void beginCueBurstAt (int sampleOffset)
{
    withActiveOnAudioThread ([=] (lighting::LightingController& c) { c.beginCueBurstAt (sampleOffset); });
}

void endCueBurstAt (int sampleOffset)
{
    withActiveOnAudioThread ([=] (lighting::LightingController& c) { c.endCueBurstAt (sampleOffset); });
}

void setOutputLatency (int samples)
{
    withActiveOnAudioThread ([=] (lighting::LightingController& c) { c.setOutputLatency (samples); });
}

void sendTimecodeAt (int hours, int minutes, int seconds, int frames, int type, int sampleOffset)
{
    withActiveOnAudioThread ([=] (lighting::LightingController& c)
                             { c.sendTimecodeAt (hours, minutes, seconds, frames, type, sampleOffset); });
}

VovirApiTable table { &setHostCallbacks,   &setTempo,        nullptr,        nullptr,           &getNumShows,
                      &getCurrentShowName, &getShowName,     &loadShow,      &getNumBanks,      &getBankName,
                      &getNumPresets,      &getPresetName,   &triggerPreset, &beginCueBurst,    &endCueBurst,
                      &triggerPresetAt,    &beginCueBurstAt, &endCueBurstAt, &setOutputLatency, &sendTimecodeAt };
} // namespace

VovirApiTable* get()
{
    return &table;
}

void registerController (lighting::LightingController* controller)
{
    const std::lock_guard<std::mutex> guard (registryMutex);
    registry.push_back (controller);
    updateActiveForAudio();
}

void unregisterController (lighting::LightingController* controller)
{
    const std::lock_guard<std::mutex> guard (registryMutex);
    registry.erase (std::remove (registry.begin(), registry.end(), controller), registry.end());
    updateActiveForAudio();

    // A timed call may still be using the controller just replaced; such a call
    // is a few hundred nanoseconds of copying.
    while (audioCallsInProgress.load() != 0)
        std::this_thread::yield();
}

std::string toLatin1 (const juce::String& text)
{
    std::string result;
    result.reserve ((size_t) text.length());
    for (auto c : text)
        result += (char) (c <= 255 ? c : '?');
    return result;
}
} // namespace controllertable
