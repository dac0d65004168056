// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/lv2/Plugin.h"
#include "plugin/lv2/PrivateUridMap.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavelo::lv2
{

namespace
{

/** The longest block prepared for when the host names no maximum. Any block length runs. */
constexpr int defaultMaxBlockLength = 8192;

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// Returns the map by value, a handle and a function pointer, so the instance does not depend on
// the host's feature struct staying in place.
LV2_URID_Map mapOf (const LV2_Feature* const* features)
{
    // Every feature is optional: without the host's map an instance uses one of its own.
    if (const auto* hostMap = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
        return *hostMap;
    return PrivateUridMap::feature();
}

// Takes the first positive maximum given as an Int or a Long and limits it to what an int holds: a
// Long of 5000000000 becomes 2147483647. Without one, the default is used.
int maxBlockLengthOf (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto longType = map.map (map.handle, LV2_ATOM__Long);
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        // Stays 0 when the type or size does not fit, so such an option is skipped like a zero or
        // negative length and the search goes on.
        int64_t value = 0;
        if (o->type == intType && o->size == sizeof (int32_t))
            value = *static_cast<const int32_t*> (o->value);
        else if (o->type == longType && o->size == sizeof (int64_t))
            value = *static_cast<const int64_t*> (o->value);
        if (value > 0)
            return static_cast<int> (std::min<int64_t> (value, std::numeric_limits<int>::max()));
    }
    return defaultMaxBlockLength;
}

// The factory returns a plain AudioProcessor pointer; its ownership passes on here. The cast is
// unchecked, so the factory must go on creating a TaveloProcessor. The LV2 wrapper type also makes
// valueDeliveryFor choose message-thread delivery.
std::unique_ptr<processor::TaveloProcessor> createProcessor()
{
    auto created = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2);
    return std::unique_ptr<processor::TaveloProcessor> (static_cast<processor::TaveloProcessor*> (created.release()));
}

} // namespace

// The parameter ports look up their parameters in the processor and register as its listener, so
// the processor must exist before them. The URIDs likewise need the map first.
Plugin::Plugin (double rate, const LV2_Feature* const* features)
    : sampleRate (rate)
    , maxBlockLength (maxBlockLengthOf (features, mapOf (features)))
    , map (mapOf (features))
    , uris (map)
    , processor (createProcessor())
    , parameterPorts (*processor)
{
    // Maps the atom types once, here, so that writing messages on the audio thread needs no
    // further URI lookups.
    lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor->prepareToPlay (sampleRate, maxBlockLength);
}

// Only stores the host's pointers; run reads through them later, and save reads the controls too.
// A null pointer means unconnected. The subtractions turn a port number into an array index, which
// relies on each left/right pair, and iris and wet, being numbered consecutively.
void Plugin::connect (uint32_t port, void* data) noexcept
{
    switch (port)
    {
        case audioInLeft:
        case audioInRight:
            inputs[port - audioInLeft] = static_cast<const float*> (data);
            break;
        case audioOutLeft:
        case audioOutRight:
            outputs[port - audioOutLeft] = static_cast<float*> (data);
            break;
        case atomIn:
            messagesIn = static_cast<const LV2_Atom_Sequence*> (data);
            break;
        case atomOut:
            messagesOut = static_cast<LV2_Atom_Sequence*> (data);
            break;
        case irisPort:
        case wetPort:
            controls[port - irisPort] = static_cast<const float*> (data);
            break;
        case latencyPort:
            latency = static_cast<float*> (data);
            break;
        case enabledPort:
            enabled = static_cast<const float*> (data);
            break;
        default: // free-wheeling changes nothing here
            break;
    }
}

void Plugin::activate()
{
    // A clear line; the first block then starts at the values the host set before it.
    processor->prepareToPlay (sampleRate, maxBlockLength);
}

// The order decides which value wins: control ports first, then messages, so a patch:Set beats a
// port that moved in the same block. Audio runs with the result, and announcements go out last,
// which lets a patch:Get be answered in its own block. Event times are not used: messages take
// effect for the whole block. A block of zero frames still handles ports and messages.
void Plugin::run (uint32_t frames) noexcept
{
    readControlPorts();
    readMessages();

    processAudio (frames);
    writeMessages();

    if (latency != nullptr)
        *latency = 0.0f;
}

// The pending restore is cleared only after the whole loop. Cleared after the first port, it would
// let the second port's old value overwrite what was just restored.
void Plugin::readControlPorts() noexcept
{
    for (std::size_t i = 0; i < numParameters; ++i)
        if (controls[i] != nullptr)
            parameterPorts.readPort (i, *controls[i]);
    parameterPorts.portsRead();
}

void Plugin::readMessages() noexcept
{
    if (messagesIn == nullptr || messagesIn->atom.type != uris.atomSequence)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (messagesIn, event)
    {
        if (event->body.type == uris.atomObject)
            readMessage (*reinterpret_cast<const LV2_Atom_Object*> (&event->body));
    }
}

// Handles patch:Set and patch:Get and ignores other objects. A Get only raises request flags,
// which writeMessages answers; a Set changes the parameter at once.
void Plugin::readMessage (const LV2_Atom_Object& object) noexcept
{
    if (object.body.otype != uris.patchSet && object.body.otype != uris.patchGet)
        return;

    const LV2_Atom* subject = nullptr;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // Fills in the pointers of the keys it finds and leaves the others null; the final 0 ends the
    // argument list.
    lv2_atom_object_get (&object, uris.patchSubject, &subject, uris.patchProperty, &property, uris.patchValue, &value,
                         0);

    // A message about another subject is not ours.
    if (subject != nullptr &&
        (subject->type != uris.atomUrid || reinterpret_cast<const LV2_Atom_URID*> (subject)->body != uris.plugin))
        return;

    // numParameters, one past the last index, stands for no parameter here.
    const auto parameter = property != nullptr && property->type == uris.atomUrid
                               ? uris.parameterOf (reinterpret_cast<const LV2_Atom_URID*> (property)->body)
                               : numParameters;

    if (object.body.otype == uris.patchGet)
    {
        if (property == nullptr)
            parameterPorts.requestAll();
        else if (parameter < numParameters)
            parameterPorts.request (parameter);
        return;
    }

    if (parameter == numParameters || value == nullptr)
        return;

    // An atom's body follows directly after its header, so one step past the header is the data.
    const auto* body = value + 1;
    float number = 0.0f;
    if (value->type == uris.atomFloat && value->size == sizeof (float))
        std::memcpy (&number, body, sizeof number);
    else if (value->type == uris.atomDouble && value->size == sizeof (double))
        number = static_cast<float> (*reinterpret_cast<const double*> (body));
    else if ((value->type == uris.atomInt || value->type == uris.atomBool) && value->size == sizeof (int32_t))
        number = static_cast<float> (*reinterpret_cast<const int32_t*> (body));
    else if (value->type == uris.atomLong && value->size == sizeof (int64_t))
        number = static_cast<float> (*reinterpret_cast<const int64_t*> (body));
    else
        return;

    // The remembered port value is left alone, so a resting port does not undo the message: with
    // the port at 0.2 and a patch:Set of 0.7, 0.7 holds until the port itself moves.
    parameterPorts.setFromHost (parameter, number);
}

void Plugin::processAudio (uint32_t frames) noexcept
{
    if (outputs[0] == nullptr || outputs[1] == nullptr || frames == 0)
        return;

    // The input into the output buffers, unless the host runs in place; a channel that feeds
    // the other side's output (a host may share buffers crosswise) is moved first.
    const auto bring = [&] (std::size_t channel)
    {
        // An unconnected input becomes silence. Equal pointers need no copy, and memmove allows
        // buffers that partly overlap.
        if (inputs[channel] == nullptr)
            std::fill (outputs[channel], outputs[channel] + frames, 0.0f);
        else if (inputs[channel] != outputs[channel])
            std::memmove (outputs[channel], inputs[channel], frames * sizeof (float));
    };
    // With the buffers fully crossed, either copy would destroy the other channel's input, so the
    // two are exchanged in place.
    if (inputs[0] == outputs[1] && inputs[1] == outputs[0] && inputs[0] != nullptr && inputs[0] != inputs[1])
        std::swap_ranges (outputs[0], outputs[0] + frames, outputs[1]);
    else if (inputs[1] == outputs[0])
    {
        // The right input lies in the left output buffer, so it is moved out before the left
        // channel is written there.
        bring (1);
        bring (0);
    }
    else
    {
        // Left first also suits a left input that shares the right output buffer: it is copied
        // away before the right channel overwrites it.
        bring (0);
        bring (1);
    }

    // The input is already in the outputs, so leaving here passes it through unchanged.
    if (enabled != nullptr && !(*enabled > 0.5f))
        return;

    processor->processInPlace (outputs[0], outputs[1], static_cast<int> (std::min<uint32_t> (frames, INT32_MAX)),
                               false);
}

// Writes a sequence in each block with a connected port, empty when there is nothing to announce,
// so the host does not read the previous block's messages again.
void Plugin::writeMessages() noexcept
{
    if (messagesOut == nullptr)
        return;

    // Before each run the host puts the buffer's capacity in this size field. It has to be read
    // now, because forging the sequence head overwrites it.
    const auto capacity = messagesOut->atom.size;
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (messagesOut), capacity);
    LV2_Atom_Forge_Frame sequence;
    // Without room for even the head, the announcement flags are not touched and wait for a later
    // block.
    if (lv2_atom_forge_sequence_head (&forge, &sequence, 0) == 0)
        return;

    parameterPorts.forEachToAnnounce (
        [&] (std::size_t parameter, float value)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, uris.patchSet);
            lv2_atom_forge_key (&forge, uris.patchProperty);
            lv2_atom_forge_urid (&forge, uris.parameters[parameter]);
            lv2_atom_forge_key (&forge, uris.patchValue);
            lv2_atom_forge_float (&forge, value);
            // Closes the object, so that the next event is added to the sequence and not inside
            // this one.
            lv2_atom_forge_pop (&forge, &object);
        });
    lv2_atom_forge_pop (&forge, &sequence);
}

// Stores the processor's state as Base64 text. While a restore is pending the ports are not read:
// that would clear the flag, and the next block could take the ports' old values for moves.
LV2_State_Status Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    // A value the host wrote to a control port since the last block belongs in the state.
    if (!parameterPorts.isRestorePending())
        readControlPorts();
    // Host values are set on the parameters without telling listeners. The parameter tree is one
    // of those, so it must catch up before the state is taken.
    parameterPorts.notifyListeners();

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();
    // The size counts the terminating zero, as an atom String requires.
    return store (handle, uris.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, uris.atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Reads back the text that save stored. A missing property or a wrong type returns an error before
// any parameter is touched.
LV2_State_Status Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;

    // A program number (presets of earlier builds): the one program sets nothing.
    const auto* program = retrieve (handle, uris.program, &size, &type, &flags);
    if (program != nullptr && type == uris.atomInt && size == sizeof (int32_t))
        return LV2_STATE_SUCCESS;

    const auto* data = retrieve (handle, uris.state, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != uris.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // Base64 text; anything else is no state of ours.
    const auto* characters = static_cast<const char*> (data);
    // Stops at the terminating zero or at the stored size, whichever comes first, so text without
    // a terminator is not read past its end.
    const auto length = strnlen (characters, size);
    if (std::any_of (characters, characters + length, [] (char c) { return (c & 0x80) != 0; }))
        return LV2_STATE_ERR_BAD_TYPE;
    const juce::String text (characters, length);
    juce::MemoryBlock block;
    block.fromBase64Encoding (text);
    parameterPorts.notifyListeners();
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // From here the next block only records where the ports stand: with a port at 0.2 and a
    // restored 0.7, 0.7 holds until the port moves away from 0.2.
    parameterPorts.stateRestored();
    return LV2_STATE_SUCCESS;
}

} // namespace tavelo::lv2
