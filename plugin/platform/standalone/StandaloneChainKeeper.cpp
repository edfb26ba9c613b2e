#include "StandaloneChainKeeper.h"
#include "core/Log.h"
#include "engine/TeskProcessor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace
{
    constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };
    constexpr int pollMs = 100;

    // A quit signal that comes this long after the first one finds the quit stuck and ends the
    // program: at once when the quit's save has not even returned, or half a second once it has
    // (signals sent together, as a logout's SIGTERM and SIGHUP, are still one request).
    constexpr juce::int64 stuckQuitMs = 3000;
    constexpr juce::int64 stuckAfterSaveMs = 500;

    // Shared with the signal handlers, so each must be lock-free to be safe there.
    std::atomic<int> caughtSignal { 0 };                 // the request the timer has not taken yet
    std::atomic<juce::int64> quitRequestedAtMs { 0 };    // when the first quit signal came (0: none)
    std::atomic<bool> quitSaveDone { false };            // the quit's save has returned
    static_assert (std::atomic<int>::is_always_lock_free);
    static_assert (std::atomic<juce::int64>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);

    juce::int64 monotonicMs() noexcept          // clock_gettime may be called in a signal handler
    {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        return std::max<juce::int64> (1, (juce::int64) now.tv_sec * 1000 + now.tv_nsec / 1000000);
    }

    /** The first quit signal is the request; more of them while its save is under way are the
        same request (a terminal signals every process of its foreground group, a user presses
        Ctrl-C twice, a logout sends SIGTERM and then SIGHUP). One that comes once the save has
        had its chance ends the program at once, as the signal's default action would. */
    extern "C" void noteQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;
        const auto now = monotonicMs();
        juce::int64 none = 0;

        if (quitRequestedAtMs.compare_exchange_strong (none, now))
        {
            caughtSignal.store (signalNumber);
        }
        else if (const auto since = now - quitRequestedAtMs.load();
                 since >= stuckQuitMs || (quitSaveDone.load() && since >= stuckAfterSaveMs))
        {
            // Delivered once this handler returns (the signal is blocked while it runs).
            struct sigaction defaultAction {};
            sigemptyset (&defaultAction.sa_mask);
            defaultAction.sa_handler = SIG_DFL;
            ::sigaction (signalNumber, &defaultAction, nullptr);
            ::raise (signalNumber);
        }

        errno = savedErrno;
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
        action.sa_flags = SA_RESTART;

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

        // The close button leaves the settings file to be written later; a signal that ends the
        // program from here on must find the chain on disk.
        flushSettings();
        quitSaveDone = true;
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
    flushSettings();
}

void StandaloneChainKeeper::flushSettings()
{
    // The framework writes its settings file a few seconds after a change; written now, a
    // crash right after the save still finds the chain there.
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder.settings.get()))
        if (! file->saveIfNeeded())
            teskLog ("standalone: FAILED to save the chain to " + file->getFile().getFullPathName());
}
