// The settings file across damage: a file cut short, emptied or overwritten
// with junk gives way to its last good copy (the user told once, the damaged
// file kept), and a save that fails halfway leaves the old file whole.

#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "data/DataPaths.h"
#include "data/MediaLibrary.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Files beside the settings file whose names start with the prefix. */
juce::Array<juce::File> siblingsStartingWith (const juce::File& file, const juce::String& prefix)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*");
}

/** Lowers the largest file this process may write while it exists; writing
    past it fails (EFBIG) instead of raising the signal that would end the
    process. */
class FileSizeLimit final
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        auto lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

/** Works on the program's own settings file (in the tests' home), as start-up
    does, and puts it back as it was afterwards. */
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appProperties->closeFiles();
        settingsFile = settingsOptions().getDefaultFile();
        hadFile = settingsFile.existsAsFile();
        if (hadFile)
            settingsFile.loadFileAsData (original);
        savedMediaFolder = mediaFolder;
    }

    void TearDown() override
    {
        appProperties->closeFiles();
        for (auto& f : siblingsStartingWith (settingsFile, settingsFile.getFileName() + "."))
            f.deleteFile();
        if (hadFile)
            settingsFile.replaceWithData (original.getData(), original.getSize());
        else
            settingsFile.deleteFile();
        mediaFolder = savedMediaFolder;
    }

    /** What the program does at start, up to reading the media folder. */
    SettingsFileCheck startUp()
    {
        appProperties->closeFiles();
        auto check = recoverSettingsFile (settingsOptions());
        tellSettingsFileCheck (check);
        initialiseMediaFolder();
        return check;
    }

    juce::File settingsFile;
    bool hadFile = false;
    juce::MemoryBlock original;
    juce::String savedMediaFolder;
    ScriptedDialogs dialogs;
};

TEST_F (SettingsFileTest, ADamagedFileGivesWayToTheLastGoodCopyAndIsKept)
{
    struct Case
    {
        const char* damage;
        std::function<void (const juce::File&)> apply;
    };
    const Case cases[] = {
        { "cut off halfway",
          [] (auto& f)
          {
              auto bytes = bytesOf (f);
              f.replaceWithData (bytes.getData(), bytes.getSize() / 2);
          } },
        { "emptied", [] (auto& f) { std::filesystem::resize_file (f.getFullPathName().toStdString(), 0); } },
        { "random bytes",
          [] (auto& f)
          {
              juce::MemoryBlock junk (700);
              juce::Random (7).fillBitsRandomly (junk.getData(), junk.getSize());
              f.replaceWithData (junk.getData(), junk.getSize());
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.damage);
        appProperties->closeFiles();
        settingsFile.deleteFile();
        userSettings()->setValue ("mediaFolder", "/srv/gigs/Media");
        userSettings()->setValue ("fadeTime", 4.0);
        ASSERT_TRUE (userSettings()->save());

        // A start with a good file: no box, and the file becomes the last good copy.
        dialogs.clear();
        EXPECT_EQ (startUp().state, SettingsFileState::fine);
        EXPECT_EQ (dialogs.count(), 0);
        EXPECT_EQ (bytesOf (lastGoodSettingsCopy (settingsFile)), bytesOf (settingsFile));

        appProperties->closeFiles();
        c.apply (settingsFile);
        const auto damaged = bytesOf (settingsFile);

        dialogs.clear();
        auto check = startUp();
        EXPECT_EQ (check.state, SettingsFileState::lastGoodCopyUsed);
        EXPECT_EQ (mediaFolder, "/srv/gigs/Media/");
        EXPECT_EQ (userSettings()->getValue ("fadeTime"), "4.0");
        ASSERT_EQ (dialogs.count(), 1);
        EXPECT_EQ (dialogs.shown()[0].title, "Settings file damaged");
        EXPECT_EQ (dialogs.shown()[0].text, "The settings file was damaged; the last good copy was used.\n\n"
                                            "The damaged file is kept as '"
                                                + check.damagedFileKeptAs.getFullPathName() + "'.");
        EXPECT_TRUE (check.damagedFileKeptAs.getFileName().startsWith ("Vodozav.settings.damaged-"));
        EXPECT_EQ (bytesOf (check.damagedFileKeptAs), damaged);

        // The next start finds the file good again and says nothing.
        appProperties->closeFiles();
        dialogs.clear();
        EXPECT_EQ (startUp().state, SettingsFileState::fine);
        EXPECT_EQ (dialogs.count(), 0);
        check.damagedFileKeptAs.deleteFile();
    }
}

TEST_F (SettingsFileTest, WithoutAGoodCopyTheDefaultsAreUsedAndSaid)
{
    settingsFile.deleteFile();
    userSettings()->setValue ("mediaFolder", "/srv/gigs/Media");
    ASSERT_TRUE (userSettings()->save());
    appProperties->closeFiles();

    // No copy at all, then a copy that is itself damaged.
    for (auto copyDamaged : { false, true })
    {
        SCOPED_TRACE (copyDamaged ? "damaged copy" : "no copy");
        const auto copy = lastGoodSettingsCopy (settingsFile);
        if (copyDamaged)
            copy.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"media");
        else
            copy.deleteFile();
        settingsFile.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"mediaFol");
        const auto damaged = bytesOf (settingsFile);

        dialogs.clear();
        auto check = startUp();
        EXPECT_EQ (check.state, SettingsFileState::defaultsUsed);
        EXPECT_EQ (mediaFolder, getDefaultMediaFolder().getFullPathName() + "/");
        ASSERT_EQ (dialogs.count(), 1);
        EXPECT_TRUE (dialogs.shown()[0].text.startsWith ("The settings file was damaged and there is no good copy "
                                                         "of it; the default settings are used."))
            << dialogs.shown()[0].text;
        EXPECT_EQ (bytesOf (check.damagedFileKeptAs), damaged);
        appProperties->closeFiles();
        check.damagedFileKeptAs.deleteFile();
    }
}

TEST_F (SettingsFileTest, ASaveThatFailsHalfwayLeavesTheOldFileWhole)
{
    auto folder = juce::File::createTempFile ("settings-folder");
    ASSERT_TRUE (folder.createDirectory());
    auto file = folder.getChildFile ("Vodozav.settings");

    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue ("mediaFolder", "/srv/gigs/Media");
    ASSERT_TRUE (settings.save());
    const auto old = bytesOf (file);

    // A save larger than the disk takes: the write of its temporary file fails.
    settings.setValue ("memo", juce::String::repeatedString ("a long memo ", 20000));
    {
        FileSizeLimit limit (16384);
        EXPECT_FALSE (settings.save());
    }
    EXPECT_EQ (bytesOf (file), old);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary file left behind

    // Room again: the whole new file, readable, in its place.
    ASSERT_TRUE (settings.save());
    EXPECT_TRUE (isReadableSettingsFile (file, settingsOptions()));
    juce::PropertiesFile reread (file, settingsOptions());
    EXPECT_EQ (reread.getValue ("memo").length(), 12 * 20000);
    EXPECT_EQ (reread.getValue ("mediaFolder"), "/srv/gigs/Media");
    folder.deleteRecursively();
}
