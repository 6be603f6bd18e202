/*
 * Keeps one media folder path, copies each imported audio file into a subfolder there named after
 * the file's original parent folder, and stores only that relative "folder/name" in the AudioFiles
 * row. Every path built here starts with mediaFolder, so initialiseMediaFolder must run before any
 * other function. Deleting a track removes its row, its click track, its audio file and thumbnail,
 * and the subfolder once it is empty, all in one transaction. CopyMediaLibraryTask copies the
 * top-level subfolders of one folder into another as a cancellable progress task.
 */
#include "data/MediaLibrary.h"

#include "app/Globals.h"
#include "app/Vendor.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "ui/UserDialogs.h"

// Empty until initialiseMediaFolder runs; after that it always ends with "/", so callers append
// relative paths directly.
juce::String mediaFolder;

void initialiseMediaFolder()
{
    auto* settings = userSettings();
    // Without a settings object the value starts empty and falls back to the default, which is
    // then not saved.
    mediaFolder = settings != nullptr ? settings->getValue ("mediaFolder") : juce::String();

    if (mediaFolder.isEmpty())
    {
        mediaFolder = getDefaultMediaFolder().getFullPathName();
        if (settings != nullptr)
            settings->setValue ("mediaFolder", mediaFolder);
    }

    // For example, "/m" becomes "/m/", so "/m/" + "Album/a.wav" gives "/m/Album/a.wav".
    if (! mediaFolder.endsWith ("/"))
        mediaFolder << "/";
}

namespace
{
juce::String pleaseReport()
{
    return juce::String ("\n\nPlease report this issue to ") + vendor::supportEmail;
}

void fileError (const juce::String& title, const juce::String& text)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text + pleaseReport());
}

/** The name of the folder a file lies in: the part of the path before its last
    "/", then the part of that after its own last "/" (empty for none). */
juce::String parentFolderName (const juce::String& path)
{
    // For example, "C:/Music/Album/a.wav" gives folder "C:/Music/Album" and then "Album"; "a.wav"
    // has no slash and gives "".
    auto slash = path.lastIndexOfChar ('/');
    auto folder = slash < 0 ? juce::String() : path.substring (0, slash);
    auto innerSlash = folder.lastIndexOfChar ('/');
    return innerSlash < 0 ? folder : folder.substring (innerSlash + 1);
}

juce::String fileNameOf (const juce::String& path)
{
    // With no "/" in the path, JUCE returns the whole string, so a bare name stays as it is.
    return path.fromLastOccurrenceOf ("/", false, false);
}

juce::File thumbnailFor (const juce::String& fullPath)
{
    // The thumbnail lies beside the audio file under its full name plus ".vovir", for example
    // "a.wav.vovir".
    return juce::File (fullPath + ".vovir");
}

/** True when the folder lies inside the media folder (not the media folder
    itself): only such folders may be removed when they become empty. */
bool isInsideMediaFolder (const juce::File& folder)
{
    auto media = juce::File (mediaFolder);
    return folder != media && folder.isAChildOf (media);
}
} // namespace

juce::String mediaDestinationFor (juce::String path)
{
    // Backslashes become "/" so that Windows paths split the same way as the others.
    path = path.replaceCharacter ('\\', '/');
    return mediaFolder + parentFolderName (path) + "/" + fileNameOf (path);
}

bool prepareMediaCopy (juce::String path)
{
    path = path.replaceCharacter ('\\', '/');

    juce::File media (mediaFolder);
    // The media folder must exist before its subfolder can be created inside it.
    if (! media.isDirectory() && ! media.createDirectory())
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Raziviz Avodoru : Fatal Error",
                                      "[#2001] Could not create Raziviz Avodoru media folder." + pleaseReport());
        return false;
    }

    juce::File subfolder (mediaFolder + parentFolderName (path));
    if (! subfolder.isDirectory() && ! subfolder.createDirectory())
    {
        fileError ("File Error", "[#2002] Could not create Raziviz Avodoru media subfolder.");
        return false;
    }
    return true;
}

bool finishMediaCopy (juce::String path, bool copied)
{
    if (! copied)
    {
        fileError ("File Error", "[#2003] Could not copy audio file into Raziviz Avodoru media folder.");
        return false;
    }

    // JUCE's deleteFile also returns true when the file did not exist, so only an existing
    // thumbnail that cannot be removed counts as an error. An old thumbnail at this path would
    // belong to whatever file was there before.
    if (! thumbnailFor (mediaDestinationFor (path)).deleteFile())
    {
        fileError ("File Error", "[#2004] Could not remove old wave thumbnail file.");
        return false;
    }
    return true;
}

bool AudioFileModel::copyFileToMediaFolder (juce::String path)
{
    path = path.replaceCharacter ('\\', '/');
    if (! prepareMediaCopy (path))
        return false;

    juce::File source (path);
    juce::File destination (mediaDestinationFor (path));
    // The copy is tried only if the source exists; either failure is reported by finishMediaCopy.
    return finishMediaCopy (path, source.existsAsFile() && source.copyFileTo (destination));
}

void AudioFileModel::addNewFromPath (juce::String path)
{
    // A row is added only once the file has been copied, so a failed import leaves no row.
    if (copyFileToMediaFolder (path))
        addRowForMediaCopy (path);
}

void AudioFileModel::addRowForMediaCopy (juce::String path)
{
    path = path.replaceCharacter ('\\', '/');

    auto fileName = fileNameOf (path);
    // Only the relative form, for example "Album/a.wav", is stored; getFullPath adds mediaFolder
    // again when the file is read.
    auto pathValue = parentFolderName (path) + "/" + fileName;
    auto name = juce::File (mediaFolder + pathValue).getFileNameWithoutExtension();

    auto& db = *RaDatabase::getInstance();
    db.execQuery ("INSERT INTO AudioFiles(Name, Path) VALUES('" + cleanedForDb (name) + "','" + cleanedForDb (pathValue)
                  + "')");
    // takeNewId is called straight after the insert, before id is used for the lightshow and the
    // notification.
    takeNewId();

    LightShowModel lightShow;
    lightShow.createLightShow (id, "Default lightshow", "", "", 120.0f);

    db.notifyObservers ("AudioFiles", id, dbChangeAny);
}

juce::String AudioFileModel::getFullPath() const
{
    auto path = getStringField ("Path");
    // An empty Path gives an empty string rather than the bare media folder, so the isEmpty checks
    // in the callers catch rows with no file.
    return path.isEmpty() ? juce::String() : mediaFolder + path;
}

bool AudioFileModel::fileExists() const
{
    auto fullPath = getFullPath();
    return fullPath.isNotEmpty() && juce::File (fullPath).existsAsFile();
}

bool AudioFileModel::checkFileExists()
{
    if (fileExists())
        return true;

    auto missing = juce::File (getFullPath());
    auto fileName = fileNameOf (getStringField ("Path"));

    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon,
                                  "Audio file not found in Raziviz Avodoru media folder",
                                  "File '" + fileName + "' not found - please locate it in the next window...");

    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto chosen = userDialogs().chooseFileToOpen ("Locate " + fileName, home.getChildFile (fileName),
                                                  "*" + missing.getFileExtension());
    if (! chosen.has_value())
        return false;

    // The chosen file must have exactly the missing name. Path is then set in the same
    // "folder/name" form that addRowForMediaCopy stores.
    if (chosen->existsAsFile() && chosen->getFileName() == fileName)
    {
        copyFileToMediaFolder (chosen->getFullPathName());
        setStringField ("Path", chosen->getParentDirectory().getFileName() + "/" + chosen->getFileName());
        return true;
    }

    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Audio file not found",
                                  "Could not find '" + fileName + "' in your chosen location.");
    return false;
}

float AudioFileModel::calcLengthSecs()
{
    if (formatManager == nullptr)
        return 0.0f;

    auto fullPath = getFullPath();
    if (fullPath.isEmpty())
        return 0.0f;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (juce::File (fullPath)));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0f;

    // For example, 441000 samples at 44100 Hz give 10 seconds, which is also stored in LengthSecs.
    auto length = (float) ((double) reader->lengthInSamples / reader->sampleRate);
    setFloatField ("LengthSecs", length);
    return length;
}

void AudioFileModel::deleteAudioFile()
{
    // One undo step: the track's row, its click track and every row the
    // deletion cascades to come back together, parents before children.
    // Undone one row at a time, the newest row (a lightshow) would come back
    // before its track and could never be restored.
    auto& database = *RaDatabase::getInstance();
    RaDatabase::ScopedTransaction step (database, "Delete Track");
    deleteClickTrack();

    auto fullPath = getFullPath();
    if (fullPath.isNotEmpty())
    {
        juce::File file (fullPath);
        // Only files inside the media folder are deleted; a Path that resolves to a file elsewhere
        // leaves that file alone.
        if (file.existsAsFile() && file.isAChildOf (juce::File (mediaFolder)))
            file.deleteFile();

        auto thumbnail = thumbnailFor (fullPath);
        if (thumbnail.existsAsFile() && thumbnail.isAChildOf (juce::File (mediaFolder)))
            thumbnail.deleteFile();

        // The folder is removed only after the file and thumbnail are gone, only if it is now
        // empty, and never if it is the media folder itself.
        juce::File folder (fullPath.upToLastOccurrenceOf ("/", false, false));
        if (isInsideMediaFolder (folder) && folder.isDirectory()
            && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
            folder.deleteFile();
    }

    database.execQuery (formatSql ("DELETE FROM AudioFiles WHERE AudioFileID=%d", { id }));
    step.commit();
}

void AudioFileModel::deleteClickTrack()
{
    auto clickId = getClickTrackID();
    // Requiring clickId != id stops a track that names itself as its own click track from
    // recursing forever.
    if (clickId >= 1 && clickId != id)
        AudioFileModel (clickId).deleteAudioFile();
}

//==============================================================================
CopyMediaLibraryTask::CopyMediaLibraryTask (juce::File sourceFolder, juce::File destinationFolder)
    : ProgressTask ("Copying media library...", true, false, 10000), source (std::move (sourceFolder)),
      destination (std::move (destinationFolder))
{
}

void CopyMediaLibraryTask::run()
{
    // Only directories at the top level are copied; loose files in the source folder are left
    // behind.
    auto subfolders = source.findChildFiles (juce::File::findDirectories, false, "*");
    subfolders.sort();
    cancelled = false;
    failedFolders.clear();

    auto n = subfolders.size();
    for (int i = 1; i <= n; ++i)
    {
        auto& folder = subfolders.getReference (i - 1);
        // Progress is set before each folder is copied, so with 4 folders the third one shows
        // 0.75. With no folders the loop never runs and nothing is divided by zero.
        setProgress ((double) i / (double) n);
        setStatusMessage ("Copying " + folder.getFileName() + "...");

        auto target = destination.getChildFile (folder.getFileName());

        // A new folder inside the old one must not be copied into itself.
        if (target == folder || destination == folder || destination.isAChildOf (folder))
            continue;

        if (! folder.copyDirectoryTo (target))
            failedFolders.add (folder.getFileName());

        // Cancellation is checked only between folders, so a folder already being copied is
        // finished first.
        if (threadShouldExit())
        {
            cancelled = true;
            break;
        }
    }
}
