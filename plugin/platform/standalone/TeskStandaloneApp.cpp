// The standalone program's application object: the framework's own standalone window and
// settings, as its stock application sets them up, plus a StandaloneChainKeeper, so the chain
// is kept however the program ends (the stock application saves it only when the window's
// close button is pressed or the system asks the program to quit).

#include "StandaloneChainKeeper.h"

#if ! JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
 #error "the standalone target must be built with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1 (cmake/TeskSources.cmake)"
#endif

namespace
{
class TeskStandaloneApp final : public juce::JUCEApplication
{
public:
    TeskStandaloneApp()
    {
        // The stock application's settings file, "~/.config/Tesk.settings".
        juce::PropertiesFile::Options options;
        options.applicationName     = getApplicationName();
        options.filenameSuffix      = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName          = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override            { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override         { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                  { return true; }
    void anotherInstanceStarted (const juce::String&) override  {}

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);

        chainKeeper = std::make_unique<StandaloneChainKeeper> (*mainWindow);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        chainKeeper = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<StandaloneChainKeeper> chainKeeper;
};
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TeskStandaloneApp();
}
