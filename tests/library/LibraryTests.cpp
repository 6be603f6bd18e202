/*
 * Writes sine WAV files, imports them and compares the AudioFiles rows, the dialogs the import
 * showed and what undo and redo bring back. The tree tests add rows and placeholder media files,
 * build LibraryTabs, and read back item paths, filtering, selection order and how many tree items
 * are alive. The fixture's database, folders and scripted dialogs are shared by every step of a
 * test, so each check reads the state the steps before it left.
 */
#include "app/SpawnedProcess.h"
#include "support/DbFixture.h"
#include "support/TestAudio.h"

#include "app/TrackImport.h"
#include "library/LibraryWindow.h"

#include <functional>

// The track import and the library trees on a real database and real audio files.

namespace
{
/** Paths of the items below a tree item, depth first: "Folder/Track". */
juce::StringArray itemNames (juce::TreeViewItem& item, const juce::String& prefix = {})
{
    // Each level adds its own name to the prefix, so a track in a folder comes out as
    // "Album/Intro", right after "Album". A main track with a click shows as "Intro | CLICK", the
    // name the item itself carries.
    juce::StringArray names;
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<VovirTreeItem*> (item.getSubItem (i));
        names.add (prefix + sub->name);
        names.addArray (itemNames (*sub, prefix + sub->name + "/"));
    }
    return names;
}

bool makeMp3 (const juce::File& mp3)
{
    // The sine is written beside the MP3 and removed once lame has run, whether or not encoding
    // worked. Lame gets at most 30 seconds, and success is judged only by a non-empty MP3 file.
    auto wav = mp3.getSiblingFile (mp3.getFileNameWithoutExtension() + "-source.wav");
    if (! writeSineWav (wav, 1.0, 44100.0, 330.0))
        return false;
    SpawnedProcess encoder;
    if (! encoder.start (juce::StringArray { "lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }))
        return false;
    encoder.waitForProcessToFinish (30000);
    wav.deleteFile();
    return mp3.existsAsFile() && mp3.getSize() > 0;
}
} // namespace

class TrackImportTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        source = folder.getChildFile ("source");
        source.createDirectory();
        // With an empty undo stack, a test's undoStep() can only take back the steps that test
        // made.
        db().clearUndoStack();
    }

    // Creates the folders a relative path needs and writes a sine of the given length there. A
    // failed write fails the test but still returns the file.
    juce::File audio (const juce::String& relativePath, double seconds = 0.2)
    {
        auto file = source.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeSineWav (file, seconds));
        return file;
    }

    juce::StringArray trackRows()
    {
        juce::StringArray rows;
        // Rows come in insertion order, and a click track names its main track through
        // MainAudioFileID, e.g. "Intro click | Album/Intro click.wav | click of Intro". A value of
        // 0 or below marks a main track.
        db().forEachRow ("SELECT Name,Path,MainAudioFileID FROM AudioFiles ORDER BY AudioFileID",
                         [&] (auto& row)
                         {
                             auto main = row.getIntField (2);
                             rows.add (row.getStringField (0) + " | " + row.getStringField (1)
                                       + (main > 0 ? " | click of " + AudioFileModel (main).getStringField ("Name")
                                                   : juce::String()));
                         });
        return rows;
    }

    juce::File source;
};

TEST_F (TrackImportTest, KeysAndClickTracksAsTheLibraryNamesThem)
{
    // The key keeps the last folder and the file name. A file at the root keeps its leading slash,
    // and each apostrophe is doubled.
    EXPECT_EQ (libraryKeyFor ("/music/Song/Song.wav"), "Song/Song.wav");
    // The click file is looked for by adding " click" to both the folder and the file name.
    EXPECT_EQ (clickPathFor ("/music/Song/Song.wav"), "/music/Song click/Song click.wav");
    EXPECT_EQ (libraryKeyFor ("/Song.wav"), "/Song.wav");
    EXPECT_EQ (libraryKeyFor ("/music/It's/It's.wav"), "It''s/It''s.wav");

    auto plain = audio ("Album/Intro.wav");
    audio ("Album/Intro click.wav");
    auto song = audio ("Song/Song.wav");
    audio ("Song click/Song click.wav"); // every occurrence of the name is replaced
    auto lonely = audio ("Album/Lonely.wav");
    audio ("Album/Lonely-click.wav"); // not the name it is looked for by
    auto text = source.getChildFile ("Album/notes.txt");
    text.replaceWithText ("not audio");

    // Four chosen files: the text file is refused, and the two clicks found beside Intro and Song
    // are imported with their tracks, each right after its main track. That makes five rows and
    // five copies.
    importAudioFiles ({ plain, text, song, lonely });

    EXPECT_EQ (trackRows(),
               juce::StringArray ({ "Intro | Album/Intro.wav", "Intro click | Album/Intro click.wav | click of Intro",
                                    "Song | Song/Song.wav", "Song click | Song click/Song click.wav | click of Song",
                                    "Lonely | Album/Lonely.wav" }))
        << trackRows().joinIntoString ("\n");
    EXPECT_TRUE (juce::File (mediaFolder + "Song click/Song click.wav").existsAsFile());
    EXPECT_EQ (dialogs.titles(), juce::StringArray ({ "Importing tracks...", "Some files were not imported" }));
    // The summary counts only the files the user chose, not the clicks added to them.
    EXPECT_EQ (dialogs.shown().back().text, "3 of 4 files were imported. Not imported:\n\n"
                                            "Album/notes.txt: not an audio file this program can read");
    EXPECT_TRUE (dialogs.progressMessages().contains ("Copying file 3 of 5: Song.wav"))
        << dialogs.progressMessages().joinIntoString (" / ");

    // One undo takes the whole import back; the copied files stay in the media folder.
    ASSERT_TRUE (db().undoStep());
    EXPECT_TRUE (trackRows().isEmpty());
    EXPECT_EQ (rowCount ("LightShows"), 0);
    EXPECT_TRUE (juce::File (mediaFolder + "Album/Intro.wav").existsAsFile());
    ASSERT_TRUE (db().redoStep());
    // Redo restores all five rows, clicks included.
    EXPECT_EQ (trackRows().size(), 5);
}

TEST_F (TrackImportTest, AFileAlreadyInTheLibraryIsOverwrittenOnlyWhenTheUserSaysSo)
{
    auto first = audio ("Gig/Opener.wav", 0.2);
    importAudioFiles ({ first });
    ASSERT_EQ (trackRows().size(), 1);
    // The single row is the track just imported, and its copy in the media folder is what an
    // overwrite would replace.
    AudioFileModel track (db().querySingleInt ("SELECT AudioFileID FROM AudioFiles"));
    const auto copy = juce::File (track.getFullPath());

    // Another disk, the same folder and file name: the same library key.
    auto other = folder.getChildFile ("other disk/Gig/Opener.wav");
    other.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeSineWav (other, 1.0));
    auto click = folder.getChildFile ("other disk/Gig/Opener click.wav");
    click.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeSineWav (click, 1.0));

    dialogs.clear();
    dialogs.answerButton (0); // Cancel
    importAudioFiles ({ other });
    // With Cancel answered, three boxes appear: the question first and the summary third.
    ASSERT_EQ (dialogs.count(), 3) << dialogs.titles().joinIntoString (" / ");
    EXPECT_EQ (dialogs.shown()[0].title, "Overwrite existing audio track?");
    EXPECT_EQ (dialogs.shown()[0].buttons, juce::StringArray ({ "Overwrite", "Cancel" }));
    EXPECT_TRUE (dialogs.shown()[0].text.startsWith ("'Gig/Opener.wav' is already in your track library."));
    EXPECT_EQ (dialogs.shown()[2].text, "0 of 1 file was imported. Not imported:\n\n"
                                        "Gig/Opener.wav: already in the library (not overwritten)");
    EXPECT_LT (copy.getSize(), other.getSize()); // kept as it was
    // The click file beside it is attached all the same.
    EXPECT_EQ (track.getClickTrackID() > 0, true);

    dialogs.clear();
    dialogs.answerButton (1); // Overwrite
    importAudioFiles ({ other });
    // With Overwrite, the copy takes the new file's size and the row takes its length of about one
    // second. The number of main tracks stays one.
    EXPECT_EQ (copy.getSize(), other.getSize());
    EXPECT_NEAR (track.getFloatField ("LengthSecs"), 1.0, 0.01);
    EXPECT_EQ (rowCount ("AudioFiles", "MainAudioFileID = 0"), 1); // still one track
}

TEST_F (TrackImportTest, AnMp3IsImportedAndReadable)
{
    auto mp3 = source.getChildFile ("Live/Encore.mp3");
    mp3.getParentDirectory().createDirectory();
    // The test needs the lame encoder on the PATH; without it the test stops here.
    ASSERT_TRUE (makeMp3 (mp3)) << "lame could not write an MP3";

    EXPECT_TRUE (anyReadableAudioFile (juce::StringArray (mp3.getFullPathName())));
    importAudioFiles ({ mp3 });
    AudioFileModel track (db().querySingleInt ("SELECT AudioFileID FROM AudioFiles"));
    ASSERT_GT (track.id, 0);
    EXPECT_EQ (track.getStringField ("Path"), "Live/Encore.mp3");
    // A tolerance of a tenth of a second allows for an encoded length that differs from the
    // one-second source.
    EXPECT_NEAR (track.calcLengthSecs(), 1.0, 0.1);
}

TEST_F (TrackImportTest, OnlyNonAudioFilesAreRefusedAsADrop)
{
    auto text = source.getChildFile ("readme.txt");
    text.replaceWithText ("words");
    auto song = audio ("Album/Song.wav");

    EXPECT_FALSE (anyReadableAudioFile (juce::StringArray (text.getFullPathName())));
    // One readable file among others is enough for a drop to be accepted.
    EXPECT_TRUE (anyReadableAudioFile (juce::StringArray { text.getFullPathName(), song.getFullPathName() }));
}

//==============================================================================
class LibraryTreeTest : public DbTest
{
protected:
    AudioFileModel addTrackAt (const juce::String& name, const juce::String& path)
    {
        // A placeholder file at the track's media path makes the item count as present. Outro
        // below has no file and shows as invalid.
        auto track = addTrack (name, path);
        auto file = juce::File (mediaFolder + path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return track;
    }
};

TEST_F (LibraryTreeTest, TracksAreGroupedInFoldersFilteredAndKeptCurrent)
{
    addTrackAt ("Zebra", "Zoo/Zebra.wav");
    auto intro = addTrackAt ("Intro", "Album/Intro.wav");
    addTrackAt ("Loose", "Loose.wav");
    auto click = addTrackAt ("Intro click", "Album click/Intro click.wav");
    // Linking Intro click to Intro hides it from the tree and marks Intro's item with " | CLICK"
    // instead.
    click.setIntField ("MainAudioFileID", intro.id);
    auto missing = addTrack ("Outro", "Album/Outro.wav"); // no file
    SetModel show;
    show.createSet ("Friday gig", "Club");
    // A show whose second argument is empty sits at the top level, while Friday gig is grouped
    // under Club.
    SetModel().createSet ("Rehearsal", "");

    LibraryTabs tabs;
    auto& tracks = *tabs.trackTree;
    EXPECT_EQ (itemNames (*tracks.getRoot()),
               juce::StringArray ({ "Loose", "Album", "Album/Intro | CLICK", "Album/Outro", "Zoo", "Zoo/Zebra" }));
    auto* outro = dynamic_cast<VovirTreeItem*> (tracks.getRoot()->getSubItem (1)->getSubItem (1));
    EXPECT_FALSE (outro->valid);
    EXPECT_EQ (itemNames (*tabs.showTree->getRoot()), juce::StringArray ({ "Rehearsal", "Club", "Club/Friday gig" }));

    // Typing filters by part of the name, ignoring case; a folder shows only with a match.
    tracks.searchField->setText ("INT", juce::dontSendNotification);
    // Calling the listener directly applies the filter synchronously, so the tree can be read on
    // the next line.
    tracks.textEditorTextChanged (*tracks.searchField); // as typing does, a moment later
    EXPECT_EQ (itemNames (*tracks.getRoot()), juce::StringArray ({ "Album", "Album/Intro | CLICK" }));
    tabs.showTree->searchField->setText ("fri", juce::dontSendNotification);
    tabs.showTree->textEditorTextChanged (*tabs.showTree->searchField);
    EXPECT_EQ (itemNames (*tabs.showTree->getRoot()), juce::StringArray ({ "Club", "Club/Friday gig" }));

    // A track added or removed elsewhere appears and disappears.
    AudioFileModel added;
    added.addRowForMediaCopy ("/elsewhere/New/Fresh.wav");
    // The new row shows up through the database's change notification, without a refresh call, and
    // the filter typed above is found cleared afterwards.
    EXPECT_TRUE (itemNames (*tracks.getRoot()).contains ("New/Fresh"));
    EXPECT_TRUE (tracks.searchField->getText().isEmpty());
    missing.deleteAudioFile();
    // The notification is sent by hand so the tree rebuilds without the deleted track.
    db().notifyObservers ("AudioFiles", missing.id, dbChangeAny);
    EXPECT_FALSE (itemNames (*tracks.getRoot()).contains ("Album/Outro"));

    // Selected tracks come in selection order; folders do not count.
    tracks.tree->clearSelectedItems();
    // With the filter cleared, index 1 at the top level is the Album folder again (Loose, Album,
    // New, Zoo).
    auto* album = tracks.getRoot()->getSubItem (1);
    tracks.getRoot()->getSubItem (0)->setSelected (true, false); // Loose
    album->setSelected (true, false);
    album->getSubItem (0)->setSelected (true, false); // Intro
    auto ids = tabs.getIdsOfSelectedTracks();
    // Three items are selected, but the Album folder is skipped, leaving Loose then Intro.
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_EQ (AudioFileModel (ids[1]).getStringField ("Name"), "Intro");
}

TEST_F (LibraryTreeTest, EveryRebuildFreesTheItemsItReplacesAndTheTabsFreeTheirOwn)
{
    auto intro = addTrackAt ("Intro", "Album/Intro.wav");
    addTrackAt ("Loose", "Loose.wav");
    SetModel show;
    show.createSet ("Friday gig", "Club");

    // Taken before the tabs exist, so the checks below count only the items the tabs create.
    const int before = VovirTreeItem::numLiveItems();
    {
        LibraryTabs tabs;
        // The items that exist are exactly those the two trees show (each with its hidden root).
        auto shownItems = [&]
        { return 2 + itemNames (*tabs.trackTree->getRoot()).size() + itemNames (*tabs.showTree->getRoot()).size(); };

        const struct
        {
            const char* what;
            std::function<void()> rebuild;
        } rebuilds[] = {
            { "a changed track", [&] { db().notifyObservers ("AudioFiles", intro.id, dbChangeAny); } },
            { "a changed show", [&] { db().notifyObservers ("Sets", show.id, dbChangeAny); } },
            { "typing in the track tree",
              [&]
              {
                  tabs.trackTree->searchField->setText ("in", juce::dontSendNotification);
                  tabs.trackTree->textEditorTextChanged (*tabs.trackTree->searchField);
              } },
            { "typing in the show tree",
              [&]
              {
                  tabs.showTree->searchField->setText ("gig", juce::dontSendNotification);
                  tabs.showTree->textEditorTextChanged (*tabs.showTree->searchField);
              } },
            { "both trees shown again", [&] { tabs.doRefresh(); } },
        };
        // Each rebuild runs twenty times, so items left alive by one rebuild would add up and
        // break the count.
        for (const auto& step : rebuilds)
            for (int i = 0; i < 20; ++i)
            {
                step.rebuild();
                ASSERT_EQ (VovirTreeItem::numLiveItems() - before, shownItems()) << step.what;
            }
    }
    EXPECT_EQ (VovirTreeItem::numLiveItems(), before) << "the trees' items outlived the library tabs";
}
