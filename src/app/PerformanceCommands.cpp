// The pre-show check and the performance lock, as the main window offers them.

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "audio/GraphEditorPanel.h"
#include "data/DbModels.h"
#include "lighting/VovirLink.h"
#include "show/SetPlayer.h"
#include "show/ShowCheckWindow.h"
#include "ui/PerformanceLock.h"

namespace
{
/** How long the refusal stays beside what was clicked. */
constexpr int refusalMs = 1500;

// With no controller, or a link state that is not known, the default Dmx comes back untouched.
// Output counts as on in every state except dmxOff, and any state without its own Link value maps
// to unknown.
ShowEnvironment::Dmx dmxOf (juce::AudioPluginInstance* controller)
{
    ShowEnvironment::Dmx dmx;
    if (controller == nullptr)
        return dmx;
    const auto state = vovir::readDmxLinkState (*controller);
    if (! state.known)
        return dmx;
    using Link = ShowEnvironment::Dmx::Link;
    dmx.outputOn = state.state != vovir::IVovirDmx::dmxOff;
    dmx.universe = state.universe;
    dmx.reason = state.reason;
    dmx.link = state.state == vovir::IVovirDmx::dmxSending      ? Link::sending
               : state.state == vovir::IVovirDmx::dmxNotRunning ? Link::notRunning
               : state.state == vovir::IVovirDmx::dmxFailed     ? Link::failed
                                                                : Link::unknown;
    return dmx;
}
} // namespace

void MainHostWindow::setUpPerformanceLock()
{
    // Reads the stored lock, routes refusals to tellLockRefusal, and adds the glass as a hidden
    // child of the content before calling cover on it; tearDownPerformanceLock undoes each hook.
    auto& lock = performanceLock();
    lock.readFrom (userSettings());
    lock.onRefused = [this] (juce::Component* where, const juce::String& text) { tellLockRefusal (where, text); };
    lock.addChangeListener (this);

    if (auto* content = getContentComponent())
    {
        lockGlass = std::make_unique<PerformanceLockGlass> (lock);
        content->addChildComponent (lockGlass.get());
        lockGlass->cover();
    }
    if (setPlayer != nullptr)
        setPlayer->onCheckShow = [this] { checkShow (false); };
}

void MainHostWindow::tearDownPerformanceLock()
{
    auto& lock = performanceLock();
    // The hooks are cleared before the bubble and glass are destroyed, so a late refusal cannot
    // reach them.
    lock.onRefused = nullptr;
    lock.removeChangeListener (this);
    if (setPlayer != nullptr)
        setPlayer->onCheckShow = nullptr;
    lockBubble.reset();
    lockGlass.reset();
}

void MainHostWindow::togglePerformanceLock()
{
    auto& lock = performanceLock();
    // Flips the state, passing the user settings along, then reports the new state in the status
    // line.
    lock.setLocked (! lock.isLocked(), userSettings());
    showStatus (lock.isLocked() ? "Performance lock on: only the transport acts" : "Performance lock off");
}

void MainHostWindow::tellLockRefusal (juce::Component* where, const juce::String& text)
{
    // A note beside what was tried that goes by itself: a box would wait for a
    // click in the middle of a song, and keep the keys from the transport meanwhile.
    showStatus (text);
    // A missing or hidden target falls back to the show player's lock badge while the show player
    // shows, and otherwise to the whole content.
    if (where == nullptr || ! where->isShowing())
        where = setPlayer != nullptr && setPlayer->isShowing() && setPlayer->lockBadge != nullptr
                    ? static_cast<juce::Component*> (setPlayer->lockBadge.get())
                    : getContentComponent();
    if (where == nullptr)
        return;

    // A single bubble is made on first use and reused; it is a child of the window itself, so it
    // can appear over any view.
    if (lockBubble == nullptr)
    {
        lockBubble = std::make_unique<juce::BubbleMessageComponent> (refusalMs);
        lockBubble->setAlwaysOnTop (true);
        juce::Component::addChildComponent (lockBubble.get());
    }
    juce::AttributedString message;
    message.append (text, juce::Font ("Arial", 18.0f, juce::Font::bold), juce::Colours::black);
    message.setJustification (juce::Justification::centred);
    // The bubble is removed after refusalMs or at a click, and is not deleted after use, since
    // lockBubble owns it.
    lockBubble->showAt (where, message, refusalMs, true, false);
}

std::vector<ShowProblem> MainHostWindow::runShowCheck (int setId)
{
    juce::AudioPluginInstance* controller = nullptr;
    // The controller is the graph node with controllerNode's id; when the graph, the node or a
    // plugin instance is missing, the check runs with a null controller and dmxOf returns the
    // default Dmx.
    if (auto* vert = getVertPanel(); vert != nullptr && vert->horPanel->graphComponent != nullptr)
        if (auto* node = vert->horPanel->graphComponent->filterGraph.graph.getNodeForId (FilterGraph::controllerNode))
            controller = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());

    // The lambda holds the pointer, so the DMX state is read only when the check asks for it.
    ShowCheckProgramEnvironment environment (&audioDevices, [controller] { return dmxOf (controller); });
    return ShowCheck::run (setId, environment);
}

void MainHostWindow::checkShow (bool onlyWhenWrong)
{
    const int setId = setPlayer != nullptr ? setPlayer->getCurrentSetId() : -1;
    // With no show open the id is -1; only an explicit check explains this in the status line, and
    // a check at load stays silent.
    if (setId < 0)
    {
        if (! onlyWhenWrong)
            showStatus ("Open a show in the show player first");
        return;
    }

    auto problems = runShowCheck (setId);
    // The findings count reaches the show player on both paths, so its button is current even when
    // no window opens.
    setPlayer->setCheckFindings ((int) problems.size());
    if (onlyWhenWrong)
    {
        // At a show's load the findings show in the show player's check button
        // and the status line: a window there would cover the stage.
        if (! problems.empty())
            showStatus ("Check show: " + ShowCheckReport::headline (problems));
        return;
    }

    const auto name = SetModel (setId).getStringField ("Name");
    // The window is kept across checks of the same show, matched by its "Check show: " title;
    // another show, or a renamed one, gets a new window.
    if (showCheckWindow == nullptr || showCheckWindow->getName() != "Check show: " + name)
        showCheckWindow = std::make_unique<ShowCheckWindow> (name, [this, setId] { return runShowCheck (setId); });
    showCheckWindow->show (problems);
}
