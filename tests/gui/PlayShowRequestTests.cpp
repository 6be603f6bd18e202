// --play-show as the performer uses it: the real program started twice. An
// unknown name is told, never ignored; a second start hands its request to the
// program already running and ends.

#include "app/SpawnedProcess.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "data/RaDatabase.h"
#include "gui/GuiTestSupport.h"
#include "gui/ProgramRun.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>

TEST (PlayShowRequest, UnknownNamesAreToldAndASecondStartHandsItsRequestOver)
{
    installProgram();
    {
        auto& db = *RaDatabase::getInstance();
        ASSERT_TRUE (db.openDb (getDatabaseFile().getFullPathName()));
        SetModel show;
        show.createSet ("Gig", "");
        db.closeDb();
    }
    auto folder = TestHome::folder().getChildFile ("play-show-runs");
    folder.createDirectory();

    ProgramRun first (folder, "first", "--play-show Nope");
    ASSERT_TRUE (first.started);
    EXPECT_TRUE (first.waitForOutput ("No show named \"Nope\"", 30000)) << first.output();

    // A second start with a request: handed to the first program, which tells
    // about the unknown name in its own window; the second one ends at once.
    ProgramRun second (folder, "second", "--play-show Other");
    ASSERT_TRUE (second.waitForEnd (30000)) << second.output();
    EXPECT_EQ (second.exitStatus(), 0) << second.output();
    EXPECT_TRUE (second.output().contains ("already running")) << second.output();
    EXPECT_TRUE (first.waitForOutput ("No show named \"Other\"", 10000)) << first.output();

    // A known name handed over opens without any box about it. Requests are
    // handled in the order they arrive, so once the box for an unknown name
    // handed over after it has appeared, the known one has been handled.
    ProgramRun third (folder, "third", "--play-show Gig");
    ASSERT_TRUE (third.waitForEnd (30000)) << third.output();
    ProgramRun fourth (folder, "fourth", "--play-show Last");
    ASSERT_TRUE (fourth.waitForEnd (30000)) << fourth.output();
    EXPECT_TRUE (first.waitForOutput ("No show named \"Last\"", 10000)) << first.output();
    EXPECT_FALSE (first.output().contains ("No show named \"Gig\"")) << first.output();
    EXPECT_FALSE (first.hasEnded()) << first.output();

    first.kill (SIGTERM);
    EXPECT_TRUE (first.waitForEnd (20000)) << first.output();
    folder.deleteRecursively();
}
