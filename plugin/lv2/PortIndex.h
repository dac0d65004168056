// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavelo::lv2
{

/** The plug-in's ports, as dsp.ttl.in numbers them. Hosts and saved sessions know them by
    these indices and symbols, so they never change. The parameters' ports come first among
    the controls: hosts that take control values by position (ecasound) take them first. */
enum PortIndex : uint32_t
{
    audioInLeft = 0,
    audioInRight = 1,
    audioOutLeft = 2,
    audioOutRight = 3,
    atomIn = 4,
    atomOut = 5,
    irisPort = 6,
    wetPort = 7,
    latencyPort = 8,
    freeWheelingPort = 9,
    enabledPort = 10,
    numPorts = 11
};

/** The parameters, in the order of their ports from irisPort on. */
inline constexpr std::size_t numParameters = 2;

inline constexpr uint32_t portOfParameter (std::size_t parameter)
{
    return irisPort + static_cast<uint32_t> (parameter);
}

} // namespace tavelo::lv2
