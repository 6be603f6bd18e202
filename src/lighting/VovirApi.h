#pragma once

/*  The function table that the lighting-controller plug-in (Viduroz Idav or VOVIR)
    publishes, the host functions it is given, and the VST3 interface through which
    the host obtains the table and the plug-in's version.

    Shared by the program and the plug-in, so it depends on nothing but the VST3
    SDK's base header: no JUCE types cross the boundary between the two JUCE copies
    that live in one process.

    Text: names the plug-in returns are NUL-terminated bytes, one ISO 8859-1
    character per byte (null reads as empty); names passed to it are UTF-8.
    Indexes count from 0. Every slot up to 14 is called on the host's message
    thread; the timed slots that follow are the audio thread's (see there), and
    so are, usually, the output latency slot and the timecode slot after them.
*/

#include <cstdint>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
#include <pluginterfaces/base/funknown.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

extern "C"
{
    /** The host's functions. The plug-in may call them from any thread. */
    struct HostApiTable
    {
        void (*vovirFswNext)(); // footswitch "next"
        void (*vovirFswPrev)(); // footswitch "previous"
    };

    /** The host's handler for a key that the controller's editor did not use: the
    key's code, raw modifier flags and text character as the framework reports
    them (the host and the plug-in are built against the same framework release).
    Returns nonzero when the host used the key. Called on the message thread. */
    typedef int (*HostKeyHandler) (int keyCode, int modifierFlags, int textCharacter);

    /** The plug-in's functions, in slot order. */
    struct VovirApiTable
    {
        void (*setHostCallbacks) (HostApiTable* host);                                           // 0 (null clears them)
        void (*setTempo) (float bpm);                                                            // 1
        void* unused2;                                                                           // 2
        void* unused3;                                                                           // 3
        int (*getNumShows)();                                                                    // 4
        const char* (*getCurrentShowName)();                                                     // 5
        const char* (*getShowName) (int index);                                                  // 6
        void (*loadShow) (const char* name);                                                     // 7
        int (*getNumBanks)();                                                                    // 8
        const char* (*getBankName) (int index);                                                  // 9
        int (*getNumPresets) (const char* bankName);                                             // 10
        const char* (*getPresetName) (const char* bankName, int index);                          // 11
        void (*triggerPreset) (const char* bankName, const char* presetName, float fadeSeconds); // 12
        void (*beginCueBurst)();                                                                 // 13
        void (*endCueBurst)();                                                                   // 14

        /*  The timed slots: cues on the audio clock. Only controllers of the
            versions vovir::firstTimedVersion... names, or later, have them; the
            host must not read them from an older one's table (it ends at 14).

            Called on the host's audio thread (one thread at a time), before the
            controller's own processing of the same block; they never allocate,
            lock or wait. Each applies at its sample offset (from the block's
            first sample, kept inside the block) of the controller's next block:
            a recall's fade starts at that very sample. Inside a timed burst only
            the last recall counts, applied at the burst end's offset. When more
            timed cues wait than the controller holds, the oldest give way. */
        void (*triggerPresetAt) (const char* bankName, const char* presetName, float fadeSeconds,
                                 int sampleOffset); // 15
        void (*beginCueBurstAt) (int sampleOffset); // 16
        void (*endCueBurstAt) (int sampleOffset);   // 17

        /*  The audio device's output latency, in samples at the rate of the
            controller's blocks: how long after a block is processed its first
            sample is heard. The controller sends the light of a timed cue when
            its sample is heard (plus the show's own light latency), not when it
            is computed. Only controllers of the versions
            vovir::firstLatencyVersion... names, or later, have it; the host may
            call it from any thread, before or between blocks; it never locks. */
        void (*setOutputLatency) (int samples); // 18

        /*  Timecode for the controller's DMX link to send on (Art-Net timecode
            through OLA): one label per frame, with the sample (in the block, as
            for the timed slots) at which that frame begins. The controller sends
            it when that sample is heard, plus the show's light latency, as it
            sends a timed cue's light. `type` is one of vovir::TimecodeType.
            Called on the host's audio thread like the timed slots (never
            allocating, locking or waiting); labels that arrive when the
            controller's queue is full are dropped and counted. Only controllers
            of the versions vovir::firstTimecodeVersion... names, or later, have
            it. */
        void (*sendTimecodeAt) (int hours, int minutes, int seconds, int frames, int type,
                                int sampleOffset); // 19
    };
}

namespace vovir
{
/** The number of DMX channels in the controller's universe. */
inline constexpr int numDmxChannels = 512;

/** Packs a version the way the plug-in reports it: major, minor and patch in the
    three low bytes. */
constexpr std::int32_t packVersion (int major, int minor, int patch)
{
    return (std::int32_t) (((major & 0xff) << 16) | ((minor & 0xff) << 8) | (patch & 0xff));
}

/** The first versions whose table has the timed slots (15 to 17), for each of
    the two products: Viduroz Idav 2.2.0 and VOVIR 1.8.0. */
inline constexpr std::int32_t firstTimedVersionVidurozIdav = packVersion (2, 2, 0);
inline constexpr std::int32_t firstTimedVersionVovir = packVersion (1, 8, 0);

/** The first versions whose table has the output latency slot (18): Viduroz Idav
    2.3.0 and VOVIR 1.9.0. */
inline constexpr std::int32_t firstLatencyVersionVidurozIdav = packVersion (2, 3, 0);
inline constexpr std::int32_t firstLatencyVersionVovir = packVersion (1, 9, 0);

/** The first versions whose table has the timecode slot (19): Viduroz Idav
    2.4.0 and VOVIR 1.10.0. */
inline constexpr std::int32_t firstTimecodeVersionVidurozIdav = packVersion (2, 4, 0);
inline constexpr std::int32_t firstTimecodeVersionVovir = packVersion (1, 10, 0);

/** The frame types of the timecode slot; the numbers are those of Art-Net's
    timecode packet. */
enum TimecodeType : int
{
    timecodeFilm = 0,      // 24 frames a second
    timecodeEbu = 1,       // 25
    timecodeDropFrame = 2, // 29.97 drop-frame
    timecodeSmpte = 3      // 30
};

/** The identifier of IVovirLink (the 16 bytes of an INLINE_UID). */
inline constexpr Steinberg::TUID linkIid = { 0x5A,        0x4E, 0x21, 0x7C,        0x3B, 0x6D, 0x4F,        0x10,
                                             (char) 0x9A, 0x25, 0x71, (char) 0xC3, 0x0E, 0x52, (char) 0xB8, 0x44 };

/** Answered by the controller plug-in's component (IComponent::queryInterface with
    linkIid). Stands in for the `user` and `version` fields of the VST 2 effect
    record, and lets the host read the live light output for monitoring.

    The caller releases the interface once it has read what it needs; the table it
    returns lives as long as the plug-in's module stays loaded. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // a COM-style interface: no destructor in its vtable
#endif
class IVovirLink : public Steinberg::FUnknown
{
public:
    /** The function table, never null while the plug-in runs. */
    virtual VovirApiTable* PLUGIN_API getApiTable() = 0;

    /** Major, minor and patch in the three low bytes. */
    virtual std::int32_t PLUGIN_API getVersion() = 0;

    /** Copies up to maxChannels current DMX output levels (0-255) into dest and
        returns how many were copied. */
    virtual std::int32_t PLUGIN_API getOutputLevels (std::uint8_t* dest, std::int32_t maxChannels) = 0;

protected:
    ~IVovirLink() = default; // released, never deleted, through this interface
};

/** The identifier of IVovirKeys. */
inline constexpr Steinberg::TUID keysIid = {
    0x2C,        0x71, 0x0B, 0x4E,        (char) 0x95, 0x13,        0x4A, 0x6F,
    (char) 0x8D, 0x02, 0x3E, (char) 0xA7, 0x61,        (char) 0xC9, 0x14, 0x58
};

/** Answered by controllers whose editor hands the keys it does not use back to
    the host (so that the program's transport keys work while the user is in the
    controller's own editor). Older controllers do not answer it. */
class IVovirKeys : public Steinberg::FUnknown
{
public:
    /** Sets the host's key handler; null clears it. */
    virtual void PLUGIN_API setHostKeyHandler (HostKeyHandler handler) = 0;

protected:
    ~IVovirKeys() = default;
};

/** The identifier of IVovirDmx. */
inline constexpr Steinberg::TUID dmxIid = { 0x7B,        0x1D, 0x46, (char) 0xE2, 0x58, 0x0C, 0x4B, (char) 0x9E,
                                            (char) 0xA3, 0x17, 0x6F, 0x2D,        0x40, 0x65, 0x3A, (char) 0xC1 };

/** Answered by controllers that tell the host the state of their DMX output to
    OLA's daemon (for the pre-show check and the show player's health light).
    Older controllers do not. */
class IVovirDmx : public Steinberg::FUnknown
{
public:
    enum DmxState : std::int32_t
    {
        dmxOff = 0,        // the output is switched off
        dmxConnecting = 1, // reaching the daemon, or no answer yet
        dmxNotRunning = 2, // the daemon does not answer
        dmxSending = 3,    // frames reach the universe
        dmxFailed = 4      // the daemon refused the frames; the reason says why
    };

    /** The output's state; writes its universe, when sending failed the
        daemon's words (reason), and the state in the controller's own words
        (text), both NUL-terminated UTF-8 cut to their sizes. Any thread. */
    virtual std::int32_t PLUGIN_API getDmxState (std::int32_t* universe, char* reason, std::int32_t reasonSize,
                                                 char* text, std::int32_t textSize) = 0;

protected:
    ~IVovirDmx() = default;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
} // namespace vovir
