// A build without a sound library: no device, the speaker is silent.
#include "frontends/speaker/speaker_device.h"

namespace vpc {

const SpeakerDeviceKind SPEAKER_DEVICES[] = {
    {"none", [] { return false; },
     [](int64_t, bool*) -> std::unique_ptr<SpeakerDevice> { return nullptr; }}};
const int SPEAKER_DEVICE_COUNT = 1;

void ask_high_priority() {}

}  // namespace vpc
