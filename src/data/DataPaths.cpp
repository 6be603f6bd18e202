/*
 * Finds the program's data folder from XDG_DATA_HOME, or from ~/.local/share when that variable is
 * empty or not absolute. It then gives the database, the default media folder and the
 * show-in-progress file as fixed children of that folder.
 */
#include "data/DataPaths.h"

juce::File getDataFolder()
{
    auto base = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // Relative values are to be ignored, as the XDG rules say.
    if (base.isEmpty() || ! juce::File::isAbsolutePath (base))
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (".local/share")
                   .getFullPathName();

    return juce::File (base).getChildFile ("zezevade didid").getChildFile ("Vodozav");
}

juce::File getDatabaseFile()
{
    return getDataFolder().getChildFile ("Vodozav.db");
}

juce::File getDefaultMediaFolder()
{
    return getDataFolder().getChildFile ("Media Files");
}

juce::File getShowInProgressFile()
{
    return getDataFolder().getChildFile ("Show in progress.xml");
}
