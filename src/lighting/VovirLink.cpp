#include "lighting/VovirLink.h"

#include "app/EventFlags.h"

#include <atomic>
#include <thread>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
#endif
#include <pluginterfaces/vst/ivstcomponent.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

alignas (std::atomic_ref<VovirApiTable*>::required_alignment) VovirApiTable* vovirApi = nullptr;
std::atomic<bool> vovirHasTimedSlots { false };
std::atomic<bool> vovirHasLatencySlot { false };
std::atomic<bool> vovirHasTimecodeSlot { false };

namespace
{
// The audio thread's holds on the table: counted in before the table is read, so
// that disconnecting (which clears the table first) can wait for them.
std::atomic<int> audioThreadHolds { 0 };

/** vovirApi as the threads share it: written by the message thread, read by the audio thread. */
std::atomic_ref<VovirApiTable*> sharedTable() noexcept
{
    return std::atomic_ref<VovirApiTable*> (vovirApi);
}
} // namespace
HostApiTable ourApi { nullptr, nullptr };
juce::String vidOrVovir;
int useVid = 1;
MyPlayHead thePlayHead;

// The controller calls these from its audio thread (a footswitch pedal on its
// MIDI input) or from its window: the request is acted on at once, not at the
// main timer's next tick.
void vovirFswNext()
{
    raiseEventWithoutLocking (startEventReceived);
}

void vovirFswPrev()
{
    raiseEventWithoutLocking (rewindEventReceived);
}

std::function<bool (const juce::KeyPress&)> unusedControllerKeys;

int vovirKeyPressed (int keyCode, int modifierFlags, int textCharacter)
{
    // The key is acted on later, never inside the call: the controller calls
    // this from its own handling of a window event, and a key such as Ctrl+Q
    // closes the program's windows and unloads the controller, whose event
    // handling would then go on in freed memory. Being handed over, the key
    // counts as used.
    const juce::KeyPress key (keyCode, juce::ModifierKeys (modifierFlags), (juce::juce_wchar) textCharacter);
    return juce::MessageManager::callAsync (
               [key]
               {
                   if (unusedControllerKeys != nullptr)
                       unusedControllerKeys (key);
               })
               ? 1
               : 0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> MyPlayHead::getPosition() const
{
    // The VST3 bridge requires a sample time in every position it passes on; the
    // controller reads only the tempo, so the time stays at the start.
    PositionInfo info;
    info.setTimeInSamples (0);
    info.setBpm ((double) bpm.load());
    return info;
}

namespace vovir
{
juce::String displayName (Controller controller)
{
    return controller == Controller::vidurozIdav ? "Viduroz Idav" : "VOVIR";
}

juce::File pluginFile (Controller controller)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    return controller == Controller::vidurozIdav ? home.getChildFile (".vst3/zezevade didid/Viduroz Idav.vst3")
                                                 : home.getChildFile (".vst3/ZEZERE/VOVIR.vst3");
}

int versionNumber (std::int32_t version)
{
    const auto major = (version >> 16) & 0xff, minor = (version >> 8) & 0xff, patch = version & 0xff;
    return major * 100 + minor * 10 + patch;
}

bool versionSupported (Controller controller, int number)
{
    return number >= (controller == Controller::vidurozIdav ? 215 : 174);
}

bool hasTimedSlots (Controller controller, std::int32_t version)
{
    // The packed bytes order versions as major, then minor, then patch.
    const auto first = controller == Controller::vidurozIdav ? firstTimedVersionVidurozIdav : firstTimedVersionVovir;
    return (version & 0xffffff) >= first;
}

bool hasLatencySlot (Controller controller, std::int32_t version)
{
    const auto first =
        controller == Controller::vidurozIdav ? firstLatencyVersionVidurozIdav : firstLatencyVersionVovir;
    return (version & 0xffffff) >= first;
}

bool hasTimecodeSlot (Controller controller, std::int32_t version)
{
    const auto first =
        controller == Controller::vidurozIdav ? firstTimecodeVersionVidurozIdav : firstTimecodeVersionVovir;
    return (version & 0xffffff) >= first;
}

AudioThreadTable::AudioThreadTable() noexcept
{
    // Sequentially consistent, paired with disconnectController: either this hold
    // sees the table gone, or the disconnecting side sees this hold and waits.
    audioThreadHolds.fetch_add (1);
    if (vovirHasTimedSlots.load())
    {
        hasLatency = vovirHasLatencySlot.load();
        hasTimecode = vovirHasTimecodeSlot.load();
        timedTable = sharedTable().load();
        if (timedTable != nullptr && timedTable->triggerPresetAt == nullptr)
            timedTable = nullptr;
    }
}

AudioThreadTable::~AudioThreadTable()
{
    audioThreadHolds.fetch_sub (1);
}

void AudioThreadTable::setOutputLatency (int samples) const noexcept
{
    if (timedTable != nullptr && hasLatency && timedTable->setOutputLatency != nullptr)
        timedTable->setOutputLatency (samples);
}

void AudioThreadTable::sendTimecode (int hours, int minutes, int seconds, int frames, int type,
                                     int sampleOffset) const noexcept
{
    if (takesTimecode() && timedTable->sendTimecodeAt != nullptr)
        timedTable->sendTimecodeAt (hours, minutes, seconds, frames, type, sampleOffset);
}

void connectTable (VovirApiTable* table, bool timedSlots, bool latencySlot, bool timecodeSlot)
{
    // The table first, the flags after it: a block that sees a flag sees the table.
    sharedTable().store (table);
    vovirHasLatencySlot = latencySlot && timedSlots;
    vovirHasTimecodeSlot = timecodeSlot && latencySlot && timedSlots;
    vovirHasTimedSlots = timedSlots;
}

namespace
{
/** Calls f (IVovirLink&) when the instance's VST3 component answers the interface;
    releases the interface afterwards. */
template <typename Interface, typename Function>
bool withInterface (juce::AudioPluginInstance& instance, const Steinberg::TUID iid, Function&& f)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        Visitor (Function& fn, const Steinberg::int8* i) : function (fn), iid (i) {}

        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            if (component == nullptr)
                return;

            void* object = nullptr;
            if (component->queryInterface (iid, &object) != Steinberg::kResultOk || object == nullptr)
                return;

            auto* answered = static_cast<Interface*> (object);
            function (*answered);
            answered->release();
            found = true;
        }

        Function& function;
        const Steinberg::int8* iid;
        bool found = false;
    };

    Visitor visitor (f, iid);
    instance.getExtensions (visitor);
    return visitor.found;
}

template <typename Function>
bool withLink (juce::AudioPluginInstance& instance, Function&& f)
{
    return withInterface<IVovirLink> (instance, linkIid, f);
}
} // namespace

ControllerRecord readControllerRecord (juce::AudioPluginInstance& instance)
{
    ControllerRecord record;
    record.linked = withLink (instance,
                              [&] (IVovirLink& link)
                              {
                                  record.table = link.getApiTable();
                                  record.version = link.getVersion();
                              });
    return record;
}

bool connectKeyHandler (juce::AudioPluginInstance& instance)
{
    return withInterface<IVovirKeys> (instance, keysIid,
                                      [] (IVovirKeys& keys) { keys.setHostKeyHandler (&vovirKeyPressed); });
}

int readControllerOutput (juce::AudioPluginInstance& instance, std::uint8_t* dest, int maxChannels)
{
    int copied = 0;
    withLink (instance, [&] (IVovirLink& link) { copied = (int) link.getOutputLevels (dest, maxChannels); });
    return copied;
}

DmxLinkState readDmxLinkState (juce::AudioPluginInstance& instance)
{
    DmxLinkState result;
    result.known = withInterface<IVovirDmx> (instance, dmxIid,
                                             [&] (IVovirDmx& dmx)
                                             {
                                                 std::int32_t universe = 1;
                                                 char reason[256] = {}, text[256] = {};
                                                 result.state = dmx.getDmxState (&universe, reason, sizeof (reason),
                                                                                 text, sizeof (text));
                                                 reason[sizeof (reason) - 1] = 0;
                                                 text[sizeof (text) - 1] = 0;
                                                 result.universe = (int) universe;
                                                 result.reason = juce::String::fromUTF8 (reason);
                                                 result.text = juce::String::fromUTF8 (text);
                                             });
    return result;
}

namespace
{
juce::AudioPluginInstance* controllerInstance = nullptr; // message thread
} // namespace

void setControllerInstance (juce::AudioPluginInstance* instance)
{
    controllerInstance = instance;
}

DmxLinkState readDmxLinkState()
{
    return controllerInstance != nullptr ? readDmxLinkState (*controllerInstance) : DmxLinkState {};
}

juce::String nameFromController (const char* bytes)
{
    if (bytes == nullptr)
        return {};

    juce::String name;
    for (auto* b = reinterpret_cast<const unsigned char*> (bytes); *b != 0; ++b)
        name += (juce::juce_wchar) *b;
    return name;
}

void disconnectController()
{
    controllerInstance = nullptr;
    if (vovirApi != nullptr && vovirApi->setHostCallbacks != nullptr)
        vovirApi->setHostCallbacks (nullptr);
    vovirHasTimedSlots = false;
    vovirHasLatencySlot = false;
    vovirHasTimecodeSlot = false;
    sharedTable().store (nullptr);

    // A block may still be calling a timed slot through the table it took; such
    // a call is a few hundred nanoseconds of queueing.
    while (audioThreadHolds.load() != 0)
        std::this_thread::yield();
}
} // namespace vovir
