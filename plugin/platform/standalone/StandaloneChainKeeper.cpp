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

    void handleQuitSignals (bool handle)
    {
        struct sigaction action {};
        sigemptyset (&action.sa_mask);

        if (handle)
        {
            action.sa_handler = noteQuitSignal;
            action.sa_flags = (int) SA_RESETHAND;       // a second one of the same kind ends the program
        }
        else
        {
            action.sa_handler = SIG_DFL;
        }

        for (auto signalNumber : quitSignals)
            ::sigaction (signalNumber, &action, nullptr);
    }
}

StandaloneChainKeeper::StandaloneChainKeeper (juce::StandaloneFilterWindow& w)
    : window (w),
      holder (*w.getPluginHolder()),
      processor (dynamic_cast<TeskProcessor*> (holder.processor.get())),
      schedule (processor != nullptr ? processor->getStateChangeCount() : 0u)
{
    // Replaces the framework's own SIGINT handler, which quits without saving.
    handleQuitSignals (true);
    startTimer (pollMs);
}

StandaloneChainKeeper::~StandaloneChainKeeper()
{
    stopTimer();
    handleQuitSignals (false);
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
