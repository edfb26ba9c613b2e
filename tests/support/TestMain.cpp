/*
 * Runs the tests with HOME and TMPDIR isolated before anything reads them, inside JUCE's GUI
 * initialisation, then removes the private folders.
 */
#include "core/ThreadRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    tesk::test::isolateProcess();
    tesk::checkThreadRules (true);
    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        result = RUN_ALL_TESTS();
    }

    tesk::test::removeIsolatedFolders();
    return result;
}
