/*
 * Keeps a small XML record of where a playing show stands, so that a later start can offer to
 * resume it. write() puts the point into a sibling ".writing" file and renames it over the record,
 * and read() parses and validates it, giving the reason when it refuses a file.
 * checkAgainstLibrary() matches the recorded show and song against the database, and askToResume()
 * chains read, check and question. ShowResumeWriter runs write() on its own thread and shares a
 * mutex-guarded pending point and writing and closed flags with post(), flush() and
 * clearForQuit(). ShowResumeRecorder compares successive snapshots to decide when a point is worth
 * posting.
 */
#include "show/ShowResume.h"

#include "data/DbModels.h"
#include "data/RaDatabase.h"
#include "data/SqlText.h"
#include "ui/UserDialogs.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace
{
// read() requires this root tag and treats a file whose root has any other tag as damaged.
const char* const rootTag = "SHOW_IN_PROGRESS";

// write() fills this sibling and clear() removes it, so both derive the same name: "resume.xml"
// becomes "resume.xml.writing".
juce::File temporaryFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".writing");
}

// Counts the Sets rows with this id; any count above zero means the show is still in the library.
bool showExists (int showId)
{
    return RaDatabase::getInstance()->querySingleInt (
               formatSql ("SELECT COUNT(*) FROM Sets WHERE SetID=%d", { showId }))
           > 0;
}

// Only the fields that matching a recorded song and checking its position need.
struct SongRow
{
    int elementId = -1;
    juce::String title;
    double duration = 0.0;
};

// Follows the element to its lightshow and then to that lightshow's audio file, to build the title
// as the timeline shows it and the playable length.
SongRow readSongRow (const SetElementModel& element)
{
    SongRow row;
    row.elementId = element.id;
    LightShowModel lightShow (element.getIntField ("LightShowID"));
    AudioFileModel track (lightShow.getIntField ("AudioFileID"));
    row.title = showresume::songTitle (track.getStringField ("Name"), lightShow.getStringField ("Name"));
    double length = track.getFloatField ("LengthSecs");
    // A stored length of zero is taken as unknown and is computed from the track.
    if (length == 0.0)
        length = track.calcLengthSecs();
    // The playable length is the track minus both trims, clamped at zero: a 200 s track with trims
    // of 5 and 10 gives 185 s.
    row.duration = std::max (0.0, length - lightShow.getFloatField ("TrimStart") - lightShow.getFloatField ("TrimEnd"));
    return row;
}
} // namespace

namespace showresume
{
juce::Result write (const juce::File& file, const ShowResumePoint& point)
{
    juce::XmlElement xml (rootTag);
    xml.setAttribute ("showId", point.showId);
    xml.setAttribute ("showName", point.showName);
    xml.setAttribute ("songIndex", point.songIndex);
    xml.setAttribute ("elementId", point.elementId);
    xml.setAttribute ("songName", point.songName);
    // Three decimals keep the position to the millisecond.
    xml.setAttribute ("position", juce::String (point.position, 3));
    xml.setAttribute ("playing", point.playing ? 1 : 0);
    // Stored as a decimal string and read back with getLargeIntValue, so the 64-bit value is not
    // narrowed to an int.
    xml.setAttribute ("writtenAt", juce::String (point.writtenAt));

    const auto temporary = temporaryFor (file);
    {
        juce::FileOutputStream out (temporary);
        // The stream is rewound and truncated, so a temporary left by an interrupted write is
        // overwritten rather than appended to.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return juce::Result::fail ("cannot write " + temporary.getFullPathName());
        const auto text = xml.toString();
        // Written as UTF-8 with no byte order mark and with line endings left as they are.
        out.writeText (text, false, false, nullptr);
        out.flush(); // to the disk, so that a power cut cannot leave an empty record behind the rename
        if (out.getStatus().failed())
        {
            // The half-written temporary is removed, and the existing record stays as it was.
            temporary.deleteFile();
            return juce::Result::fail ("cannot write " + temporary.getFullPathName() + ": "
                                       + out.getStatus().getErrorMessage());
        }
    }
    // One rename: a reader sees the old record or the new one, never part of one.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        // When the rename fails, the previous record, if there is one, is still the one a reader
        // sees.
        temporary.deleteFile();
        return juce::Result::fail ("cannot rename " + temporary.getFullPathName());
    }
    return juce::Result::ok();
}

std::optional<ShowResumePoint> read (const juce::File& file, juce::String& problem)
{
    // Cleared first, so that a caller can tell a missing file (empty problem) from a refused one
    // (a reason given).
    problem = {};
    if (! file.existsAsFile())
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        problem = "the file cannot be read: " + in.getStatus().getErrorMessage();
        return std::nullopt;
    }
    const auto text = in.readEntireStreamAsString();
    if (text.isEmpty())
    {
        // An empty read of a file that is not empty means its bytes did not decode as text.
        problem = file.getSize() == 0 ? "the file is empty" : "the file is damaged (not text)";
        return std::nullopt;
    }

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (rootTag))
    {
        problem = "the file is damaged (not a record of a show in progress)";
        return std::nullopt;
    }

    // elementId, playing and writtenAt may be absent; a record without elementId gets -1 and is
    // matched later by its index and name.
    for (auto* name : { "showId", "showName", "songIndex", "songName", "position" })
        if (! xml->hasAttribute (name))
        {
            problem = juce::String ("the file is damaged (no ") + name + ")";
            return std::nullopt;
        }

    // getIntValue turns "abc" into 0, so the raw strings are checked for digits and minus signs
    // before the parsed values are trusted.
    auto isInteger = [] (const juce::String& s) { return s.trim().containsOnly ("-0123456789") && s.isNotEmpty(); };
    ShowResumePoint point;
    const auto showId = xml->getStringAttribute ("showId");
    const auto songIndex = xml->getStringAttribute ("songIndex");
    const auto position = xml->getStringAttribute ("position").trim();
    point.showId = showId.getIntValue();
    point.showName = xml->getStringAttribute ("showName");
    point.songIndex = songIndex.getIntValue();
    point.elementId = xml->getIntAttribute ("elementId", -1);
    point.songName = xml->getStringAttribute ("songName");
    point.position = position.getDoubleValue();
    point.playing = xml->getIntAttribute ("playing") != 0;
    point.writtenAt = xml->getStringAttribute ("writtenAt").getLargeIntValue();

    // A loose character test that rejects letters and empty text; isfinite and the sign test below
    // then bound the parsed value.
    const bool positionIsNumber = position.isNotEmpty() && position.containsOnly ("0123456789.eE+-");
    // The show id must be positive, and the song index and the position must not be negative.
    if (! isInteger (showId) || ! isInteger (songIndex) || point.showId <= 0 || point.songIndex < 0
        || ! positionIsNumber || ! std::isfinite (point.position) || point.position < 0.0)
    {
        problem = "the file is damaged (a show, song or position that cannot be)";
        return std::nullopt;
    }
    return point;
}

void clear (const juce::File& file)
{
    // Both removals always run; a file that is not there is no error here.
    file.deleteFile();
    temporaryFor (file).deleteFile();
}

LibraryCheck checkAgainstLibrary (const ShowResumePoint& recorded)
{
    LibraryCheck check;
    check.point = recorded;

    if (! showExists (recorded.showId))
    {
        check.outcome = LibraryCheck::Outcome::showGone;
        check.message = "The show \"" + recorded.showName
                        + "\" that was playing when Raziviz Avodoru ended is no longer in the library, so it "
                          "cannot be resumed.";
        return check;
    }

    SetModel show (recorded.showId);
    // The name comes fresh from the library, so a renamed show is asked about by its current name.
    check.point.showName = show.getStringField ("Name");
    const auto elements = show.getSetElements();

    // A recorded element id is tried first because it follows the song when the show is reordered.
    int found = -1;
    for (int i = 0; i < (int) elements.size() && found < 0; ++i)
        if (recorded.elementId > 0 && elements[(size_t) i].id == recorded.elementId)
            found = i;
    // A record without the song's row: the song at its place, when it still has its name there.
    if (found < 0 && recorded.elementId <= 0 && recorded.songIndex < (int) elements.size()
        && readSongRow (elements[(size_t) recorded.songIndex]).title == recorded.songName)
        found = recorded.songIndex;

    if (found < 0)
    {
        check.outcome = LibraryCheck::Outcome::songGone;
        check.message = "The song \"" + recorded.songName + "\" that was playing when Raziviz Avodoru ended is no "
                        + "longer in the show \"" + check.point.showName + "\", so the show cannot be resumed.";
        return check;
    }

    // The point takes the song's current index, row and title, so a moved song resumes where it
    // now stands.
    const auto song = readSongRow (elements[(size_t) found]);
    check.point.songIndex = found;
    check.point.elementId = song.elementId;
    check.point.songName = song.title;
    // A position at or past the playable length restarts the song: 190 s into a song now trimmed
    // to 185 s becomes 0.
    if (check.point.position >= song.duration)
        check.point.position = 0.0;
    return check;
}

std::optional<ShowResumePoint> askToResume (const juce::File& file, std::ostream& log, juce::Component* owner)
{
    juce::String problem;
    const auto point = read (file, problem);
    if (! point.has_value())
    {
        // A record that cannot be read never stands in the way of a start.
        if (problem.isNotEmpty())
            log << "The record of the show in progress was ignored (" << file.getFullPathName() << "): " << problem
                << std::endl;
        return std::nullopt;
    }

    const auto check = checkAgainstLibrary (*point);
    // The record is removed before the warning, so the same box does not come up on the next
    // start.
    if (check.outcome != LibraryCheck::Outcome::resumable)
    {
        clear (file);
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "The show cannot be resumed",
                                      check.message, {}, owner);
        return std::nullopt;
    }

    // The question is built from the checked point, so it shows the current names and a position
    // that may have been reset to 0:00.
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Resume the show",
                                         question (check.point), "Yes", "No", owner))
    {
        clear (file);
        return std::nullopt;
    }
    return check.point;
}

juce::String minutesAndSeconds (double seconds)
{
    // Negative input clamps to 0 and fractions are dropped: 187.9 becomes 187 and then "3:07".
    const auto whole = (int) std::floor (std::max (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String question (const ShowResumePoint& point)
{
    return "Resume " + point.showName + " at " + point.songName + " " + minutesAndSeconds (point.position) + "?";
}

juce::String songTitle (const juce::String& trackName, const juce::String& lightShowName)
{
    auto title = trackName;
    // Only the exact name "Default lightshow" is left out: the track "Ballad" with the lightshow
    // "Encore" becomes "Ballad (Encore)".
    if (lightShowName != "Default lightshow")
        title << " (" << lightShowName << ")";
    return title;
}
} // namespace showresume

//==============================================================================
ShowResumeWriter::ShowResumeWriter (juce::File recordFile) : file (std::move (recordFile))
{
    // The thread starts at once and waits in run() until post() or the destructor wakes it.
    thread = std::thread ([this] { run(); });
}

ShowResumeWriter::~ShowResumeWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // run() leaves its loop on closed even when a point is pending, so an unwritten point is
        // dropped; flush() before destruction waits for it.
        closed = true;
    }
    wake.notify_all();
    thread.join();
}

void ShowResumeWriter::post (const ShowResumePoint& point)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (closed)
            return;
        // Only the newest point is kept; a point still waiting is replaced by the next one posted.
        pending = point;
    }
    wake.notify_all();
}

void ShowResumeWriter::clearForQuit()
{
    {
        std::unique_lock<std::mutex> guard (lock);
        // closed makes post() ignore new points and run() stop; the pending point is dropped so
        // that no new write starts.
        closed = true;
        pending.reset();
        // A write under way finishes first, so that nothing lands after the removal.
        written.wait (guard, [this] { return ! writing; });
    }
    wake.notify_all();
    // The file is removed outside the lock and only after any running write has finished.
    showresume::clear (file);
}

bool ShowResumeWriter::flush (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return written.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                             [this] { return ! writing && ! pending.has_value(); });
}

void ShowResumeWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        // Wakes for a new point or for closing; closed wins even when a point is pending.
        wake.wait (guard, [this] { return closed || pending.has_value(); });
        if (closed)
            break;

        // The point is copied and its slot emptied under the lock, so post() can fill the slot
        // again during the write.
        auto point = *pending;
        pending.reset();
        writing = true;
        // The lock is released for the disk write, so post() and flush() never wait for the disk.
        guard.unlock();
        // A folder that cannot be written (read-only, full) is told once, not every half second.
        const auto result = showresume::write (file, point);
        if (result.failed() && ! lastWriteFailed)
            std::fprintf (stderr, "The show in progress could not be noted: %s\n",
                          result.getErrorMessage().toRawUTF8());
        // A success resets the flag, so a later failure after a recovery is reported again.
        lastWriteFailed = result.failed();
        guard.lock();
        writing = false;
        // Wakes flush() and clearForQuit(), which wait for writing to become false.
        written.notify_all();
    }
    writing = false;
    written.notify_all();
}

//==============================================================================
bool ShowResumeRecorder::shouldWrite (const Snapshot& now, double nowMs)
{
    // A snapshot without a show or song is never noted and leaves the remembered state as it was.
    if (now.showId < 0 || now.songIndex < 0)
        return false;

    // The first snapshot, or any change of show, row or index, is written at once.
    const bool songChanged = ! haveWritten || now.showId != last.showId || now.elementId != last.elementId
                             || now.songIndex != last.songIndex;
    // The first snapshot after playing stops is written once, keeping the place where it stopped.
    const bool stopped = last.playing && ! now.playing;
    // While playing, at most one point per interval: after a write at 1000 ms the next can come at
    // 1500 ms.
    const bool due = now.playing && nowMs - lastWriteMs >= intervalMs;
    // A song that does not play is noted again when it is moved to another place (a seek, a rewind).
    const bool movedWhileStill =
        ! now.playing && ! last.playing && std::abs (now.position - last.position) >= intervalMs / 1000.0;

    if (! (songChanged || stopped || due || movedWhileStill))
        return false;

    // The snapshot becomes the reference only when it is written, so a still song is measured from
    // the last written position: a move of 0.5 s or more is noted.
    last = now;
    haveWritten = true;
    lastWriteMs = nowMs;
    return true;
}
