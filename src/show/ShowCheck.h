#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <map>
#include <vector>

/** One thing found wrong before a show: which song (position 0 for the whole
    show: the audio device, the lights' link, the disk), what is wrong and what
    to do about it. */
struct ShowProblem
{
    int position = 0;  ///< the song's place in the running order, from 1; 0 for the whole show
    juce::String song; ///< "3. Ballad" (empty for the whole show)
    juce::String problem;
    juce::String advice;

    bool operator== (const ShowProblem& other) const
    {
        return position == other.position && song == other.song && problem == other.problem && advice == other.advice;
    }
};

/** What the environment has that a show needs, as the pre-show check asks for
    it. The program's own (ShowCheckProgramEnvironment) reads the lighting
    controller, the MIDI outputs, the audio device, the controller's DMX link and
    the disk; tests give a table of their own. */
class ShowEnvironment
{
public:
    virtual ~ShowEnvironment() = default;

    /** A lighting show of the controller: whether it is there, and when known
        its banks with their presets. */
    struct LightingShow
    {
        bool present = false;
        /** False when the show is there but its banks cannot be read without
            loading it into the controller (only the loaded show's can). */
        bool contentsKnown = false;
        std::map<juce::String, juce::StringArray> presetsByBank;
    };
    /** The controller's show of that name; the empty name is the show it has loaded. */
    virtual LightingShow lightingShow (const juce::String& name) = 0;

    /** The MIDI outputs the program can send to. */
    virtual juce::StringArray midiOutputs() = 0;

    struct Audio
    {
        bool deviceOpen = false;
        juce::String deviceName;
        int activeOutputs = 0; ///< how many device outputs are active (1 and 2 count as two)
    };
    virtual Audio audio() = 0;

    /** The controller's link to OLA's daemon. */
    struct Dmx
    {
        enum class Link
        {
            unknown,    ///< the controller does not tell, or is still connecting
            sending,    ///< frames reach the universe
            notRunning, ///< the daemon does not answer
            failed      ///< the daemon refused the frames (reason says why)
        };
        bool outputOn = false;
        int universe = 1;
        Link link = Link::unknown;
        juce::String reason;
    };
    virtual Dmx dmx() = 0;

    /** Free and total bytes of the volume that holds the library (the database,
        its snapshots and the note of the show in progress are written there
        during a show); negative when unknown. */
    struct Disk
    {
        juce::File folder;
        juce::int64 freeBytes = -1, totalBytes = -1;
    };
    virtual Disk disk() = 0;

    /** The device output that carries LTC (0: none), which the routing must have. */
    virtual int ltcOutput() { return 0; }
};

/** The pre-show check: everything that would go wrong in a show, found without
    playing anything. Reads the show from the open database (a few queries for
    the whole show) and opens each track's file to see that its audio can be
    read; asks the environment for the rest. Message thread (the database's). */
namespace ShowCheck
{
/** Below this much free space on the library's volume the check warns: a start
    of the program copies the database into a snapshot, and a show writes its
    journal, the show-in-progress note and the settings beside it; a full disk
    turns each into "The library cannot be saved" in the middle of a show. */
inline constexpr juce::int64 minFreeBytes = (juce::int64) 1024 * 1024 * 1024;

/** Every problem of the show, songs in running order, then the whole show's. */
std::vector<ShowProblem> run (int setId, ShowEnvironment& environment);

/** Why an audio file will not play ("missing", "cannot be read: ...", "cut
    short: ..."), or empty when it will. */
juce::String fileProblem (const juce::File& file);

/** "2:05" for a time in seconds. */
juce::String minutesAndSeconds (double seconds);
} // namespace ShowCheck

/** The program's environment: the loaded lighting controller (vovirApi), the MIDI
    outputs opened at start, the main window's audio device, the controller's
    DMX link (asked through the function, which may be empty) and the data
    folder's volume. */
class ShowCheckProgramEnvironment final : public ShowEnvironment
{
public:
    ShowCheckProgramEnvironment (juce::AudioDeviceManager* devices, std::function<Dmx()> dmxState);

    LightingShow lightingShow (const juce::String& name) override;
    juce::StringArray midiOutputs() override;
    Audio audio() override;
    Dmx dmx() override;
    Disk disk() override;
    int ltcOutput() override;

private:
    juce::AudioDeviceManager* devices;
    std::function<Dmx()> dmxState;
};
