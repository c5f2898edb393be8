// The device interfaces behind openCaptureSource and listCaptureDevices, each
// built only where its system library is: capture_source.cpp asks for them
// through the macros VORELSPIN_HAVE_ALSA and _WIN32.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meter/capture/capture_source.h"
#include "result/result.h"

namespace vorelspin::meter {

#ifdef VORELSPIN_HAVE_ALSA
// `device` as ALSA names it: "default", "hw:1,0", "plughw:CARD=USB".
Result<std::unique_ptr<CaptureSource>> openAlsaSource(const std::string& device,
                                                      const CaptureRequest& request);
Result<std::vector<CaptureDevice>> listAlsaDevices();
#endif

#ifdef _WIN32
// `endpoint` as listWasapiDevices numbers the active capture endpoints; none:
// the default capture endpoint.
Result<std::unique_ptr<CaptureSource>> openWasapiSource(std::optional<int> endpoint,
                                                        const CaptureRequest& request);
Result<std::vector<CaptureDevice>> listWasapiDevices();
#endif

}  // namespace vorelspin::meter
