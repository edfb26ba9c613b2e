// The audio path: bus layouts, preparation, work buffers and the chain's processBlock.

#include "engine/TeskProcessor.h"
#include "engine/HostedBuses.h"
#include "engine/HostedWarmUp.h"
#include "engine/SampleScan.h"
#include "engine/Slot.h"

namespace
{
    // A buffer refers to up to 31 channels of other memory without allocating; the chain
    // buffer never has more, so its views cost nothing on the audio thread. A plug-in that
    // wants more channels is passed over by the channel guard.
    constexpr int maxChainChannels = 31;

    float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
    {
        auto peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), n);
            peak = juce::jmax (peak, -range.getStart(), range.getEnd());
        }

        return peak;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            if (tesk::hasNonFinite (buffer.getReadPointer (ch), n))
                return false;

        return true;
    }

    void clearSamples (juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);
    }

    //==============================================================================
    // The steps of one slot's block. Audio thread, the slot lock held.

    /** Splits the block into the slot's band buffers and gathers the bands its mask selects into
        its plug-in's input (procBuffer) and the others, delayed by the plug-in's latency, into
        restBuffer. */
    void splitIntoBands (TeskProcessor::Slot& slot, const juce::AudioBuffer<float>& block, int n) noexcept
    {
        const auto bandChannels = juce::jmin (block.getNumChannels(), slot.procBuffer.getNumChannels());

        slot.splitter.split (block, slot.lowBand, slot.midBand, slot.highBand, n);
        clearSamples (slot.procBuffer, slot.procBuffer.getNumChannels(), n);
        clearSamples (slot.restBuffer, slot.restBuffer.getNumChannels(), n);

        const std::pair<int, juce::AudioBuffer<float>*> bands[] = { { BandSplitter::lowBand, &slot.lowBand },
                                                                    { BandSplitter::midBand, &slot.midBand },
                                                                    { BandSplitter::highBand, &slot.highBand } };

        for (int ch = 0; ch < bandChannels; ++ch)
            for (auto [bit, band] : bands)
                juce::FloatVectorOperations::add (((slot.bands & bit) != 0 ? slot.procBuffer : slot.restBuffer).getWritePointer (ch),
                                                  band->getReadPointer (ch), n);

        if (slot.restDelay <= 0)
            return;

        for (int ch = 0; ch < bandChannels; ++ch)
        {
            auto* rest = slot.restBuffer.getWritePointer (ch);

            for (int i = 0; i < n; ++i)
            {
                slot.restDelayLine.pushSample (ch, rest[i]);
                rest[i] = slot.restDelayLine.popSample (ch);
            }
        }
    }

    /** Crossfades the first channels of the block towards a wet signal scaled by gain, from
        startMix at the first sample on towards endMix; wetChannel (ch) gives a channel's samples. */
    template <typename WetChannel>
    void crossfadeInto (juce::AudioBuffer<float>& block, int numChannels, int n, float startMix, float endMix,
                        float gain, WetChannel&& wetChannel) noexcept
    {
        const auto step = (endMix - startMix) / (float) n;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* d = block.getWritePointer (ch);
            const float* w = wetChannel (ch);

            for (int i = 0; i < n; ++i)
                d[i] += (startMix + (float) i * step) * (gain * w[i] - d[i]);
        }
    }

    /** Writes an unbanded slot's output, trimmed, into the block: in place of it once the slot
        is fully mixed in (a mono output feeds both sides of a stereo block), else crossfaded. */
    void mixSlotOutput (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& output, int outChannels,
                        float trim, float startMix, float endMix) noexcept
    {
        const auto n = block.getNumSamples();
        const auto blockChannels = block.getNumChannels();

        if (startMix < 1.0f)
        {
            crossfadeInto (block, blockChannels, n, startMix, endMix, trim,
                           [&] (int ch) { return output.getReadPointer (juce::jmin (ch, outChannels - 1)); });
            return;
        }

        for (int ch = 0; ch < outChannels; ++ch)
            juce::FloatVectorOperations::copyWithMultiply (block.getWritePointer (ch), output.getReadPointer (ch), trim, n);

        for (int ch = outChannels; ch < blockChannels; ++ch)
        {
            if (ch == 1 && outChannels == 1)
                juce::FloatVectorOperations::copy (block.getWritePointer (1), block.getReadPointer (0), n);
            else
                juce::FloatVectorOperations::clear (block.getWritePointer (ch), n);
        }
    }

    /** Writes a banded slot's output, trimmed and joined by the bands it was not given, into the
        block, or the soloed band of its input in place of it. Returns whether the slot's output
        reached the block. */
    bool mixBandedOutput (TeskProcessor::Slot& slot, juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& output,
                          int outChannels, float startMix, int soloHere) noexcept
    {
        const auto n = block.getNumSamples();
        const auto blockChannels = block.getNumChannels();
        auto& proc = slot.procBuffer;
        const auto procChannels = proc.getNumChannels();
        const auto bandChannels = juce::jmin (blockChannels, procChannels);

        clearSamples (proc, procChannels, n);

        for (int ch = 0; ch < juce::jmin (outChannels, procChannels); ++ch)
            juce::FloatVectorOperations::copyWithMultiply (proc.getWritePointer (ch), output.getReadPointer (ch), slot.trim, n);

        if (outChannels == 1 && procChannels >= 2)
            juce::FloatVectorOperations::copy (proc.getWritePointer (1), proc.getReadPointer (0), n);

        for (int ch = 0; ch < bandChannels; ++ch)
            juce::FloatVectorOperations::add (proc.getWritePointer (ch), slot.restBuffer.getReadPointer (ch), n);

        if (startMix >= 1.0f)
        {
            clearSamples (block, blockChannels, n);

            for (int ch = 0; ch < bandChannels; ++ch)
                juce::FloatVectorOperations::copy (block.getWritePointer (ch), proc.getReadPointer (ch), n);
        }
        else
        {
            crossfadeInto (block, bandChannels, n, startMix, slot.mix, 1.0f,
                           [&] (int ch) { return proc.getReadPointer (ch); });
        }

        if (soloHere < 1 || soloHere > 3)
            return true;

        const auto& soloed = soloHere == 1 ? slot.lowBand : (soloHere == 2 ? slot.midBand : slot.highBand);
        clearSamples (block, blockChannels, n);

        for (int ch = 0; ch < bandChannels; ++ch)
            juce::FloatVectorOperations::copy (block.getWritePointer (ch), soloed.getReadPointer (ch), n);

        return false;
    }
}

//==============================================================================
bool TeskProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

// A host's thread. The plug-ins are prepared without the slot lock: a hosted plug-in may wait
// for the message thread while it prepares, and the message thread may be waiting for the lock.
// Meanwhile the audio thread lets blocks pass, and a plug-in installed meanwhile is prepared by
// its installation at the new rate and block size.
void TeskProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    std::vector<juce::AudioPluginInstance*> plugins;
    double rate = 44100.0;
    int block = 1;

    {
        const juce::ScopedLock sl (slotsLock);

        sampleRate = rate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
        blockSize = block = juce::jmax (1, samplesPerBlock);
        prepared = false;
        preparingChain = true;
        levelMatch.prepare (sampleRate);
        plugins = beginOutsideCalls();
    }

    {
        const juce::ScopeGuard ended { [this] { endOutsideCalls(); } };

        for (auto* plugin : plugins)
            prepareHostedForPlayback (*plugin, rate, block);
    }

    const juce::ScopedLock sl (slotsLock);

    preparingChain = false;
    resizeChainBuffer();
    splitMidi.reserve();

    levelMatch.requestArm (true, true);
    prepared = true;
}

// A host's thread; the plug-ins are released without the slot lock, as above.
void TeskProcessor::releaseResources()
{
    std::vector<juce::AudioPluginInstance*> plugins;

    {
        const juce::ScopedLock sl (slotsLock);
        prepared = false;
        chainBuffer.setSize (0, 0);
        plugins = beginOutsideCalls();
    }

    const juce::ScopeGuard ended { [this] { endOutsideCalls(); } };

    for (auto* plugin : plugins)
        plugin->releaseResources();
}

void TeskProcessor::prepareSlotForPlayback (Slot& slot)
{
    if (slot.plugin != nullptr)
        prepareHostedForPlayback (*slot.plugin, sampleRate, blockSize);
}

void TeskProcessor::prepareHostedForPlayback (juce::AudioPluginInstance& plugin, double rate, int block)
{
    tesk::configureHostedAudioBuses (plugin, getChannelLayoutOfBus (true, 0));
    plugin.setPlayHead (getPlayHead());
    plugin.setNonRealtime (isNonRealtime());
    plugin.prepareToPlay (rate, block);
    tesk::warmUpForAudioThread (plugin, block);
}

void TeskProcessor::resizeChainBuffer()
{
    auto channels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());

    for (auto& slot : slots)
        if (slot->plugin != nullptr)
            channels = juce::jmax (channels, slot->plugin->getTotalNumInputChannels(),
                                   slot->plugin->getTotalNumOutputChannels());

    channels = juce::jmin (channels, maxChainChannels);
    const auto length = juce::jmax (blockSize, 1);

    if (chainBuffer.getNumChannels() != channels || chainBuffer.getNumSamples() != length)
        chainBuffer.setSize (channels, length, false, true, true);

    for (auto& slot : slots)
        resizeSlotBanding (*slot);
}

bool TeskProcessor::slotNeedsSplitter (const Slot& slot) const noexcept
{
    return ! BandSplitter::coversAllBands (slot.bands) || slot.id == soloSlotId.load();
}

void TeskProcessor::resizeSlotBanding (Slot& slot)
{
    auto bandBuffers = { &slot.lowBand, &slot.midBand, &slot.highBand, &slot.restBuffer, &slot.procBuffer };

    if (! slotNeedsSplitter (slot))
    {
        for (auto* buffer : bandBuffers)
            if (buffer->getNumChannels() != 0 || buffer->getNumSamples() != 0)
                buffer->setSize (0, 0);

        slot.restDelay = 0;
        return;
    }

    const auto channels = juce::jmax (chainBuffer.getNumChannels(), 1);
    const auto length = juce::jmax (blockSize, 1);

    for (auto* buffer : bandBuffers)
        buffer->setSize (channels, length, false, true, true);

    slot.splitter.prepare (sampleRate, channels);

    if (slot.splitter.getSlope() != slot.slope)
    {
        slot.splitter.setSlope (slot.slope);
        slot.splitter.reset();
    }

    slot.splitter.setCrossovers (slot.xlo, slot.xhi);

    slot.restDelay = juce::jmax (0, slot.latencySamples);
    slot.restDelayLine.prepare ({ sampleRate, (juce::uint32) length, (juce::uint32) channels });
    slot.restDelayLine.setMaximumDelayInSamples (juce::jmax (slot.restDelay, 1));
    slot.restDelayLine.setDelay ((float) slot.restDelay);
    slot.restDelayLine.reset();
}

//==============================================================================
// Audio thread.
void TeskProcessor::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedTryLock stl (slotsLock);

    if (! stl.isLocked())
        return;

    const auto total = block.getNumSamples();

    if (! prepared || total <= 0)
        return;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            hostPlaying = position->getIsPlaying();

    const auto limit = chainBuffer.getNumSamples();

    if (total <= limit)
    {
        processChainBlock (block, midi);
        return;
    }

    // Hosts (JACK among them) may hand over more than they prepared for: run the chain over
    // prepared-size pieces of the block, each with its own share of the MIDI.
    const auto channels = juce::jmin (block.getNumChannels(), maxChainChannels);
    splitMidi.begin();

    for (int start = 0; start < total; start += limit)
    {
        const auto length = juce::jmin (limit, total - start);
        subBlockView.setDataToReferTo (block.getArrayOfWritePointers(), channels, start, length);

        processChainBlock (subBlockView, splitMidi.piece (midi, start, length));
        splitMidi.collectPiece (start);
    }

    splitMidi.deliver (midi);
}

// Audio thread.
void TeskProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

// Audio thread, slotsLock held, block no longer than chainBuffer. The steps stay apart for the
// reader and are flattened back into one function for the audio thread, which must not pay for
// the split.
[[gnu::flatten]] void TeskProcessor::processChainBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept
{
    const auto inputPeak = block.getMagnitude (0, block.getNumSamples());
    const auto soloId = soloSlotId.load();
    const auto soloBandNow = soloBand.load();
    auto chainProcessed = false, fadingIn = false;

    for (auto& slot : slots)
    {
        const auto soloHere = soloId != 0 && soloId == slot->id ? soloBandNow : 0;

        if (processSlot (*slot, block, midi, soloHere, fadingIn))
            chainProcessed = true;
    }

    applyMatch (block, inputPeak, block.getNumSamples(), chainProcessed, ! fadingIn);
}

// Audio thread, slotsLock held.
bool TeskProcessor::processSlot (Slot& slot, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int soloHere,
                                 bool& fadingIn) noexcept
{
    auto* plugin = slot.plugin.get();

    if (plugin == nullptr || slot.bypassed)
        return false;

    const auto n = block.getNumSamples();
    const auto chainChannels = chainBuffer.getNumChannels();
    const auto pluginOuts = plugin->getTotalNumOutputChannels();

    // Never hand a plug-in fewer channels than it expects: until the chain buffer has been
    // re-sized for it, the slot passes the block on as if bypassed.
    if (juce::jmax (plugin->getTotalNumInputChannels(), pluginOuts) > chainChannels)
    {
        passArrivalTime (slot, n);
        return false;
    }

    const auto banded = (! BandSplitter::coversAllBands (slot.bands) || soloHere > 0)
                        && slot.lowBand.getNumSamples() >= n && slot.procBuffer.getNumSamples() >= n;

    if (banded)
        splitIntoBands (slot, block, n);

    const auto& source = banded ? slot.procBuffer : block;
    const auto sourcePeak = ! slot.arriving ? 0.0f
                                            : (banded ? peakOf (source, source.getNumChannels(), n)
                                                      : block.getMagnitude (0, n));

    const auto finite = runHostedPlugin (slot, *plugin, source, midi, n);
    const auto outChannels = juce::jmin (pluginOuts, chainChannels, block.getNumChannels());

    if (pluginOuts == 0 || outChannels == 0)
    {
        passArrivalTime (slot, n);
        return false;
    }

    if (slot.arriving)
    {
        measureArrivingSlot (slot, sourcePeak, outChannels, finite, n);
        return false;
    }

    if (! finite)
        return false;

    const auto startMix = advanceMix (slot, n);

    if (startMix < 1.0f)
        fadingIn = true;

    if (banded)
        return mixBandedOutput (slot, block, chainBuffer, outChannels, startMix, soloHere);

    mixSlotOutput (block, chainBuffer, outChannels, slot.trim, startMix, slot.mix);
    return true;
}

// Audio thread, slotsLock held.
bool TeskProcessor::runHostedPlugin (Slot& slot, juce::AudioPluginInstance& plugin,
                                     const juce::AudioBuffer<float>& source, juce::MidiBuffer& midi, int n) noexcept
{
    const auto chainChannels = chainBuffer.getNumChannels();
    const auto copied = juce::jmin (source.getNumChannels(), plugin.getTotalNumInputChannels());

    for (int ch = 0; ch < chainChannels; ++ch)
    {
        if (ch < copied)
            juce::FloatVectorOperations::copy (chainBuffer.getWritePointer (ch), source.getReadPointer (ch), n);
        else
            juce::FloatVectorOperations::clear (chainBuffer.getWritePointer (ch), n);
    }

    // Exactly the block's samples: a plug-in handed padding would hear silence in every
    // short block (chopped tails, fast LFOs, misaligned latency).
    plugin.setPlayHead (getPlayHead());
    chainView.setDataToReferTo (chainBuffer.getArrayOfWritePointers(), chainChannels, n);
    plugin.processBlock (chainView, midi);

    const auto finite = allFinite (chainBuffer, juce::jmin (chainChannels, plugin.getTotalNumOutputChannels()), n);

    if (! finite)
    {
        slot.nonFiniteReported = false;
        nonFinitePending = true;
    }

    return finite;
}

// Audio thread, slotsLock held.
void TeskProcessor::measureArrivingSlot (Slot& slot, float inPeak, int outChannels, bool finite, int n) noexcept
{
    const auto outPeak = peakOf (chainBuffer, outChannels, n);

    if (levelMatch.measureArrival (slot.arrival, slot.trim, inPeak, outPeak, finite, n))
    {
        slot.arriving = false;
        slot.mix = 0.0f;
        slot.arrivalReported = false;
        arrivalDonePending = true;
    }
}

// Audio thread, slotsLock held.
void TeskProcessor::passArrivalTime (Slot& slot, int n) noexcept
{
    if (slot.arriving)
        measureArrivingSlot (slot, 0.0f, 0, false, n);
}

// Audio thread, slotsLock held.
float TeskProcessor::advanceMix (Slot& slot, int n) const noexcept
{
    const auto oldMix = slot.mix;
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    if (slot.mix < 1.0f)
        slot.mix = juce::jmin (1.0f, slot.mix + (float) (n / juce::jmax (1.0, settings.arrivalFadeMs * 0.001 * rate)));

    return oldMix;
}

// Audio thread, slotsLock held.
void TeskProcessor::applyMatch (juce::AudioBuffer<float>& block, float inputPeak, int n, bool chainProcessed,
                                bool chainSettled) noexcept
{
    const auto active = matchEnabled.load() && soloSlotId.load() == 0;
    const auto events = levelMatch.process (block, inputPeak, n, chainProcessed, active, chainSettled);

    if (events.held)
        matchHeldPending = true;

    if (events.ceilingHit)
        ceilingHitPending = true;
}
