// The performance lock's state lives in the settings file: stored when switched,
// read back by the next start, and a value that is no 1 (absent, damaged) reads
// as unlocked.

#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "support/TestEnvironment.h"
#include "ui/PerformanceLock.h"

#include <gtest/gtest.h>

TEST (PerformanceLock, TheStateSurvivesARestartThroughTheSettingsFile)
{
    const auto options = settingsOptions();
    const auto file = TestHome::folder().getChildFile ("lock/Vodozav.settings");
    file.getParentDirectory().createDirectory();
    {
        juce::PropertiesFile settings (file, options);
        PerformanceLock lock;
        lock.setLocked (true, &settings);
        EXPECT_TRUE (lock.isLocked());
        ASSERT_TRUE (settings.save());
    }

    struct Case
    {
        const char* stored;
        bool locked;
    };
    for (auto c : { Case { nullptr, true }, Case { "0", false }, Case { "yes please", false }, Case { "1", true } })
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "as saved");
        juce::PropertiesFile reopened (file, options); // the next start
        if (c.stored != nullptr)
            reopened.setValue (PerformanceLock::settingsKey, c.stored);
        readStartupSettings (&reopened);
        EXPECT_EQ (performanceLock().isLocked(), c.locked);
    }

    readStartupSettings (nullptr); // no settings: unlocked
    EXPECT_FALSE (performanceLock().isLocked());
}
