// The VST3 binary interfaces this module uses: the C rendition that Debian's dpf-source installs (ISC
// licence), and the few identities it gives no name for.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/events.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/message.h>
#include <travesty/unit.h>
#include <travesty/view.h>

namespace ferrox {
namespace vst3 {

// Identity of the one class the module makes: "VST", the four-character code and the lower-case name,
// zero-padded, the pattern a VST3 build of a VST 2 plug-in takes its class id by.
inline constexpr v3_tuid kComponentClassId = {'V', 'S', 'T', 'V', 'k', 'f', 'x', 'f',
                                              'e', 'r', 'r', 'o', 'x', 0,   0,   0};
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kSubCategories = "Fx|Delay";
inline constexpr const char* kClassVersion = "1.0.0";
inline constexpr const char* kSdkVersion = "VST 3.7.0";
inline constexpr const char* kVendorEmail = "mailto:ferrox@vesk-sonics.invalid";

// IMidiMapping's controller numbers beyond the 128 control changes (after-touch, pitch bend) are not mapped.
inline constexpr int kMidiControllers = 128;
inline constexpr int kMidiChannels = 16;

// The class id as 32 upper-case hexadecimal digits, as moduleinfo.json writes it.
inline void classIdHex(char out[33]) {
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[kComponentClassId[i] >> 4];
        out[2 * i + 1] = digits[kComponentClassId[i] & 15];
    }
    out[32] = 0;
}

} // namespace vst3
} // namespace ferrox
