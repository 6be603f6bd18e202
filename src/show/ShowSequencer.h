#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

class FilePlayerProcessor;

//==============================================================================
/** One song of a show as the players see it: which tracks, trimmed how, and
    what happens when it ends. */
struct ShowSong
{
    int elementId = -1, lightShowId = -1, audioFileId = -1;
    juce::String audioPath, clickPath;
    double trimStart = 0.0, trimEnd = 0.0, duration = 0.0;
    bool autoStart = false, loop = false;
    /** The timecode start hour stored for the song's place in the show; none:
        its number's (timecode::songStartHour). */
    std::optional<int> timecodeHour;
    bool fileExists = false;
    /** False when the backing track's file is there but no audio can be read from it. */
    bool backingReadable = true;
    /** Why the click track will not play ("missing", "cannot be read"), empty when it will or there is none. */
    juce::String clickProblem;
};

//==============================================================================
/** The two players a show drives: the backing track and its click track. Either
    may be missing; every operation then does what it can with the other. */
struct ShowPlayers
{
    FilePlayerProcessor* backing = nullptr;
    FilePlayerProcessor* click = nullptr;

    /** The program's two players (filePlayer and filePlayerB). */
    static ShowPlayers program();

    /** Opens every song's tracks ahead of time (songs without a click track pass an empty path). */
    void preload (const std::vector<ShowSong*>& songs) const;
    /** Whether a track is there but gave no playable audio when it was preloaded. */
    static bool unreadable (FilePlayerProcessor* player, const juce::String& path, double trimStart, double trimEnd);

    /** Loads a song into both players. Without a backing track the click never
        plays alone, so the click player then loads nothing. */
    void load (const ShowSong& song, bool loop) const;
    void play (double fadeInSeconds) const;
    /** Fades out what plays; a player that does not play stops at once. */
    void stop (double fadeOutSeconds) const;
    /** Lets both players go on into that song without a gap when the current one
        ends; the backing player gets the song's compiled cues with its track. */
    void queueFollowOn (const ShowSong& song) const;
    void cancelFollowOn() const;
};

//==============================================================================
/** The running order of a show and what plays: the current song, the song
    waiting for the current one to stop, preload checks, and the follow-on of an
    AutoStart song. A plain class: it drives its two players and tells its owner
    through callbacks, so it runs without any window.

    It does not own its songs: the owner hands it their addresses in running
    order (the show timeline's song boxes are songs) and hands them again when
    the list changes. */
class ShowSequencer final
{
public:
    ShowSequencer();

    //==============================================================================
    /** The players to drive; by default the program's two. */
    std::function<ShowPlayers()> players;
    /** A song becomes current: called before the players load it. */
    std::function<void (int index)> onSongLoading;
    /** The players have loaded the current song; called before it is started. */
    std::function<void (int index)> onSongLoaded;
    /** Carries out a load the sequencer decided on itself (the song waiting for a
        stop, the song after one that ended). Without it loadSong() is called. */
    std::function<void (int index, bool force, bool playNow, bool loop)> loadChosen;

    //==============================================================================
    /** A new list of the same show (rebuilt from the database): the current and
        pending indices stay as they are. */
    void setSongs (std::vector<ShowSong*> newSongs);
    /** The same songs in another order, or some of them removed: the current and
        pending songs keep their place in the list by following their songs
        (−1 when they are gone). */
    void reorderSongs (std::vector<ShowSong*> newSongs);
    int getNumSongs() const noexcept { return (int) songs.size(); }
    const ShowSong& getSong (int index) const { return *songs[(size_t) index]; }

    int getCurrentIndex() const noexcept { return currentIndex; }
    /** Songs inserted above the current one push it down. */
    void setCurrentIndex (int index) noexcept { currentIndex = index; }
    int getPendingIndex() const noexcept { return pendingIndex; }
    bool getPendingPlay() const noexcept { return pendingPlay; }
    void clearPending() noexcept;

    //==============================================================================
    /** Preloads every song's tracks in both players and marks the songs whose
        backing or click track could not be read. */
    void preload();
    /** Marks every song from what the last preload found and whether its click file is there. */
    void applyTrackChecks();

    /** The song can be made current: its backing track is not known to be unreadable. */
    bool canLoad (int index) const;
    /** The first song from `from` on (stepping by `step`, wrapping when asked) that can be loaded, or −1. */
    int loadableFrom (int from, int step, bool wrap) const;
    /** Whether loadSong would make that song current: it exists, can be loaded,
        and is not already current unless forced. */
    bool wouldLoad (int index, bool force) const;

    //==============================================================================
    /** Makes a song current and loads it into both players (started when
        playNow), then queues the song after it when it is an AutoStart song. */
    void makeCurrent (int index, bool playNow, bool loop);
    /** makeCurrent() when wouldLoad(). */
    void loadSong (int index, bool force, bool playNow, bool loop);
    /** Queues the song after an AutoStart song in both players, so it starts without a gap. */
    void queueFollowOn (int index);
    /** Where a song starts in the show's running time: the lengths of the songs before it, in seconds. */
    double showStartOf (int index) const;

    /** Fades the current song out and loads this one when the stop has completed
        (at once when nothing is loaded that could stop). */
    void requestSong (int index, bool playNow);
    /** Fades the current song out and remembers this one for when it has stopped. */
    void fadeOutFor (int index, bool playNow);
    /** Loads the pending song at once when there is nothing to wait for. */
    void loadPendingIfIdle();

    /** The backing player stopped: the pending song, if any, is loaded now. */
    void playerStopped();
    /** The current song reached its end: the next song that can be loaded becomes
        current, started when the one that ended is an AutoStart song. */
    void songEnded();

private:
    void takePending();
    void choose (int index, bool force, bool playNow, bool loop);

    std::vector<ShowSong*> songs;
    int currentIndex = -1, pendingIndex = -1;
    bool pendingPlay = false;
    // Paths whose audio could not be read when the show was preloaded.
    juce::StringArray unreadableBacking, unreadableClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowSequencer)
};
