#include "catalogue/LaunchedChild.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

namespace tesk::scan
{
namespace
{
    const juce::File threadChildList ("/proc/thread-self/children");

    std::set<int> processIdsIn (const juce::String& text)
    {
        std::set<int> ids;

        for (const auto& token : juce::StringArray::fromTokens (text, " \n", {}))
            if (token.containsOnly ("0123456789") && token.getIntValue() > 0)
                ids.insert (token.getIntValue());

        return ids;
    }

    std::optional<std::set<int>> childrenOfThisThread()
    {
        if (! threadChildList.exists())
            return std::nullopt;

        return processIdsIn (threadChildList.loadFileAsString());
    }

    std::set<int> childrenOfThisProcess()
    {
        std::set<int> children;
        const auto self = juce::String ((int) ::getpid());

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto name = entry.getFile().getFileName();

            if (name.isEmpty() || ! name.containsOnly ("0123456789"))
                continue;

            // The parent's id follows the state letter, after the command name in brackets.
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() > 1 && fields[1] == self)
                children.insert (name.getIntValue());
        }

        return children;
    }

    int onlyNewcomer (const std::set<int>& before, const std::set<int>& after)
    {
        int found = 0;

        for (auto pid : after)
        {
            if (before.count (pid) != 0)
                continue;

            if (found != 0)
                return 0;

            found = pid;
        }

        return found;
    }

    std::timed_mutex& launchTurn()
    {
        static std::timed_mutex turn;
        return turn;
    }

    constexpr auto launchTurnWait = std::chrono::milliseconds (2000);
}

ChildSearch availableChildSearch()
{
    static const auto search = threadChildList.exists() ? ChildSearch::launchingThread : ChildSearch::wholeProcess;
    return search;
}

int launchAndFindChild (const std::function<void()>& launch, ChildSearch search)
{
    if (search == ChildSearch::launchingThread)
    {
        const auto before = childrenOfThisThread();
        launch();
        const auto after = childrenOfThisThread();
        return before.has_value() && after.has_value() ? onlyNewcomer (*before, *after) : 0;
    }

    std::unique_lock<std::timed_mutex> turn (launchTurn(), std::defer_lock);

    if (! turn.try_lock_for (launchTurnWait))
    {
        launch();
        return 0;
    }

    const auto before = childrenOfThisProcess();
    launch();
    return onlyNewcomer (before, childrenOfThisProcess());
}
}
