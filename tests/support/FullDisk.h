#pragma once

#include <juce_core/juce_core.h>

#include <sys/resource.h>

namespace tesk::test
{
/** Makes writes into a folder run out of room, as on a full disk, for as long as it lives.

    Where this process may mount (root), the folder becomes a small file system of its own
    (tmpfs; what was in it is hidden meanwhile), and fill() fills it up: from then on nothing
    more fits. Elsewhere a file size limit for this process stands in: from fill() on no file
    anywhere grows past limitBytes, and the write that would take it further fails. Either
    way a write of more than limitBytes fails and files written before fill() stay readable;
    log files stay far below the limit.
*/
class FullDisk
{
public:
    static constexpr juce::int64 limitBytes = 1024 * 1024;

    explicit FullDisk (const juce::File& folder);
    ~FullDisk();

    void fill();

    /** "a full file system" or "a file size limit", for the test's messages. */
    juce::String kind() const;

private:
    juce::File folder;
    bool mounted = false;
    struct rlimit previousLimit {};
    bool limited = false;
    void (*previousHandler) (int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FullDisk)
};
}
