/*
 * Normalises preset and product names for comparison. looksLikeDefaultPreset spots init and
 * default names. canonicalName splits text at separator characters, drops filler pieces and keeps
 * ASCII letters and digits. productNamesMatch and the product-code lookup both work on canonical
 * forms.
 */
#include "roll/PresetNames.h"

namespace tesk::roll
{
namespace
{
    // Words that say how a product is packaged, not which product it is.
    const char* const fillerWords[] = { "mono", "stereo", "lite", "live", "x64", "vst3", "plugin",
                                        "component", "setup", "setups", "library", "ghz" };

    // Maps a key, matched inside a canonical product name, to the code returned for it.
    struct ProductCode { const char* key; const char* code; };

    // In this order: a longer key that holds a shorter one comes first ("midsidematrix" before
    // "midside").
    const ProductCode goodhertzCodes[] = {
        { "canopenerstudio", "CS3X" }, { "dc19", "DC3X" },        { "gooddither", "DT3X" },
        { "faradaylimiter", "FL3X" },  { "loudness", "LD3X" },    { "lohi", "LH3X" },
        { "lossy", "LS3X" },           { "midsidematrix", "MM3X" }, { "midside", "MS3X" },
        { "megaverb", "MV3X" },        { "panpot", "PP3X" },      { "tonecontrol", "TC3X" },
        { "tupe", "TP3X" },            { "tremcontrol", "TR3X" }, { "tiltshift", "TS3X" },
        { "vulfcompressor", "VC3X" },  { "wowcontrol", "WC3X" },
    };

    bool isSeparator (juce::juce_wchar c)
    {
        return juce::String (" -_/\\.()[]{}").containsChar (c);
    }

    // Whole-piece match only, so "monolith" is kept even though it begins with "mono".
    bool isFillerWord (const juce::String& piece)
    {
        for (auto* word : fillerWords)
            if (piece == word)
                return true;

        return false;
    }

    void appendLettersAndDigits (juce::String& out, const juce::String& piece)
    {
        for (auto p = piece.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // Non-ASCII characters inside a piece are dropped after splitting, so "über" keeps
            // "ber".
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out << juce::String::charToString (c);
        }
    }
}

bool looksLikeDefaultPreset (const juce::String& name)
{
    const auto text = name.trim().toLowerCase();

    // The trailing space in "init " means "init patch" is a default name, while "initial pad" is
    // not, since it neither equals "initial" nor starts with "init ".
    return text.isEmpty()
        || text == "default" || text == "default state"
        || text == "init" || text == "initial" || text == "initialize" || text == "initialise"
        || text.startsWith ("init ") || text.startsWith ("default ");
}

juce::String canonicalName (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    juce::String result, piece;

    // Filler words are matched against the raw lower-cased piece, before characters other than
    // letters and digits are stripped.
    const auto finishPiece = [&]
    {
        if (piece.isNotEmpty() && ! isFillerWord (piece))
            appendLettersAndDigits (result, piece);

        piece.clear();
    };

    for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (isSeparator (*p))
            finishPiece();
        else
            piece << juce::String::charToString (*p);
    }

    // Flushes the last piece, since text need not end with a separator.
    finishPiece();
    return result;
}

bool productNamesMatch (const juce::String& a, const juce::String& b)
{
    const auto ca = canonicalName (a);
    const auto cb = canonicalName (b);

    if (ca.isEmpty() || cb.isEmpty())
        return false;

    if (ca == cb)
        return true;

    // The six-character minimum keeps short names from matching by containment. "glasskeys"
    // matches "glasskeyspro", but "eq" never matches "eqpro".
    return juce::jmin (ca.length(), cb.length()) >= 6 && (ca.contains (cb) || cb.contains (ca));
}

juce::String goodhertzProductCode (const juce::String& name)
{
    const auto canonical = canonicalName (name);

    // Substring test on the canonical name, where the first row in table order wins.
    for (auto& row : goodhertzCodes)
        if (canonical.contains (row.key))
            return row.code;

    return {};
}
}
