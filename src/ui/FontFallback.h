#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Text in other scripts (Japanese, symbols, emoji...) with a font that can draw it.

    The framework draws every character of a text with one typeface and has no
    per-character fallback on Linux, so characters the typeface lacks come out as
    boxes. These functions ask fontconfig which installed typeface covers the
    text and give a font of that family instead. Right-to-left text is not
    shaped. */
namespace fontfallback
{
/** The font to draw the text with: `base` when its family covers every
    character (or nothing covers more), else the same size in the installed
    typeface that covers the most of them. Answers are cached per text until
    the framework shuts down. */
juce::Font fontFor (const juce::String& text, const juce::Font& base);

/** An installed font the framework can draw with, and how many visible
    characters of a text it lacks. */
struct Candidate
{
    juce::String family;
    juce::File file;
    bool byName = false; ///< the framework finds it by its family name (else it is read from its file)
    int missing = 0;
};

/** The installed font that lacks the fewest characters of the text (fontconfig's
    order among equals), preferring bold ones when asked. */
Candidate candidateFor (const juce::String& text, bool bold);

/** The installed family that covers every visible character of the text best
    (fontconfig's order), with how many of them it lacks; empty when there is none. */
juce::String familyCovering (const juce::String& text, int* missing = nullptr);

/** How many visible characters of the text the installed family lacks (all of
    them when the family is not installed). */
int missingCharacters (const juce::String& family, const juce::String& text);

/** The text as runs of characters, each in a font that has them: characters the
    base font has stay in it; the others take, character by character, the font
    fontFor() chooses for them, and neighbours in the same typeface form one run.
    Spaces, line breaks and the joiners and selectors of emoji stay in the run
    they follow. So one text can mix Latin, Japanese and symbols. */
juce::AttributedString runsFor (const juce::String& text, const juce::Font& base, juce::Colour colour);

/** A label whose text may mix scripts: when its font lacks characters of the
    text, it draws the text in runs (runsFor), each with a typeface that has them;
    otherwise it draws as a plain label. */
class FallbackLabel : public juce::Label
{
public:
    using juce::Label::Label;
    void paint (juce::Graphics& g) override;

private:
    juce::String laidOutText;
    juce::Font laidOutFont;
    juce::AttributedString runs;
    bool needsRuns = false;
};
} // namespace fontfallback
