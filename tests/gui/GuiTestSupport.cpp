/*
 * Helpers that let GUI tests drive the real program. pumpUntil keeps the JUCE message loop turning
 * while it polls a condition, and runWhilePumping uses it to run an outside program (xdotool,
 * import) without freezing the windows. Each pointer step goes through pointer, which runs one
 * xdotool command and then waits until the main mouse source shows its effect, so clicks and drags
 * are built from pointerTo and button in press, move, release order. installProgram and
 * ProgramGlobals set up the database, the media folder, the controller bundles and the global
 * managers, and the destructor clears every global the constructor set.
 */
#include "gui/GuiTestSupport.h"

#include "lighting/ControllerCheck.h"

#include "app/MainHostWindow.h"
#include "app/SpawnedProcess.h"
#include "audio/InternalFilters.h"
#include "data/DataPaths.h"
#include "data/DbSchema.h"
#include "lighting/VovirLink.h"
#include "support/FocusTrace.h"
#include "ui/VovirLookAndFeel.h"

#include <rav_plugin_paths.h>

#include <gtest/gtest.h>

#include <iostream>
#include <typeinfo>

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& eachTurn)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
    {
        // Each turn runs the loop for at most 5 ms, so the condition is polled about every 5 ms
        // plus whatever eachTurn takes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (eachTurn)
            eachTurn();
    }
    // The condition is asked once more after the loop, so a condition that turns true on the last
    // turn still counts as met.
    return condition();
}

int runWhilePumping (const juce::StringArray& command, int timeoutMs)
{
    SpawnedProcess child;
    if (! child.start (command, 0))
        return -1;
    // The child is polled while the message loop runs, so the windows keep handling the X events
    // the child produces.
    pumpUntil ([&] { return ! child.isRunning(); }, timeoutMs, [] {});
    // A child still running at the timeout is killed and -1 returned, the same value as a failed
    // start.
    if (child.isRunning())
    {
        child.kill();
        return -1;
    }
    return (int) child.getExitCode();
}

namespace
{
/** One xdotool command, then a wait until the program has taken in what it did
    (the pointer where it was sent, the button as it was left). */
int pointer (const juce::StringArray& arguments, std::function<bool (const juce::MouseInputSource&)> seen)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    // A nonzero xdotool status is passed straight back; the program's own view is checked only
    // after success.
    if (const int status = runWhilePumping (command, 10000); status != 0)
        return status;
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // For example, after a mousemove to (400, 300) this waits until the source's rounded screen
    // position equals (400, 300).
    if (pumpUntil ([&] { return seen (source); }, 20000, [] {}))
        return 0;
    // What the program saw instead, and what lay under the pointer.
    const auto at = source.getScreenPosition().roundToInt();
    auto* under = juce::Desktop::getInstance().findComponentAt (at);
    std::cout << "xdotool " << arguments.joinIntoString (" ") << " not taken in: the program sees the pointer at "
              << at.toString() << (source.isDragging() ? ", dragging" : ", not dragging") << ", over "
              << (under != nullptr
                      ? juce::String (typeid (*under).name()) + " in '" + under->getTopLevelComponent()->getName() + "'"
                      : juce::String ("none of its windows"))
              << "; the X server: " << xWindowUnderPointer() << std::endl;
    // -2 marks a step xdotool carried out but the program did not take in within 20 s, distinct
    // from runWhilePumping's -1.
    return -2;
}

int pointerTo (juce::Point<int> at)
{
    // xdotool's --sync waits for a move, which never comes when the pointer is there already.
    if (juce::Desktop::getMousePosition() == at)
        return 0;
    // --sync makes xdotool wait for the X server's report of the move; the lambda then waits for
    // JUCE to see the same point.
    return pointer ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y) },
                    [at] (auto& source) { return source.getScreenPosition().roundToInt() == at; });
}

int button (bool down)
{
    // A press counts as taken in once the source reports dragging, and a release once it no longer
    // does.
    return pointer ({ down ? "mousedown" : "mouseup", "1" },
                    [down] (auto& source) { return source.isDragging() == down; });
}

} // namespace

int dragWithPointer (juce::Point<int> from, juce::Point<int> to)
{
    int status = pointerTo (from);
    if (status == 0)
        status = button (true);
    // The moves are integer fractions of the way: from x 100 to x 130, x = 100 + 30 * step / 10
    // gives 103, 106, up to 130. The loop stops at the first failing step.
    for (int step = 1; step <= 10 && status == 0; ++step)
        status = pointerTo ({ from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10 });
    // The release is sent only when every move succeeded; otherwise the failing step's status is
    // returned.
    return status == 0 ? button (false) : status;
}

int clickWithPointer (juce::Point<int> at)
{
    int status = pointerTo (at);
    if (status == 0)
        status = button (true);
    return status == 0 ? button (false) : status;
}

void writeSnapshot (juce::Component& component, const juce::String& name)
{
    // The component is painted into an image, so windows of other processes, such as plug-in
    // editors, are not in it.
    auto image = component.createComponentSnapshot (component.getLocalBounds());
    juce::File folder (RAV_SCREENSHOT_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    // The old file is removed first because a FileOutputStream on an existing file writes at its
    // end.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

void writeScreenCapture (const juce::String& name)
{
    juce::File folder (RAV_SCREENSHOT_DIR);
    folder.createDirectory();
    SpawnedProcess capture;
    // ImageMagick's import with -window root grabs the whole X screen.
    ASSERT_TRUE (capture.start (
        juce::StringArray { "import", "-window", "root", folder.getChildFile (name).getFullPathName() }));
    ASSERT_TRUE (capture.waitForProcessToFinish (20000));
    EXPECT_EQ (capture.getExitCode(), 0u);
}

void installProgram()
{
    bool created = false;
    // Deleting the file first means each call starts without the previous test's database.
    getDatabaseFile().deleteFile();
    ASSERT_TRUE (createFreshDatabase (getDatabaseFile(), created).wasOk());
    ASSERT_TRUE (getDefaultMediaFolder().createDirectory());

    for (auto [controller, bundle] : { std::pair { vovir::Controller::vidurozIdav, RAV_VIDUROZ_IDAV_BUNDLE },
                                       std::pair { vovir::Controller::vovir, RAV_VOVIR_BUNDLE } })
    {
        auto target = vovir::pluginFile (controller);
        // Bundles already in place are kept, so a bundle a test damaged stays damaged until that
        // test deletes it.
        if (! target.exists())
        {
            ASSERT_TRUE (juce::File (bundle).copyDirectoryTo (target));
        }
    }
}

ProgramGlobals::ProgramGlobals()
{
    // The test program is not the application: the real one checks the controller bundles.
    controllercheck::checkProgram = RAV_APP_PATH;
    rebuildLookAndFeel();
    // commandManager and audioFormatManager are globals that point into this object; the
    // destructor sets them back to null.
    commandManager = &commands;
    plugins.addFormat (new juce::VST3PluginFormat());
    plugins.addFormat (new InternalPluginFormat());
    audioFormatManager = &plugins;
}

ProgramGlobals::~ProgramGlobals()
{
    controllercheck::checkProgram = {};
    audioFormatManager = nullptr;
    commandManager = nullptr;
    releaseLookAndFeel();
}
