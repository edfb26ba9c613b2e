#include "engine/StateSaveSchedule.h"

#include <gtest/gtest.h>
#include <vector>

// The standalone's saves after a change: 1 s after the last change, 3 s after the first at the
// latest, never without a change; the same across a wrap of the millisecond counter.
TEST (StateSaveSchedule, SavesOnceTheChangesPauseOrAtTheLatestAfterAWhile)
{
    struct Row
    {
        const char* name;
        std::vector<juce::uint32> changesAtMs;
        std::vector<juce::uint32> savesAtMs;        // the 100 ms ticks that save, up to 10 s
    };

    const Row rows[] = {
        { "no change",                  {},                     {} },
        { "one change",                 { 50 },                 { 1100 } },
        { "changes pausing at 0.9 s",   { 0, 500, 900 },        { 1900 } },
        { "a change after a save",      { 0, 4000 },            { 1000, 5000 } },
        { "a knob being turned",        { 0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000, 3300, 3600 },
                                                                { 3000, 4600 } },
    };

    for (const juce::uint32 start : { 0u, 0xffffffffu - 2000u })
    {
        for (const auto& row : rows)
        {
            tesk::StateSaveSchedule schedule (7);
            juce::uint32 count = 7;
            std::vector<juce::uint32> saves;

            for (juce::uint32 t = 0; t <= 10000; t += 50)
            {
                for (auto at : row.changesAtMs)
                    if (at == t)
                        ++count;

                if (t % 100 == 0 && schedule.isDue (count, start + t))
                {
                    saves.push_back (t);
                    schedule.saved();
                }
            }

            EXPECT_EQ (saves, row.savesAtMs) << row.name << ", clock starting at " << start;
        }
    }
}
