#include "editor/PageReply.h"

#include "core/SafeJson.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace tesk::editor
{
namespace
{
constexpr PageCommandType allTypes[] = {
    PageCommandType::roll, PageCommandType::pick, PageCommandType::remove, PageCommandType::move,
    PageCommandType::bypass, PageCommandType::bands, PageCommandType::solo, PageCommandType::expand,
    PageCommandType::match, PageCommandType::recalibrate, PageCommandType::list, PageCommandType::presets,
    PageCommandType::savePreset, PageCommandType::loadPreset, PageCommandType::deletePreset,
    PageCommandType::hostSpace, PageCommandType::addScanFolder, PageCommandType::removeScanFolder,
    PageCommandType::useStandardFolders, PageCommandType::rescan
};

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

    const auto parsed = tesk::parseJsonSafely (payload);

    if (! parsed.has_value() || parsed->getDynamicObject() == nullptr)
        return {};

    PageReply reply;

    if (auto* cmds = (*parsed)["cmds"].getArray(); cmds != nullptr && ! cmds->isEmpty())
    {
        reply.hadCommands = true;

        for (auto& element : *cmds)
            if (auto command = readCommand (element))
                reply.commands.push_back (*command);
    }

    reply.slot = readSlotRect ((*parsed)["slot"]);
    reply.content = readContentSize ((*parsed)["content"]);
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
