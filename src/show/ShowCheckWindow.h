#pragma once

#include "show/ShowCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The pre-show check's report as text: a line per problem, grouped under its
    song (the whole show's last), each followed by what to do; "All is well"
    when there is nothing. */
namespace ShowCheckReport
{
juce::String headline (const std::vector<ShowProblem>& problems);
juce::String text (const std::vector<ShowProblem>& problems);
} // namespace ShowCheckReport

/** The window that shows the check of one show: a green or red headline, the
    report, "Check again" and "Close". Not modal, in front of the main window
    and never taking the keyboard from it: Space and the other transport keys
    keep working while it is open. */
class ShowCheckWindow final : public juce::DocumentWindow
{
public:
    /** Runs the check again when "Check again" is pressed. */
    using Rerun = std::function<std::vector<ShowProblem>()>;

    ShowCheckWindow (const juce::String& showName, Rerun rerun);
    ~ShowCheckWindow() override;

    void show (const std::vector<ShowProblem>& problems);
    void closeButtonPressed() override;
    int getDesktopWindowStyleFlags() const override;

    juce::String getHeadline() const;
    juce::String getReport() const;

private:
    class Content;
    Content* content = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowCheckWindow)
};
