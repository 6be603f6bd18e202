/*
 * Chooses the lighting controller to load at start-up, using the stored preference and the bundles
 * that are installed, then loads it and hands its function table to the rest of the program. run
 * drives the whole sequence. It picks a controller, checks the bundle apart when a check is set,
 * scans it, creates the node through the injected callback, reads the controller record and checks
 * the version. It then connects the table, the host callbacks, the key handler and the controller
 * instance. Each failure shows a dialog, ends the process and returns null. vstPath and typesFound
 * keep the result of the last scan.
 */
#include "lighting/ControllerSelection.h"

#include "app/Globals.h"
#include "app/Vendor.h"
#include "ui/UserDialogs.h"

using vovir::Controller;

namespace
{
// Adds the full stop and the support line to lead, so callers pass a sentence without its final
// full stop.
const juce::String contactLine (const juce::String& lead)
{
    return lead + ".\n\nContact " + vendor::supportEmail + " if help required.";
}
} // namespace

// By default the download page opens in the system browser; setWebPageOpener replaces this.
ControllerSelection::ControllerSelection (juce::KnownPluginList& list, juce::AudioPluginFormat& format,
                                          CreateNode create)
    : knownPlugins (list), vstFormat (format), createNode (std::move (create)),
      openWebPage ([] (const juce::URL& url) { url.launchInDefaultBrowser(); })
{
}

// The process ends with status only after the user dismisses the message box.
void ControllerSelection::fail (const juce::String& title, const juce::String& text, int status)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, "OK");
    userDialogs().endProcess (status);
}

void ControllerSelection::scan()
{
    // Cleared first because scanAndAddFile appends, so typesFound holds only the types found in
    // vstPath.
    typesFound.clear();
    knownPlugins.scanAndAddFile (vstPath, true, typesFound, vstFormat);
}

juce::AudioPluginInstance* ControllerSelection::run()
{
    auto* settings = userSettings();

    // The preference.
    if (settings != nullptr && settings->containsKey ("useVeridura"))
        useVid = settings->getIntValue ("useVeridura");
    // useVid keeps its current value when no setting is stored; only the value 1 means Viduroz
    // Idav is preferred.
    const bool prefersVid = useVid == 1;

    // What is installed.
    const auto vidFile = vovir::pluginFile (Controller::vidurozIdav);
    const auto vovirFile = vovir::pluginFile (Controller::vovir);
    const bool vidExists = vidFile.exists(), vovirExists = vovirFile.exists();

    if (! vidExists && ! vovirExists)
    {
        // The dialog's OK button is labelled Quit, so quit is false only when the user chose the
        // download page.
        const bool quit = userDialogs().showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Lighting control software not found",
            "Raziviz Avodoru uses Viduroz Idav or VOVIR to control your lights.\n"
            "Click below to download the latest software from our web site, then restart.\n\n"
            "(Minimum requirement: Viduroz Idav 2.1.5 or VOVIR 1.7.4)",
            "Quit", "Visit download page...", dialogOwner());
        if (! quit)
            openWebPage (juce::URL (vendor::downloadPage));
        // Status 1 is used only when no controller is installed; every other failure here ends
        // with 0.
        userDialogs().endProcess (1);
        return nullptr;
    }

    // The choice, and corrections of a preference that cannot be followed.
    auto chosen = vidExists && (prefersVid || ! vovirExists) ? Controller::vidurozIdav : Controller::vovir;
    // The stored preference is made to match the choice. With VOVIR missing and no preference,
    // Viduroz Idav is chosen and 1 is stored. Preferring Viduroz Idav while it is missing chooses
    // VOVIR and stores an empty value.
    if (settings != nullptr)
    {
        if (chosen == Controller::vidurozIdav && ! prefersVid)
            settings->setValue ("useVeridura", 1);
        else if (chosen == Controller::vovir && prefersVid)
            settings->setValue ("useVeridura", juce::String());
    }
    // A damaged bundle would take the program down with it: it is checked apart first.
    if (check != nullptr && ! check (vovir::pluginFile (chosen)).loadable)
    {
        const auto other = chosen == Controller::vidurozIdav ? Controller::vovir : Controller::vidurozIdav;
        const bool otherExists = other == Controller::vidurozIdav ? vidExists : vovirExists;
        // The other controller is checked only when it is installed; a missing one counts as not
        // loading.
        const bool otherLoads = otherExists && check (vovir::pluginFile (other)).loadable;
        auto damaged = [] (Controller c)
        {
            return "The file \"" + vovir::pluginFile (c).getFullPathName() + "\" of " + vovir::displayName (c)
                   + " is damaged: it could not be loaded. Please reinstall " + vovir::displayName (c) + " from "
                   + vendor::downloadPage + ".";
        };

        if (! otherLoads)
        {
            auto text = damaged (chosen);
            if (otherExists)
                text << "\n\n" << damaged (other);
            // Each damaged text ends with a full stop, and contactLine adds another, so the last
            // one is dropped first.
            fail ("Lighting control software damaged", contactLine (text.dropLastCharacters (1)), 0);
            return nullptr;
        }

        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Lighting control software damaged",
                                      damaged (chosen) + "\n\n" + vovir::displayName (other) + " is used instead.",
                                      "OK");
        chosen = other; // the preference stays as it is
    }
    vstPath = vovir::pluginFile (chosen).getFullPathName();

    scan();

    // When the VOVIR scan finds nothing and Viduroz Idav is installed, that bundle is scanned and
    // used instead.
    if (typesFound.isEmpty() && chosen == Controller::vovir && vidExists)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Could not open the VOVIR window",
                                      "Attempting to load Viduroz Idav instead...", "OK");
        vstPath = vidFile.getFullPathName();
        scan();
        chosen = Controller::vidurozIdav;
    }

    if (typesFound.isEmpty())
    {
        // processorKind is "Intel" unless set, so the Rosetta advice appears only when a probe
        // reported Apple Silicon.
        if (processorKind == "Apple Silicon" && chosen == Controller::vovir)
            fail ("Could not open the VOVIR window",
                  "Right-click the Raziviz Avodoru icon, choose 'Get Info', and enable 'Open using Rosetta'. "
                  "Then restart the application.\n\nAlternatively, use Viduroz Idav instead of VOVIR.",
                  0);
        else
            fail ("Failed opening lighting control window",
                  contactLine ("Please install the latest Viduroz Idav or VOVIR release"), 0);
        return nullptr;
    }

    auto* instance = createNode (*typesFound.getFirst());
    if (instance == nullptr)
    {
        // The node could not be made (the graph has said why): nothing to read a
        // table from, so this is the "no table" failure rather than a crash.
        fail ("Failed opening lighting control window",
              contactLine (juce::String ("Please install the latest release of Viduroz Idav or VOVIR from ")
                           + vendor::downloadPage),
              0);
        return nullptr;
    }

    instance->setPlayHead (&thePlayHead);
    const auto record = vovir::readControllerRecord (*instance);
    // versionNumber gives major*100 + minor*10 + patch, so Viduroz Idav 2.1.5 gives 215 and VOVIR
    // 1.7.4 gives 174.
    const auto number = vovir::versionNumber (record.version);

    if (chosen == Controller::vidurozIdav && ! vovir::versionSupported (Controller::vidurozIdav, number))
    {
        fail ("Unsupported version of Viduroz Idav detected!",
              contactLine (juce::String ("Install Viduroz Idav 2.1.5 (or better) from ") + vendor::downloadPage), 0);
        return nullptr;
    }
    // A Viduroz Idav that passed the check above is at least 215, which also passes here, so in
    // effect this check only stops VOVIR versions below 174.
    if (! vovir::versionSupported (Controller::vovir, number))
    {
        fail ("Unsupported version of VOVIR detected!",
              contactLine (juce::String ("Install VOVIR 1.7.4 (or better) from ") + vendor::downloadPage), 0);
        return nullptr;
    }

    if (record.table == nullptr)
    {
        fail ("Failed opening lighting control window",
              contactLine (juce::String ("Please install the latest release of Viduroz Idav or VOVIR from ")
                           + vendor::downloadPage),
              0);
        return nullptr;
    }

    // connectTable stores the table in vovirApi before setting the slot flags; each flag depends
    // on the chosen product and its version.
    vovir::connectTable (record.table, vovir::hasTimedSlots (chosen, record.version),
                         vovir::hasLatencySlot (chosen, record.version),
                         vovir::hasTimecodeSlot (chosen, record.version));
    // The table is given the host's footswitch functions; a table without setHostCallbacks does
    // not receive them.
    ourApi.vovirFswNext = vovirFswNext;
    ourApi.vovirFswPrev = vovirFswPrev;
    if (vovirApi->setHostCallbacks != nullptr)
        vovirApi->setHostCallbacks (&ourApi);
    vovir::connectKeyHandler (*instance);
    vovir::setControllerInstance (instance);

    // vidOrVovir names the controller actually loaded, which may differ from the stored preference
    // after a fallback.
    vidOrVovir = vovir::displayName (chosen);
    return instance;
}
