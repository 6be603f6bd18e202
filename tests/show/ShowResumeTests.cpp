// The record of the show in progress: written whole or not at all, read back
// only when whole, and held against the library as it is at the next start.

#include "show/ShowResume.h"
#include "support/DbFixture.h"
#include "support/ShowBuilder.h"

#include <functional>
#include <sstream>

namespace
{
/** A show "Gig" of three one-minute songs (no files needed: their lengths are stored). */
struct ResumeLibrary
{
    // The three songs are stored without files (writeFile false); elements holds the set's
    // elements in play order, so elements.at (1) is Song 2.
    ResumeLibrary()
    {
        SongSpec spec;
        spec.writeFile = false;
        showId = builder.makeShow ({ spec, spec, spec });
        elements = SetModel (showId).getSetElements();
    }

    // Every field but position is fixed, writtenAt included, so a point read back compares equal
    // to the one written with the same position.
    ShowResumePoint pointAtSecondSong (double position) const
    {
        ShowResumePoint point;
        point.showId = showId;
        point.showName = "Gig";
        point.songIndex = 1;
        point.elementId = elements.at (1).id;
        point.songName = "Song 2";
        point.position = position;
        point.playing = true;
        point.writtenAt = 1700000000123;
        return point;
    }

    ShowBuilder builder;
    int showId = -1;
    std::vector<SetElementModel> elements;
};
} // namespace

using ShowResumeTest = DbTest;

TEST_F (ShowResumeTest, TheRecordIsReadBackOnlyWhenWholeAndHeldAgainstTheLibrary)
{
    // point: a record comes back; nothing: none and an empty problem; damaged: none with the
    // problem text.
    enum class Read
    {
        point,
        nothing,
        damaged
    };
    using Outcome = showresume::LibraryCheck::Outcome;

    struct Case
    {
        const char* name;
        std::function<void (ResumeLibrary&, const juce::File&)> make; // writes the file, changes the library
        Read read;
        // The defaults are what a resumable point at Song 2, 42.5 s, expects; cases that read
        // nothing leave them unused.
        Outcome outcome = Outcome::resumable;
        int songIndex = 1;
        double position = 42.5;
        const char* text = ""; // in the question, the message or the problem
    };

    auto good = [] (ResumeLibrary& library, const juce::File& file)
    { ASSERT_TRUE (showresume::write (file, library.pointAtSecondSong (42.5)).wasOk()); };
    // The first half of the text, e.g. 10 characters keeps 5, so the XML is cut mid-way.
    auto halfOf = [] (const juce::String& text) { return text.substring (0, text.length() / 2); };

    const std::vector<Case> cases = {
        { "a good record", good, Read::point, Outcome::resumable, 1, 42.5, "Resume Gig at Song 2 0:42?" },
        { "a half-written temporary file beside a good record",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              // A half-written ".writing" file beside a whole record is passed over: the record
              // still reads back at 42.5 s.
              good (library, file);
              file.getSiblingFile (file.getFileName() + ".writing").replaceWithText (halfOf (file.loadFileAsString()));
          },
          Read::point, Outcome::resumable, 1, 42.5, "Resume Gig at Song 2 0:42?" },
        { "only a half-written temporary file (killed during the first write)",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              // With only the ".writing" file left, the read gives nothing and no problem, as if
              // no show had been in progress.
              good (library, file);
              file.getSiblingFile (file.getFileName() + ".writing").replaceWithText (halfOf (file.loadFileAsString()));
              file.deleteFile();
          },
          Read::nothing },
        { "a record cut in half",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              file.replaceWithText (halfOf (file.loadFileAsString()));
          },
          Read::damaged, Outcome::resumable, 1, 0.0, "damaged" },
        { "garbage",
          [] (ResumeLibrary&, const juce::File& file)
          {
              // Random is seeded with 7, so the same 300 bytes are written on every run.
              juce::MemoryBlock bytes;
              juce::Random random (7);
              for (int i = 0; i < 300; ++i)
              {
                  const auto byte = (char) random.nextInt (256);
                  bytes.append (&byte, 1);
              }
              file.replaceWithData (bytes.getData(), bytes.getSize());
          },
          Read::damaged, Outcome::resumable, 1, 0.0, "damaged" },
        { "an empty file", [] (ResumeLibrary&, const juce::File& file) { file.replaceWithText (""); }, Read::damaged,
          Outcome::resumable, 1, 0.0, "empty" },
        { "a position that is no number",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              // The replace relies on the record holding the position as position="42.500", three
              // decimals; a "nan" position must count as damaged.
              file.replaceWithText (file.loadFileAsString().replace ("position=\"42.500\"", "position=\"nan\""));
          },
          Read::damaged, Outcome::resumable, 1, 0.0, "damaged" },
        { "the show deleted since",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              // The record still reads back whole; only the check against the library finds the
              // show gone.
              SetModel (library.showId).deleteSet();
          },
          Read::point, Outcome::showGone, 1, 42.5, "The show \"Gig\"" },
        { "the song taken out of the show since",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              library.elements.at (1).deleteElement();
          },
          Read::point, Outcome::songGone, 1, 42.5, "The song \"Song 2\"" },
        { "the songs reordered since: the song is found at its new place",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              // PlayOrder 5 moves the first song after the others, so Song 2 is found at index 0
              // with its position kept.
              library.elements.at (0).setIntField ("PlayOrder", 5);
          },
          Read::point, Outcome::resumable, 0, 42.5, "Resume Gig at Song 2 0:42?" },
        { "a position beyond the song's end: from the song's start",
          [&] (ResumeLibrary& library, const juce::File& file)
          { ASSERT_TRUE (showresume::write (file, library.pointAtSecondSong (75.0)).wasOk()); },
          Read::point, Outcome::resumable, 1, 0.0, "Resume Gig at Song 2 0:00?" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleting the sets first leaves each case's "Gig" alone in the library, so an earlier
        // case's show is never found.
        db().execDML ("DELETE FROM SetElements");
        db().execDML ("DELETE FROM Sets");
        ResumeLibrary library;
        const auto file = folder.getChildFile ("Show in progress.xml");
        // Clearing first means each case starts with no record or ".writing" file from the case
        // before.
        showresume::clear (file);
        c.make (library, file);

        juce::String problem;
        const auto point = showresume::read (file, problem);
        if (c.read != Read::point)
        {
            EXPECT_FALSE (point.has_value());
            if (c.read == Read::nothing)
                EXPECT_TRUE (problem.isEmpty()) << problem;
            else
                EXPECT_TRUE (problem.contains (c.text)) << problem;
            continue;
        }

        ASSERT_TRUE (point.has_value()) << problem;
        // Compared with a point built at the position read back, so every other field must survive
        // the round trip.
        EXPECT_EQ (*point, library.pointAtSecondSong (point->position)) << "read back as written";
        const auto check = showresume::checkAgainstLibrary (*point);
        EXPECT_EQ (check.outcome, c.outcome) << check.message;
        if (c.outcome == Outcome::resumable)
        {
            EXPECT_EQ (check.point.songIndex, c.songIndex);
            EXPECT_DOUBLE_EQ (check.point.position, c.position);
            EXPECT_EQ (showresume::question (check.point), c.text);
        }
        else
        {
            EXPECT_TRUE (check.message.contains (c.text)) << check.message;
        }
    }
}

TEST_F (ShowResumeTest, TheWriterThreadWritesTheNewestPointAndAQuitRemovesTheRecord)
{
    ResumeLibrary library;
    const auto file = folder.getChildFile ("Show in progress.xml");
    ShowResumeWriter writer (file);

    // Many points in a row: the last one is on the disk, whichever were skipped.
    double longestPostMs = 0.0;
    // 201 points from 0.0 to 20.0 s in 0.1 s steps; the last, 200 × 0.1 = 20.0, must be the one on
    // the disk.
    for (int i = 0; i <= 200; ++i)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        writer.post (library.pointAtSecondSong (i * 0.1));
        // Only the longest hand-over is kept; it measures post alone, not the write to the disk.
        longestPostMs = std::max (longestPostMs, juce::Time::getMillisecondCounterHiRes() - before);
    }
    // flush waits up to 10000 ms for the writer to finish; the test fails if it times out.
    ASSERT_TRUE (writer.flush (10000));
    std::cout << "[ measure  ] longest hand-over of a point to the writer: " << longestPostMs << " ms" << std::endl;
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        // This timed write goes to another file, so it cannot change what is read back from the
        // writer's record.
        ASSERT_TRUE (showresume::write (folder.getChildFile ("timed.xml"), library.pointAtSecondSong (1.0)).wasOk());
        std::cout << "[ measure  ] one whole write on the writer thread (flushed to the disk, renamed): "
                  << juce::Time::getMillisecondCounterHiRes() - before << " ms" << std::endl;
    }

    juce::String problem;
    auto point = showresume::read (file, problem);
    ASSERT_TRUE (point.has_value()) << problem;
    EXPECT_DOUBLE_EQ (point->position, 20.0);
    // A finished write leaves no ".writing" file behind.
    EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".writing").exists());

    // After clearForQuit the record is gone and later posts are dropped, so a quit is not undone
    // by a point still on the way.
    writer.clearForQuit();
    EXPECT_FALSE (file.exists());
    writer.post (library.pointAtSecondSong (1.0)); // after the quit: never written
    EXPECT_TRUE (writer.flush (10000));
    EXPECT_FALSE (file.exists());
}

TEST (ShowResumeRecorder, NotesSongChangesAtOnceThePositionEveryHalfSecondWhilePlayingAndTheStop)
{
    using Snapshot = ShowResumeRecorder::Snapshot;
    // Snapshots differ only in song index, position and the playing flag; the other fields stay
    // the same for a given index.
    auto playing = [] (int index, double position)
    { return Snapshot { 3, index, 10 + index, "Song", position, true }; };
    auto still = [] (int index, double position) { return Snapshot { 3, index, 10 + index, "Song", position, false }; };

    struct Step
    {
        double atMs;
        Snapshot snapshot;
        bool written;
        const char* why;
    };
    // The times are traced: a first write at 0, playing from 40 is due at 500 (480 ms later at 980
    // is not), then at 1000; a song change or stop is written at once; a 0.02 s rewind while
    // stopped is not, a 30 s move is.
    const std::vector<Step> steps = {
        { 0, Snapshot {}, false, "no show loaded" },
        { 0, still (0, 0.0), true, "a show loaded" },
        { 20, still (0, 0.0), false, "nothing changed" },
        { 40, playing (0, 0.02), false, "started, not yet due" },
        { 500, playing (0, 0.48), true, "half a second on" },
        { 980, playing (0, 0.96), false, "not yet due again" },
        { 1000, playing (0, 0.98), true, "due again" },
        { 1020, playing (1, 0.0), true, "the next song" },
        { 1040, still (1, 0.02), true, "stopped" },
        { 3000, still (1, 0.02), false, "still stopped" },
        { 3020, still (1, 0.0), false, "rewound by less than half a second" },
        { 3040, still (1, 30.0), true, "moved while stopped" },
    };

    ShowResumeRecorder recorder;
    for (const auto& step : steps)
        EXPECT_EQ (recorder.shouldWrite (step.snapshot, step.atMs), step.written) << step.why;
}

TEST_F (ShowResumeTest, AtStartTheRecordIsOfferedAndForgottenOnNoOrWhenItsShowIsGone)
{
    struct Case
    {
        const char* name;
        std::function<void (ResumeLibrary&, const juce::File&)> make;
        // The answer is scripted only for the cases that show the Resume question.
        int answer; // to the question: 1 Yes, 0 No
        bool resumed;
        const char* shown; // the one box shown ("" none)
        bool recordKept;
        const char* logged; // in the log ("" nothing)
    };

    // At 57.0 s, within the one-minute Song 2, so a Yes resumes exactly there.
    auto good = [] (ResumeLibrary& library, const juce::File& file)
    { ASSERT_TRUE (showresume::write (file, library.pointAtSecondSong (57.0)).wasOk()); };
    const std::vector<Case> cases = {
        { "answered Yes", good, 1, true, "Resume Gig at Song 2 0:57?", true, "" },
        { "answered No", good, 0, false, "Resume Gig at Song 2 0:57?", false, "" },
        { "the show deleted since",
          [&] (ResumeLibrary& library, const juce::File& file)
          {
              good (library, file);
              SetModel (library.showId).deleteSet();
          },
          1, false, "is no longer in the library", false, "" },
        { "a damaged record", [] (ResumeLibrary&, const juce::File& file) { file.replaceWithText ("<SHOW_IN_PRO"); }, 1,
          false, "", true, "The record of the show in progress was ignored" },
        { "no record", [] (ResumeLibrary&, const juce::File&) {}, 1, false, "", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        db().execDML ("DELETE FROM SetElements");
        db().execDML ("DELETE FROM Sets");
        ResumeLibrary library;
        const auto file = folder.getChildFile ("Show in progress.xml");
        showresume::clear (file);
        c.make (library, file);
        // Dialogs are cleared each case so count() sees only the boxes of this call.
        dialogs.clear();
        if (juce::String (c.shown).startsWith ("Resume"))
            dialogs.answerButton (c.answer);

        std::ostringstream log;
        const auto point = showresume::askToResume (file, log);
        EXPECT_EQ (point.has_value(), c.resumed);
        if (point.has_value())
        {
            EXPECT_EQ (point->songIndex, 1);
            EXPECT_DOUBLE_EQ (point->position, 57.0);
        }
        if (juce::String (c.shown).isEmpty())
            EXPECT_EQ (dialogs.count(), 0);
        else
        {
            ASSERT_EQ (dialogs.count(), 1);
            EXPECT_TRUE (dialogs.shown()[0].text.contains (c.shown)) << dialogs.shown()[0].text;
        }
        // No and a gone show remove the record; Yes and a damaged record keep it; with no record
        // there is none to keep.
        EXPECT_EQ (file.existsAsFile(), c.recordKept);
        EXPECT_TRUE (juce::String (log.str()).contains (c.logged)) << log.str();
        // The log is empty exactly when nothing is expected in it.
        EXPECT_EQ (log.str().empty(), juce::String (c.logged).isEmpty());
    }
}
