/*
 * Tests how the VST3 bundle paths for a scan are gathered. getCandidateBundles walks the
 * configured or standard folders, keepNewestCopies folds copies of one bundle name found in
 * several folders, isBlacklistedBundle filters by name and by the quarantine file, and
 * findBundlesInFolders walks folders through symbolic links. Each test builds its own temporary
 * folders and fake bundles, points the scan folders at them, and checks both the returned list and
 * the lines written to the log. Walks that might not end run on a thread of their own through
 * walkEndingWithin, so a walk that loops fails its test instead of hanging the run. The candidate
 * list is remembered between calls, so tests that change folders either clear it or rely on the
 * change being noticed.
 */
#include "CatalogueTestSupport.h"
#include "catalogue/BundleWalk.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/Quarantine.h"
#include "catalogue/RecordFiles.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace
{
    // The full path is the string form that both the candidate lists and the log lines use, so
    // every comparison goes through it.
    juce::String pathOf (const juce::File& f)    { return f.getFullPathName(); }

    // Scan folders made of exactly the given folders; useDefaults is switched off because the
    // tests using this expect to see only bundles from these folders.
    void useOnlyFolders (const juce::Array<juce::File>& folders)
    {
        tesk::scan::Folders record;
        record.useDefaults = false;

        for (const auto& folder : folders)
            record.folders.add (folder.getFullPathName());

        // Takes effect for later getCandidateBundles calls; the folder-change test calls this
        // while a walk is in progress.
        tesk::scan::replaceScanFolders (record);
    }
}

// Two copies whose names differ only in case count as one bundle, and the later modification time
// wins. Equal times keep the copy found first, and the system folder is walked first. A bundle two
// folders down shows that plain subfolders are walked.
TEST (CandidateBundles, BundleInTwoFoldersCountsOnceNewerWins)
{
    tesk::test::LogCapture log;
    // The first folder stands in for the system folder and the second for the user folder; they
    // are listed, and walked, in that order.
    const auto standard = tesk::test::useOwnStandardFolders (2);
    const auto system = standard[0], user = standard[1];

    const auto first = tesk::test::makeFakeBundle (system, "Alpha.vst3", 1600000000000);
    // Its name differs from Alpha.vst3 only in case, and it is 100000 ms newer, so it replaces the
    // first copy.
    const auto newer = tesk::test::makeFakeBundle (user, "alpha.VST3", 1600000100000);
    // Same name and same time in both folders, so the copy found first stays.
    tesk::test::makeFakeBundle (system, "Same.vst3", 1600000000000);
    tesk::test::makeFakeBundle (user, "Same.vst3", 1600000000000);
    const auto plain = tesk::test::makeFakeBundle (user.getChildFile ("Maker/Sub"), "Deep.vst3", 1600000000000);
    // A plain file is not a bundle, so it is not among the 5 counted in the log.
    system.getChildFile ("notes.txt").replaceWithText ("not a bundle");

    juce::VST3PluginFormat format;
    const auto candidates = tesk::scan::getCandidateBundles (format);

    // The newer copy takes the first one's place; equal times keep the first found.
    const auto alphaIndex = candidates.indexOf (pathOf (newer));
    // ASSERT, because indexOf returns -1 when the path is missing and nothing after this would
    // make sense.
    ASSERT_GE (alphaIndex, 0);
    EXPECT_FALSE (candidates.contains (pathOf (first)));
    EXPECT_TRUE (candidates.contains (pathOf (system.getChildFile ("Same.vst3"))));
    EXPECT_FALSE (candidates.contains (pathOf (user.getChildFile ("Same.vst3"))));
    EXPECT_TRUE (candidates.contains (pathOf (plain)));
    // 3 remain from the 5 found: alpha.VST3 from the user folder, Same.vst3 from the system
    // folder, and Deep.vst3.
    EXPECT_EQ (candidates.size(), 3);

    // The count is taken before folding: two Alphas, two Sames and one Deep make 5. The folders
    // are joined by " | " in the order they were walked.
    EXPECT_TRUE (log.contains ("scan: 5 bundle(s) found in 2 folder(s): " + pathOf (system) + " | " + pathOf (user)));
    // The line names the bundle by the file name of the copy that was kept, here the user folder's
    // alpha.VST3.
    EXPECT_TRUE (log.contains ("scan: alpha.VST3 is installed in two folders - using the newer copy at " + pathOf (newer)));
    // Equal times produce the same wording, but the path is the copy that was kept, which is the
    // one found first.
    EXPECT_TRUE (log.contains ("scan: Same.vst3 is installed in two folders - using the newer copy at "
                               + pathOf (system.getChildFile ("Same.vst3"))));
    // 2 names had more than one copy: Alpha and Same.
    EXPECT_TRUE (log.contains ("scan: 2 bundle(s) were installed in more than one folder and counted once"));

    // Remembered: a bundle added now is not seen until the list is cleared.
    tesk::test::makeFakeBundle (system, "Late.vst3");
    // The second call answers from the remembered list, so Late.vst3 is missing.
    EXPECT_EQ (tesk::scan::getCandidateBundles (format), candidates);
    tesk::scan::clearCandidateBundles();
    // After clearing, a fresh walk sees Late.vst3 as well: 3 + 1 = 4.
    EXPECT_EQ (tesk::scan::getCandidateBundles (format).size(), 4);
}

// The winning copy takes the position of the first copy of its name. A at +0 ms, A at +5000 ms and
// a at +1000 ms are one name, so the +5000 copy takes A's first slot before B. The lowercase copy
// loses even though it is newer than the first A.
TEST (CandidateBundles, KeepsFirstPositionWhenNewerCopyWins)
{
    const auto folder = tesk::test::makeTempFolder ("copies");
    const auto a1 = tesk::test::makeFakeBundle (folder.getChildFile ("1"), "A.vst3", 1600000000000);
    const auto b = tesk::test::makeFakeBundle (folder.getChildFile ("1"), "B.vst3", 1600000000000);
    const auto a2 = tesk::test::makeFakeBundle (folder.getChildFile ("2"), "A.vst3", 1600000005000);
    const auto a3 = tesk::test::makeFakeBundle (folder.getChildFile ("3"), "a.vst3", 1600000001000);

    EXPECT_EQ (tesk::scan::keepNewestCopies ({ pathOf (a1), pathOf (b), pathOf (a2), pathOf (a3) }),
               tesk::test::strings ( pathOf (a2), pathOf (b) ));
}

// Each case runs one path through isBlacklistedBundle. The expected name tests ignore case, a name
// with other text in front of the listed one (My WaveShell) is not caught, and Groove on its own
// is not caught. Quarantined paths match only exactly, with case counted.
TEST (CandidateBundles, BlacklistByNameAndQuarantine)
{
    const std::pair<const char*, bool> cases[] = {
        { "/p/WaveShell1-VST3 14.0_x64.vst3", true },
        { "/p/waveshell-vst3.vst3", true },
        { "/p/My WaveShell.vst3", false },
        { "/p/HALion Sonic SE.vst3", true },
        { "/p/halion.vst3", true },
        { "/p/Groove Agent SE.vst3", true },
        { "/p/Retrologue 2.vst3", true },
        { "/p/Padshop.vst3", true },
        { "/p/Backbone.vst3", true },
        { "/p/Groove.vst3", false },
        { "/p/Quarantined.vst3", true },
        { "/p/quarantined.vst3", false },
        { "/p/Ordinary.vst3", false },
    };

    // The quarantine file lives in the per-user folder, which may not exist yet.
    tesk::userFolder().createDirectory();
    // The quarantined path is padded with spaces and followed by CRLF and blank lines; the
    // expectation that it still matches shows lines are trimmed and blank ones are ignored.
    tesk::scan::quarantineFile().replaceWithText ("  /p/Quarantined.vst3 \r\n\r\n   \r\n");

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (tesk::scan::isBlacklistedBundle (path), expected) << path;
}

// Tesk's own bundles are dropped without a word. Bundles blacklisted by name or by quarantine each
// get a log line and are counted. Only Good.vst3 is left.
TEST (CandidateBundles, DropsOwnBundlesSilentlyAndBlacklistedOnesWithALine)
{
    tesk::test::LogCapture log;
    const auto folder = tesk::test::makeTempFolder ("plugins");
    useOnlyFolders ({ folder });

    // This and Quillow.vst3 are expected to be dropped silently; the last two checks find neither
    // name anywhere in the log.
    const auto own = tesk::test::makeFakeBundle (folder, "Tesk.vst3");
    const auto sibling = tesk::test::makeFakeBundle (folder, "Quillow.vst3");
    const auto shell = tesk::test::makeFakeBundle (folder, "WaveShell-VST3.vst3");
    const auto quarantined = tesk::test::makeFakeBundle (folder, "Bad.vst3");
    const auto good = tesk::test::makeFakeBundle (folder, "Good.vst3");

    tesk::userFolder().createDirectory();
    // One path with no line end still counts as a quarantined line.
    tesk::scan::quarantineFile().replaceWithText (pathOf (quarantined));

    juce::VST3PluginFormat format;
    EXPECT_EQ (tesk::scan::getCandidateBundles (format), juce::StringArray ({ pathOf (good) }));

    EXPECT_TRUE (log.contains ("scan: skipping blacklisted bundle (hangs enumeration): " + pathOf (shell)));
    EXPECT_TRUE (log.contains ("scan: skipping blacklisted bundle (hangs enumeration): " + pathOf (quarantined)));
    // 2 = the blacklisted name plus the quarantined path; the silently dropped own bundles are not
    // counted.
    EXPECT_TRUE (log.contains ("scan: skipped 2 blacklisted bundle(s) before enumeration"));
    EXPECT_FALSE (log.contains ("Tesk.vst3"));
    EXPECT_FALSE (log.contains ("Quillow.vst3"));
}

namespace
{
    /** The walk of the folders on a thread of its own: what it found, or nothing when it had
        not ended after the time given (it is then told to stop). */
    std::optional<juce::StringArray> walkEndingWithin (const juce::Array<juce::File>& folders, int timeoutMs)
    {
        // Held through a shared_ptr so that a walker thread left running after a timeout still
        // owns valid state to write into.
        struct Shared
        {
            // The walker sets finished and this function polls it; this function sets giveUp and
            // the walker's stop callback reads it.
            std::atomic<bool> finished { false }, giveUp { false };
            juce::StringArray found;
        };

        auto shared = std::make_shared<Shared>();
        juce::FileSearchPath path;

        for (auto& folder : folders)
            path.add (folder);

        // The lambda copies shared and path, so neither depends on this function's frame once the
        // thread is detached.
        std::thread walker ([shared, path]
        {
            // An empty optional from the walk becomes an empty list.
            shared->found = tesk::scan::findBundlesInFolders (path, [shared] { return shared->giveUp.load(); })
                                .value_or (juce::StringArray());
            shared->finished = true;
        });

        // Polls every 20 ms; a 30000 ms budget allows up to 1500 sleeps.
        for (int waited = 0; waited < timeoutMs && ! shared->finished; waited += 20)
            juce::Thread::sleep (20);

        if (! shared->finished)
        {
            // giveUp is set before detaching so the stop callback can still end the walk later.
            shared->giveUp = true;
            // Detached rather than joined: joining could wait forever. A std::thread destroyed
            // while still joinable would terminate the program.
            walker.detach();
            return std::nullopt;
        }

        // The join makes the walker's write to found visible before it is returned.
        walker.join();
        return shared->found;
    }
}

// Three links make loops: a/b/back-to-top leads to the top, a/to-b leads to a/b, and a/b/self
// leads to itself. The walk must end and report the one bundle once.
TEST (CandidateBundles, WalkEndsInASymlinkLoop)
{
    const auto folder = tesk::test::makeTempFolder ("loop");
    const auto inner = folder.getChildFile ("a/b");
    inner.createDirectory();
    tesk::test::makeFakeBundle (inner, "Found.vst3");

    // createSymbolicLink makes a link at its argument that points to the file it is called on.
    ASSERT_TRUE (folder.createSymbolicLink (inner.getChildFile ("back-to-top"), false));
    ASSERT_TRUE (inner.createSymbolicLink (folder.getChildFile ("a/to-b"), false));
    ASSERT_TRUE (inner.createSymbolicLink (inner.getChildFile ("self"), false));

    // A walk that followed the loop would never come back.
    const auto found = walkEndingWithin ({ folder }, 30000);
    ASSERT_TRUE (found.has_value()) << "the walk did not end";

    // Reached through the plain folders and through the side link: one bundle, found once.
    ASSERT_EQ (found->size(), 1);
    EXPECT_TRUE (found->contains (pathOf (inner.getChildFile ("Found.vst3")))
                 || found->contains (pathOf (folder.getChildFile ("a/to-b/Found.vst3")))) << found->joinIntoString ("\n");
}

// If every path were walked separately, 2^24 (16777216) routes would lead to one bundle, so the
// walk must visit each folder once. The /proc link must be logged and left alone.
TEST (CandidateBundles, FoldersReachedByManyPathsAreWalkedOnceAndSystemFileSystemsLeftOut)
{
    tesk::test::LogCapture log;

    // Each level holds two links to the next: 2^24 paths lead to the one bundle at the bottom,
    // and beside the top lies a link into /proc, whose tree never ends.
    constexpr int levels = 24;
    const auto store = tesk::test::makeTempFolder ("levels");
    const auto top = tesk::test::makeTempFolder ("plugins");

    for (int level = 0; level < levels; ++level)
    {
        // Level 0 is the scan folder itself; deeper levels live in the separate store folder as
        // L1, L2 and so on.
        const auto here = level == 0 ? top : store.getChildFile ("L" + juce::String (level));
        const auto next = store.getChildFile ("L" + juce::String (level + 1));
        ASSERT_TRUE (next.createDirectory());
        // Both a and b in the current level point to the next level, which doubles the number of
        // routes at every level.
        ASSERT_TRUE (next.createSymbolicLink (here.getChildFile ("a"), false));
        ASSERT_TRUE (next.createSymbolicLink (here.getChildFile ("b"), false));
    }

    // The only bundle is at L24, the end of every route.
    tesk::test::makeFakeBundle (store.getChildFile ("L" + juce::String (levels)), "Bottom.vst3");
    ASSERT_TRUE (juce::File ("/proc").createSymbolicLink (top.getChildFile ("system"), false));

    // 60 seconds is ample for one visit per folder and far too little for all 2^24 routes.
    const auto found = walkEndingWithin ({ top }, 60000);
    ASSERT_TRUE (found.has_value()) << "the walk did not end";
    ASSERT_EQ (found->size(), 1) << found->joinIntoString ("\n");
    // Whichever route was taken, the one entry ends with the bundle's name.
    EXPECT_TRUE (found->getReference (0).endsWith ("/Bottom.vst3"));
    // Each log line ends with CRLF; matching it makes sure the path is the whole tail of the line.
    EXPECT_TRUE (log.contains ("scan: not walked, on a system file system (proc, sysfs and the like): "
                               + pathOf (top.getChildFile ("system")) + "\r\n")) << log.text();
}

// Each system folder is tried both as the scan folder itself and through a link inside an ordinary
// scan folder. Both walks must end with nothing found and a log line for each.
TEST (CandidateBundles, SystemFileSystemsAreNotWalked)
{
    // As a scan folder itself, or a link inside one (a Wine prefix's drive link leads to /).
    const char* systemFolders[] = { "/proc", "/sys", "/dev/pts", "/proc/self/task" };

    for (auto* system : systemFolders)
    {
        SCOPED_TRACE (system);
        tesk::test::LogCapture log;
        const auto folder = tesk::test::makeTempFolder ("plugins");
        ASSERT_TRUE (juce::File (system).createSymbolicLink (folder.getChildFile ("link"), false));

        // The first walk starts at the system folder itself; the second starts at the temporary
        // folder holding the link.
        for (auto& scanFolder : { juce::File (system), folder })
        {
            const auto found = walkEndingWithin ({ scanFolder }, 30000);
            ASSERT_TRUE (found.has_value()) << "the walk of " << scanFolder.getFullPathName() << " did not end";
            EXPECT_TRUE (found->isEmpty());
        }

        // The tail of the not-walked message from the earlier test, followed by the system folder
        // as given, not a resolved path.
        EXPECT_TRUE (log.contains ("the like): " + juce::String (system) + "\r\n")) << log.text();
        EXPECT_TRUE (log.contains ("the like): " + pathOf (folder.getChildFile ("link")) + "\r\n")) << log.text();
    }
}

// A link to a folder is followed, and bundles under it are listed by the link's path. A link
// straight to a bundle is listed under the link's own name. A dangling link named like a bundle is
// not listed.
TEST (CandidateBundles, FollowsLinkedFoldersAndLinkedBundles)
{
    const auto elsewhere = tesk::test::makeTempFolder ("elsewhere");
    tesk::test::makeFakeBundle (elsewhere.getChildFile ("vendor"), "Linked.vst3");
    const auto other = tesk::test::makeFakeBundle (elsewhere.getChildFile ("other"), "Other.vst3");
    const auto folder = tesk::test::makeTempFolder ("plugins");
    ASSERT_TRUE (elsewhere.getChildFile ("vendor").createSymbolicLink (folder.getChildFile ("vendor-link"), false));
    ASSERT_TRUE (other.createSymbolicLink (folder.getChildFile ("Direct.vst3"), false));
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("Dangling.vst3"), false));

    juce::FileSearchPath path;
    path.add (folder);
    auto found = tesk::scan::findBundlesInFolders (path).value_or (juce::StringArray());
    // A case-sensitive sort makes the order fixed: "Direct" sorts before "vendor-link" because
    // upper-case letters come first.
    found.sort (false);

    EXPECT_EQ (found, tesk::test::strings ( pathOf (folder.getChildFile ("Direct.vst3")),
                                           pathOf (folder.getChildFile ("vendor-link/Linked.vst3")) ));

    // The same bundle by a second path, and the same folder as a second scan folder: found once.
    ASSERT_TRUE (other.createSymbolicLink (folder.getChildFile ("Again.vst3"), false));
    // Again.vst3 is a second link to Other.vst3, and the vendor folder is both a scan folder and
    // reached through vendor-link. Two entries are expected: Other once and Linked once.
    found = walkEndingWithin ({ folder, elsewhere.getChildFile ("vendor") }, 30000).value_or (juce::StringArray());
    EXPECT_EQ (found.size(), 2) << found.joinIntoString ("\n");
}

// A walk is held inside the old folder while the scan folders are switched and the list is
// cleared. The caller of that walk must receive the new folders' bundles, and exactly one log line
// reports the walk being repeated.
TEST (CandidateBundles, AWalkOvertakenByAFolderChangeIsWalkedAgain)
{
    tesk::test::LogCapture log;
    const auto oldFolder = tesk::test::makeTempFolder ("old");
    const auto newFolder = tesk::test::makeTempFolder ("new");
    tesk::test::makeFakeBundle (oldFolder, "Old.vst3");
    const auto newBundle = tesk::test::makeFakeBundle (newFolder, "New.vst3");
    useOnlyFolders ({ oldFolder });

    // The old folder is slow to list: the first walk waits there until the folders changed.
    juce::WaitableEvent walkInOldFolder, foldersChanged;
    // exchange returns the previous value, so only the first listing of the old folder is held;
    // the repeated walk passes straight through.
    std::atomic<bool> held { false };

    tesk::scan::setFolderListingHookForTesting ([&] (const juce::String& folder)
    {
        if (folder == pathOf (oldFolder) && ! held.exchange (true))
        {
            walkInOldFolder.signal();
            // The 20-second waits bound the test if a signal never comes.
            foldersChanged.wait (20000);
        }
    });

    juce::StringArray walkerGot;
    std::thread walker ([&]
    {
        juce::VST3PluginFormat format;
        walkerGot = tesk::scan::getCandidateBundles (format);
    });

    // Waits until the walker is inside the old folder, so the change below happens during its
    // walk.
    ASSERT_TRUE (walkInOldFolder.wait (20000));
    // Folders are changed and the list is cleared while the walk is held, then the walk is
    // released; that order is what makes the walk overtaken.
    useOnlyFolders ({ newFolder });
    tesk::scan::clearCandidateBundles();
    foldersChanged.signal();
    walker.join();
    // An empty function removes the hook so later tests are not held.
    tesk::scan::setFolderListingHookForTesting ({});

    // The walk that began before the change neither stands for the new folders nor answers
    // its own caller with the old ones.
    EXPECT_EQ (walkerGot, juce::StringArray (pathOf (newBundle)));

    juce::VST3PluginFormat format;
    // The remembered list now holds the new folders' bundle.
    EXPECT_EQ (tesk::scan::getCandidateBundles (format), juce::StringArray (pathOf (newBundle)));

    const auto messages = log.messages();
    // Exactly one retry line: the walk is repeated once, not on every later call.
    EXPECT_EQ (std::count (messages.begin(), messages.end(),
                           juce::String ("scan: the folders changed during the walk - walking them again")), 1)
        << log.text();
}
