// A small VST3 host, run as a process of its own the way a DAW runs Tesk: it finds Tesk.vst3
// where a DAW would (or where it is told), loads it through JUCE's VST3 hosting and carries out
// the steps named on its command line, in order, on one Tesk instance, printing what it saw as
// "key: value" lines for the test that started it. It knows Tesk only as a plug-in, and Tesk's
// files only where a user would touch them (the scan folders, the log).
//
//   tesk_test_host [--plugin <bundle>] [--scan-folder <folder>] <step>...
//
//   --plugin <bundle>        the Tesk.vst3 to load; default ~/.vst3/Tesk.vst3
//   --scan-folder <folder>   before anything loads, has Tesk walk only this folder (its
//                            scan-paths.txt, as a user choosing folders leaves it)
//
//   describe                 "type: <name> | <maker> | <category>" per type in the bundle
//   cycle <n>                creates and destroys Tesk n times, as a DAW's scanner does;
//                            "cycle: <n> done, most children at once <k>", then one
//                            "cycle child: <pid> (<name>) <command line>" per child seen
//   sine                     2 s of a 1 kHz sine at -6 dBFS, stereo, 48 kHz, 512-sample blocks;
//                            "sine: largest difference <x> after the first second" and
//                            "sine level: <dB>", the output's RMS over the last second
//   open-editor              opens Tesk's editor (not shown), as a user opening it does
//   close-editor             closes it again
//   wait-log <text> <s>      runs the message loop until Tesk's log holds the text, at most s
//                            seconds; "wait-log: found" or "wait-log: timed out"
//   wait-log-count <text> <n> <s>
//                            the same, until the text stands n times among the lines logged
//                            since this host started; "wait-log-count: found" or "... timed out"
//   pump <ms>                runs the message loop for a while
//   save-state <file>        writes Tesk's state to the file; "save-state: <bytes> bytes"
//   save-for <ms> <file>     saves Tesk's state over and over for a while without running the
//                            message loop, as a host's autosave thread does, writing the last
//                            to the file; "save-for: <n> saves, longest <ms> ms"
//   load-state <file>        gives Tesk the state in the file; "load-state: <bytes> bytes"
//   load-chain <file>        gives Tesk a chain written as Tesk's own XML document (as a chain
//                            preset holds it), wrapped as a VST3 host keeps a plug-in's state;
//                            "load-chain: <bytes> bytes"
//   round-trip <s>           gives Tesk's state to a fresh instance and compares that one's
//                            state with it for up to s seconds (a restore may take a while);
//                            "round-trip: same, <bytes> bytes" or "round-trip: differs"
//
// The first line is "host pid: <pid>", the last "steps: done" once Tesk was closed after the last
// step (a host that died on the way never prints it). Exit code 0 when every step ran (what it saw is for the
// test to judge), 1 when the command line is wrong, 2 when Tesk cannot be loaded.

#include "support/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::File perUserFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("MOLV Tesk");
    }

    juce::File logFile()
    {
        const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESK_LOG_FILE", {});
        return chosen.isNotEmpty() ? juce::File (chosen) : perUserFolder().getChildFile ("logs/tesk.log");
    }

    void say (const juce::String& key, const juce::String& value)
    {
        std::cout << key << ": " << value << std::endl;
    }

    void pumpFor (int milliseconds)
    {
        tesk::test::dispatchMessagesFor (milliseconds);
    }

    // This process's children, each as "<pid> <command line>".
    juce::StringArray childProcesses()
    {
        const auto self = juce::String ((int) ::getpid());
        juce::StringArray children;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() > 1 && fields[1] == self)
            {
                juce::MemoryBlock commandLine;
                entry.getFile().getChildFile ("cmdline").loadFileAsData (commandLine);
                std::replace (static_cast<char*> (commandLine.getData()),
                              static_cast<char*> (commandLine.getData()) + commandLine.getSize(), '\0', ' ');
                children.add (entry.getFile().getFileName() + " " + stat.upToFirstOccurrenceOf (")", true, false)
                              .fromFirstOccurrenceOf (" ", false, false) + " " + commandLine.toString().trim());
            }
        }

        return children;
    }

    class Host
    {
    public:
        explicit Host (const juce::File& bundle)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, bundle.getFullPathName());

            for (auto* type : found)
                types.add (*type);
        }

        bool hasTesk() const        { return ! types.isEmpty(); }

        std::unique_ptr<juce::AudioPluginInstance> create()
        {
            juce::String error;
            auto created = format.createInstanceFromDescription (types.getReference (0), sampleRate, blockSize, error);

            if (created == nullptr)
                say ("error", "could not create Tesk: " + error);

            return created;
        }

        juce::AudioPluginInstance& tesk()
        {
            if (instance == nullptr)
            {
                instance = create();

                if (instance == nullptr)
                    std::exit (2);

                instance->enableAllBuses();
                instance->prepareToPlay (sampleRate, blockSize);
            }

            return *instance;
        }

        void describe()
        {
            for (auto& type : types)
                say ("type", type.name + " | " + type.manufacturerName + " | " + type.category);
        }

        void cycle (int times)
        {
            juce::StringArray seen;
            int most = 0;

            const auto look = [&]
            {
                const auto children = childProcesses();
                most = juce::jmax (most, children.size());
                seen.addArray (children);
            };

            look();

            for (int i = 0; i < times; ++i)
            {
                auto scanned = create();

                if (scanned == nullptr)
                    std::exit (2);

                look();
                juce::ignoreUnused (scanned->getName(), scanned->getTotalNumInputChannels(), scanned->getLatencySamples());
                scanned.reset();
                look();
            }

            say ("cycle", juce::String (times) + " done, most children at once " + juce::String (most));
            seen.removeDuplicates (false);

            for (const auto& child : seen)
                say ("cycle child", child);
        }

        void sine()
        {
            auto& plugin = tesk();
            const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
            const auto total = (int) sampleRate * 2;
            float largest = 0.0f;
            double sumOfSquares = 0.0;
            int counted = 0;

            for (int start = 0; start < total; start += blockSize)
            {
                juce::AudioBuffer<float> block (channels, blockSize), input (channels, blockSize);

                for (int i = 0; i < blockSize; ++i)
                {
                    const auto value = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (start + i) / sampleRate);

                    for (int ch = 0; ch < channels; ++ch)
                        input.setSample (ch, i, value);
                }

                block.makeCopyOf (input);
                juce::MidiBuffer midi;
                plugin.processBlock (block, midi);

                if (start >= (int) sampleRate)
                {
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        for (int i = 0; i < blockSize; ++i)
                        {
                            largest = juce::jmax (largest, std::abs (block.getSample (ch, i) - input.getSample (ch, i)));
                            sumOfSquares += (double) block.getSample (ch, i) * block.getSample (ch, i);
                            ++counted;
                        }
                    }
                }

                pumpFor (1);
            }

            say ("sine", "largest difference " + juce::String (largest, 6) + " after the first second");
            say ("sine level", juce::String (juce::Decibels::gainToDecibels (std::sqrt (sumOfSquares / juce::jmax (1, counted)), -200.0), 3));
        }

        void openEditor()           { editor.reset (tesk().createEditorIfNeeded()); say ("open-editor", editor != nullptr ? "open" : "none"); }
        void closeEditor()          { editor.reset(); }

        void saveState (const juce::File& file)
        {
            juce::MemoryBlock state;
            tesk().getStateInformation (state);
            file.replaceWithData (state.getData(), state.getSize());
            say ("save-state", juce::String ((int) state.getSize()) + " bytes");
        }

        void saveFor (int milliseconds, const juce::File& file)
        {
            juce::MemoryBlock state;
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
            double longest = 0.0;
            int saves = 0;

            do
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                tesk().getStateInformation (state);
                longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - start);
                ++saves;
            }
            while (juce::Time::getMillisecondCounterHiRes() < end);

            file.replaceWithData (state.getData(), state.getSize());
            say ("save-for", juce::String (saves) + " saves, longest " + juce::String (juce::roundToInt (longest)) + " ms");
        }

        void loadState (const juce::File& file)
        {
            juce::MemoryBlock state;
            file.loadFileAsData (state);
            tesk().setStateInformation (state.getData(), (int) state.getSize());
            say ("load-state", juce::String ((int) state.getSize()) + " bytes");
        }

        void loadChain (const juce::File& file)
        {
            // What a VST3 host keeps for a plug-in: its component's state (Tesk's own block)
            // in base-64 inside the framework's host-side wrapper.
            juce::MemoryBlock teskBlock, state;

            if (auto document = juce::parseXML (file))
                juce::AudioProcessor::copyXmlToBinary (*document, teskBlock);

            juce::XmlElement wrapper ("VST3PluginState");
            wrapper.createNewChildElement ("IComponent")->addTextElement (teskBlock.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (wrapper, state);

            tesk().setStateInformation (state.getData(), (int) state.getSize());
            say ("load-chain", juce::String ((int) teskBlock.getSize()) + " bytes");
        }

        void roundTrip (int seconds)
        {
            juce::MemoryBlock original;
            tesk().getStateInformation (original);

            auto fresh = create();

            if (fresh == nullptr)
                std::exit (2);

            fresh->setStateInformation (original.getData(), (int) original.getSize());

            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;
            juce::MemoryBlock restored;

            for (;;)
            {
                fresh->getStateInformation (restored);

                if (restored == original || juce::Time::getMillisecondCounter() >= deadline)
                    break;

                pumpFor (100);
            }

            say ("round-trip", restored == original ? "same, " + juce::String ((int) original.getSize()) + " bytes" : juce::String ("differs"));
        }

        void shutDown()
        {
            editor.reset();

            if (instance != nullptr)
                instance->releaseResources();

            instance.reset();
        }

    private:
        juce::VST3PluginFormat format;
        juce::Array<juce::PluginDescription> types;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    bool waitForLog (const juce::String& text, int seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;

        while (! logFile().loadFileAsString().contains (text))
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            pumpFor (50);
        }

        return true;
    }

    // How long the log was when this host started: earlier hosts may have written to it.
    const juce::int64 logLengthAtStart = logFile().getSize();

    int occurrencesSinceStart (const juce::String& text)
    {
        juce::FileInputStream in (logFile());

        if (! in.openedOk())
            return 0;

        in.setPosition (logLengthAtStart);
        const auto written = in.readEntireStreamAsString();
        int count = 0;

        for (auto at = written.indexOf (text); at >= 0; at = written.indexOf (at + text.length(), text))
            ++count;

        return count;
    }

    bool waitForLogCount (const juce::String& text, int times, int seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;

        while (occurrencesSinceStart (text) < times)
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            pumpFor (50);
        }

        return true;
    }

    void chooseScanFolder (const juce::File& folder)
    {
        const auto file = perUserFolder().getChildFile ("scan-paths.txt");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("defaults=off\n" + folder.getFullPathName() + "\n");
    }

    int usage (const juce::String& problem)
    {
        std::cerr << "tesk_test_host: " << problem << "\n"
                  << "usage: tesk_test_host [--plugin <bundle>] [--scan-folder <folder>] <step>...\n"
                  << "steps: describe, cycle <n>, sine, open-editor, close-editor, wait-log <text> <seconds>,\n"
                  << "       wait-log-count <text> <n> <seconds>, pump <ms>, save-state <file>,\n"
                  << "       save-for <ms> <file>, load-state <file>, load-chain <file>, round-trip <seconds>" << std::endl;
        return 1;
    }

    /** Takes the leading options off the arguments and returns the bundle to load (a scan folder
        is written at once). */
    juce::File takeOptions (juce::StringArray& args)
    {
        auto bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tesk.vst3");

        for (;;)
        {
            if (args.size() >= 2 && args[0] == "--plugin")
                bundle = juce::File (args[1]);
            else if (args.size() >= 2 && args[0] == "--scan-folder")
                chooseScanFolder (juce::File (args[1]));
            else
                return bundle;

            args.removeRange (0, 2);
        }
    }

    /** Runs the step at args[i], moving i past its arguments; false for an unknown step or one
        whose arguments are missing. */
    bool runStep (Host& host, const juce::StringArray& args, int& i)
    {
        const auto step = args[i];
        const auto hasArgument = [&] (int count) { return i + count < args.size(); };

        if (step == "describe")                                   host.describe();
        else if (step == "cycle" && hasArgument (1))              host.cycle (args[++i].getIntValue());
        else if (step == "sine")                                  host.sine();
        else if (step == "open-editor")                           host.openEditor();
        else if (step == "close-editor")                          host.closeEditor();
        else if (step == "pump" && hasArgument (1))               pumpFor (args[++i].getIntValue());
        else if (step == "save-state" && hasArgument (1))         host.saveState (juce::File (args[++i]));
        else if (step == "save-for" && hasArgument (2))
        {
            const auto milliseconds = args[++i].getIntValue();
            host.saveFor (milliseconds, juce::File (args[++i]));
        }
        else if (step == "load-state" && hasArgument (1))         host.loadState (juce::File (args[++i]));
        else if (step == "load-chain" && hasArgument (1))         host.loadChain (juce::File (args[++i]));
        else if (step == "round-trip" && hasArgument (1))         host.roundTrip (args[++i].getIntValue());
        else if (step == "wait-log-count" && hasArgument (3))
        {
            const auto text = args[++i];
            const auto times = args[++i].getIntValue();
            say ("wait-log-count", waitForLogCount (text, times, args[++i].getIntValue()) ? "found" : "timed out");
        }
        else if (step == "wait-log" && hasArgument (2))
        {
            const auto text = args[++i];
            say ("wait-log", waitForLog (text, args[++i].getIntValue()) ? "found" : "timed out");
        }
        else
        {
            return false;
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto bundle = takeOptions (args);

    if (args.isEmpty())
        return usage ("no steps");

    juce::ScopedJuceInitialiser_GUI messageThread;
    say ("host pid", juce::String ((int) ::getpid()));

    Host host (bundle);

    if (! host.hasTesk())
    {
        say ("error", "no plug-in found in " + bundle.getFullPathName());
        return 2;
    }

    for (int i = 0; i < args.size(); ++i)
    {
        if (! runStep (host, args, i))
        {
            host.shutDown();
            return usage ("unknown step or missing argument: " + args[i]);
        }
    }

    host.shutDown();
    say ("steps", "done");
    return 0;
}
