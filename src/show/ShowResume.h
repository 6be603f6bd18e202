#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <thread>

namespace juce
{
class Component;
}

/** Where a show stood while it played: the show, the current song and the play
    position in it. Kept in a small file of its own (outside the database and its
    undo journal), so that a start after a crash can offer to go on from there. */
struct ShowResumePoint
{
    int showId = -1;
    juce::String showName;
    int songIndex = -1;
    int elementId = -1; // the song's row in the show, which survives a reordering
    juce::String songName;
    double position = 0.0; // seconds into the song
    bool playing = false;
    juce::int64 writtenAt = 0; // milliseconds since 1970, when the point was taken

    bool operator== (const ShowResumePoint&) const = default;
};

namespace showresume
{
/** Writes the point whole or not at all: into a temporary file beside the
    file, flushed to the disk, then renamed over it. */
juce::Result write (const juce::File& file, const ShowResumePoint& point);

/** The point in the file. Nothing (and an empty problem) when there is no file;
    nothing and the reason when the file is damaged or unreadable. */
std::optional<ShowResumePoint> read (const juce::File& file, juce::String& problem);

/** Removes the file and a temporary one a write may have left beside it. */
void clear (const juce::File& file);

/** A point held against the library as it is now. */
struct LibraryCheck
{
    enum class Outcome
    {
        resumable,
        showGone,
        songGone
    };

    Outcome outcome = Outcome::resumable;
    /** The point to go on from: the song's index where it now stands in the
        show, and the position, taken back to the song's start when it lies
        beyond the song's end (the track was trimmed or replaced since). */
    ShowResumePoint point;
    /** What the performer is told when the show or the song is gone. */
    juce::String message;
};

/** Finds the show by its id and the song by its row in it (or, failing that,
    by its name at the recorded place). Needs the open library. */
LibraryCheck checkAgainstLibrary (const ShowResumePoint& point);

/** "Resume Gig at Song B 3:07?" */
juce::String question (const ShowResumePoint& point);

/** At start: the record in the file, held against the library and offered
    through the dialogs seam ("Resume Gig at Ballad 3:07?", Yes/No). The point to
    go on from when the answer is Yes. On No, or when the show or the song is
    gone (told in one box), the record is removed. A record that cannot be read
    is left alone with one line in the log; nothing is asked then. */
std::optional<ShowResumePoint> askToResume (const juce::File& file, std::ostream& log,
                                            juce::Component* owner = nullptr);

/** "m:ss" of whole seconds. */
juce::String minutesAndSeconds (double seconds);

/** The song's title as the show timeline shows it: the track's name, with the
    lightshow's name in brackets unless it is the default one. */
juce::String songTitle (const juce::String& trackName, const juce::String& lightShowName);
} // namespace showresume

//==============================================================================
/** Writes resume points on a thread of its own, so that neither the message
    thread nor the audio ever waits for the disk: post() only hands the newest
    point over; a point not yet written when a newer one comes is skipped. */
class ShowResumeWriter final
{
public:
    explicit ShowResumeWriter (juce::File recordFile);
    ~ShowResumeWriter();

    /** Hands a point to the writer thread; ignored once cleared. */
    void post (const ShowResumePoint& point);

    /** Stops writing for good and removes the record (a normal quit). */
    void clearForQuit();

    /** Waits until every posted point has been written (or the time is up). */
    bool flush (int timeoutMs);

    const juce::File& getFile() const noexcept { return file; }

private:
    void run();

    const juce::File file;
    std::mutex lock;
    std::condition_variable wake, written;
    std::optional<ShowResumePoint> pending;
    bool writing = false, closed = false;
    bool lastWriteFailed = false; // writer thread only
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowResumeWriter)
};

//==============================================================================
/** Decides when the show in the show player is noted: at once when the show or
    its current song changes, every half second while it plays, and once more
    when it stops (a stop keeps the record of where the show stood). */
class ShowResumeRecorder final
{
public:
    /** What the show player holds at one moment; showId −1 when it has no song loaded. */
    struct Snapshot
    {
        int showId = -1;
        int songIndex = -1;
        int elementId = -1;
        juce::String songName;
        double position = 0.0;
        bool playing = false;
    };

    static constexpr double intervalMs = 500.0;

    /** True when a point is to be written for this snapshot taken at nowMs
        (any steady clock in milliseconds); the recorder then counts it as written. */
    bool shouldWrite (const Snapshot& now, double nowMs);

private:
    Snapshot last;
    bool haveWritten = false;
    double lastWriteMs = 0.0;
};
