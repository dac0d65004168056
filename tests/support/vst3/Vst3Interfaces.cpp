// SPDX-License-Identifier: AGPL-3.0-or-later
// The one translation unit that defines the SDK's interface IDs, for hosts built on the SDK
// alone. A program with JUCE's VST3 hosting gets them from JUCE and leaves this out.
#define INIT_CLASS_IID
#include "tests/support/vst3/Vst3Module.h"
#undef INIT_CLASS_IID
