/*
 * Uses fontconfig to find an installed typeface that covers characters a font lacks. candidateFor
 * ranks the installed fonts by how many visible characters of a text each is missing, and
 * missingCharacters counts what one named family lacks. fontFor combines the two and caches a
 * typeface per text, base family and boldness in the FallbackState singleton. runsFor calls
 * fontFor one character at a time to split a text into runs of one typeface each. FallbackLabel
 * draws those runs when its own font is not enough. Each fontconfig query first creates the
 * singleton, so FcFini runs at shutdown.
 */
#include "ui/FontFallback.h"

#include "ui/ColourScheme.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <vector>

namespace fontfallback
{
namespace
{
/** The family the framework's "Arial" stands for (embedded from this installed font). */
constexpr const char* sansFamily = "Liberation Sans";

// Keeps only characters that draw ink; duplicates are kept, so in "aa" a missing 'a' counts as 2.
std::vector<FcChar32> visibleCharacters (const juce::String& text)
{
    std::vector<FcChar32> characters;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = (FcChar32) *p;
        if (c > 0x20 && c != 0x7f && ! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c)
            && (c < 0xfe00 || c > 0xfe0f)) // variation selectors pick a glyph's form, they are not drawn
            characters.push_back (c);
    }
    return characters;
}

// Lets unique_ptr free fontconfig objects through the matching destroy calls on every early
// return.
struct CharSetDeleter
{
    void operator() (FcCharSet* set) const { FcCharSetDestroy (set); }
};
struct PatternDeleter
{
    void operator() (FcPattern* pattern) const { FcPatternDestroy (pattern); }
};
struct FontSetDeleter
{
    void operator() (FcFontSet* set) const { FcFontSetDestroy (set); }
};

// A null coverage set counts every character as missing.
int countMissing (FcCharSet* covered, const std::vector<FcChar32>& characters)
{
    int missing = 0;
    for (auto c : characters)
        if (covered == nullptr || ! FcCharSetHasChar (covered, c))
            ++missing;
    return missing;
}

/** The typefaces chosen so far, and fontconfig's configuration, held until the
    framework shuts down: then the typefaces go while the framework's own font
    objects still exist, and fontconfig releases the configuration it loaded at
    the first query. */
class FallbackState final : public juce::DeletedAtShutdown
{
public:
    FallbackState() = default;

    ~FallbackState() override
    {
        typefaces.clear();
        collections.clear();
        FcFini();
        // Resets the singleton pointer, so that a getInstance after shutdown builds a new state
        // instead of using this deleted one.
        clearSingletonInstance();
    }

    /** Called before every fontconfig query, so that what the query loads is
        released at shutdown. */
    static void useFontconfig() { getInstance(); }

    // text -> the typeface to draw it with (null: the base font covers it)
    std::map<juce::String, juce::Typeface::Ptr> typefaces;
    // typefaces read from collection files, by path
    std::map<juce::String, juce::Typeface::Ptr> collections;

    // getInstance takes no lock, so every function that reaches it must not be called from two
    // threads at once.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (FallbackState)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackState)
};

JUCE_IMPLEMENT_SINGLETON (FallbackState)
} // namespace

// fontconfig answers an unknown family with its best substitute, so the matched family name must
// equal the requested one exactly; otherwise every visible character counts as missing.
int missingCharacters (const juce::String& family, const juce::String& text)
{
    const auto characters = visibleCharacters (text);
    if (characters.empty())
        return 0;

    FallbackState::useFontconfig();
    std::unique_ptr<FcPattern, PatternDeleter> pattern (FcPatternCreate());
    FcPatternAddString (pattern.get(), FC_FAMILY, (const FcChar8*) family.toRawUTF8());
    FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, PatternDeleter> match (FcFontMatch (nullptr, pattern.get(), &result));
    if (match == nullptr)
        return (int) characters.size();

    FcChar8* matchedFamily = nullptr;
    FcCharSet* covered = nullptr;
    if (FcPatternGetString (match.get(), FC_FAMILY, 0, &matchedFamily) != FcResultMatch
        || juce::String::fromUTF8 ((const char*) matchedFamily) != family
        || FcPatternGetCharSet (match.get(), FC_CHARSET, 0, &covered) != FcResultMatch)
        return (int) characters.size();
    return countMissing (covered, characters);
}

juce::String familyCovering (const juce::String& text, int* missingOut)
{
    auto found = candidateFor (text, false);
    if (missingOut != nullptr)
        *missingOut = found.missing;
    return found.family;
}

// best.missing starts at the full count, so a font wins only by lacking fewer than all of the
// characters; when nothing does, family stays empty. The loop ends at the first font that lacks
// none.
Candidate candidateFor (const juce::String& text, bool bold)
{
    Candidate best;
    const auto characters = visibleCharacters (text);
    best.missing = (int) characters.size();
    if (characters.empty())
        return best;

    FallbackState::useFontconfig();
    std::unique_ptr<FcCharSet, CharSetDeleter> wanted (FcCharSetCreate());
    for (auto c : characters)
        FcCharSetAddChar (wanted.get(), c);

    std::unique_ptr<FcPattern, PatternDeleter> pattern (FcPatternCreate());
    FcPatternAddCharSet (pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddBool (pattern.get(), FC_SCALABLE, FcTrue);
    FcPatternAddInteger (pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());

    FcResult result = FcResultNoMatch;
    // FcFontSort with trim off lists every font in fontconfig's order of fit. Because the test
    // below is a strict "<", the earliest font wins among equals.
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts (FcFontSort (nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (fonts == nullptr)
        return best;

    for (int i = 0; i < fonts->nfont && best.missing > 0; ++i)
    {
        auto* font = fonts->fonts[i];
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        FcCharSet* covered = nullptr;
        FcBool colour = FcFalse;
        int index = 0;
        if (FcPatternGetString (font, FC_FAMILY, 0, &family) != FcResultMatch
            || FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetCharSet (font, FC_CHARSET, 0, &covered) != FcResultMatch)
            continue;
        FcPatternGetInteger (font, FC_INDEX, 0, &index);
        // Colour bitmap fonts (emoji) cannot be drawn by the framework's outline renderer.
        if (FcPatternGetBool (font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
            continue;
        // The framework reads only the first face of a font collection.
        const juce::File fontFile (juce::String::fromUTF8 ((const char*) file));
        // Files with these extensions can be found by family name. Any other file is loaded from
        // its path, which works only for face index 0.
        const bool byName = fontFile.hasFileExtension ("ttf;pfb;pcf;otf");
        if (! byName && index != 0)
            continue;

        const int missing = countMissing (covered, characters);
        if (missing < best.missing)
            best = { juce::String::fromUTF8 ((const char*) family), fontFile, byName, missing };
    }
    return best;
}

// Results are stored even when they are null, meaning the base font suffices, so each text is
// looked up in fontconfig only once. The cache is emptied wholesale once it passes 500 entries.
juce::Font fontFor (const juce::String& text, const juce::Font& base)
{
    // Plain ASCII is in every typeface the program uses.
    bool ascii = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ascii; ++p)
        ascii = *p < 0x80;
    if (ascii)
        return base;

    auto& state = *FallbackState::getInstance();
    auto& cache = state.typefaces;
    // For example, "日本" in a bold Arial font gives the key "日本\nArial\n[bold]".
    const auto key = text + "\n" + base.getTypefaceName() + (base.isBold() ? "\n[bold]" : "");
    auto found = cache.find (key);
    if (found == cache.end())
    {
        // The framework's placeholder names (the default monospaced font...) stand for a real family.
        auto baseFamily = base.getTypefaceName();
        // The program's "Arial" is queried as the installed family it is embedded from.
        if (baseFamily == raFontName)
            baseFamily = sansFamily;
        else if (baseFamily.startsWith ("<"))
            if (auto face = base.getTypefacePtr(); face != nullptr && face->getName().isNotEmpty())
                baseFamily = face->getName();
        juce::Typeface::Ptr typeface;
        const int baseMissing = missingCharacters (baseFamily, text);
        if (baseMissing > 0)
        {
            auto candidate = candidateFor (text, base.isBold());
            // A fallback is taken only when it lacks strictly fewer characters than the base
            // family does.
            if (candidate.family.isNotEmpty() && candidate.missing < baseMissing)
            {
                if (candidate.byName)
                {
                    typeface = juce::Font (candidate.family, base.getHeight(), base.getStyleFlags()).getTypefacePtr();
                }
                else
                {
                    // Collection files are read once per path. A failed load leaves the entry
                    // null, so a later text tries the file again.
                    auto& loaded = state.collections[candidate.file.getFullPathName()];
                    if (loaded == nullptr)
                    {
                        juce::MemoryBlock data;
                        if (candidate.file.loadFileAsData (data))
                            loaded = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
                    }
                    typeface = loaded;
                }
            }
        }
        if (cache.size() > 500)
            cache.clear();
        found = cache.emplace (key, typeface).first;
    }

    if (found->second == nullptr)
        return base;
    // Sizes from the base font's height.
    return juce::Font (found->second).withHeight (base.getHeight());
}

namespace
{
/** Characters that belong to the run before them: spaces and line breaks, and
    the joiners and variation selectors inside emoji sequences. */
bool followsItsRun (juce::juce_wchar c)
{
    return c <= 0x20 || juce::CharacterFunctions::isWhitespace (c) || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f);
}

// Fonts count as one run only when their typeface pointer, name and style all agree.
bool sameTypeface (const juce::Font& a, const juce::Font& b)
{
    return a.getTypefacePtr() == b.getTypefacePtr() && a.getTypefaceName() == b.getTypefaceName()
           && a.getTypefaceStyle() == b.getTypefaceStyle();
}
} // namespace

// Each drawn character asks fontFor for its own font, and a new run starts whenever the typeface
// changes. Characters that follow their run join the current run whatever font they have. For
// example, "abc 日本" gives "abc " in the base font and "日本" in the fallback.
juce::AttributedString runsFor (const juce::String& text, const juce::Font& base, juce::Colour colour)
{
    juce::AttributedString result;
    juce::String run;
    auto runFont = base;

    auto flush = [&]
    {
        if (run.isNotEmpty())
            result.append (run, runFont, colour);
        run.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! followsItsRun (c))
        {
            // One character at a time: fontFor keeps the base font for what it has.
            const auto font = fontFor (juce::String::charToString (c), base);
            if (! sameTypeface (font, runFont))
            {
                flush();
                runFont = font;
            }
        }
        run += juce::String::charToString (c);
    }
    flush();
    return result;
}

// Runs are rebuilt only when the text, the typeface or the height changes.
void FallbackLabel::paint (juce::Graphics& g)
{
    const auto text = getText();
    const auto labelFont = getFont();
    if (text != laidOutText || ! sameTypeface (labelFont, laidOutFont)
        || labelFont.getHeight() != laidOutFont.getHeight())
    {
        laidOutText = text;
        laidOutFont = labelFont;
        runs = runsFor (text, labelFont, findColour (juce::Label::textColourId));
        // Empty text has no runs, and text wholly in the label's font has one run in that
        // typeface; both draw as a plain label.
        needsRuns = runs.getNumAttributes() > 1
                    || (runs.getNumAttributes() == 1 && ! sameTypeface (runs.getAttribute (0).font, labelFont));
    }

    // While the label is being edited, its editor shows the text, so the plain path is used.
    if (! needsRuns || isBeingEdited())
    {
        juce::Label::paint (g);
        return;
    }

    g.fillAll (findColour (juce::Label::backgroundColourId));

    // The colour may have changed since the runs were made.
    const auto textColour = findColour (juce::Label::textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f);
    // The colour is reapplied on each paint, at half alpha when the label is disabled.
    for (int i = 0; i < runs.getNumAttributes(); ++i)
        runs.setColour (runs.getAttribute (i).range, textColour);

    const auto placement = getJustificationType();
    // The layout is always top-aligned; the vertical placement is applied below by moving the box.
    runs.setJustification (placement.getOnlyHorizontalFlags() | juce::Justification::top);
    runs.setWordWrap (juce::AttributedString::byWord);

    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    juce::TextLayout layout;
    layout.createLayout (runs, area.getWidth());
    auto box = area.withHeight (layout.getHeight());
    if (placement.testFlags (juce::Justification::verticallyCentred))
        box.setY (area.getCentreY() - layout.getHeight() / 2.0f);
    else if (placement.testFlags (juce::Justification::bottom))
        box.setY (area.getBottom() - layout.getHeight());
    layout.draw (g, box);

    g.setColour (findColour (juce::Label::outlineColourId));
    g.drawRect (getLocalBounds());
}
} // namespace fontfallback
