// A failed run must leave neither a half-written file nor a damaged earlier
// one, so data only reaches the target name by a rename after a clean close;
// a device or pipe (/dev/null, a player's FIFO) is written into instead.
#include "tone/tone_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "files/output_file.h"
#include "tone/tone_signal.h"

namespace vorelspin::tone {
namespace {

constexpr std::int64_t kFramesPerWrite = 16384;

std::string existsMessage(const std::string& path) {
    return "vorelspin-tone: " + path + " already exists; use --force to overwrite it";
}

std::string describeRun(const ToneSettings& settings) {
    const std::int64_t frames = frameCount(settings);
    std::string line =
        "vorelspin-tone: wrote " + settings.outputPath + ": " +
        std::to_string(settings.sampleRate) + " Hz, " + std::to_string(settings.bitsPerSample) +
        "-bit stereo, " +
        formatNumber(static_cast<double>(frames) / static_cast<double>(settings.sampleRate)) +
        " s (" + std::to_string(frames) + " frames), " + formatNumber(settings.frequency) +
        " Hz at " + formatNumber(settings.levelDbfs) + " dBFS, ";
    if (settings.variations.empty()) {
        return line + "no variation";
    }
    line += settings.variations.size() == 1 ? "variation " : "variations ";
    for (std::size_t i = 0; i < settings.variations.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += formatNumber(settings.variations[i].percent) + " % at " +
                formatNumber(settings.variations[i].rateHz) + " Hz";
    }
    return line;
}

}  // namespace

int writeToneFile(const ToneSettings& settings, std::ostream& errors) {
    const std::string& target = settings.outputPath;
    const auto fail = [&](const std::string& what, int error) {
        // Not every C library sets errno on a short write.
        errors << "vorelspin-tone: cannot " << what << ' ' << target << ": "
               << std::strerror(error != 0 ? error : EIO) << '\n';
        return kExitFileError;
    };
    // Checked up front so a long file is not synthesised only to be refused.
    // A symlink, dangling or not, counts as existing: replacing it is as much
    // an overwrite as replacing a file.
    if (!settings.force && files::outputWouldReplace(target)) {
        errors << existsMessage(target) << '\n';
        return kExitFileError;
    }
    files::OutputFile output;
    if (const int error = output.open(target, files::WriteMode::binary); error != 0) {
        return fail(output.intoDeviceOrPipe() ? "write" : "create a temporary file beside", error);
    }
    const auto header = waveHeader(settings);
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), output.stream()) != header.size()) {
        return fail("write", errno);
    }
    const ToneSynthesizer synthesizer{settings};
    const std::int64_t frames = frameCount(settings);
    std::vector<unsigned char> buffer;
    buffer.reserve(static_cast<std::size_t>(kFramesPerWrite * blockAlign(settings)));
    for (std::int64_t first = 0; first < frames; first += kFramesPerWrite) {
        buffer.clear();
        synthesizer.appendFrames(first, std::min(kFramesPerWrite, frames - first), buffer);
        if (std::fwrite(buffer.data(), 1, buffer.size(), output.stream()) != buffer.size()) {
            return fail("write", errno);
        }
    }
    if (const int error = output.close(); error != 0) {
        return fail("write", error);
    }
    if (output.intoDeviceOrPipe()) {
        return kExitSuccess;
    }
    // rename() replaces silently, so without --force look again: the target
    // may have appeared while the data was being written.
    if (!settings.force && files::pathTaken(target)) {
        errors << existsMessage(target) << '\n';
        return kExitFileError;
    }
    if (const std::error_code renameError = output.replaceTarget()) {
        errors << "vorelspin-tone: cannot rename " << output.temporaryPath() << " to " << target
               << ": " << renameError.message() << '\n';
        return kExitFileError;
    }
    return kExitSuccess;
}

int runTone(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors) {
    const ParseOutcome parsed = parseToneArguments(arguments);
    if (parsed.status == ParseStatus::help) {
        output << toneUsage();
        return kExitSuccess;
    }
    if (parsed.status == ParseStatus::usageError) {
        errors << parsed.error << "\nRun 'vorelspin-tone --help' for usage.\n";
        return kExitUsageError;
    }
    // A player reading the tone from /dev/stdout must get the WAV alone.
    std::ostream& said = files::isDeviceOrPipe(parsed.settings.outputPath) ? errors : output;
    const int status = writeToneFile(parsed.settings, errors);
    if (status == kExitSuccess) {
        said << describeRun(parsed.settings) << '\n';
    }
    return status;
}

}  // namespace vorelspin::tone
