#include "StandaloneChainKeeper.h"
#include "core/Log.h"
#include "engine/TeskProcessor.h"

#include <atomic>
#include <csignal>

namespace
{
    constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };
    constexpr int pollMs = 100;

    // Written by the signal handler, so it must be lock-free to be safe there.
    std::atomic<int> caughtSignal { 0 };
    static_assert (std::atomic<int>::is_always_lock_free);

    extern "C" void noteQuitSignal (int signalNumber)
    {
        caughtSignal.store (signalNumber, std::memory_order_relaxed);
    }

    juce::String nameOf (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGINT:  return "SIGINT";
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            default:      return "signal " + juce::String (signalNumber);
        }
    }

    /** Takes the quit signals over, except one this program was started ignoring (as under
        nohup, which must keep working); returns the ones taken. */
    juce::Array<int> handleQuitSignals()
    {
        juce::Array<int> handled;
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = noteQuitSignal;
        action.sa_flags = (int) SA_RESETHAND;       // a second one of the same kind ends the program

        for (auto signalNumber : quitSignals)
        {
            struct sigaction previous {};

            if (::sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;

            if (::sigaction (signalNumber, &action, nullptr) == 0)
                handled.add (signalNumber);
        }

        return handled;
    }

    void giveBackDefaultActions (const juce::Array<int>& signalNumbers)
    {
        for (auto signalNumber : signalNumbers)
            std::signal (signalNumber, SIG_DFL);
    }
}

StandaloneChainKeeper::StandaloneChainKeeper (juce::StandaloneFilterWindow& w)
    : window (w),
      holder (*w.getPluginHolder()),
      processor (dynamic_cast<TeskProcessor*> (holder.processor.get())),
      schedule (processor != nullptr ? processor->getStateChangeCount() : 0u)
{
    // Replaces the framework's own SIGINT handler, which quits without saving.
    handledSignals = handleQuitSignals();
    startTimer (pollMs);
}

StandaloneChainKeeper::~StandaloneChainKeeper()
{
    stopTimer();
    giveBackDefaultActions (handledSignals);
}

void StandaloneChainKeeper::timerCallback()
{
    if (const auto signalNumber = caughtSignal.exchange (0); signalNumber != 0)
    {
        stopTimer();
        teskLog ("standalone: " + nameOf (signalNumber) + " - saving the chain and quitting");
        window.closeButtonPressed();
        return;
    }

    if (processor != nullptr
        && schedule.isDue (processor->getStateChangeCount(), juce::Time::getMillisecondCounter()))
    {
        saveChain();
        schedule.saved();
    }
}

void StandaloneChainKeeper::saveChain()
{
    holder.savePluginState();

    // The framework writes its settings file a few seconds after a change; written now, a
    // crash right after the save still finds the chain there.
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder.settings.get()))
        if (! file->saveIfNeeded())
            teskLog ("standalone: FAILED to save the chain to " + file->getFile().getFullPathName());
}
