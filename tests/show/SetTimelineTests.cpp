/*
 * Drives the show player's timeline against a real database, with ShowBuilder making the shows and
 * dialogs recording each message box and supplying scripted answers. Loading a show preloads every
 * song's backing track and any click track into the two file players and makes the first song
 * current. Layout is checked in list mode, where height is proportional to seconds, and in grid
 * mode; view drags, wheel zoom and scrolling are checked against their limits. Reordering,
 * dropping, deleting, recolouring and toggling songs is followed through to the SetElements rows.
 * Also covered are the memo panel's summary text, the ruler's step sizes and editing a song's
 * timecode start hour.
 */
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "editor/Timeline.h"
#include "show/SetPlayer.h"
#include "support/DbFixture.h"
#include "support/ShowBuilder.h"

#include <gtest/gtest.h>

/** The show player on a real database, with both real file players (no device
    needed: the songs are loaded but never started here). */
class SetTimelineTest : public DbTest
{
protected:
    void SetUp() override
    {
        // The database fixture comes first, since the player and the timeline read shows from it.
        DbTest::SetUp();
        // Both file players exist and are published through filePlayer and filePlayerB before the
        // SetPlayer is built. The tests then read preloads and loaded files back through backing
        // and click.
        backing = std::make_unique<FilePlayerProcessor>();
        click = std::make_unique<FilePlayerProcessor>();
        filePlayer = backing.get();
        filePlayerB = click.get();

        player = std::make_unique<SetPlayer>();
        player->setVisible (true);
        timeline = player->timeline;
        // 808 pixels high: song boxes start at y 4 and the list spans 800 pixels, which the layout
        // test relies on.
        timeline->setSize (400, 808);
    }

    void TearDown() override
    {
        // The player goes first while the file players still exist. The globals are cleared before
        // the processors are freed, so neither global is left pointing at a freed object.
        player.reset();
        filePlayer = filePlayerB = nullptr;
        backing.reset();
        click.reset();
        DbTest::TearDown();
    }

    int loadShow (const std::vector<SongSpec>& specs)
    {
        // Returns the set id so a test can read the running order back from the database.
        const int setId = shows.makeShow (specs);
        timeline->loadSet (setId, false);
        return setId;
    }

    std::vector<int> lightShowOrder() const
    {
        // Light-show ids in the timeline's current song order; reorders are compared through this
        // list.
        std::vector<int> ids;
        for (auto& song : timeline->getSongs())
            ids.push_back (song->lightShowId);
        return ids;
    }

    void select (std::initializer_list<int> indices)
    {
        // Clears every selection first, so the given indices end up the only selected songs. Each
        // index must be within getSongs().
        for (auto& song : timeline->getSongs())
            song->selected = false;
        for (auto i : indices)
            timeline->getSongs()[(size_t) i]->selected = true;
    }

    std::unique_ptr<FilePlayerProcessor> backing, click;
    std::unique_ptr<SetPlayer> player;
    SetTimeline* timeline = nullptr;
    ShowBuilder shows;
};

TEST_F (SetTimelineTest, LoadingAShowPreloadsEveryTrackAndMakesTheFirstSongCurrent)
{
    auto withClick = SongSpec { 30.0 };
    const int setId = shows.makeShow ({ withClick, SongSpec { 40.0 }, SongSpec { 50.0 } });

    // The first song gets a click track (a track row pointing at it).
    const int firstTrack = ShowBuilder::trackOf (SetModel (setId).getSetElements()[0].getIntField ("LightShowID"));
    auto clickFile = juce::File (mediaFolder + "Album/click.wav");
    ASSERT_TRUE (writeSineWav (clickFile, 0.2, 48000.0, 880.0));
    db().execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, MainAudioFileID) VALUES('c','Album/click.wav',%d)",
                               { firstTrack }));

    // Loading goes through the timeline directly so the click row above is already in place.
    timeline->loadSet (setId, false);

    EXPECT_EQ (dialogs.count(), 0) << "loading a show asks nothing and reports no SQL error";
    ASSERT_EQ (timeline->getSongs().size(), 3u);
    // Three songs give three backing preloads, but only the first has a click file.
    EXPECT_EQ (backing->getNumPreloaded(), 3);
    EXPECT_EQ (click->getNumPreloaded(), 1); // songs without a click track pass an empty path
    EXPECT_EQ (timeline->getCurrentIndex(), 0);
    EXPECT_TRUE (timeline->getSongs()[0]->selected && timeline->getSongs()[0]->current);
    EXPECT_EQ (backing->currentFile, timeline->getSongs()[0]->audioPath);
    EXPECT_EQ (click->currentFile, clickFile.getFullPathName());
    EXPECT_TRUE (click->hasTransport());
    // 30 + 40 + 50 = 120 s.
    EXPECT_DOUBLE_EQ (timeline->getTotalLength(), 120.0);
    EXPECT_EQ (timeline->getSongs()[1]->title, "Song 2");
    EXPECT_EQ (timeline->getSongs()[1]->folder, "Album");
    // The memo text is the current song's folder, a newline, then its title.
    EXPECT_EQ (player->vertPanel->memoPanel->memoText, "Album\nSong 1");
    EXPECT_EQ (player->getCurrentSetId(), setId);
}

TEST_F (SetTimelineTest, ALongShowOpensOnItsFirstThirtyMinutesAShortOneWhole)
{
    struct Case
    {
        std::vector<double> lengths;
        double viewEnd, total;
    };
    // 3 × 700 = 2100 s is longer than 1800 s, so the view opens on 0..1800. 2 × 600 = 1200 fits
    // whole. An empty show still gets a 30 s view and length.
    const Case cases[] = {
        { { 700.0, 700.0, 700.0 }, 1800.0, 2100.0 }, // 35 minutes
        { { 600.0, 600.0 }, 1200.0, 1200.0 },        // 20 minutes
        { {}, 30.0, 30.0 },                          // empty show
    };

    for (auto& c : cases)
    {
        std::vector<SongSpec> specs;
        for (auto length : c.lengths)
            specs.push_back ({ length });
        // The same timeline loads each show in turn, so every load must reset the view and the
        // ruler range.
        loadShow (specs);
        EXPECT_DOUBLE_EQ (timeline->getViewStart(), 0.0);
        EXPECT_DOUBLE_EQ (timeline->getViewEnd(), c.viewEnd);
        EXPECT_DOUBLE_EQ (timeline->getTotalLength(), c.total);
        EXPECT_DOUBLE_EQ (timeline->getRuler().getRangeEnd(), c.viewEnd);
    }
}

TEST_F (SetTimelineTest, ListLayoutIsProportionalToTheSongsLengths)
{
    loadShow ({ SongSpec { 100.0 }, SongSpec { 200.0 }, SongSpec { 100.0 } });
    // 800 usable pixels for 400 s.
    const int rw = timeline->getRulerWidth();
    // The box starts 8 pixels right of the ruler. Heights follow 800 pixels / 400 s = 2 pixels per
    // second: 100 s gives 200 pixels at y 4, 200 s gives 400 pixels at y 204, and the last box
    // sits at y 604.
    const int boxWidth = 400 - (400 - rw) / 15 - 16 - rw;
    EXPECT_EQ (timeline->getSongs()[0]->getBounds(), juce::Rectangle<int> (rw + 8, 4, boxWidth, 200));
    EXPECT_EQ (timeline->getSongs()[1]->getBounds(), juce::Rectangle<int> (rw + 8, 204, boxWidth, 400));
    EXPECT_EQ (timeline->getSongs()[2]->getBounds(), juce::Rectangle<int> (rw + 8, 604, boxWidth, 200));

    // Zoomed to the second song: it fills the view, the others lie outside.
    timeline->setView (100.0, 300.0);
    // The boxes are laid out again for the new view before their bounds are read.
    timeline->doRedraw (false);
    EXPECT_EQ (timeline->getSongs()[1]->getBounds(), juce::Rectangle<int> (rw + 8, 4, boxWidth, 800));
    EXPECT_EQ (timeline->getSongs()[0]->getBottom(), 4);
    EXPECT_EQ (timeline->getSongs()[2]->getY(), 804);
}

TEST_F (SetTimelineTest, GridOfSevenSongsInAnEightHundredByFourHundredTimeline)
{
    loadShow (std::vector<SongSpec> (7, SongSpec { 60.0 }));
    timeline->setSize (808, 408);
    // sendNotification lets the button's listener switch the timeline to grid mode, as a click
    // would.
    player->holder->gridButton->setToggleState (true, juce::sendNotification);

    ASSERT_TRUE (timeline->isGridMode());
    EXPECT_FALSE (timeline->getRuler().isVisible());
    // Boxes are 192 pixels square on a 200-pixel pitch from 8, so four fit a row: x 8, 208, 408,
    // 608. Song 4 starts row two at y 208, and song 6 is its third box at x 408.
    EXPECT_EQ (timeline->getSongs()[0]->getBounds(), juce::Rectangle<int> (8, 8, 192, 192));
    EXPECT_EQ (timeline->getSongs()[3]->getBounds(), juce::Rectangle<int> (608, 8, 192, 192));
    EXPECT_EQ (timeline->getSongs()[4]->getBounds(), juce::Rectangle<int> (8, 208, 192, 192));
    EXPECT_EQ (timeline->getSongs()[6]->getBounds(), juce::Rectangle<int> (408, 208, 192, 192));
}

TEST_F (SetTimelineTest, GridModeButtonWritesTheShowTypeAndLoadingAShowSetsIt)
{
    const int listShow = loadShow ({ SongSpec {} });
    player->holder->gridButton->setToggleState (true, juce::sendNotification);
    // Grid mode is stored on the show as Type 1.
    EXPECT_EQ (SetModel (listShow).getIntField ("Type"), 1);

    const int otherShow = shows.makeShow ({ SongSpec {} }, "Other");
    // A show never switched to grid loads in list mode, and the button follows it.
    timeline->loadSet (otherShow, false);
    EXPECT_FALSE (player->holder->gridButton->getToggleState());
    EXPECT_FALSE (timeline->isGridMode());

    timeline->loadSet (listShow, false);
    // Reloading the first show restores grid mode from its stored Type.
    EXPECT_TRUE (player->holder->gridButton->getToggleState());
    EXPECT_TRUE (timeline->isGridMode());
}

TEST_F (SetTimelineTest, NextAndPreviousDefaultTargetsAndStepping)
{
    loadShow (std::vector<SongSpec> (4, SongSpec {}));

    select ({});
    // With nothing selected, Next highlights the last song (index 3 of 4).
    timeline->highlightNextSong (false, false);
    EXPECT_TRUE (timeline->getSongs()[3]->selected) << "Next without a selection highlights the last song";

    select ({});
    timeline->highlightPreviousSong (false, false);
    EXPECT_TRUE (timeline->getSongs()[0]->selected) << "Previous without a selection highlights the first song";

    select ({ 1 });
    // From song 1, Next moves the single highlight to song 2; two Previous steps then land on song
    // 0.
    timeline->highlightNextSong (false, false);
    EXPECT_FALSE (timeline->getSongs()[1]->selected);
    EXPECT_TRUE (timeline->getSongs()[2]->selected);
    timeline->highlightPreviousSong (false, false);
    timeline->highlightPreviousSong (false, false);
    EXPECT_TRUE (timeline->getSongs()[0]->selected);
    EXPECT_EQ (timeline->getCurrentIndex(), 0) << "highlighting alone switches no song";
    // A pending index of -1 means no song switch is waiting.
    EXPECT_EQ (timeline->getPendingIndex(), -1);
}

TEST_F (SetTimelineTest, NextWithNoTrackInThePlayerLoadsTheSongAtOnce)
{
    // Nothing can fade out and no stopped event will come: waiting for one
    // would leave the show stuck on its song.
    loadShow (std::vector<SongSpec> (3, SongSpec {}));
    // Empty arguments leave backing with no transport, which the assertion confirms.
    backing->loadFile ({}, 0, 0, false);
    ASSERT_FALSE (backing->hasTransport());

    // With its first argument true the call switches song, unlike the highlight-only calls above.
    // Because there is no transport, index 1 becomes current at once and nothing is left pending.
    timeline->highlightNextSong (true, false);
    EXPECT_EQ (timeline->getCurrentIndex(), 1);
    EXPECT_EQ (timeline->getPendingIndex(), -1);
    EXPECT_TRUE (backing->hasTransport());
}

TEST_F (SetTimelineTest, ViewDragsAndWheelKeepTheirLimits)
{
    loadShow ({ SongSpec { 600.0 }, SongSpec { 600.0 } });
    ASSERT_DOUBLE_EQ (timeline->getViewEnd(), 1200.0);
    // Five pixels from the right edge, where presses hit the overview's view edges.
    const int zoneX = timeline->getWidth() - 5;

    // Top edge of the view dragged far down: at least 5 s stay visible.
    timeline->pressAt ({ zoneX, timeline->getOverviewTop() }, false);
    // Drag mode 1 is the view's top edge, 2 its bottom edge and 4 a song drag.
    EXPECT_EQ (timeline->getDragMode(), 1);
    timeline->dragTo ({ zoneX, 5000 });
    // The start is held 5 s before the end: 1200 - 5 = 1195.
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 1195.0);
    timeline->releaseMouse();

    // Bottom edge dragged far up: again 5 s.
    auto showView = [this] (double start, double end)
    {
        timeline->setView (start, end);
        timeline->doRedraw (false);
    };
    showView (0.0, 1200.0);
    timeline->pressAt ({ zoneX, timeline->getOverviewTop() + timeline->getOverviewHeight() }, false);
    EXPECT_EQ (timeline->getDragMode(), 2);
    timeline->dragTo ({ zoneX, -3000 });
    // The end is held 5 s after the start of 0.
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 5.0);
    timeline->releaseMouse();

    // Wheel zoom never shows less than 10 s.
    timeline->wheelAt ({ 10, 400 }, 50.0f);
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 10.0);
    showView (500.0, 700.0);
    for (int i = 0; i < 5; ++i)
        timeline->wheelAt ({ 10, 400 }, 50.0f);
    // A small tolerance allows for rounding in repeated zoom steps.
    EXPECT_GE (timeline->getViewEnd() - timeline->getViewStart(), 10.0 - 1e-9);

    // Wheel scrolling right of 90 % keeps the view inside the show.
    showView (0.0, 960.0);
    // x 399 lies beyond 90 % of the 400-pixel width (360), so the wheel scrolls instead of
    // zooming. The 960 s view stops at 240..1200 instead of passing the show's end, and on the way
    // back at 0..960.
    timeline->wheelAt ({ 399, 400 }, 100.0f);
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 240.0);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 1200.0);
    timeline->wheelAt ({ 399, 400 }, -100.0f);
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 960.0);
}

TEST_F (SetTimelineTest, DraggingSongsReordersAndSavesOnRelease)
{
    const int setId = loadShow ({ SongSpec { 100.0 }, SongSpec { 100.0 }, SongSpec { 100.0 }, SongSpec { 100.0 } });
    const auto original = lightShowOrder();
    auto centreOf = [this] (int i) { return timeline->getSongs()[(size_t) i]->getBounds().getCentre(); };

    timeline->pressAt (centreOf (0), false);
    // Pressing on a song starts a song drag.
    EXPECT_EQ (timeline->getDragMode(), 4);
    timeline->pressAt (centreOf (1), true); // Shift extends from the anchor
    EXPECT_EQ (timeline->getFirstSelected(), 0);
    EXPECT_EQ (timeline->getLastSelected(), 1);

    // Dragging the selected block 0..1 onto song 3 gives the order 2, 3, 0, 1. The current song,
    // originally first, now sits at index 2.
    timeline->dragTo (centreOf (3));
    EXPECT_EQ (lightShowOrder(), (std::vector<int> { original[2], original[3], original[0], original[1] }));
    EXPECT_EQ (timeline->getCurrentIndex(), 2) << "the current song follows its move";
    EXPECT_EQ (ShowBuilder::runningOrder (setId)[0].first, original[0]) << "nothing saved before release";

    timeline->releaseMouse();
    // Release writes the whole running order, positions 0..3.
    auto rows = ShowBuilder::runningOrder (setId);
    ASSERT_EQ (rows.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].first, lightShowOrder()[(size_t) i]);
        EXPECT_EQ (rows[(size_t) i].second, i);
    }
}

TEST_F (SetTimelineTest, OptionArrowsMoveTheSelectionUnlessItTouchesTheEnd)
{
    const int setId = loadShow (std::vector<SongSpec> (4, SongSpec {}));
    const auto original = lightShowOrder();
    const juce::KeyPress altUp (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0);
    const juce::KeyPress altDown (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0);

    select ({ 0, 2 });
    // The selection includes the first song, so nothing moves. keyPressed still reports the key as
    // handled.
    EXPECT_TRUE (timeline->keyPressed (altUp, timeline));
    EXPECT_EQ (lightShowOrder(), original) << "the first song is selected: nothing moves";

    select ({ 1, 3 });
    timeline->keyPressed (altDown, timeline);
    EXPECT_EQ (lightShowOrder(), original) << "the last song is selected: nothing moves";

    select ({ 1, 2 });
    // Block 1..2 moves down past song 3: 0, 3, 1, 2. Two Alt-up presses then give 0, 1, 2, 3 and
    // 1, 2, 0, 3, leaving the current song at index 2.
    timeline->keyPressed (altDown, timeline);
    EXPECT_EQ (lightShowOrder(), (std::vector<int> { original[0], original[3], original[1], original[2] }));
    timeline->keyPressed (altUp, timeline);
    timeline->keyPressed (altUp, timeline);
    EXPECT_EQ (lightShowOrder(), (std::vector<int> { original[1], original[2], original[0], original[3] }));
    EXPECT_EQ (timeline->getCurrentIndex(), 2);
    EXPECT_EQ (ShowBuilder::runningOrder (setId)[0].first, original[1]) << "each move is saved";

    // Plain arrows only move the highlight.
    timeline->keyPressed (juce::KeyPress (juce::KeyPress::downKey), timeline);
    EXPECT_TRUE (timeline->getSongs()[2]->selected);
    EXPECT_FALSE (timeline->getSongs()[0]->selected);
}

TEST_F (SetTimelineTest, DroppedTracksGoInAtTheDropPointInTheirOrder)
{
    const int setId = loadShow ({ SongSpec { 100.0 }, SongSpec { 100.0 } });
    const auto original = lightShowOrder();

    // addSong returns a light-show id, which lightShowOrder compares against; trackOf gives that
    // song's track.
    const int a = shows.addSong ({});
    const int b = shows.addSong ({});
    const int withTwo = shows.addSong ({});
    LightShowModel second;
    // withTwo's track gets a second light show, so dropping it asks which one to use.
    second.createLightShow (ShowBuilder::trackOf (withTwo), "Encore", "", "", 120.0f);
    const int noLightShowTrack = ShowBuilder::trackOf (shows.addSong ({}));
    // This track has no light show left, and the expected order shows it adds no song.
    db().execQuery (formatSql ("DELETE FROM LightShows WHERE AudioFileID=%d", { noLightShowTrack }));

    juce::Array<int> dragged { ShowBuilder::trackOf (a), ShowBuilder::trackOf (b), ShowBuilder::trackOf (withTwo),
                               noLightShowTrack };
    // The timeline asks this provider for the dragged track ids when the drop happens.
    timeline->setSelectedTracksProvider ([&] { return dragged; });
    juce::StringArray menuItems;
    // The menu opens only for the track with two light shows. It records the items and picks
    // result 3, which the expected order shows is Encore.
    timeline->setPopupMenuRunner (
        [&] (juce::PopupMenu& menu)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                menuItems.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
            return 3; // the second lightshow
        });

    // Over the lower half of the second song: insert after it, at index 2.
    juce::DragAndDropTarget::SourceDetails details (
        "Song", nullptr, timeline->getSongs()[1]->getBounds().getCentre() + juce::Point<int> (0, 10));
    ASSERT_TRUE (timeline->isInterestedInDragSource (details));
    // A source whose description is not "Song" is refused.
    EXPECT_FALSE (timeline->isInterestedInDragSource ({ "Other", nullptr, {} }));
    timeline->itemDragEnter (details);
    EXPECT_TRUE (timeline->isDragHovering());
    EXPECT_EQ (timeline->getInsertIndex(), 2);
    EXPECT_EQ (timeline->getDropY(), timeline->getSongs()[1]->getBottom());
    timeline->itemDropped (details);

    EXPECT_FALSE (timeline->isDragHovering());
    EXPECT_EQ (menuItems, juce::StringArray ({ "Choose a light show... (disabled)", "Default lightshow", "Encore" }));
    EXPECT_EQ (lightShowOrder(), (std::vector<int> { original[0], original[1], a, b, second.id }));
    // Everything went in after song 0, so the current song stays at index 0.
    EXPECT_EQ (timeline->getCurrentIndex(), 0);

    // Dropped above the current song, it stays current.
    dragged = { ShowBuilder::trackOf (a) };
    // Song 1 becomes current. Inserting a at index 0 shifts it to index 2, and backing keeps its
    // audio.
    timeline->loadSong (1, false, false, false);
    timeline->setInsertIndex (0);
    timeline->addTracks (dragged);
    EXPECT_EQ (timeline->getSongs()[0]->lightShowId, a);
    EXPECT_EQ (timeline->getCurrentIndex(), 2);
    EXPECT_EQ (timeline->getSongs()[2]->lightShowId, original[1]);
    EXPECT_EQ (backing->currentFile, timeline->getSongs()[2]->audioPath);
    auto rows = ShowBuilder::runningOrder (setId);
    // After the insert, positions run 0..n-1 with no gaps.
    for (int i = 0; i < (int) rows.size(); ++i)
        EXPECT_EQ (rows[(size_t) i].second, i);

    // A dismissed menu adds nothing; neither does a drop without a show.
    timeline->setPopupMenuRunner ([] (juce::PopupMenu&) { return 0; });
    dragged = { ShowBuilder::trackOf (withTwo) };
    timeline->itemDropped (details);
    EXPECT_EQ (timeline->getSongs().size(), 6u);

    // A set id of -1 leaves no show loaded. The drop is then refused with a dialog, and the table
    // keeps its 6 rows.
    timeline->loadSet (-1, false);
    dialogs.clear();
    timeline->itemDropped (details);
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "No show loaded");
    EXPECT_EQ (dialogs.shown()[0].text, "Select a show in the 'Show Library' first.");
    EXPECT_EQ (rowCount ("SetElements"), 6);
}

TEST_F (SetTimelineTest, DeletingSongsRenumbersTheRestInOneUndoableStep)
{
    const int setId = loadShow (std::vector<SongSpec> (4, SongSpec {}));
    const auto original = lightShowOrder();
    // The stack is cleared so the single undo below can only undo this deletion.
    db().clearUndoStack();

    select ({ 1, 2 });
    dialogs.answerButton (0); // "No"
    timeline->deleteSetElement();
    // Answering No leaves all four rows in place.
    EXPECT_EQ (rowCount ("SetElements"), 4);
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "Delete...");
    EXPECT_EQ (dialogs.shown()[0].text, "Do you want to delete the selected songs from this show?");
    EXPECT_EQ (dialogs.shown()[0].buttons, juce::StringArray ({ "Yes", "No" }));
    EXPECT_EQ (dialogs.shown()[0].icon, juce::MessageBoxIconType::NoIcon);

    select ({ 1, 2 });
    timeline->deleteSetElement(); // "Yes"
    // The survivors are renumbered 0 and 1 in the database as well.
    EXPECT_EQ (lightShowOrder(), (std::vector<int> { original[0], original[3] }));
    EXPECT_EQ (ShowBuilder::runningOrder (setId),
               (std::vector<std::pair<int, int>> { { original[0], 0 }, { original[3], 1 } }));

    ASSERT_TRUE (db().undoStep());
    // One undo brings back both deleted rows, so the renumbering was not a separate step.
    EXPECT_EQ (rowCount ("SetElements"), 4) << "the deletion and the renumbering are one step";
}

TEST_F (SetTimelineTest, ChangeColourCyclesFromTheLastSelectedSong)
{
    struct Case
    {
        std::vector<int> colours; // of the selected songs, in running order
        int expected;
    };
    // The new colour follows the last selected song's colour, wrapping after 4: 4 gives 0, 0 gives
    // 1, 1 gives 2 and 3 gives 4.
    const Case cases[] = { { { 2, 4 }, 0 }, { { 0 }, 1 }, { { 3, 1 }, 2 }, { { 1, 3 }, 4 } };

    for (auto& c : cases)
    {
        std::vector<SongSpec> specs;
        for (auto colour : c.colours)
            specs.push_back ({ 60.0, false, false, colour });
        specs.push_back ({ 60.0, false, false, 3 }); // not selected
        loadShow (specs);
        for (auto& song : timeline->getSongs())
            song->selected = song.get() != timeline->getSongs().back().get();

        // Calls the holder's button handler directly instead of simulating a click.
        player->holder->buttonClicked (player->holder->colourButton);

        for (size_t i = 0; i + 1 < timeline->getSongs().size(); ++i)
        {
            EXPECT_EQ (timeline->getSongs()[i]->colour, c.expected);
            EXPECT_EQ (SetElementModel (timeline->getSongs()[i]->elementId).getIntField ("Colour"), c.expected);
        }
        EXPECT_EQ (timeline->getSongs().back()->colour, 3);
    }
}

TEST_F (SetTimelineTest, DoubleClickOnAnIconTogglesOnlyThatColumn)
{
    loadShow ({ SongSpec { 300.0 }, SongSpec { 300.0 } });
    auto& box = *timeline->getSongs()[1];
    select ({ 0 });
    const auto b = box.getBounds();

    // Ten pixels in from the box's bottom-left corner toggles AutoStart, and from the bottom-right
    // corner Loop. Neither changes the selection or the current song.
    timeline->doubleClickAt (b.getBottomLeft() + juce::Point<int> (10, -10));
    EXPECT_TRUE (box.autoStart);
    EXPECT_EQ (SetElementModel (box.elementId).getIntField ("AutoStart"), 1);
    timeline->doubleClickAt (b.getBottomRight() + juce::Point<int> (-10, -10));
    EXPECT_TRUE (box.loop);
    EXPECT_EQ (SetElementModel (box.elementId).getIntField ("Loop"), 1);
    EXPECT_TRUE (timeline->getSongs()[0]->selected);
    EXPECT_FALSE (box.selected);
    EXPECT_EQ (timeline->getCurrentIndex(), 0);
}

TEST_F (SetTimelineTest, AToggleWhoseWriteFailsShowsWhatIsSaved)
{
    loadShow ({ SongSpec { 300.0 }, SongSpec { 300.0 } });
    auto& box = *timeline->getSongs()[1];
    const auto b = box.getBounds();
    // The trigger aborts every update to SetElements, so both toggle writes fail.
    db().execDML ("CREATE TRIGGER refuse BEFORE UPDATE ON SetElements BEGIN SELECT RAISE(ABORT, 'refused'); END");
    dialogs.clear();

    timeline->doubleClickAt (b.getBottomLeft() + juce::Point<int> (10, -10));
    timeline->doubleClickAt (b.getBottomRight() + juce::Point<int> (-10, -10));
    // The boxes keep the values that are still stored, not the toggled ones.
    EXPECT_FALSE (box.autoStart);
    EXPECT_FALSE (box.loop);
    EXPECT_EQ (dialogs.count(), 2); // each failed write is told
}

TEST_F (SetTimelineTest, MissingTrackFileIsLocatedAgainBeforeItLoads)
{
    // The first song's spec leaves its track file absent, as the fileExists check below shows.
    const int setId = shows.makeShow ({ SongSpec { 10.0, false, false, 0, false }, SongSpec { 10.0 } });

    // Not found: the user cancels the chooser and nothing is loaded.
    timeline->loadSet (setId, false);
    // Without a scripted file the chooser is cancelled: no song becomes current and nothing is
    // loaded.
    EXPECT_EQ (timeline->getCurrentIndex(), -1);
    EXPECT_FALSE (timeline->getSongs()[0]->fileExists);
    EXPECT_FALSE (backing->hasTransport());
    ASSERT_GE (dialogs.count(), 2);
    EXPECT_EQ (dialogs.shown()[0].title, "Audio file not found in Raziviz Avodoru media folder");

    // Found: the located file is copied, preloaded and loaded.
    auto located = TestHome::folder().getChildFile ("elsewhere/Album/Song 1.wav");
    located.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeSineWav (located, 0.2, 48000.0));
    // answerFile scripts the chooser's answer for the next load.
    dialogs.answerFile (located);
    timeline->loadSong (0, true, false, false);
    EXPECT_EQ (timeline->getCurrentIndex(), 0);
    EXPECT_TRUE (timeline->getSongs()[0]->fileExists);
    EXPECT_TRUE (backing->hasTransport()) << "the located track must be playable without reloading the show";
}

TEST (SetMemoPanelText, SummaryWithEstimatedFinishPastMidnight)
{
    // 23.5 h + 3600 s gives 24:30, shown past 24 instead of wrapping.
    EXPECT_EQ (SetMemoPanel::summaryText ("Gig", 12, 3600.0, 0.0, 23.5 * 3600.0),
               "Gig (12 songs)\nTotal time: 1:00:00\nEstimate finish: 24:30");
    // Total 3725.9 s shows as 1:02:05. The expected finish fits 72,059 + 3725.9 - 125 = 75,659.9
    // s, which is 21:00:59.9, shown in whole minutes as 21:00.
    EXPECT_EQ (SetMemoPanel::summaryText ("Late", 3, 3725.9, 125.0, 20 * 3600.0 + 59),
               "Late (3 songs)\nTotal time: 1:02:05\nEstimate finish: 21:00");
}

TEST_F (SetTimelineTest, MemoPanelSummaryLeftMarkerAndNoShow)
{
    auto& memo = *player->vertPanel->memoPanel;
    // The timer callback is called directly, so the labels update without waiting.
    memo.timerCallback();
    EXPECT_EQ (memo.memoLabel.getText(), "- no show loaded -");
    EXPECT_TRUE (memo.summaryLabel.getText().isEmpty());

    loadShow ({ SongSpec { 1800.0 }, SongSpec { 1800.0 } });
    memo.timerCallback();
    EXPECT_TRUE (memo.summaryLabel.getText().startsWith ("Gig (2 songs)\nTotal time: 1:00:00\nEstimate finish: "));
    EXPECT_EQ (memo.memoText, "Album\nSong 1");

    // The "[LEFT]" prefix is stripped, and the text is set left-justified in the default
    // monospaced font.
    player->setMemoLbl ("[LEFT]C       G\nLet it ring");
    EXPECT_EQ (memo.memoLabel.getText(), "C       G\nLet it ring");
    EXPECT_EQ (memo.memoLabel.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (memo.memoLabel.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());

    // The global playerMemoDisplay points at this panel, and plain text through it is centred and
    // bold.
    ASSERT_EQ (playerMemoDisplay, &memo);
    playerMemoDisplay->setMemoLbl ("Chorus");
    EXPECT_EQ (memo.memoLabel.getText(), "Chorus");
    EXPECT_EQ (memo.memoLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (memo.memoLabel.getFont().isBold());
}

TEST_F (SetTimelineTest, TransportButtonsDoNothingWithoutSongs)
{
    timeline->loadSet (shows.makeShow ({}), false);
    dialogs.clear();
    // Play, Next and Previous are each clicked on a show with no songs.
    for (auto* button : { player->holder->playButton, player->holder->nextButton, player->holder->previousButton })
        player->holder->buttonClicked (button);
    EXPECT_EQ (dialogs.count(), 0) << "Play must not even ask for an output device";
    EXPECT_EQ (player->holder->playButton->getButtonText(), "Play");
}

TEST_F (SetTimelineTest, ShowPlayerTakesTheWaveformEditorAndLoadsEachSongIntoIt)
{
    // As in the main window: the editor's container starts in another panel,
    // whose tree owns it.
    ColouredBox mainPanel ("ColouredBox", juce::Colours::black);
    // Constructing a Timeline sets the global ::timeline, which the assertion checks.
    mainPanel.addAndMakeVisible (new Timeline());
    ASSERT_NE (::timeline, nullptr);

    // Hiding and then showing the player moves the editor into its vertical panel and turns on
    // player mode.
    player->setVisible (false);
    player->setVisible (true);
    EXPECT_EQ (::timeline->getParentComponent(), player->vertPanel.get());
    EXPECT_TRUE (::timeline->editor->playerMode);
    player->vertPanel->setSize (600, 1000);
    EXPECT_GT (::timeline->getHeight(), 0);
    EXPECT_LT (player->vertPanel->memoPanel->getHeight(), 1000);

    const int setId = shows.makeShow ({ SongSpec { 20.0 }, SongSpec { 20.0 } });
    const auto second = SetModel (setId).getSetElements()[1].getIntField ("LightShowID");
    // -6 dB gives a gain of 10^(-6/20) ≈ 0.501, checked on backing once song 1 loads.
    LightShowModel (second).setFloatField ("AudioVolume", -6.0f);
    timeline->loadSet (setId, false);
    timeline->loadSong (1, false, false, false);

    EXPECT_EQ (::timeline->lightShowId, second);
    EXPECT_NEAR (backing->volumeGain.load(), 0.501f, 1e-3f);

    // The show player's panel now owns the container and deletes it with itself.
    player.reset();
    EXPECT_EQ (::timeline, nullptr);
}

TEST_F (SetTimelineTest, ViewFollowsTheHighlightAndTheZoomAnimationConverges)
{
    // The show is 3 × 700 = 2100 s long, so the view opens on 0..1800.
    loadShow ({ SongSpec { 700.0 }, SongSpec { 700.0 }, SongSpec { 700.0 } });
    ASSERT_DOUBLE_EQ (timeline->getViewEnd(), 1800.0);

    // Without auto-zoom the view scrolls just enough to show the target.
    timeline->highlightNextSong (false, false);
    // The second Next highlights song 2 (1400..2100); the view scrolls by 300 s to 300..2100 and
    // keeps its 1800 s length.
    timeline->highlightNextSong (false, false);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 2100.0);
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 300.0);
    timeline->highlightPreviousSong (false, false);
    timeline->highlightPreviousSong (false, false);
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 1800.0);

    // With auto-zoom the view glides, halving the distance on every tick, to
    // [s - 2d, s - 2d + 5d] limited to the show.
    timeline->setAutoZoom (true);
    // Song 1 has s = 700 and d = 700. Its start of 700 - 1400 is limited to 0 and its end of -700
    // + 3500 to 2100. The first tick moves the end half way from 1800: 1950.
    timeline->highlightNextSong (false, false);
    EXPECT_TRUE (timeline->isZooming());
    EXPECT_DOUBLE_EQ (timeline->getZoomTargetStart(), 0.0);
    EXPECT_DOUBLE_EQ (timeline->getZoomTargetEnd(), 2100.0);
    timeline->timerCallback();
    EXPECT_DOUBLE_EQ (timeline->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 1950.0);
    // The loop is capped at 30 ticks; the zoom must have stopped exactly on its target.
    for (int i = 0; i < 30 && timeline->isZooming(); ++i)
        timeline->timerCallback();
    EXPECT_FALSE (timeline->isZooming());
    EXPECT_DOUBLE_EQ (timeline->getViewEnd(), 2100.0);
    EXPECT_DOUBLE_EQ (timeline->getViewLength(), 2100.0);
}

TEST (SetTimeRulerSteps, LabelAndTickStepsFollowTheSecondsPer75Pixels)
{
    struct Case
    {
        double length;
        int labelStep, tickStep;
    };
    // 750 pixels high: f = length / 10.
    const Case cases[] = { { 6010.0, 600, 300 }, { 6000.0, 300, 60 }, { 3000.0, 60, 30 }, { 600.0, 30, 10 },
                           { 301.0, 30, 10 },    { 300.0, 10, 5 },    { 100.0, 5, 1 } };
    for (auto& c : cases)
    {
        int label = 0, tick = 0;
        // The steps come back through the two reference arguments.
        SetTimeRuler::stepsFor (c.length, 750, label, tick);
        EXPECT_EQ (label, c.labelStep) << c.length;
        EXPECT_EQ (tick, c.tickStep) << c.length;
    }
}

TEST_F (SetTimelineTest, TimecodeStartHourIsEditedFromASongsMenuAndTextThatIsNoHourChangesNothing)
{
    const int setId = loadShow ({ SongSpec { 30.0 }, SongSpec { 30.0 } });
    const auto second = timeline->getSongs()[1]->getBounds().getCentre();
    auto secondHour = [&] { return SetModel (setId).getSetElements()[1].getTimecodeHour(); };

    // The song's menu (its one item chosen) asks for the hour.
    timeline->setPopupMenuRunner ([] (juce::PopupMenu&) { return 1; });
    dialogs.answerText (juce::String ("9"));
    timeline->showSongMenu (second);
    EXPECT_EQ (secondHour(), 9);
    EXPECT_EQ (timeline->getSongs()[1]->timecodeHour, 9);
    EXPECT_EQ (dialogs.shown().back().title, "Timecode start hour");

    // Text that is no hour: said so, and the stored hour stays.
    for (const auto* text : { "nine", "9.5", "1:00" })
    {
        const auto before = dialogs.shown().size();
        dialogs.answerText (juce::String (text));
        timeline->editTimecodeHour (1);
        // Each rejected text shows two dialogs, the prompt and then the error, and the stored hour
        // stays 9.
        ASSERT_EQ (dialogs.shown().size(), before + 2) << text;
        EXPECT_EQ (dialogs.shown().back().title, "Timecode start hour");
        EXPECT_TRUE (dialogs.shown().back().text.contains ("is not an hour")) << dialogs.shown().back().text;
        EXPECT_EQ (secondHour(), 9) << text;
    }

    // Empty gives the song its place's hour back; each edit is one undo step.
    dialogs.answerText (juce::String());
    // Empty text stores no hour (nullopt), and a single undo brings 9 back.
    timeline->editTimecodeHour (1);
    EXPECT_EQ (secondHour(), std::nullopt);
    EXPECT_TRUE (db().undoStep());
    EXPECT_EQ (secondHour(), 9);
    // The box is refreshed from the database to show the undone value; the first song never had an
    // hour.
    timeline->refreshFromDb (false);
    EXPECT_EQ (timeline->getSongs()[1]->timecodeHour, 9);
    EXPECT_EQ (timeline->getSongs()[0]->timecodeHour, std::nullopt);
}
