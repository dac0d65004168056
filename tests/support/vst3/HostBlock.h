// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A host's side of the raw VST3 process and state calls, on the SDK's interfaces alone: process
// blocks, parameter changes and state streams, all with fixed, preallocated storage so the
// host itself allocates and locks nothing while a block is processed.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstring>
#include <vector>

namespace tavelo::test::vst3
{

namespace vst = Steinberg::Vst;

/** Objects here live on the test's stack: reference counting does nothing. */
template <typename Interface>
class StackObject : public Interface
{
public:
    // Offers no interface by query: the result pointer is cleared and the call refused, so the
    // plug-in can use the object only through the interface it was handed.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The constant count of 1 means that a release never deletes the object.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

/** One block of host buffers, separate input and output, and the ProcessData that names them. */
class HostBlock
{
public:
    // Allocates two input channels whatever numInputChannels says, so the count can later move
    // between 1 and 2 without allocating.
    explicit HostBlock (int capacitySamples, int numInputChannels = 2)
    {
        for (auto& channel : input)
            channel.assign (static_cast<size_t> (capacitySamples), 0.0f);
        for (auto& channel : output)
            channel.assign (static_cast<size_t> (capacitySamples), 0.0f);
        // Taken after the vectors have their final size; resizing one later would leave these
        // pointers stale.
        for (size_t c = 0; c < 2; ++c)
        {
            inputPointers[c] = input[c].data();
            outputPointers[c] = output[c].data();
        }

        inputBus.numChannels = numInputChannels;
        inputBus.channelBuffers32 = inputPointers.data();
        outputBus.numChannels = 2;
        outputBus.channelBuffers32 = outputPointers.data();

        // data points at the buses and the buses at the pointer arrays, all inside this object, so
        // a copy would still refer to the original's buffers. The number of samples is not set
        // here; the caller fills it in for each block.
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
    }

    // Changes just the count the plug-in sees; n must be at most 2, the number of buffers behind
    // it.
    void setNumInputChannels (int n) { inputBus.numChannels = n; }

    std::array<std::vector<float>, 2> input, output;
    std::array<float*, 2> inputPointers{}, outputPointers{};
    vst::AudioBusBuffers inputBus{}, outputBus{};
    vst::ProcessData data{};
};

/** A block's parameter changes: one point per parameter, at most a few parameters. */
class ParameterChanges : public StackObject<vst::IParameterChanges>
{
public:
    // Resets the count alone; a slot's old contents are cleared when addParameterData hands it out
    // again.
    void clear() { numQueues = 0; }

    // Setting the same id twice before a clear keeps the later value and offset. Once four ids are
    // in use, a fifth gets no queue and its value is not recorded.
    void set (vst::ParamID id, double value, Steinberg::int32 offset = 0)
    {
        Steinberg::int32 index = 0;
        if (auto* queue = addParameterData (id, index))
            queue->addPoint (offset, value, index);
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }

    vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < numQueues ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    // Finds the queue for an id or claims the next free slot, so an id never takes up two slots.
    // The assignment inside the subscript also reports the slot to the caller through index.
    vst::IParamValueQueue* PLUGIN_API addParameterData (const vst::ParamID& id, Steinberg::int32& index) override
    {
        for (Steinberg::int32 i = 0; i < numQueues; ++i)
            if (queues[static_cast<size_t> (i)].id == id)
                return &queues[static_cast<size_t> (index = i)];
        if (numQueues == static_cast<Steinberg::int32> (queues.size()))
            return nullptr;
        auto& queue = queues[static_cast<size_t> (index = numQueues++)];
        queue.id = id;
        // The slot may still hold a point from an earlier block, which must not show up under the
        // new id.
        queue.hasPoint = false;
        return &queue;
    }

private:
    // Holds a single point, stored in place so that adding one needs no allocation.
    struct Queue : StackObject<vst::IParamValueQueue>
    {
        vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return hasPoint ? 1 : 0; }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                vst::ParamValue& pointValue) override
        {
            if (index != 0 || !hasPoint)
                return Steinberg::kInvalidArgument;
            sampleOffset = offset;
            pointValue = value;
            return Steinberg::kResultOk;
        }

        // Overwrites any point already there, so the reported index is always 0.
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, vst::ParamValue pointValue,
                                                Steinberg::int32& index) override
        {
            offset = sampleOffset;
            value = pointValue;
            hasPoint = true;
            index = 0;
            return Steinberg::kResultOk;
        }

        vst::ParamID id = 0;
        Steinberg::int32 offset = 0;
        double value = 0.0;
        bool hasPoint = false;
    };

    // A fixed array keeps queue pointers valid while further parameters are added.
    std::array<Queue, 4> queues;
    Steinberg::int32 numQueues = 0;
};

/** A state stream in a fixed buffer, as a host keeps a component's chunk. */
class StateStream : public StackObject<Steinberg::IBStream>
{
public:
    // Returns what is left when less than numBytes remains: with size 10 and position 8, a request
    // for 4 yields 2. At the end it still reports success with 0 bytes, so a reader has to look at
    // numBytesRead.
    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        const auto n = std::max<Steinberg::int64> (0, std::min<Steinberg::int64> (numBytes, size - position));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (n);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override
    {
        // A write that would pass the 65536-byte buffer is refused whole: nothing is copied and
        // the position stays put.
        if (numBytes < 0 || position + numBytes > static_cast<Steinberg::int64> (bytes.size()))
            return Steinberg::kResultFalse;
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        // Overwriting earlier bytes leaves the size alone; it grows only when the write ends
        // beyond it.
        size = std::max (size, position);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    // Moves relative to the start, the current position or the end: with size 100, an offset of -4
    // from the end gives 96.
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size;
        // Keeps the position within 0..size, so a later write cannot leave a gap of unwritten
        // bytes.
        if (base + pos < 0 || base + pos > size)
            return Steinberg::kResultFalse;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultOk;
    }

    // Reading and writing share one position, so a state just written must be rewound before it is
    // read back.
    void rewind() { position = 0; }
    // Leaves the old bytes in place; with size at 0, read cannot reach them.
    void clear() { position = size = 0; }

    std::array<char, 1 << 16> bytes{};
    Steinberg::int64 size = 0;
    Steinberg::int64 position = 0;
};

} // namespace tavelo::test::vst3
