#include "editor/PageReply.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace tesk::editor
{
namespace
{
constexpr int maxNesting = 64;

constexpr PageCommandType allTypes[] = {
    PageCommandType::roll, PageCommandType::pick, PageCommandType::remove, PageCommandType::move,
    PageCommandType::bypass, PageCommandType::bands, PageCommandType::solo, PageCommandType::expand,
    PageCommandType::match, PageCommandType::recalibrate, PageCommandType::list, PageCommandType::presets,
    PageCommandType::savePreset, PageCommandType::loadPreset, PageCommandType::deletePreset,
    PageCommandType::hostSpace, PageCommandType::addScanFolder, PageCommandType::removeScanFolder,
    PageCommandType::useStandardFolders, PageCommandType::rescan
};

/** A number as JUCE's reader can take it: unchanged when short enough, otherwise the same
    value with one integer digit (or an infinite or zero one beyond a double's range). */
juce::String shortNumber (const juce::String& integer, const juce::String& fraction, int exponent, int exponentDigits)
{
    const auto plain = [&]
    {
        auto text = integer;
        if (fraction.isNotEmpty())    text << "." << fraction;
        if (exponentDigits > 0)       text << "e" << exponent;
        return text;
    };

    const auto digits = (integer + fraction).trimCharactersAtStart ("0");

    if (integer.length() < 19 && exponentDigits <= 3)
        return plain();

    if (digits.isEmpty())
        return "0";

    if (exponentDigits > 3)
        return exponent < 0 ? "0" : "1e400";

    // Written as d.ddd…e(n): the exponent moves by the integer digits after the first.
    const auto significant = integer.trimCharactersAtStart ("0");
    const auto scaled = exponent + (significant.isEmpty() ? 0 : significant.length() - 1);

    if (significant.isEmpty())
        return plain();     // "000…0.5": only zeros before the point, nothing to overflow with

    if (scaled > 400)     return "1e400";
    if (scaled < -400)    return "0";

    return significant.substring (0, 1) + "." + significant.substring (1) + fraction + "e" + juce::String (scaled);
}

/** Makes the text safe for JUCE's JSON reader, or refuses it. The reader accumulates a
    number's integer digits in a 64-bit int and its exponent digits in an int (longer runs
    overflow them, which is undefined), and recurses once per nesting level (deep nesting
    exhausts the stack). A number with 19 or more integer digits or more than three exponent
    digits is written anew in a short form of the same value (the reader takes an infinite one
    as infinite, which no field accepts), and text nested too deep is refused. */
std::optional<juce::String> guardForJuceReader (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    bool inString = false, escaped = false;
    int depth = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (! inString && p.isDigit())
        {
            // One whole number: integer digits, an optional fraction and exponent.
            juce::String integer, fraction;
            int exponent = 0, exponentDigits = 0;
            bool negativeExponent = false;

            while (p.isDigit())                      integer += p.getAndAdvance();

            if (*p == '.')
                for (++p; p.isDigit();)              fraction += p.getAndAdvance();

            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '+' || *p == '-')          negativeExponent = p.getAndAdvance() == '-';

                for (; p.isDigit(); ++exponentDigits)
                {
                    const auto digit = (int) p.getAndAdvance() - '0';
                    exponent = exponentDigits < 4 ? exponent * 10 + digit : exponent;
                }
            }

            out += shortNumber (integer, fraction, negativeExponent ? -exponent : exponent, exponentDigits);
            continue;
        }

        const auto c = p.getAndAdvance();
        out += c;

        if (inString)
        {
            if (escaped)             escaped = false;
            else if (c == '\\')      escaped = true;
            else if (c == '"')       inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return {};
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return out;
}

bool isNumber (const juce::var& v)   { return v.isInt() || v.isInt64() || v.isDouble(); }

/** A present value must be a number; a missing or null one reads as 0. */
template <typename Result>
std::optional<Result> readNumber (const juce::var& object, const char* key)
{
    const auto& v = object[key];

    if (v.isVoid() || v.isUndefined())
        return Result {};

    if (! isNumber (v))
        return {};

    const auto d = (double) v;

    if constexpr (std::is_same_v<Result, float>)
    {
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return {};

        return (float) d;
    }
    else
    {
        if (v.isInt())
            return (int) v;

        if (v.isInt64())
        {
            const auto i = (juce::int64) v;
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
                return {};
            return (int) i;
        }

        if (! std::isfinite (d) || std::trunc (d) != d
            || d < (double) std::numeric_limits<int>::min() || d > (double) std::numeric_limits<int>::max())
            return {};

        return (int) d;
    }
}

std::optional<int> readInt (const juce::var& o, const char* key)       { return readNumber<int> (o, key); }
std::optional<float> readFloat (const juce::var& o, const char* key)   { return readNumber<float> (o, key); }

std::optional<bool> readBool (const juce::var& object, const char* key)
{
    const auto& v = object[key];

    if (v.isVoid() || v.isUndefined())
        return false;

    if (v.isBool())
        return (bool) v;

    return {};
}

std::optional<juce::String> readText (const juce::var& object, const char* key)
{
    const auto& v = object[key];

    if (v.isVoid() || v.isUndefined())
        return juce::String();

    if (v.isString())
        return v.toString();

    return {};
}

std::optional<PageCommandType> typeNamed (const juce::String& name)
{
    for (auto t : allTypes)
        if (name == pageCommandName (t))
            return t;

    return {};
}

template <typename Value>
bool take (std::optional<Value> read, Value& into)
{
    if (! read.has_value())
        return false;

    into = *read;
    return true;
}

std::optional<PageCommand> readCommand (const juce::var& element)
{
    if (element.getDynamicObject() == nullptr)
        return {};

    const auto& typeValue = element["type"];
    const auto type = typeValue.isString() ? typeNamed (typeValue.toString()) : std::nullopt;

    if (! type.has_value())
        return {};

    PageCommand c;
    c.type = *type;

    // The slot is read for every command, so a hostile value skips any of them.
    if (! take (readInt (element, "slot"), c.slot))
        return {};

    bool ok = true;

    switch (c.type)
    {
        case PageCommandType::pick:
            ok = take (readInt (element, "index"), c.index) && take (readInt (element, "listVersion"), c.listVersion);
            break;
        case PageCommandType::move:
            ok = take (readInt (element, "dir"), c.dir);
            break;
        case PageCommandType::bypass:
        case PageCommandType::match:
        case PageCommandType::useStandardFolders:
            ok = take (readBool (element, "on"), c.on);
            break;
        case PageCommandType::bands:
            ok = take (readFloat (element, "lo"), c.lo) && take (readFloat (element, "hi"), c.hi)
              && take (readInt (element, "mask"), c.mask) && take (readInt (element, "slope"), c.slope);
            break;
        case PageCommandType::solo:
            ok = take (readInt (element, "band"), c.band);
            break;
        case PageCommandType::savePreset:
        case PageCommandType::loadPreset:
        case PageCommandType::deletePreset:
            ok = take (readText (element, "name"), c.text);
            break;
        case PageCommandType::removeScanFolder:
            ok = take (readText (element, "path"), c.text);
            break;
        case PageCommandType::roll:
        case PageCommandType::remove:
        case PageCommandType::expand:
        case PageCommandType::recalibrate:
        case PageCommandType::list:
        case PageCommandType::presets:
        case PageCommandType::hostSpace:
        case PageCommandType::addScanFolder:
        case PageCommandType::rescan:
            break;
    }

    return ok ? std::optional<PageCommand> (c) : std::nullopt;
}

std::optional<SlotRect> readSlotRect (const juce::var& v)
{
    SlotRect r;

    if (v.getDynamicObject() != nullptr && take (readInt (v, "x"), r.x) && take (readInt (v, "y"), r.y)
         && take (readInt (v, "width"), r.width) && take (readInt (v, "height"), r.height)
         && take (readInt (v, "maxH"), r.maxH))
        return r;

    return {};
}

std::optional<ContentSize> readContentSize (const juce::var& v)
{
    ContentSize s;

    if (v.getDynamicObject() != nullptr && take (readInt (v, "width"), s.width) && take (readInt (v, "height"), s.height))
        return s;

    return {};
}
}

const char* pageCommandName (PageCommandType type)
{
    switch (type)
    {
        case PageCommandType::roll:               return "roll";
        case PageCommandType::pick:               return "pick";
        case PageCommandType::remove:             return "remove";
        case PageCommandType::move:               return "move";
        case PageCommandType::bypass:             return "bypass";
        case PageCommandType::bands:              return "bands";
        case PageCommandType::solo:               return "solo";
        case PageCommandType::expand:             return "expand";
        case PageCommandType::match:              return "match";
        case PageCommandType::recalibrate:        return "recalibrate";
        case PageCommandType::list:               return "list";
        case PageCommandType::presets:            return "presets";
        case PageCommandType::savePreset:         return "savePreset";
        case PageCommandType::loadPreset:         return "loadPreset";
        case PageCommandType::deletePreset:       return "deletePreset";
        case PageCommandType::hostSpace:          return "hostSpace";
        case PageCommandType::addScanFolder:      return "addScanFolder";
        case PageCommandType::removeScanFolder:   return "removeScanFolder";
        case PageCommandType::useStandardFolders: return "useStandardFolders";
        case PageCommandType::rescan:             return "rescan";
    }

    return "";
}

bool PageCommand::operator== (const PageCommand& o) const
{
    return type == o.type && slot == o.slot && index == o.index && listVersion == o.listVersion
        && dir == o.dir && mask == o.mask && slope == o.slope && band == o.band
        && lo == o.lo && hi == o.hi && on == o.on && text == o.text;
}

std::optional<PageReply> parsePageReply (const juce::String& payload)
{
    if (payload.trim().isEmpty())
        return {};

    const auto guarded = guardForJuceReader (payload);

    if (! guarded.has_value())
        return {};

    juce::var parsed;

    if (juce::JSON::parse (*guarded, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return {};

    PageReply reply;

    if (auto* cmds = parsed["cmds"].getArray(); cmds != nullptr && ! cmds->isEmpty())
    {
        reply.hadCommands = true;

        for (auto& element : *cmds)
            if (auto command = readCommand (element))
                reply.commands.push_back (*command);
    }

    reply.slot = readSlotRect (parsed["slot"]);
    reply.content = readContentSize (parsed["content"]);
    return reply;
}

std::optional<ContentSize> contentSizeToApply (ContentSize asked, WindowCap cap, ContentSize current)
{
    if (asked.width <= 0 || asked.height <= 0)
        return {};

    const ContentSize wanted { asked.width < 520 ? 520 : juce::jmin (asked.width, cap.width),
                               asked.height < 380 ? 380 : juce::jmin (asked.height, cap.height) };

    if (std::abs ((juce::int64) wanted.width - current.width) > 2 || std::abs ((juce::int64) wanted.height - current.height) > 2)
        return wanted;

    return {};
}

std::optional<SlotRectAction> slotRectAction (bool hostedEditorExists, const std::optional<SlotRect>& reported,
                                              const SlotRect& slotArea)
{
    if (! hostedEditorExists || ! reported.has_value())
        return {};

    SlotRectAction action;
    action.fitMaxH = reported->maxH;

    if (reported->width > 0 && reported->height > 0 && ! reported->sameAreaAs (slotArea))
        action.layOutTo = reported;

    return action;
}
}
