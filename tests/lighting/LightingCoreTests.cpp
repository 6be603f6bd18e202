// The lighting controller's core without the plug-in wrapper: stored shows,
// fades, the burst pair, timed cues and the store file.

#include "core/LightingController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using lighting::LightingController;
using lighting::ShowLibrary;

namespace
{
// Each call bumps one counter shared by every test in the run, so each test gets its own "store-N"
// folder and never reads another test's Shows.xml. Nothing is created here; the controller's
// constructor writes the file, as the round-trip test below checks.
juce::File freshStoreFile()
{
    static int counter = 0;
    return TestHome::folder()
        .getChildFile ("lighting-core")
        .getChildFile ("store-" + juce::String (++counter))
        .getChildFile ("Shows.xml");
}

// Reads a bank's preset names in index order. An unknown bank yields an empty vector, since
// getNumPresets reports 0 for it.
std::vector<juce::String> presetNames (const ShowLibrary& library, const juce::String& bank)
{
    std::vector<juce::String> names;
    for (int i = 0; i < library.getNumPresets (bank); ++i)
        names.push_back (library.getPresetName (bank, i));
    return names;
}

// All 512 channels stay zero except the one given; the caller must pass an index inside DmxLevels,
// because the cast to size_t does no range check.
lighting::DmxLevels levelsWith (int channel, std::uint8_t value)
{
    lighting::DmxLevels levels {};
    levels[(size_t) channel] = value;
    return levels;
}
} // namespace

// Duplicate names get a numeric suffix ("Tour" then "Tour 2"), and a blank name becomes
// "Untitled". The default show can be neither renamed nor deleted, and deleting the loaded show
// falls back to it.
TEST (LightingShowLibrary, DefaultShowStaysAndLoadedShowFallsBackToIt)
{
    ShowLibrary library;
    ASSERT_EQ (library.getNumShows(), 1);
    EXPECT_EQ (library.getCurrentShowName(), "Default Show");

    EXPECT_EQ (library.addShow ("Tour"), "Tour");
    EXPECT_EQ (library.addShow ("Tour"), "Tour 2");
    EXPECT_EQ (library.addShow ("   "), "Untitled");
    EXPECT_TRUE (library.loadShow ("Tour 2"));
    EXPECT_FALSE (library.loadShow ("Nope"));
    EXPECT_EQ (library.getCurrentShowName(), "Tour 2");

    EXPECT_EQ (library.renameShow ("Tour 2", "Tour"), juce::String ("Tour 2")); // taken: stays unique
    // Surrounding spaces are trimmed before the uniqueness check, so " Festival " is stored as
    // "Festival".
    EXPECT_EQ (library.renameShow ("Tour 2", " Festival "), juce::String ("Festival"));
    EXPECT_FALSE (library.renameShow ("Default Show", "Other").has_value());
    EXPECT_FALSE (library.deleteShow ("Default Show"));

    EXPECT_TRUE (library.deleteShow ("Festival")); // the loaded one
    EXPECT_EQ (library.getCurrentShowName(), "Default Show");
    // Default Show, Tour and Untitled remain after "Festival" is deleted.
    EXPECT_EQ (library.getNumShows(), 3);
}

TEST (LightingShowLibrary, EveryBankHasAnOffPresetThatCannotBeChanged)
{
    ShowLibrary library;
    EXPECT_EQ (library.addBank ("Stage"), "Stage");
    EXPECT_EQ (library.addBank ("Stage"), "Stage 2");
    EXPECT_EQ (presetNames (library, "Stage"), (std::vector<juce::String> { "Off" }));

    EXPECT_EQ (library.addPreset ("Stage", "Full"), juce::String ("Full"));
    EXPECT_EQ (library.addPreset ("Stage", "Off"), juce::String ("Off 2")); // the name "Off" stays unique
    EXPECT_FALSE (library.addPreset ("Missing", "X").has_value());

    EXPECT_FALSE (library.renamePreset ("Stage", "Off", "On").has_value());
    EXPECT_FALSE (library.deletePreset ("Stage", "Off"));
    EXPECT_FALSE (library.setLevel ("Stage", "Off", 0, 255));
    // Off keeps every channel at zero even after the refused setLevel above.
    EXPECT_EQ (library.getLevels ("Stage", "Off"), lighting::DmxLevels {});

    // Channel 511 is the last one accepted and 512 is refused, so valid channel indices run from 0
    // to 511.
    EXPECT_TRUE (library.setLevel ("Stage", "Full", 511, 200));
    EXPECT_FALSE (library.setLevel ("Stage", "Full", 512, 200));
    EXPECT_EQ ((*library.getLevels ("Stage", "Full"))[511], 200);

    EXPECT_EQ (library.renamePreset ("Stage", "Full", "Bright"), juce::String ("Bright"));
    EXPECT_TRUE (library.deletePreset ("Stage", "Off 2"));
    // The renamed preset keeps its place after Off, and deleting "Off 2" leaves the real Off
    // untouched.
    EXPECT_EQ (presetNames (library, "Stage"), (std::vector<juce::String> { "Off", "Bright" }));

    EXPECT_TRUE (library.deleteBank ("Stage 2"));
    EXPECT_EQ (library.getNumBanks(), 1);

    // Banks belong to the loaded show.
    library.loadShow (library.addShow ("Other"));
    // A newly added show starts with no banks at all, not the starter banks, and asking about a
    // bank it lacks gives 0 presets.
    EXPECT_EQ (library.getNumBanks(), 0);
    EXPECT_EQ (library.getNumPresets ("Stage"), 0);
}

TEST (LightingShowLibrary, NamesKeepLatinOneAndReplaceWiderCharacters)
{
    // cleanName trims outer spaces, keeps characters within ISO 8859-1, and turns any wider
    // character or a control character such as tab into '?'.
    EXPECT_EQ (ShowLibrary::cleanName (juce::CharPointer_UTF8 ("  Bühne Café  ")),
               juce::String (juce::CharPointer_UTF8 ("Bühne Café")));
    EXPECT_EQ (ShowLibrary::cleanName (juce::CharPointer_UTF8 ("Сцена 1")), "????? 1");
    EXPECT_EQ (ShowLibrary::cleanName ("Tab\there"), "Tab?here");

    // Two names that differ only beyond ISO 8859-1 stay distinct.
    ShowLibrary library;
    EXPECT_EQ (library.addBank (juce::CharPointer_UTF8 ("Свет")), "????");
    EXPECT_EQ (library.addBank (juce::CharPointer_UTF8 ("Звук")), "???? 2");
}

TEST (LightingShowLibrary, HandEditedFileCannotBreakTheRules)
{
    // This file breaks several rules at once: the current show does not exist, Default Show is
    // absent, "Tour" appears twice, and Off is stored second and holds levels.
    auto xml = juce::parseXML (R"(<LIGHTING current="Gone">
        <SHOW name="Tour"><BANK name="Stage"><PRESET name="Full" levels="ff"/><PRESET name="Off" levels="ff"/></BANK></SHOW>
        <SHOW name="Tour"/></LIGHTING>)");
    ShowLibrary library;
    ASSERT_TRUE (library.fromXml (*xml));

    EXPECT_EQ (library.getNumShows(), 3); // "Default Show" added, the duplicate renamed
    EXPECT_EQ (library.getShowName (2), "Tour 2");
    // A current show that is missing from the file falls back to Default Show.
    EXPECT_EQ (library.getCurrentShowName(), "Default Show");
    library.loadShow ("Tour");
    // Off is moved in front of Full and its stored "ff" is dropped, while Full keeps it: "ff"
    // loads as 255 on channel 0.
    EXPECT_EQ (presetNames (library, "Stage"), (std::vector<juce::String> { "Off", "Full" }));
    EXPECT_EQ (library.getLevels ("Stage", "Off"), lighting::DmxLevels {});
    EXPECT_EQ ((*library.getLevels ("Stage", "Full"))[0], 255);

    // A root element other than LIGHTING is refused, and fromXml returns false.
    EXPECT_FALSE (library.fromXml (juce::XmlElement ("SOMETHING")));
}

TEST (LightingShowLibrary, EachShowStoresItsDmxOutputAndOlderShowsSendToUniverseOne)
{
    struct Case
    {
        const char* attributes;
        bool enabled;
        int universe;
    };
    // Each case gives the SHOW attributes and the settings they should load as. With no attributes
    // the output is on and uses universe 1. The universe is clamped to the range 0..65535, so
    // 99999 loads as 65535 and -4 as 0, while text that is not a number falls back to 1.
    const Case cases[] = {
        { "", true, 1 }, // stored before DMX output existed
        { R"(dmxOutput="0" olaUniverse="12")", false, 12 },
        { R"(dmxOutput="1" olaUniverse="0")", true, 0 },
        { R"(olaUniverse="99999")", true, 65535 },
        { R"(olaUniverse="-4")", true, 0 },
        { R"(olaUniverse="many")", true, 1 },
    };

    for (auto& c : cases)
    {
        // The case's attributes are spliced into a one-show document whose current show is that
        // show, so getOutputSettings reads exactly these attributes.
        auto xml = juce::parseXML (juce::String ("<LIGHTING current=\"Tour\"><SHOW name=\"Tour\" ") + c.attributes
                                   + "/></LIGHTING>");
        ShowLibrary library;
        ASSERT_TRUE (library.fromXml (*xml)) << c.attributes;
        const auto settings = library.getOutputSettings();
        EXPECT_EQ (settings.enabled, c.enabled) << c.attributes;
        EXPECT_EQ (settings.universe, c.universe) << c.attributes;

        // What is read is what is written back.
        ShowLibrary reloaded;
        // toXml must write back the clamped or defaulted values, so a second load gives equal
        // settings.
        ASSERT_TRUE (reloaded.fromXml (*library.toXml()));
        EXPECT_EQ (reloaded.getOutputSettings(), settings) << c.attributes;
    }

    // Settings belong to the loaded show; new shows start on, universe 1.
    ShowLibrary library;
    // setOutputSettings clamps the universe in the same way the file reader does: 70000 is stored
    // as 65535.
    library.setOutputSettings ({ false, 70000 });
    EXPECT_EQ (library.getOutputSettings(), (lighting::DmxOutputSettings { false, 65535 }));
    library.loadShow (library.addShow ("Club"));
    EXPECT_EQ (library.getOutputSettings(), lighting::DmxOutputSettings {});
    library.loadShow ("Default Show");
    // Default Show kept its disabled setting while "Club" was loaded, so each show holds its own
    // settings.
    EXPECT_FALSE (library.getOutputSettings().enabled);
}

//==============================================================================
TEST (LightingController, FreshStoreStartsWithTheStarterShowAndRoundTrips)
{
    // A new, empty folder per test guarantees that the controller builds the starter show rather
    // than loading an earlier one.
    const auto file = freshStoreFile();
    const auto bankName = juce::String (juce::CharPointer_UTF8 ("Bühne"));
    {
        // The inner scope destroys this controller before the reload below, so the second
        // controller can only see what was saved to disk.
        LightingController controller (file);
        EXPECT_TRUE (file.existsAsFile());
        // withLibrary hands the library to the lambda and returns the lambda's result; the lambdas
        // here return 0 only because a value is needed.
        controller.withLibrary (
            [&] (ShowLibrary& library)
            {
                EXPECT_EQ (library.getCurrentShowName(), "Default Show");
                EXPECT_EQ (library.getBankName (0), "Stage");
                EXPECT_EQ (library.getBankName (1), "Wash");
                EXPECT_EQ (presetNames (library, "Stage"),
                           (std::vector<juce::String> { "Off", "Full", "Warm", "Spot" }));

                library.loadShow (library.addShow (juce::CharPointer_UTF8 ("Café Tour")));
                library.addBank (bankName);
                library.addPreset (bankName, juce::CharPointer_UTF8 ("Größe"));
                library.setLevel (bankName, juce::CharPointer_UTF8 ("Größe"), 17, 99);
                // Marks the library as edited, so that the saveIfNeeded call below has something
                // to write and reports true.
                controller.markChanged();
                return 0;
            });
        EXPECT_TRUE (controller.saveIfNeeded());
    }

    // A new controller reads the same file, so the Latin-1 show, bank and preset names must have
    // survived the write and the read.
    LightingController reloaded (file);
    reloaded.withLibrary (
        [&] (ShowLibrary& library)
        {
            EXPECT_EQ (library.getCurrentShowName(), juce::String (juce::CharPointer_UTF8 ("Café Tour")));
            EXPECT_EQ (presetNames (library, bankName),
                       (std::vector<juce::String> { "Off", juce::CharPointer_UTF8 ("Größe") }));
            EXPECT_EQ ((*library.getLevels (bankName, juce::CharPointer_UTF8 ("Größe")))[17], 99);
            return 0;
        });
}

TEST (LightingController, UnreadableStoreIsKeptAsideNotOverwritten)
{
    const auto file = freshStoreFile();
    // The folder has to exist before replaceWithText can write the broken file into it.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<not xml");

    LightingController controller (file);
    // The controller falls back to the starter show, with its two banks Stage and Wash, rather
    // than failing.
    EXPECT_EQ (controller.withLibrary ([] (ShowLibrary& library) { return library.getNumBanks(); }), 2);
    // The broken text is kept, byte for byte, in Shows.unreadable.xml next to the store.
    EXPECT_EQ (file.withFileExtension (".unreadable.xml").loadFileAsString(), "<not xml");
}

TEST (LightingController, CrossfadeIsHalfwayAtHalfTimeAndReachesTheTarget)
{
    // The controller was not wrapped in a scope here because no reload follows.
    LightingController controller (freshStoreFile());
    controller.withLibrary (
        [] (ShowLibrary& library)
        {
            auto target = levelsWith (3, 200);
            return library.addPreset ("Stage", "Test", &target);
        });

    ASSERT_TRUE (controller.triggerPreset ("Stage", "Test", 2.0f));
    EXPECT_EQ (controller.getOutputLevel (3), 0); // nothing before the audio side runs

    // The fade is linear over 2 s from 0 to 200: 1 s gives 100, 1.5 s gives 150, and 2 s reaches
    // 200. Time past the end holds the target level.
    controller.process (1.0);
    EXPECT_EQ (controller.getOutputLevel (3), 100);
    controller.process (0.5);
    EXPECT_EQ (controller.getOutputLevel (3), 150);
    controller.process (0.5);
    EXPECT_EQ (controller.getOutputLevel (3), 200);
    controller.process (5.0);
    EXPECT_EQ (controller.getOutputLevel (3), 200);

    // A new cue fades from where the output is, even mid-fade; 0 s jumps.
    controller.triggerPreset ("Stage", "Off", 1.0f);
    // Off starts from the current 200 and fades over 1 s, so after 0.25 s the level is 200 − 50 =
    // 150.
    controller.process (0.25);
    EXPECT_EQ (controller.getOutputLevel (3), 150);
    controller.triggerPreset ("Stage", "Test", 0.0f);
    // A zero-second fade takes effect even on a process call that advances no time.
    controller.process (0.0);
    EXPECT_EQ (controller.getOutputLevel (3), 200);

    EXPECT_FALSE (controller.triggerPreset ("Stage", "Missing", 0.0f));
    EXPECT_FALSE (controller.triggerPreset ("Missing", "Off", 0.0f));
}

TEST (LightingController, BurstAppliesOnlyTheFinalStateOnce)
{
    LightingController controller (freshStoreFile());
    // Runs once before reading the count, so that getNumCuesApplied already includes whatever the
    // fresh controller applies at start.
    controller.process (0.0);
    const auto before = controller.getNumCuesApplied();

    controller.beginCueBurst();
    controller.triggerPreset ("Stage", "Full", 0.0f);
    controller.triggerPreset ("Wash", "Red", 0.0f);
    controller.triggerPreset ("Wash", "Blue", 0.0f);
    controller.process (0.1);
    EXPECT_EQ (controller.getNumCuesApplied(), before); // nothing reaches the output inside the burst
    EXPECT_EQ (controller.getOutputLevel (0), 0);

    controller.endCueBurst();
    // Two process calls still add exactly one applied cue: only the last recall of the burst
    // (Blue) is applied.
    controller.process (0.1);
    controller.process (0.1);
    EXPECT_EQ (controller.getNumCuesApplied(), before + 1);
    EXPECT_EQ (controller.getOutputLevel (0), 0);    // Full was overridden
    EXPECT_EQ (controller.getOutputLevel (12), 0);   // so was Red
    EXPECT_EQ (controller.getOutputLevel (14), 255); // Blue

    // An unmatched end does nothing; an empty burst applies nothing.
    controller.endCueBurst();
    controller.beginCueBurst();
    controller.endCueBurst();
    controller.process (0.1);
    EXPECT_EQ (controller.getNumCuesApplied(), before + 1);
}

TEST (LightingController, TimedCuesSplitTheBlockAtTheirSamples)
{
    // The same controller is reused across every case; each case first resets to Off.
    LightingController controller (freshStoreFile());
    controller.withLibrary (
        [] (ShowLibrary& library)
        {
            auto target = levelsWith (3, 200);
            return library.addPreset ("Stage", "Test", &target);
        });

    // 480 samples at 48 kHz; each fade below lasts one block (10 ms).
    struct Cue
    {
        const char* preset;
        int offset;
    };
    struct Case
    {
        const char* what;
        std::vector<Cue> cues;
        int expected;
    };
    const Case cases[] = {
        { "one cue halfway", { { "Test", 240 } }, 100 },
        { "a cue mid-fade fades on from where the light is", { { "Test", 0 }, { "Off", 240 } }, 50 },
        { "offsets before the block or after it stay inside it", { { "Test", -20 }, { "Off", 5000 } }, 200 },
        { "a later cue with an earlier offset still comes after", { { "Test", 240 }, { "Off", 0 } }, 0 },
    };
    for (auto& c : cases)
    {
        // Off with a zero fade, plus one full block, brings channel 3 to 0 before the case's cues
        // are queued.
        controller.triggerPreset ("Stage", "Off", 0.0f);
        controller.processBlock (480, 48000.0);
        // All 480 samples at 48 kHz make 10 ms, so a 0.01 s fade spans exactly one block. Test at
        // sample 240 has only 240 samples left, so the block ends halfway to 200, at 100. In the
        // mid-fade case Test is at 100 by sample 240; Off then fades from 100 toward 0 for 240
        // samples, ending at 50. Offsets are clamped into the block: −20 acts as 0, and Off at
        // 5000 lands at the block's end with no time left to fade. A cue queued later runs after
        // the earlier ones even when its offset is smaller.
        for (auto& cue : c.cues)
            EXPECT_TRUE (controller.triggerPresetAt ("Stage", cue.preset, 0.01f, cue.offset));
        controller.processBlock (480, 48000.0);
        // A tolerance of 1 allows for rounding of the interpolated level.
        EXPECT_NEAR (controller.getOutputLevel (3), c.expected, 1) << c.what;
    }

    // Unknown presets queue nothing.
    EXPECT_FALSE (controller.triggerPresetAt ("Stage", "Missing", 0.0f, 0));
    // A null bank name is refused just like an unknown one.
    EXPECT_FALSE (controller.triggerPresetAt (nullptr, "Off", 0.0f, 0));

    // An edit reaches the timed look-up.
    controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            // The edit, followed by markChanged, must be what the next timed recall uses: 50
            // rather than the 200 stored earlier.
            library.setLevel ("Stage", "Test", 3, 50);
            controller.markChanged();
        });
    controller.triggerPresetAt ("Stage", "Test", 0.0f, 0);
    controller.processBlock (480, 48000.0);
    EXPECT_EQ (controller.getOutputLevel (3), 50);

    // The frame sender, which the audio thread cannot wake, hears of that change
    // once; a block that changes nothing raises nothing.
    EXPECT_TRUE (controller.takeNewLevels());
    EXPECT_FALSE (controller.takeNewLevels());
    controller.processBlock (480, 48000.0);
    EXPECT_FALSE (controller.takeNewLevels());
    controller.triggerPreset ("Stage", "Off", 0.0f);
    controller.processBlock (480, 48000.0);
    EXPECT_EQ (controller.getOutputLevel (3), 0);
    EXPECT_TRUE (controller.takeNewLevels());
}

TEST (LightingController, TimedBurstAndFullQueueKeepTheLatestRecall)
{
    // Each timed test builds its own controller, so the applied-cue count starts from this
    // baseline.
    LightingController controller (freshStoreFile());
    controller.processBlock (480, 48000.0);
    const auto before = controller.getNumCuesApplied();

    // A burst that begins at sample 0 holds both the Full and the Blue recall until the end
    // marker.
    controller.beginCueBurstAt (0);
    controller.triggerPresetAt ("Stage", "Full", 0.0f, 10);
    controller.triggerPresetAt ("Wash", "Blue", 0.01f, 20);
    controller.processBlock (480, 48000.0);
    EXPECT_EQ (controller.getNumCuesApplied(), before); // nothing inside the burst

    // The burst ends at sample 240. Blue is the last recall, so it alone is applied, and its 0.01
    // s fade starts there. With 240 of its 480 samples left, it ends near half of 255, about 128.
    controller.endCueBurstAt (240);
    controller.processBlock (480, 48000.0);
    EXPECT_EQ (controller.getNumCuesApplied(), before + 1);
    EXPECT_EQ (controller.getOutputLevel (0), 0);
    EXPECT_NEAR (controller.getOutputLevel (14), 128, 1); // Blue's fade began at the end's sample

    // More than the queue holds: the oldest give way and are counted.
    constexpr int extra = 5;
    // Queues capacity + 4 Full recalls and then one Off, capacity + 5 cues in all. The 5 oldest
    // are dropped and counted, and the capacity cues that remain are each applied. Off is last, so
    // channel 0 ends at 0.
    for (int i = 0; i < lighting::TimedCueQueue::capacity + extra - 1; ++i)
        controller.triggerPresetAt ("Stage", "Full", 0.0f, 0);
    controller.triggerPresetAt ("Stage", "Off", 0.0f, 0);
    controller.processBlock (480, 48000.0);
    EXPECT_EQ (controller.getNumTimedCuesDropped(), extra);
    EXPECT_EQ (controller.getNumCuesApplied(), before + 1 + lighting::TimedCueQueue::capacity);
    EXPECT_EQ (controller.getOutputLevel (0), 0);
}

TEST (LightingController, FootswitchCallsTheHostOnlyWhileConnected)
{
    // The lambdas in the host table capture nothing, so the counters must be statics. They are
    // reset here because statics keep their values between runs in the same process.
    static int nextCalls = 0, prevCalls = 0;
    nextCalls = prevCalls = 0;
    HostApiTable host { [] { ++nextCalls; }, [] { ++prevCalls; } };

    LightingController controller (freshStoreFile());
    // With no host table set yet, the footswitch call must be ignored rather than counted.
    controller.footswitchNext(); // no host yet
    controller.setHostCallbacks (&host);
    controller.footswitchNext();
    controller.footswitchPrev();
    controller.setHostCallbacks (nullptr);
    // After the host table is cleared, a further press must not reach it, so each counter ends at
    // exactly 1.
    controller.footswitchPrev();

    EXPECT_EQ (nextCalls, 1);
    EXPECT_EQ (prevCalls, 1);
}
