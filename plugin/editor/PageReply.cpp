/*
 * Turns the page's JSON reply into typed commands, a hosted-editor rectangle and a content size,
 * and decides what the editor does with the last two. parsePageReply checks the byte length first,
 * then parses with a member limit. It hands each "cmds" element to readCommand, and the "slot" and
 * "content" objects to their readers. Each reader builds a FieldReader over one object, reads
 * every field it needs, and drops the whole item if the reader noted a problem, adding one line to
 * the reply's refusals. contentSizeToApply and slotRectAction are pure decisions that the editor
 * applies after parsing.
 */
#include "editor/PageReply.h"

#include "core/SafeJson.h"

#include <cmath>
#include <limits>

namespace tesk::editor
{
namespace
{
// Every enum value, in declaration order. typeNamed scans only this table, so a type left out here
// could not be read from a page even though pageCommandName still names it.
constexpr PageCommandType allTypes[] = {
    PageCommandType::roll, PageCommandType::pick, PageCommandType::remove, PageCommandType::move,
    PageCommandType::bypass, PageCommandType::bands, PageCommandType::solo, PageCommandType::expand,
    PageCommandType::match, PageCommandType::recalibrate, PageCommandType::list, PageCommandType::presets,
    PageCommandType::savePreset, PageCommandType::loadPreset, PageCommandType::deletePreset,
    PageCommandType::hostSpace, PageCommandType::addScanFolder, PageCommandType::removeScanFolder,
    PageCommandType::useStandardFolders, PageCommandType::rescan
};

/** Reads the fields of one object the way juce::var converts them, remembering the first
    field it had to refuse and why. A missing or null field reads as 0, false or empty text. */
class FieldReader
{
public:
    // Keeps a reference to the object, so a reader must not outlive the var it was given. Every
    // reader in this file lives within one function call.
    explicit FieldReader (const juce::var& o) : object (o) {}

    /** The first refusal, as "its "key" <why>", or empty while every field was taken. */
    const juce::String& problem() const noexcept    { return firstProblem; }

    // Missing reads 0 and booleans read 1 or 0. Ints are taken as they are, 64-bit and double
    // values are cut toward zero if they fit, and text is read by its leading digits. Anything
    // else, such as an array or an object, is refused. Examples: 3.9 gives 3, -3.9 gives -3,
    // "42abc" gives 42, and 3e9 is refused.
    int readInt (const char* key)
    {
        const auto& v = object[key];

        if (isMissing (v))          return 0;
        if (v.isBool())             return v ? 1 : 0;
        if (v.isInt())              return (int) v;
        // Going through double loses low digits of huge int64 values, but fitInt refuses those
        // anyway, so only values inside int range ever come back.
        if (v.isInt64())            return fitInt ((double) (juce::int64) v, key);
        if (v.isDouble())           return fitInt ((double) v, key);
        if (v.isString())           return leadingInteger (v.toString(), key);

        return refuse (key, "is not a number"), 0;
    }

    // Text goes through getDoubleValue, and the finiteness and range checks below apply to that
    // result just as they do to numbers.
    float readFloat (const char* key)
    {
        const auto& v = object[key];
        double d = 0.0;

        if (isMissing (v))                                  return 0.0f;
        // A boolean becomes 1.0 or 0.0 here.
        if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())    d = (double) v;
        else if (v.isString())                              d = v.toString().getDoubleValue();
        else                                                return refuse (key, "is not a number"), 0.0f;

        if (! std::isfinite (d))
            return refuse (key, "is not finite"), 0.0f;

        // Casting a double beyond the largest float would give infinity. For example, 3.5e38 is
        // refused while 3.4e38 passes. A tiny value such as 1e-50 passes this check and rounds to
        // 0.
        if (std::abs (d) > (double) std::numeric_limits<float>::max())
            return refuse (key, "does not fit a float"), 0.0f;

        return (float) d;
    }

    // Numbers are true when non-zero, and a double must also be finite. Text is true when a
    // non-zero digit follows an optional minus, or when it is "true" or "yes" in any case.
    // Examples: " -007 " gives true, while "0.5", "0000", "no" and an empty text give false,
    // because only the digits before the first other character count.
    bool readBool (const char* key)
    {
        const auto& v = object[key];

        if (isMissing (v))          return false;
        if (v.isBool())             return (bool) v;
        if (v.isInt() || v.isInt64())   return (bool) v;

        if (v.isDouble())
        {
            if (! std::isfinite ((double) v))
                return refuse (key, "is not finite"), false;

            return (double) v != 0.0;
        }

        if (v.isString())
        {
            // As the framework reads a text as a boolean, without its integer wrapping round.
            const auto text = v.toString().trim();
            // Only whether any digit is non-zero is recorded, so a digit run of any length such as
            // "99999999999" is judged without building a number.
            auto p = text.getCharPointer();
            if (*p == '-')  ++p;
            bool nonZero = false;
            for (; p.isDigit(); ++p)
                nonZero = nonZero || *p != '0';
            return nonZero || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
        }

        return refuse (key, "is not true or false"), false;
    }

    // Text, numbers and booleans are taken in their var text form, while arrays and objects are
    // refused. The text is then refused if it holds tesk::badCharacterMark or is longer than
    // maxBytes. Example with maxBytes 255: a 255-byte name passes and a 256-byte one is refused.
    juce::String readText (const char* key, int maxBytes)
    {
        const auto& v = object[key];
        juce::String text;

        if (isMissing (v))                                  return {};
        // A non-finite double is caught before toString, which would otherwise turn it into text
        // that passes every check below.
        if (v.isDouble() && ! std::isfinite ((double) v))   return refuse (key, "is not finite"), juce::String();

        if (v.isString() || v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
            text = v.toString();
        else
            return refuse (key, "is not text"), juce::String();

        if (text.getCharPointer().indexOf (tesk::badCharacterMark) >= 0)
            return refuse (key, "holds a character no text may hold"), juce::String();

        // sizeInBytes counts the terminating zero, hence the minus one. The limit is in encoded
        // bytes, not characters.
        if (text.getCharPointer().sizeInBytes() - 1 > (size_t) maxBytes)
            return refuse (key, "is longer than " + juce::String (maxBytes) + " bytes"), juce::String();

        return text;
    }

private:
    // Both kinds of empty var count as absent, so a field the object lacks reads as the type's
    // zero without a refusal.
    static bool isMissing (const juce::var& v)     { return v.isVoid() || v.isUndefined(); }

    // Cuts toward zero before the range check. So 2147483647.9 becomes 2147483647 and fits, while
    // -2147483649.0 is refused.
    int fitInt (double d, const char* key)
    {
        if (! std::isfinite (d))
            return refuse (key, "is not finite"), 0;

        const auto whole = std::trunc (d);

        if (whole < (double) std::numeric_limits<int>::min() || whole > (double) std::numeric_limits<int>::max())
            return refuse (key, "does not fit an integer"), 0;

        return (int) whole;
    }

    /** As the framework reads a text as an integer (blanks, a minus, the digits up to the
        first other character), refusing what would not fit rather than wrapping round. */
    int leadingInteger (const juce::String& text, const char* key)
    {
        // Leading blanks are skipped and one minus is allowed. A plus sign or text with no digits
        // stops at once and reads 0, without a refusal.
        auto p = text.getCharPointer().findEndOfWhitespace();
        const auto negative = *p == '-';

        if (negative)
            ++p;

        juce::int64 value = 0;

        for (; p.isDigit(); ++p)
        {
            value = value * 10 + (*p - '0');

            // The bound of one past the int maximum lets the magnitude of the int minimum through.
            // Stopping as soon as it is passed keeps the int64 from overflowing on any number of
            // digits. Trace: "-2147483648" reaches 2147483648, is negated and fits, while
            // "2147483648" reaches fitInt and is refused.
            if (value > (juce::int64) std::numeric_limits<int>::max() + 1)
                return refuse (key, "does not fit an integer"), 0;
        }

        return fitInt ((double) (negative ? -value : value), key);
    }

    // Only the first problem is kept; later reads still run and return their zero. The stored line
    // reads, for example, its "slot" is not a number.
    void refuse (const char* key, const juce::String& why)
    {
        if (firstProblem.isEmpty())
            firstProblem = "its \"" + juce::String (key) + "\" " + why;
    }

    const juce::var& object;
    juce::String firstProblem;
};

// Compares exactly, so the case counts: "Roll" is unknown and gives nothing.
std::optional<PageCommandType> typeNamed (const juce::String& name)
{
    for (auto t : allTypes)
        if (name == pageCommandName (t))
            return t;

    return {};
}

/** The element's command, or nothing; `refusal` says why a command of a known type was not
    taken. */
std::optional<PageCommand> readCommand (const juce::var& element, juce::String& refusal)
{
    // An element that is not an object, such as a number, a string, an array or null, is skipped
    // without a refusal line.
    if (element.getDynamicObject() == nullptr)
        return {};

    const auto& typeValue = element["type"];
    // A "type" that is not text is treated like an unknown name.
    const auto type = typeValue.isString() ? typeNamed (typeValue.toString()) : std::nullopt;

    if (! type.has_value())
        return {};

    PageCommand c;
    c.type = *type;

    FieldReader read (element);

    // The slot is read for every command, so a hostile value skips any of them.
    c.slot = read.readInt ("slot");

    // Lists every enum value with no default, so a compiler that warns on unhandled enum cases
    // flags a type added later but not read here.
    switch (c.type)
    {
        case PageCommandType::pick:
            c.index = read.readInt ("index");
            c.listVersion = read.readInt ("listVersion");
            break;
        case PageCommandType::move:
            c.dir = read.readInt ("dir");
            break;
        case PageCommandType::bypass:
        case PageCommandType::match:
        case PageCommandType::useStandardFolders:
            c.on = read.readBool ("on");
            break;
        case PageCommandType::bands:
            c.lo = read.readFloat ("lo");
            c.hi = read.readFloat ("hi");
            c.mask = read.readInt ("mask");
            c.slope = read.readInt ("slope");
            break;
        case PageCommandType::solo:
            c.band = read.readInt ("band");
            break;
        case PageCommandType::savePreset:
        case PageCommandType::loadPreset:
        case PageCommandType::deletePreset:
            c.text = read.readText ("name", maxPresetNameBytes);
            break;
        case PageCommandType::removeScanFolder:
            c.text = read.readText ("path", maxPageTextBytes);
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

    // One bad field drops the whole command. Example line: page: skipped a "bands" command - its
    // "lo" is not finite.
    if (read.problem().isNotEmpty())
    {
        refusal = "page: skipped a \"" + juce::String (pageCommandName (c.type)) + "\" command - " + read.problem();
        return {};
    }

    return c;
}

// A non-object is dropped silently. All five fields are read before the problem is checked, and
// one bad field drops the whole rectangle.
std::optional<SlotRect> readSlotRect (const juce::var& v, juce::StringArray& refusals)
{
    if (v.getDynamicObject() == nullptr)
        return {};

    FieldReader read (v);
    SlotRect r;
    r.x = read.readInt ("x");
    r.y = read.readInt ("y");
    r.width = read.readInt ("width");
    r.height = read.readInt ("height");
    r.maxH = read.readInt ("maxH");

    if (read.problem().isNotEmpty())
    {
        refusals.add ("page: ignored the hosted editor's rectangle - " + read.problem());
        return {};
    }

    return r;
}

// Follows the same rule as readSlotRect, for the two size fields.
std::optional<ContentSize> readContentSize (const juce::var& v, juce::StringArray& refusals)
{
    if (v.getDynamicObject() == nullptr)
        return {};

    FieldReader read (v);
    ContentSize s;
    s.width = read.readInt ("width");
    s.height = read.readInt ("height");

    if (read.problem().isNotEmpty())
    {
        refusals.add ("page: ignored the content size - " + read.problem());
        return {};
    }

    return s;
}
}

// The empty text is reached only by a value outside the enum, such as a cast integer.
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

// Compares every field, including those the type does not use, which reading leaves at 0.
bool PageCommand::operator== (const PageCommand& o) const
{
    return type == o.type && slot == o.slot && index == o.index && listVersion == o.listVersion
        && dir == o.dir && mask == o.mask && slope == o.slope && band == o.band
        && lo == o.lo && hi == o.hi && on == o.on && text == o.text;
}

std::optional<PageReply> parsePageReply (const juce::String& payload)
{
    PageReply reply;

    // Measured before anything else looks at it: a reply beyond the limit costs no more than that.
    if (payload.getCharPointer().sizeInBytes() - 1 > (size_t) maxPageReplyBytes)
    {
        // A reply with only this refusal is returned rather than nothing, so the caller still logs
        // why the payload was dropped.
        reply.refusals.add ("page: refused a reply larger than " + juce::String (maxPageReplyBytes) + " bytes");
        return reply;
    }

    // An empty or all-blank payload, such as "  \n", gives nothing and no log line.
    if (! payload.containsNonWhitespaceChars())
        return {};

    tesk::JsonLimits limits;
    limits.maxMembers = maxPageReplyMembers;
    limits.markBadCharacters = true;

    const auto parsed = tesk::readJsonSafely (payload, limits);

    // Only these two refusals become log lines. Any other outcome of the reader is judged below,
    // only by whether an object came back.
    if (parsed.refusal == tesk::JsonRefusal::tooDeep)
        reply.refusals.add ("page: refused a reply nested deeper than its reader allows");
    else if (parsed.refusal == tesk::JsonRefusal::tooManyMembers)
        reply.refusals.add ("page: refused a reply of more than " + juce::String (maxPageReplyMembers) + " fields");

    // A refused reply carries no commands and leaves hadCommands false, so the editor runs nothing
    // for it.
    if (! reply.refusals.isEmpty())
        return reply;

    // Bad JSON or a top level that is an array, number or text gives nothing, with no line.
    if (! parsed.value.has_value() || parsed.value->getDynamicObject() == nullptr)
        return {};

    const auto& root = *parsed.value;

    // A missing or empty "cmds" leaves hadCommands false, so the editor does not sync its hosted
    // editor for this reply.
    if (auto* cmds = root["cmds"].getArray(); cmds != nullptr && ! cmds->isEmpty())
    {
        reply.hadCommands = true;

        // Only the first 256 elements are read. With 300, the last 44 are never looked at, and one
        // line says "skipped 44 command(s) beyond the first 256 of one reply".
        for (int i = 0; i < juce::jmin (cmds->size(), maxPageCommandsPerReply); ++i)
        {
            juce::String refusal;

            // The refusal text is declared inside the loop, so each element starts with none, and
            // an unknown type adds no line.
            if (auto command = readCommand (cmds->getReference (i), refusal))
                reply.commands.push_back (*command);
            else if (refusal.isNotEmpty())
                reply.refusals.add (refusal);
        }

        if (cmds->size() > maxPageCommandsPerReply)
            reply.refusals.add ("page: skipped " + juce::String (cmds->size() - maxPageCommandsPerReply)
                                + " command(s) beyond the first " + juce::String (maxPageCommandsPerReply) + " of one reply");
    }

    // The slot and content are read whether or not commands were present, each on its own, and
    // each adds its own refusal line.
    reply.slot = readSlotRect (root["slot"], reply.refusals);
    reply.content = readContentSize (root["content"], reply.refusals);
    return reply;
}

// The minimum is applied before the cap and wins when the asked size is below it. The cap bounds
// only larger sizes, and windowCapFor never makes a cap below 520 x 380. Example: asked 400 x 900,
// cap 1900 x 1020 and current 960 x 812 give 520 x 900. Asked 961 x 813 against 960 x 812 gives
// nothing.
std::optional<ContentSize> contentSizeToApply (ContentSize asked, WindowCap cap, ContentSize current)
{
    if (asked.width <= 0 || asked.height <= 0)
        return {};

    const ContentSize wanted { asked.width < 520 ? 520 : juce::jmin (asked.width, cap.width),
                               asked.height < 380 ? 380 : juce::jmin (asked.height, cap.height) };

    // The int64 casts keep the subtraction from overflowing for extreme int sizes.
    if (std::abs ((juce::int64) wanted.width - current.width) > 2 || std::abs ((juce::int64) wanted.height - current.height) > 2)
        return wanted;

    return {};
}

// When a hosted editor exists and a rectangle was reported, maxH is always passed on. A new layout
// is added only for a positive area that differs in position or size from slotArea; maxH is not
// compared. Example: a reported width of 0 with maxH 500 gives a fit to 500 and no layout.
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
