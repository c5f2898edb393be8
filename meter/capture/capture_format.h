// The format chunk a device's samples are described by, made the way WAV
// asks and then read back through the file reader's own checks, so that a
// live source's layout is one a recording of it can hold.
#pragma once

#include <cstdint>
#include <string>

#include "meter/capture/capture_source.h"
#include "result/result.h"

namespace vorelspin::meter {

struct SampleLayout {
    SampleEncoding encoding = SampleEncoding::pcmInteger;
    int channelCount = 0;
    int bytesPerSample = 0;  // the container
    int validBits = 0;       // the bits that carry the signal
    std::uint32_t sampleRate = 0;
};

// PCM or IEEE float; extensible for more than two channels or more than 16
// bits, as WAV asks of such layouts (the channel mask left 0: the devices do
// not say which speaker a channel feeds). `source` names the device in a
// refusal.
Result<CaptureFormat> captureFormatFor(const std::string& source, const SampleLayout& layout);

}  // namespace vorelspin::meter
