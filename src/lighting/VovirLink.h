#pragma once

#include "lighting/VovirApi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The lighting controller's function table; set once at start-up by the
    controller selection (vovir::connectTable), never null afterwards in the
    running program (until the controller is disconnected on the way out).

    The message thread uses it as a plain pointer. The audio thread reads it only
    through vovir::AudioThreadTable, atomically (std::atomic_ref), which
    connectTable and disconnectController also write it with; disconnecting waits
    until no such read can still use the table. */
extern VovirApiTable* vovirApi;

/** Whether vovirApi has the timed slots (15 to 17): set with it by the controller
    selection from the controller's version, after the table; an older
    controller's table ends at slot 14, so nothing may read past it then. */
extern std::atomic<bool> vovirHasTimedSlots;

/** Whether vovirApi has the output latency slot (18), likewise. */
extern std::atomic<bool> vovirHasLatencySlot;

/** Whether vovirApi has the timecode slot (19), likewise. */
extern std::atomic<bool> vovirHasTimecodeSlot;

/** The host functions given to the controller (slot 0). */
extern HostApiTable ourApi;

/** The loaded controller's display name: "Viduroz Idav" or "VOVIR". */
extern juce::String vidOrVovir;

/** 1 prefers Viduroz Idav, anything else VOVIR; from the "useVeridura" setting. */
extern int useVid;

/** Footswitch "next" from the controller: asks for a start. Any thread. */
void vovirFswNext();

/** Footswitch "previous" from the controller: asks for a rewind. Any thread. */
void vovirFswPrev();

/** Where keys go that the controller's own editor did not use (the main window's
    key handling); set and cleared by the main window on the message thread. */
extern std::function<bool (const juce::KeyPress&)> unusedControllerKeys;

/** The host's key handler given to the controller (IVovirKeys): rebuilds the key
    and hands it to unusedControllerKeys on the message thread, after the call
    has returned. Returns 1 when the key was handed over. */
int vovirKeyPressed (int keyCode, int modifierFlags, int textCharacter);

/** The play head given to the controller: it reports the song tempo and nothing else. */
class MyPlayHead final : public juce::AudioPlayHead
{
public:
    /** Written on the message thread, read by the plug-in on the audio thread. */
    std::atomic<float> bpm { 120.0f };

    juce::Optional<PositionInfo> getPosition() const override;
};

extern MyPlayHead thePlayHead;

//==============================================================================
namespace vovir
{
enum class Controller
{
    vidurozIdav,
    vovir
};

juce::String displayName (Controller);

/** The installed plug-in files: ~/.vst3/zezevade didid/Viduroz Idav.vst3 and
    ~/.vst3/ZEZERE/VOVIR.vst3, with the home folder taken from HOME. */
juce::File pluginFile (Controller);

/** major × 100 + minor × 10 + patch from the three low bytes (so a byte of 10
    counts ten times its place: 1.10.0 gives 200). */
int versionNumber (std::int32_t version);

/** At least 2.1.5 (215) for Viduroz Idav, 1.7.4 (174) for VOVIR. */
bool versionSupported (Controller, int number);

/** Whether a controller of this version publishes the timed slots: Viduroz Idav
    from 2.2.0, VOVIR from 1.8.0. Compared by major, minor and patch in turn, not
    by versionNumber (which would let 2.1.15 pass as 225). */
bool hasTimedSlots (Controller, std::int32_t version);

/** Whether it publishes the output latency slot: Viduroz Idav from 2.3.0, VOVIR
    from 1.9.0, compared the same way. */
bool hasLatencySlot (Controller, std::int32_t version);

/** Whether it publishes the timecode slot: Viduroz Idav from 2.4.0, VOVIR from
    1.10.0, compared the same way. */
bool hasTimecodeSlot (Controller, std::int32_t version);

/** The controller's table as the audio thread may use it for one block: the
    timed slots (null when the controller has none or is gone) and the output
    latency slot (null likewise). Never waits; disconnectController waits until no
    such hold remains, so a slot called through it never runs in a controller
    that is being unloaded. */
class AudioThreadTable final
{
public:
    AudioThreadTable() noexcept;
    ~AudioThreadTable();

    /** The table with the timed slots, or null. */
    VovirApiTable* timed() const noexcept { return timedTable; }

    /** Tells the controller the device's output latency when it takes it. */
    void setOutputLatency (int samples) const noexcept;

    /** Whether the controller takes timecode (sendTimecode then reaches it). */
    bool takesTimecode() const noexcept { return timedTable != nullptr && hasTimecode; }

    /** Hands the controller one frame's label, beginning at this sample of the
        block; nothing when it takes no timecode. */
    void sendTimecode (int hours, int minutes, int seconds, int frames, int type, int sampleOffset) const noexcept;

private:
    VovirApiTable* timedTable = nullptr;
    bool hasLatency = false, hasTimecode = false;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadTable)
};

/** What the controller's component answers through IVovirLink: the stand-ins for
    the VST 2 record's `user` and `version` fields. */
struct ControllerRecord
{
    bool linked = false; // the instance answered IVovirLink
    VovirApiTable* table = nullptr;
    std::int32_t version = 0;
};

/** Reads the record of a loaded instance (message thread). */
ControllerRecord readControllerRecord (juce::AudioPluginInstance& instance);

/** Gives the controller the host's key handler when it answers IVovirKeys (older
    controllers do not; their editor keeps every key). Returns whether it did. */
bool connectKeyHandler (juce::AudioPluginInstance& instance);

/** Copies the controller's live DMX output into dest; returns how many channels
    were copied (0 when the instance is not a controller). */
int readControllerOutput (juce::AudioPluginInstance& instance, std::uint8_t* dest, int maxChannels);

/** The state of the controller's DMX output as IVovirDmx tells it. */
struct DmxLinkState
{
    bool known = false;     // the controller answered IVovirDmx
    std::int32_t state = 0; // IVovirDmx::DmxState
    int universe = 1;
    juce::String reason; // the daemon's words when sending failed
    juce::String text;   // the state in the controller's own words
};

/** Asks a loaded controller for its DMX output's state (message thread). */
DmxLinkState readDmxLinkState (juce::AudioPluginInstance& instance);

/** The loaded controller's instance (set when its table is connected, cleared
    when it is disconnected), or null. Message thread. */
void setControllerInstance (juce::AudioPluginInstance* instance);

/** Asks the loaded controller, if any, for its DMX output's state (message thread). */
DmxLinkState readDmxLinkState();

/** A name returned by the controller: one ISO 8859-1 character per byte, null as empty. */
juce::String nameFromController (const char* bytes);

/** Hands the table to the program: message-thread users and, once complete,
    the audio thread. Message thread. */
void connectTable (VovirApiTable* table, bool timedSlots, bool latencySlot, bool timecodeSlot = false);

/** Clears the callbacks and forgets the table; call before the controller's node
    is removed. Returns once no audio-thread hold on the table remains. */
void disconnectController();
} // namespace vovir
