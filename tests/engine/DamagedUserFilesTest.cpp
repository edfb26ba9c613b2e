// Every per-user file damaged in every way a user's folder can damage it: Tesk starts, the roll
// ends, the log names the file, and no quarantine or strike line that could be read is lost.
// One process per case (the catalogue reads each file once per process).

#include "LoadTestSupport.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/RecordFiles.h"
#include "catalogue/ScanFolders.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"
#include "roll/History.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace tesk::test;

    enum class Kind { ownCache, siblingCache, rollHistory, scanPaths, quarantine, strikes, marker };
    enum class Damage { nestedXml, linkToDevZero, fifo, folder, binaryJunk, nulBytes, hugeFile, noFinalNewline };

    const char* nameOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::ownCache:      return "OwnCache";
            case Kind::siblingCache:  return "SiblingCache";
            case Kind::rollHistory:   return "RollHistory";
            case Kind::scanPaths:     return "ScanPaths";
            case Kind::quarantine:    return "Quarantine";
            case Kind::strikes:       return "Strikes";
            case Kind::marker:        return "InFlightMarker";
        }
        return "";
    }

    const char* nameOf (Damage damage)
    {
        switch (damage)
        {
            case Damage::nestedXml:       return "NestedXml";
            case Damage::linkToDevZero:   return "LinkToDevZero";
            case Damage::fifo:            return "Fifo";
            case Damage::folder:          return "Folder";
            case Damage::binaryJunk:      return "BinaryJunk";
            case Damage::nulBytes:        return "NulBytes";
            case Damage::hugeFile:        return "HugeFile";
            case Damage::noFinalNewline:  return "NoFinalNewline";
        }
        return "";
    }

    bool isTextKind (Kind kind)
    {
        return kind == Kind::scanPaths || kind == Kind::quarantine || kind == Kind::strikes;
    }

    // What the per-user folder holds before the damage: two quarantined bundles, two strikes
    // and the marker of a process that died opening one of the struck bundles, so the start
    // quarantines it and rewrites both record files.
    const juce::StringArray quarantined { "/q/One.vst3", "/q/Two.vst3" };
    const juce::StringArray struck { "/s/One.vst3", "/m/Marked.vst3" };
    const juce::String marked ("/m/Marked.vst3");

    juce::File markerFile()
    {
        // Above the largest process id the system hands out: its process is certainly gone.
        return pluginCacheFile().getSiblingFile ("scan-inflight-999999999.txt");
    }

    juce::File fileOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::ownCache:      return pluginCacheFile();
            case Kind::siblingCache:  return tesk::userFolder().getSiblingFile ("MOLV Other").getChildFile ("plugin-cache.xml");
            case Kind::rollHistory:   return tesk::roll::rollHistoryFile();
            case Kind::scanPaths:     return tesk::scan::scanPathsFile();
            case Kind::quarantine:    return tesk::scan::quarantineFile();
            case Kind::strikes:       return tesk::scan::strikesFile();
            case Kind::marker:        return markerFile();
        }
        return {};
    }

    std::string joined (const juce::StringArray& lines, const char* lineBreak)
    {
        return lines.joinIntoString (lineBreak).toStdString();
    }

    // The kind's content with one line that a NUL byte spoils, and without its final line
    // break: both still hold what can be read.
    std::string readableContent (Kind kind, Damage damage, const juce::File& scanFolder)
    {
        const auto nul = damage == Damage::nulBytes;
        const std::string spoiled ("/spoi\0led\n", 10);

        switch (kind)
        {
            case Kind::ownCache:
            case Kind::siblingCache:
                return nul ? std::string ("<TESKPLUGINCACHE version=\"1\">\0</TESKPLUGINCACHE>", 48)
                           : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TESKPLUGINCACHE version=\"1\"/>";
            case Kind::rollHistory:
                return nul ? std::string ("<TESKROLLHISTORY version=\"1\"><PLUGINS>a\0</PLUGINS></TESKROLLHISTORY>", 68)
                           : "<TESKROLLHISTORY version=\"1\"><PLUGINS>x|y</PLUGINS></TESKROLLHISTORY>";
            case Kind::scanPaths:
                // The folder to walk comes after the spoiled line.
                return "defaults=off\n" + (nul ? spoiled : std::string()) + scanFolder.getFullPathName().toStdString();
            case Kind::quarantine:
                return nul ? "/q/One.vst3\n" + spoiled + "/q/Two.vst3\n" : joined (quarantined, "\n");
            case Kind::strikes:
                return nul ? "/s/One.vst3\n" + spoiled + "/m/Marked.vst3\n" : joined (struck, "\r\n");
            case Kind::marker:
                return nul ? std::string ("/m/Mar\0ked.vst3", 15) : marked.toStdString();
        }
        return {};
    }

    void damage (const juce::File& file, Kind kind, Damage how, const juce::File& scanFolder)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        const auto path = file.getFullPathName();

        switch (how)
        {
            case Damage::nestedXml:
                file.replaceWithText (juce::String::repeatedString ("<A>", 200000) + juce::String::repeatedString ("</A>", 200000));
                break;
            case Damage::linkToDevZero:
                juce::File ("/dev/zero").createSymbolicLink (file, true);
                break;
            case Damage::fifo:
                ::mkfifo (path.toRawUTF8(), 0600);
                break;
            case Damage::folder:
                file.getChildFile ("inside.txt").create();
                break;
            case Damage::binaryJunk:
            {
                // Bytes that are no UTF-8 (and no byte-order mark), with line breaks among them.
                juce::MemoryBlock junk;
                juce::Random random (42);

                for (int i = 0; i < 4096; ++i)
                    junk.append ("\x80\x9f\xc0\xf8\n" + random.nextInt (5), 1);

                file.replaceWithData (junk.getData(), junk.getSize());
                break;
            }
            case Damage::hugeFile:
                // Sparse: larger than any kind's limit, costing no disk.
                file.create();
                ::truncate (path.toRawUTF8(), (off_t) 1 << 31);
                break;
            case Damage::nulBytes:
            case Damage::noFinalNewline:
            {
                const auto bytes = readableContent (kind, how, scanFolder);
                file.replaceWithData (bytes.data(), bytes.size());
                break;
            }
        }
    }

    juce::StringArray recordLines (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    using Case = std::tuple<Kind, Damage>;
    class DamagedUserFile : public testing::TestWithParam<Case> {};
}

TEST_P (DamagedUserFile, TeskStartsRollsNamesItAndKeepsEveryReadableRecord)
{
    const auto [kind, how] = GetParam();
    const auto file = fileOf (kind);

    // One good effect, found through the standard folders unless the scan-paths file names it.
    const auto scanFolder = makeTempFolder ("vst3");
    copyZooBundles ({ "Zoo Gain" }, scanFolder);
    tesk::scan::setStandardScanFoldersForTesting ({ scanFolder.getFullPathName() });
    tesk::scan::setHelperExecutableForTesting ({});     // opened in this process: quick
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");

    tesk::userFolder().createDirectory();
    tesk::scan::writeRecordLines (tesk::scan::quarantineFile(), quarantined);
    tesk::scan::writeRecordLines (tesk::scan::strikesFile(), struck);
    markerFile().replaceWithText (marked + "\n");
    damage (file, kind, how, scanFolder);

    LogCapture log;
    TeskProcessor processor;
    processor.requestRandomPlugin (0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("install: READY") || log.contains ("ERROR slot"); }, 20000))
        << "the roll did not end\n" << log.text();
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Gain\"")) << log.text();

    // Named in the log, unless it can still be read whole: a file with no final line break,
    // or a text file whose lines are text, however odd.
    const auto readable = how == Damage::noFinalNewline || (how == Damage::nestedXml && isTextKind (kind));

    if (! readable)
    {
        EXPECT_TRUE (log.contains (file.getFullPathName())) << log.text();
    }

    // A file of ours that was refused, or a record file that lost lines, is kept aside (the
    // scan folders only skip lines); another product's file is left where it is.
    if (! readable && kind != Kind::marker)
    {
        const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                     file.getFileName() + ".damaged-*");
        const auto linesSkipped = kind == Kind::scanPaths && (how == Damage::nulBytes || how == Damage::binaryJunk);

        if (kind == Kind::siblingCache)
            EXPECT_TRUE (aside.isEmpty() && (file.exists() || file.isSymbolicLink()));
        else
            EXPECT_EQ (aside.size(), linesSkipped ? 0 : 1);
    }

    // Every quarantine or strike line that could be read before is still recorded, the marked
    // bundle having moved from the strikes to the quarantine when its marker could be read.
    const auto damagedRecord = [&] (Kind k) { return kind == k && how != Damage::nulBytes && how != Damage::noFinalNewline; };
    juce::StringArray before;

    if (! damagedRecord (Kind::quarantine))     before.addArray (quarantined);
    if (! damagedRecord (Kind::strikes))        before.addArray (struck);

    const auto quarantineAfter = recordLines (tesk::scan::quarantineFile());
    auto recordedAfter = quarantineAfter;
    recordedAfter.addArray (recordLines (tesk::scan::strikesFile()));

    for (const auto& line : before)
        EXPECT_TRUE (recordedAfter.contains (line)) << line << " was lost:\n" << recordedAfter.joinIntoString ("\n");

    const auto markerRead = kind != Kind::marker || how == Damage::noFinalNewline;
    EXPECT_EQ (quarantineAfter.contains (marked), markerRead && ! damagedRecord (Kind::strikes));
    EXPECT_FALSE (markerFile().exists() || markerFile().isSymbolicLink());
}

INSTANTIATE_TEST_SUITE_P (EveryKindEveryDamage, DamagedUserFile,
    testing::Combine (testing::Values (Kind::ownCache, Kind::siblingCache, Kind::rollHistory, Kind::scanPaths,
                                       Kind::quarantine, Kind::strikes, Kind::marker),
                      testing::Values (Damage::nestedXml, Damage::linkToDevZero, Damage::fifo, Damage::folder,
                                       Damage::binaryJunk, Damage::nulBytes, Damage::hugeFile, Damage::noFinalNewline)),
    [] (const testing::TestParamInfo<Case>& param)
    {
        return std::string (nameOf (std::get<0> (param.param))) + nameOf (std::get<1> (param.param));
    });
