// Timeline objects and the waveform editor without a lighting controller: lanes,
// label geometry, count-in beats, writing objects back, the thumbnail cache file
// and painting (into an image, no display).

#include "app/StartupSettings.h"
#include "editor/Timeline.h"
#include "support/DbFixture.h"
#include "support/TestAudio.h"
#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** An editor 1000 pixels wide showing 0 .. 10 s: 100 pixels per second. */
std::unique_ptr<WaveEditor> makeEditor (double viewStart = 0)
{
    // The view fields are set directly instead of through a file load, so they must agree by hand:
    // viewEnd is viewStart plus the 10 s viewSpan. Over the 1000-pixel width this gives the 100
    // pixels per second that every pixel figure below is worked from.
    auto editor = std::make_unique<WaveEditor>();
    editor->setSize (1000, 300);
    editor->viewStart = viewStart;
    editor->viewEnd = viewStart + 10.0;
    editor->viewSpan = 10.0;
    // 60 s is longer than any view these tests open, so a view starting at 0.5 s still lies inside
    // the track.
    editor->trackLength = 60.0;
    return editor;
}

// Appends a cue to the editor's object list and returns a reference to it. Lanes and geometry are
// then computed by the editor, not here.
TimelineCue& addCue (WaveEditor& editor, double time, double duration, int labelWidth = 30)
{
    auto cue = std::make_unique<TimelineCue>();
    cue->time = time;
    cue->duration = duration;
    // The label width is given directly, so the label geometry does not depend on measuring any
    // text.
    cue->labelWidth = labelWidth;
    cue->bankName = "Stage";
    cue->presetName = "Full";
    // The reference is taken before the move, because the unique_ptr is empty afterwards. It stays
    // valid while the editor owns the object, since a later push_back moves only the owning
    // pointers.
    auto& ref = *cue;
    editor.objects.push_back (std::move (cue));
    return ref;
}
} // namespace

//==============================================================================
TEST (TimelineLanes, OverlapDecidesLanesPerKind)
{
    // Point cue labels are labelWidth + 10 = 40 pixels wide, centred on the cue.
    struct Case
    {
        const char* what;
        double aTime, aDuration, bTime, bDuration;
        // True when the two cues must end up in different lanes.
        bool differentLanes;
    };
    // At 100 px/s a point cue at 1.0 s has a 40 px label from 80 to 120. One at 1.4 s spans 120 to
    // 160, sharing pixel 120, so it counts as overlapping. One at 1.42 s starts at 122, so both
    // stay in lane 0. Timed cues 1..2 s and 2..3 s share pixel 200 in the same way.
    const Case cases[] = {
        { "point labels touching end to start", 1.0, 0, 1.4, 0, true },
        { "point labels two pixels apart", 1.0, 0, 1.42, 0, false },
        { "point labels overlapping", 1.0, 0, 1.1, 0, true },
        { "timed cues sharing the end pixel", 1.0, 1.0, 2.0, 1.0, true },
        { "timed cues two pixels apart", 1.0, 1.0, 2.02, 1.0, false },
        { "point and timed cue never push each other", 1.0, 0, 1.0, 2.0, false },
    };

    // Each case gets a fresh editor, so no lane from an earlier case carries over.
    for (auto& c : cases)
    {
        auto editor = makeEditor();
        editor->readOnly = false;
        auto& a = addCue (*editor, c.aTime, c.aDuration);
        auto& b = addCue (*editor, c.bTime, c.bDuration);
        editor->calcAllLanes();
        EXPECT_EQ (a.lane != b.lane, c.differentLanes) << c.what;
        // Two cues never need more than lanes 0 and 1.
        EXPECT_LE (std::max (a.lane, b.lane), 1) << c.what;
    }
}

// Five point cues 0.05 s apart are 5 px apart. Their 40 px labels all overlap one another, so each
// must take its own lane, 0 through 4.
TEST (TimelineLanes, EveryCueOfAPileGetsALaneOfItsOwn)
{
    auto editor = makeEditor();
    std::vector<TimelineCue*> cues;
    for (int i = 0; i < 5; ++i)
        cues.push_back (&addCue (*editor, 2.0 + i * 0.05, 0));
    cues.push_back (&addCue (*editor, 8.0, 0)); // far away: stays in lane 0

    editor->calcAllLanes();

    std::set<int> lanes;
    for (int i = 0; i < 5; ++i)
        lanes.insert (cues[(size_t) i]->lane);
    EXPECT_EQ (lanes.size(), 5u);
    EXPECT_EQ (*lanes.rbegin(), 4);
    EXPECT_EQ (cues[5]->lane, 0);

    // Lanes are recomputed from scratch, so a second pass on the same view gives the same lanes.
    editor->calcAllLanes();
    std::set<int> again;
    for (int i = 0; i < 5; ++i)
        again.insert (cues[(size_t) i]->lane);
    EXPECT_EQ (again, lanes);
}

TEST (TimelineLanes, EditorLanesEqualCheckingEachCueAgainstTheWholeList)
{
    // The editor hands each cue only the cues it could collide with; the lanes must
    // be those of the plain rule (every cue against the whole list, in list order).
    juce::Random random (42);
    // The fixed seed makes the random pile the same on every run, so a mismatch can be reproduced.
    auto editor = makeEditor();
    for (int i = 0; i < 400; ++i)
    {
        // Times fall between 0 and 9.99 s in 0.01 s steps, inside the 10 s view. About half the
        // cues are point cues and the rest last up to 2.99 s.
        const auto time = random.nextInt (1000) / 100.0;
        const auto duration = random.nextBool() ? 0.0 : random.nextInt (300) / 100.0;
        addCue (*editor, time, duration, 10 + random.nextInt (60));
        // Every seventh cue also gets a memo at the same time, so the lane pass must cope with
        // other kinds of objects in the list.
        if (i % 7 == 0)
        {
            auto memo = std::make_unique<TimelineMemo>();
            memo->time = time;
            memo->duration = 1.0;
            editor->objects.push_back (std::move (memo));
        }
    }
    // A stable sort keeps cues with equal times in insertion order, so the editor pass and the
    // plain pass see the same list order.
    std::stable_sort (editor->objects.begin(), editor->objects.end(),
                      [] (auto& a, auto& b) { return a->time < b->time; });

    editor->calcAllLanes();
    std::vector<int> fast;
    for (auto& obj : editor->objects)
        if (auto* cue = dynamic_cast<TimelineCue*> (obj.get()))
            fast.push_back (cue->lane);

    std::vector<TimelineObj*> all;
    for (auto& obj : editor->objects)
    {
        all.push_back (obj.get());
        if (auto* cue = dynamic_cast<TimelineCue*> (obj.get()))
            cue->lane = 0;
    }
    std::vector<int> plain;
    for (auto* obj : all)
        if (auto* cue = dynamic_cast<TimelineCue*> (obj))
        {
            // Each cue is checked against the full list, memos included, with view start 0, one at
            // a time in list order.
            cue->checkLane (all, 0.0);
            plain.push_back (cue->lane);
        }

    EXPECT_EQ (fast, plain);
    EXPECT_GT (*std::max_element (plain.begin(), plain.end()), 3); // the case really piles up
}

// A point cue exactly at the left edge of the view is laid out once at the track start and once
// half a second into the track.
TEST (TimelineGeometry, PointCueLabelAtTrackStartIsPushedInside)
{
    for (auto viewStart : { 0.0, 0.5 })
    {
        auto editor = makeEditor (viewStart);
        auto& cue = addCue (*editor, viewStart, 0, 30);
        editor->calcObjectPixels();
        cue.calcGeometry (viewStart, editor->mainHeight);
        EXPECT_EQ (cue.xStart, 0);
        // The 40 px label is centred on x 0, so it would span -20 to 20. At track start it is
        // moved to begin at 0 instead. At view start 0.5 s there is track to the left, so it keeps
        // -20.
        EXPECT_EQ (cue.drawnArea.x1, viewStart == 0.0 ? 0.0f : -20.0f) << viewStart;
        // Label width is labelWidth 30 plus 10.
        EXPECT_EQ (cue.drawnArea.x2 - cue.drawnArea.x1, 40.0f);
    }
}

TEST (TimelineGeometry, FadeHandlesFollowTheCueShape)
{
    auto editor = makeEditor();
    auto& point = addCue (*editor, 2.0, 0);
    // A 0.5 s fade-in at 100 px/s is the 50 px checked below.
    point.fadeIn = 0.5;
    auto& timed = addCue (*editor, 4.0, 2.0);
    timed.fadeIn = 0.2;
    timed.fadeOut = 1.0;
    editor->calcAllLanes();
    for (auto* cue : { &point, &timed })
    {
        // Height is set by hand before calcGeometry, which takes the view start and a main height
        // of 200.
        cue->height = 20;
        cue->calcGeometry (0, 200);
    }

    EXPECT_EQ (point.fadeInPx, 50);
    EXPECT_EQ (point.drawnArea.y1, 0.0f);
    EXPECT_TRUE (point.isInFadeIn (200 + 50 + 10, 20)); // end of the fade band, y1 + h
    EXPECT_FALSE (point.isInFadeIn (200 + 50 + 11, 20));
    EXPECT_FALSE (point.isInFadeOut (200, 20)); // point cues have no fade-out

    EXPECT_EQ (timed.drawnArea.y1, 200.0f - 25.0f); // lane 0 of timed cues is at the bottom
    // The timed cue ends at 4 + 2 = 6 s, which is 600 px.
    EXPECT_EQ (timed.drawnArea.x2, 600.0f);
    EXPECT_TRUE (timed.isInFadeOut (600 + 100 + 10, 175 + 10));
    EXPECT_FALSE (timed.isInFadeOut (600, 175 + 11));
    // x 390 lies 10 px before the timed cue's start at 400 px, yet still counts as inside its
    // fade-in handle.
    EXPECT_TRUE (timed.isInFadeIn (390, 175 - 10));
}

TEST (TimelineGeometry, CueLabelFollowsTheBankNameSetting)
{
    TimelineCue cue;
    cue.bankName = "Wash";
    cue.presetName = "Blue";
    // showBankNames is a global setting. It is saved here and restored at the end so other tests
    // see it unchanged.
    const auto saved = showBankNames;
    showBankNames = true;
    EXPECT_EQ (cue.getLabel(), "Wash | Blue");
    // calcLabelWidth measures the current label, so the width drops once the bank name is left
    // out.
    cue.calcLabelWidth();
    const auto wide = cue.labelWidth;
    showBankNames = false;
    EXPECT_EQ (cue.getLabel(), "Blue");
    cue.calcLabelWidth();
    EXPECT_LT (cue.labelWidth, wide);
    EXPECT_GT (cue.labelWidth, 0);
    showBankNames = saved;
}

//==============================================================================
class WaveEditorDb : public DbTest
{
protected:
    // Creates the track on first use, which also gives the track's first lightshow. showId 0 means
    // it has not been created yet.
    int lightShowId()
    {
        if (showId == 0)
        {
            track = addTrack ("Song", "Band/song.wav");
            showId = track.getLightShows().at (0).id;
        }
        return showId;
    }

    // A chunk id of -1 means the memo sends no chunk.
    void addMemo (const char* name, const char* text, float time, int countIn, int startChunk = -1, int endChunk = -1,
                  float length = 2.0f)
    {
        LightShowModel (lightShowId()).addMemo (name, text, time, countIn, startChunk, endChunk, length);
    }

    // refreshFromDb loads the objects of the editor's lightshow from the database into
    // getObjects().
    std::unique_ptr<WaveEditor> refreshedEditor()
    {
        auto editor = makeEditor();
        editor->lightShowId = lightShowId();
        editor->refreshFromDb (false);
        return editor;
    }

    AudioFileModel track;
    int showId = 0;
};

TEST_F (WaveEditorDb, CountInBeatsPrecedeTheMemoWithFallingNumbers)
{
    // At 120 bpm a beat is 0.5 s. A count-in of 3 before 10 s puts beats at 8.5, 9.0 and 9.5, each
    // showing the numbers still to come.
    addMemo ("Chorus", "Sing it loud", 10.0f, 3);
    addMemo ("Bridge", "", 20.0f, 1);
    addMemo ("Outro", "x", 30.0f, 0);

    auto editor = refreshedEditor();
    editor->bpm = 120.0f; // already the default: beats of 0.5 s

    struct Expected
    {
        TimelineObjType type;
        double time;
        juce::String text;
    };
    const Expected expected[] = {
        { countInType, 8.5, "3    2    1    \n\nSing it loud" },
        { countInType, 9.0, "2    1    \n\nSing it loud" },
        { countInType, 9.5, "1    \n\nSing it loud" },
        { memoType, 10.0, "Sing it loud" },
        { countInType, 19.5, "1    \n\nBridge" }, // no memo text: the name
        { memoType, 20.0, "Bridge" },
        { memoType, 30.0, "x" },
    };

    const auto& objects = editor->getObjects();
    // Seven objects: three memos plus 3 + 1 + 0 count-in beats.
    ASSERT_EQ (objects.size(), std::size (expected));
    for (size_t i = 0; i < objects.size(); ++i)
    {
        auto& obj = *objects[i];
        EXPECT_EQ (obj.getType(), expected[i].type) << i;
        EXPECT_DOUBLE_EQ (obj.time, expected[i].time) << i;
        if (obj.getType() == countInType)
        {
            EXPECT_EQ (static_cast<TimelineCountIn&> (obj).countInText, expected[i].text) << i;
            EXPECT_DOUBLE_EQ (obj.duration, 0.5);
            // Count-in beats have no row of their own, so their dbId stays 0.
            EXPECT_EQ (obj.dbId, 0);
        }
        else
        {
            EXPECT_EQ (static_cast<TimelineMemo&> (obj).getDisplayText(), expected[i].text) << i;
        }
    }
}

TEST_F (WaveEditorDb, RefreshKeepsTheSelectionAndReadsAbsentChunksAsNone)
{
    VovirCueModel cue;
    cue.createCue (lightShowId(), 1.0f, 0.0f, 0.0f, 0.0f, "Stage", "Full");
    VovirCueModel other;
    // This cue is at 0.5 s, before the first one at 1.0 s, so it comes first in the time-ordered
    // list.
    other.createCue (lightShowId(), 0.5f, 0.0f, 0.0f, 0.0f, "Stage", "Warm");
    addMemo ("A", "", 3.0f, 0);
    MidiEventModel chunk;
    chunk.createMidiEvent ("Lights", "Go");
    addMemo ("B", "", 4.0f, 0, chunk.id, -1);

    auto editor = refreshedEditor();
    const auto& objects = editor->getObjects();
    ASSERT_EQ (objects.size(), 4u);
    EXPECT_EQ (objects[0]->dbId, other.id); // ordered by time
    // Index 2 is memo A at 3 s and index 3 is memo B at 4 s, after both cues.
    auto& memoA = static_cast<TimelineMemo&> (*objects[2]);
    auto& memoB = static_cast<TimelineMemo&> (*objects[3]);
    EXPECT_EQ (memoA.startMidiEventId, -1);
    EXPECT_EQ (memoA.endMidiEventId, -1);
    EXPECT_EQ (memoB.startMidiEventId, chunk.id);
    EXPECT_EQ (memoB.endMidiEventId, -1);

    // Ids are matched per kind: memo A has the selected cue's row id but stays unselected.
    objects[1]->selected = true;
    editor->selection.push_back (objects[1].get());
    objects[3]->selected = true;
    editor->selection.push_back (objects[3].get());
    // The refresh rebuilds the object list, and the selection is expected to be restored by
    // matching row id and kind.
    editor->refreshFromDb (false);

    ASSERT_EQ (editor->selection.size(), 2u);
    EXPECT_EQ (editor->selection[0]->dbId, cue.id);
    EXPECT_EQ (editor->selection[0]->getType(), cueType);
    EXPECT_EQ (editor->selection[1]->getType(), memoType);
    EXPECT_EQ (editor->lastCueTime, -1.0);
    EXPECT_EQ (std::count_if (objects.begin(), objects.end(), [] (auto& o) { return o->selected; }), 2);

    // A lightshow id of -1 makes the refresh load nothing and drop the selection.
    editor->lightShowId = -1;
    editor->refreshFromDb (false);
    EXPECT_TRUE (editor->getObjects().empty());
    EXPECT_TRUE (editor->selection.empty());
}

TEST_F (WaveEditorDb, SavingWritesSixSignificantDigitsAndCreatesMissingRows)
{
    TimelineCue cue;
    cue.lightShowId = lightShowId();
    // 1234.5678 stored with six significant digits reads back as 1234.57, and 0.123456789 reads
    // back as 0.123457.
    cue.time = 1234.5678;
    cue.duration = 2.0;
    cue.fadeIn = 0.123456789;
    // The apostrophe checks that text is quoted correctly when written into SQL.
    cue.bankName = "Bob's";
    cue.presetName = "Full";
    cue.saveToDb();

    ASSERT_GT (cue.dbId, 0);
    EXPECT_EQ (rowCount ("VovirCues"), 1);
    const auto where = " FROM VovirCues WHERE VovirCueID=" + juce::String (cue.dbId);
    EXPECT_EQ (readText ("SELECT CueTime" + where), "1234.57");
    EXPECT_EQ (readText ("SELECT FadeInTime" + where), "0.123457");
    EXPECT_EQ (readText ("SELECT BankName" + where), "Bob's");

    cue.time = 12.5;
    cue.saveToDb(); // an existing row is updated, not duplicated
    EXPECT_EQ (rowCount ("VovirCues"), 1);
    EXPECT_EQ (readText ("SELECT CueTime" + where), "12.5");

    TimelineMemo memo;
    memo.lightShowId = lightShowId();
    memo.time = 5.0;
    memo.duration = 3.0;
    memo.shortName = "It's";
    memo.memoText = "[LEFT]line";
    memo.countIn = 2;
    memo.saveToDb();
    ASSERT_GT (memo.dbId, 0);
    memo.shortName = "Renamed";
    memo.saveToDb();
    EXPECT_EQ (rowCount ("ShowMemos"), 1);
    ShowMemoModel stored (memo.dbId);
    EXPECT_EQ (stored.getStringField ("ShortName"), "Renamed");
    EXPECT_EQ (stored.getStringField ("Memo"), "[LEFT]line");
    EXPECT_EQ (stored.getIntField ("CountIn"), 2);
    EXPECT_FLOAT_EQ (stored.getFloatField ("MemoLength"), 3.0f);
    // Saving leaves no transaction open.
    EXPECT_EQ (db().getTransactionDepth(), 0);
}

//==============================================================================
TEST_F (WaveEditorDb, ThumbnailIsCachedNextToTheFileAndReadBack)
{
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeSineWav (wav, 3.0));
    // The cache file is the audio path with ".vovir" appended, next to the audio file.
    const auto cacheFile = juce::File (wav.getFullPathName() + ".vovir");

    auto first = makeEditor();
    first->setFile (wav);
    EXPECT_NEAR (first->trackLength, 3.0, 1e-3);
    EXPECT_DOUBLE_EQ (first->viewSpan, first->trackLength);
    EXPECT_TRUE (first->thumbSavePending);
    // The thumbnail is saved through the message loop. The loop is pumped in 10 ms slices, up to
    // 500 times, until the cache file appears.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    for (int i = 0; i < 500 && ! cacheFile.existsAsFile(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (cacheFile.existsAsFile());
    EXPECT_FALSE (first->thumbSavePending);

    auto second = makeEditor();
    second->setFile (wav);
    // A second editor on the same file reads the existing cache, so it has nothing left to save.
    EXPECT_FALSE (second->thumbSavePending);
    EXPECT_NEAR (second->getThumbnail().getTotalLength(), 3.0, 1e-3);
    EXPECT_TRUE (second->getThumbnail().isFullyLoaded());

    // An empty path clears the thumbnail back to zero length.
    second->setFile (juce::String());
    EXPECT_EQ (second->getThumbnail().getTotalLength(), 0.0);
}

TEST_F (WaveEditorDb, PaintsEveryModeIntoAnImage)
{
    const auto wav = folder.getChildFile ("paint.wav");
    ASSERT_TRUE (writeSineWav (wav, 20.0));
    VovirCueModel().createCue (lightShowId(), 1.0f, 0.0f, 0.5f, 0.0f, "Stage", "Full");
    VovirCueModel().createCue (lightShowId(), 2.0f, 3.0f, 0.5f, 1.0f, "Stage", "Warm");
    addMemo ("Verse", "words", 4.0f, 2);

    auto editor = refreshedEditor();
    juce::Image empty (juce::Image::ARGB, 1000, 300, true);
    {
        juce::Graphics g (empty);
        editor->paint (g); // no file: the placeholder text only
    }
    // With no file loaded, only the background and placeholder are painted, so the corner pixel is
    // the darker colour.
    EXPECT_EQ (empty.getPixelAt (0, 0), darkerColour);

    // With a trim start of 0.5 s over 20 s across 1000 px, the playhead lands at x 25.
    LightShowModel (lightShowId()).setFloatField ("TrimStart", 0.5f);
    editor->setFile (wav);
    // The loop is pumped until the thumbnail is fully loaded, so the waveform pixel checked below
    // is actually painted.
    for (int i = 0; i < 500 && ! editor->getThumbnail().isFullyLoaded(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    editor->resized();
    editor->refreshFromDb (true);

    for (auto mode : { 0, 1, 2 })
    {
        // Mode 0 is editing, 1 is read-only and 2 is player mode.
        editor->readOnly = mode == 1;
        editor->playerMode = mode == 2;
        // The first object is selected on each pass, so painting covers the selected look as well.
        editor->getObjects()[0]->selected = true;
        juce::Image image (juce::Image::ARGB, 1000, 300, true);
        {
            juce::Graphics g (image);
            editor->paint (g);
        }
        // The playhead at file time trimStart: 0.5 s of 20 s over 1000 pixels.
        if (mode != 2)
        {
            // The playhead position is checked only outside player mode.
            EXPECT_EQ (editor->playheadX, 25) << mode;
        }
        EXPECT_EQ (image.getPixelAt (500, 60), complementColour) << mode; // the first channel's waveform
    }

    // The memo box sits below the point cues.
    auto& memo = static_cast<TimelineMemo&> (*editor->getObjects().back());
    EXPECT_GT (memo.yTop, 0.0f);
}

TEST (TimelineDrawing, InvalidCueIsRedAndNothingIsDrawnOutOfSightOrInPlayerMode)
{
    auto paintOne = [] (TimelineObj& obj)
    {
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        // The arguments are a view from 0 to 10 s, a height of 200, and two flags. The last flag
        // is player mode, as the call further down shows.
        obj.drawObj (g, 0.0, 10.0, 200, false, false);
        return image;
    };

    TimelineCue cue;
    cue.time = 5.0;
    cue.duration = 2.0;
    cue.xStart = 100;
    cue.xEnd = 300;
    cue.height = 30;
    cue.valid = false;
    auto image = paintOne (cue);
    // The sample sits near the right end of the cue body, 25 px below its top.
    const auto body = image.getPixelAt (290, (int) cue.drawnArea.y1 + 25);
    EXPECT_GT (body.getRed(), 200);
    EXPECT_LT (body.getGreen(), 30);

    cue.valid = true;
    EXPECT_NE (paintOne (cue).getPixelAt (290, (int) cue.drawnArea.y1 + 25), body);

    // Nothing at all in player mode.
    juce::Image player (juce::Image::ARGB, 400, 200, true);
    {
        juce::Graphics g (player);
        cue.drawObj (g, 0.0, 10.0, 200, false, true);
    }
    EXPECT_EQ (player.getPixelAt (290, (int) cue.drawnArea.y1 + 25).getAlpha(), 0);

    // Outside the visible range nothing is drawn either.
    TimelineMemo memo;
    // At 20 s the memo is outside the 0..10 s view, so nothing may be drawn even though its pixel
    // fields are set.
    memo.time = 20.0;
    memo.duration = 1.0;
    memo.xStart = 10;
    memo.xEnd = 200;
    memo.height = 30;
    memo.yTop = 10;
    EXPECT_EQ (paintOne (memo).getPixelAt (100, 25).getAlpha(), 0);
    memo.time = 5.0;
    EXPECT_GT (paintOne (memo).getPixelAt (100, 25).getAlpha(), 0);
}

TEST (WaveEditorView, FollowingPlaybackKeepsThePositionCentredWithinTheTrack)
{
    struct Case
    {
        bool playerMode;
        double span, position, expectedStart, expectedEnd;
    };
    // A 100 s track; in player mode 10 s are trimmed at the start and 20 s at the end.
    const Case
        cases
            [] = {
                { false, 20, 5, 0, 20 }, { false, 20, 50, 40, 60 }, { false, 20, 95, 80, 100 },
                { true, 20, 0, 10, 30 }, { true, 20, 40, 40, 60 },  { true, 20, 65, 60, 80 },
                { true, 90, 0, 10, 80 }, // wider than the trimmed track: the span shrinks
            };

    for (auto& c : cases)
    {
        auto editor = makeEditor();
        editor->trackLength = 100;
        editor->playerMode = c.playerMode;
        editor->trimStart = c.playerMode ? 10 : 0;
        editor->trimEnd = c.playerMode ? 20 : 0;
        editor->viewSpan = c.span;
        editor->playPosition = c.position; // seconds from the trimmed start
        editor->followPlayPosition();
        EXPECT_DOUBLE_EQ (editor->viewStart, c.expectedStart) << c.playerMode << " " << c.position;
        EXPECT_DOUBLE_EQ (editor->viewEnd, c.expectedEnd) << c.playerMode << " " << c.position;
        EXPECT_DOUBLE_EQ (editor->viewSpan, editor->viewEnd - editor->viewStart);
    }
}

TEST (TimelineDrawing, MemoShowsTheMidiMarkOnlyWhenItSendsAChunk)
{
    // The mark image is a global that is loaded on first use.
    if (midiOkImage == nullptr)
        midiOkImage = EmbeddedImages::getDrawable ("midi-green.png");
    ASSERT_NE (midiOkImage, nullptr);

    // Counts strongly green pixels inside the area where the mark would be drawn.
    auto greenPixels = [] (int startChunk, int endChunk)
    {
        TimelineMemo memo;
        memo.time = 1.0;
        memo.duration = 2.0;
        memo.xStart = 10;
        memo.xEnd = 210;
        memo.yTop = 10;
        memo.height = 40;
        memo.startMidiEventId = startChunk;
        memo.endMidiEventId = endChunk;
        juce::Image image (juce::Image::ARGB, 300, 100, true);
        {
            juce::Graphics g (image);
            memo.drawObj (g, 0.0, 10.0, 100, false, false);
        }
        // The mark sits in the square of side 34 at (13, 13).
        int count = 0;
        for (int y = 13; y < 47; ++y)
            for (int x = 13; x < 47; ++x)
            {
                auto c = image.getPixelAt (x, y);
                count += c.getGreen() > 150 && c.getRed() < 120 && c.getBlue() < 140 ? 1 : 0;
            }
        return count;
    };

    // With no start chunk and no end chunk, no mark is drawn. Either chunk alone is enough to show
    // it.
    EXPECT_EQ (greenPixels (-1, -1), 0);
    EXPECT_GT (greenPixels (5, -1), 100);
    EXPECT_GT (greenPixels (-1, 6), 100);
}
