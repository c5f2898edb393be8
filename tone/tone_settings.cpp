// Command-line parsing for vorelspin-tone. Every rejection names the option,
// the value as typed and the reason, because the user has to fix the command.
#include "tone/tone_settings.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#include "command_line/command_words.h"

namespace vorelspin::tone {
namespace {

constexpr std::string_view kProgram = "vorelspin-tone";

std::string usageError(std::string_view option, std::string_view value, std::string_view reason) {
    std::string message{kProgram};
    message += ": ";
    message += option;
    message += ' ';
    // An empty value would leave a gap in the message, so --level= is reported as --level '': not
    // a number.
    message += value.empty() ? std::string_view{"''"} : value;
    message += ": ";
    message += reason;
    return message;
}

// from_chars neither skips blanks nor accepts a sign '+', so the whole token
// has to be the number; "nan" and "inf" parse and are turned away here.
std::optional<double> parseDouble(std::string_view token, std::string& reason) {
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    // Text left over after the number, as in 12abc, is caught here first. 1e999 is read to its end
    // and passes on to the range error, while 1e999x is not a number.
    if (token.empty() || error == std::errc::invalid_argument || stop != end) {
        reason = "not a number";
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        reason = "number out of range";
        return std::nullopt;
    }
    // NaN has to stop here: it compares false with the limits the callers test, so *number <= 0.0
    // would let it through.
    if (!std::isfinite(value)) {
        reason = "must be a finite number";
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseWhole(std::string_view token) {
    std::int64_t value = 0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    // Malformed and overflowing tokens both give an empty result, and callers report them with the
    // message they use for a value outside the range.
    if (token.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

double roundedFrames(const ToneSettings& settings) {
    // The result stays a double so that a huge length can be compared with the limit before it is
    // converted to an integer that could not hold it.
    return std::round(settings.seconds * static_cast<double>(settings.sampleRate));
}

std::int64_t maxFrames(const ToneSettings& settings) {
    // The division drops a partial frame: at 24 bits 2147483611 / 6 = 357913935 with 1 byte left
    // over.
    return kMaxDataBytes / blockAlign(settings);
}

class ArgumentParser {
  public:
    // Keeps a reference, so the vector must outlive the parser; parseToneArguments builds and uses
    // the parser in one expression.
    explicit ArgumentParser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    ParseOutcome parse() {
        std::vector<std::string_view> positionals;
        command_line::CommandWords words(arguments_);
        // Words are taken from left to right and the first fault ends parsing, so an error in an
        // earlier word wins over one in a later word and over a missing output file.
        while (const std::optional<command_line::CommandWord> word = words.next()) {
            if (!word->isOption) {
                positionals.push_back(word->text);
                continue;
            }
            const std::string_view name = word->name;
            if (name == "--help" || name == "--force") {
                if (word->inlineValue) {
                    return fail(std::string{kProgram} + ": " + std::string{name} +
                                " takes no value");
                }
                if (name == "--help") {
                    // Help ends parsing at once: later words and the output file are not looked
                    // at, but a bad value before it has already been rejected.
                    outcome_.status = ParseStatus::help;
                    return outcome_;
                }
                outcome_.settings.force = true;
                continue;
            }
            // Tested before a value is fetched, so a misspelt option is reported as unknown even
            // when nothing follows it.
            if (!isValueOption(name)) {
                return fail(std::string{kProgram} + ": unknown option " + std::string{word->text});
            }
            const std::optional<std::string_view> value = words.valueOf(*word);
            if (!value) {
                return fail(std::string{kProgram} + ": " + std::string{name} + ": missing value");
            }
            if (!applyValue(name, *value)) {
                // applyValue has already put the status and the message into outcome_.
                return outcome_;
            }
        }
        if (positionals.empty()) {
            return fail(std::string{kProgram} + ": missing OUTPUT.wav");
        }
        if (positionals.size() > 1) {
            return fail(std::string{kProgram} + ": more than one output file given (" +
                        std::string{positionals[0]} + ", " + std::string{positionals[1]} + ")");
        }
        outcome_.settings.outputPath = std::string{positionals[0]};
        if (!checkCombination()) {
            return outcome_;
        }
        // Set last, so run means that the limits on single values and on their combination have
        // been passed.
        outcome_.status = ParseStatus::run;
        return outcome_;
    }

  private:
    static bool isValueOption(std::string_view name) {
        return name == "--rate" || name == "--bits" || name == "--frequency" ||
               name == "--seconds" || name == "--level" || name == "--variation";
    }

    ParseOutcome fail(std::string message) {
        // Settings read before the fault stay in the returned outcome, so callers have to go by
        // the status.
        outcome_.status = ParseStatus::usageError;
        outcome_.error = std::move(message);
        return outcome_;
    }

    bool reject(std::string_view option, std::string_view value, std::string_view reason) {
        // The copy that fail returns is dropped; the message stays in outcome_, and false tells
        // the caller to stop.
        fail(usageError(option, value, reason));
        return false;
    }

    // The last branch takes whatever is not named before it as --level, so the name must have
    // passed isValueOption, and a new option needs an entry there and a branch here. A repeated
    // option replaces the earlier value, except --variation, which adds another.
    bool applyValue(std::string_view name, std::string_view value) {
        ToneSettings& settings = outcome_.settings;
        if (name == "--rate") {
            const std::optional<std::int64_t> rate = parseWhole(value);
            if (!rate || *rate < kMinSampleRate || *rate > kMaxSampleRate) {
                return reject(name, value, "sample rate must be 8000 to 768000 Hz");
            }
            // The range test above makes this narrowing lossless.
            settings.sampleRate = static_cast<std::int32_t>(*rate);
            return true;
        }
        if (name == "--bits") {
            const std::optional<std::int64_t> bits = parseWhole(value);
            if (!bits || (*bits != 16 && *bits != 24)) {
                return reject(name, value, "bits per sample must be 16 or 24");
            }
            settings.bitsPerSample = static_cast<int>(*bits);
            return true;
        }
        // Handled before parseDouble because its value is two numbers joined by a colon.
        if (name == "--variation") {
            return applyVariation(name, value);
        }
        std::string reason;
        const std::optional<double> number = parseDouble(value, reason);
        if (!number) {
            return reject(name, value, reason);
        }
        if (name == "--frequency") {
            if (*number <= 0.0) {
                return reject(name, value, "tone frequency must be above 0 Hz");
            }
            settings.frequency = *number;
            // checkCombination may still reject the frequency and then quotes it as typed, 4e3
            // rather than 4000.
            frequencyToken_ = std::string{value};
        } else if (name == "--seconds") {
            if (*number <= 0.0) {
                return reject(name, value, "length must be above 0 s");
            }
            settings.seconds = *number;
            secondsToken_ = std::string{value};
        } else {
            if (*number > 0.0) {
                return reject(name, value, "level must be 0 dBFS or below");
            }
            settings.levelDbfs = *number;
        }
        return true;
    }

    bool applyVariation(std::string_view name, std::string_view value) {
        // The first colon splits the value, so 6:0.1:2 has the percent token 0.1:2, which is not a
        // number.
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos) {
            return reject(name, value, "expected RATE_HZ:PERCENT");
        }
        std::string reason;
        const std::optional<double> rate = parseDouble(value.substr(0, colon), reason);
        if (!rate) {
            return reject(name, value, "rate: " + reason);
        }
        const std::optional<double> percent = parseDouble(value.substr(colon + 1), reason);
        if (!percent) {
            return reject(name, value, "percent: " + reason);
        }
        // Both numbers are parsed before either range is tested, so 0:abc is reported for its
        // percent and not for its rate.
        if (*rate <= 0.0) {
            return reject(name, value, "variation rate must be above 0 Hz");
        }
        if (*percent < 0.0) {
            return reject(name, value, "peak deviation must be 0 % or more");
        }
        // The sum runs over the variations given so far: 60 and then 40 gives 100 and rejects the
        // second. Speed is 1 plus the deviations, so a sum below 100 % keeps it above zero even
        // when the peaks coincide.
        percentSum_ += *percent;
        if (percentSum_ >= 100.0) {
            return reject(name, value,
                          "peak deviations add up to " + formatNumber(percentSum_) +
                              " %, must be below 100 %");
        }
        outcome_.settings.variations.push_back({*rate, *percent});
        return true;
    }

    // Limits that depend on more than one option are checked once all are
    // known, so the order of the options does not matter.
    bool checkCombination() {
        const ToneSettings& settings = outcome_.settings;
        const double nyquist = static_cast<double>(settings.sampleRate) / 2.0;
        // Equality is refused as well: at a rate of 8000 Hz, 3999 Hz passes and 4000 Hz does not.
        if (settings.frequency >= nyquist) {
            return reject("--frequency", givenOr(frequencyToken_, settings.frequency),
                          "tone frequency must be below half the sample rate (" +
                              formatNumber(nyquist) + " Hz)");
        }
        const double frames = roundedFrames(settings);
        // The test follows the rounding: 0.4 of a frame becomes 0 and is refused, 0.5 becomes 1
        // and is accepted.
        if (frames < 1.0) {
            return reject("--seconds", givenOr(secondsToken_, settings.seconds),
                          "length is shorter than one sample frame at " +
                              std::to_string(settings.sampleRate) + " Hz");
        }
        // The limit depends on the rate and the depth, and the message turns it back into seconds
        // for the chosen pair: 357913935 / 48000 = 7456.5403125. Whole numbers of this size are
        // exact in a double, so the comparison below loses nothing.
        const std::int64_t limit = maxFrames(settings);
        if (frames > static_cast<double>(limit)) {
            return reject("--seconds", givenOr(secondsToken_, settings.seconds),
                          "length must be at most " +
                              formatNumber(static_cast<double>(limit) /
                                           static_cast<double>(settings.sampleRate)) +
                              " s at " + std::to_string(settings.sampleRate) + " Hz, " +
                              std::to_string(settings.bitsPerSample) +
                              "-bit (the data size must fit a signed 32-bit value)");
        }
        return true;
    }

    // When the option was not typed, the value in force is shown instead.
    static std::string givenOr(const std::optional<std::string>& token, double value) {
        return token ? *token : formatNumber(value);
    }

    const std::vector<std::string>& arguments_;
    // Shared by the methods: fail sets status and error, applyValue and applyVariation fill the
    // settings, and parse returns a copy.
    ParseOutcome outcome_;
    // Carries the total from one --variation to the next. A second parse on the same object would
    // start from it, so a parser serves one command line.
    double percentSum_ = 0.0;
    // Tokens as typed, for messages about limits checked after parsing.
    std::optional<std::string> frequencyToken_;
    std::optional<std::string> secondsToken_;
};

}  // namespace

ParseOutcome parseToneArguments(const std::vector<std::string>& arguments) {
    return ArgumentParser{arguments}.parse();
}

int bytesPerSample(const ToneSettings& settings) {
    return settings.bitsPerSample / 8;
}

int blockAlign(const ToneSettings& settings) {
    // Two channels of equal width: 4 bytes at 16 bits, 6 at 24.
    return 2 * bytesPerSample(settings);
}

std::int64_t frameCount(const ToneSettings& settings) {
    const double frames = roundedFrames(settings);
    // Written as a negation so that NaN also gives 0; frames < 1.0 would let it through to a cast
    // with undefined behaviour. This covers settings that were filled in without the parser.
    if (!(frames >= 1.0) || frames > static_cast<double>(maxFrames(settings))) {
        return 0;
    }
    return static_cast<std::int64_t>(frames);
}

std::string formatNumber(double value) {
    char buffer[32];
    // to_chars writes the shortest digits that read back as the same double, so 3150.0 appears as
    // 3150 and 0.08 as 0.08. The longest double takes 24 characters, which fits the buffer.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string{"?"};
}

std::string toneUsage() {
    // A raw string, so spacing and line breaks print as they stand. Defaults and limits are
    // written out by hand here and have to follow changes to the settings; the help test looks for
    // the defaults.
    return R"(Usage: vorelspin-tone [options] OUTPUT.wav

Writes a steady test tone as a PCM WAV file with the canonical 44-byte header
that vorelspin reads: stereo, both channels the same signal. Sinusoidal speed
variations of known rate and depth can be added to check a measurement.

Options:
  --rate HZ              sample rate, a whole number from 8000 to 768000
                         (default 48000)
  --bits 16|24           bits per sample (default 24)
  --frequency HZ         tone frequency, above 0 and below half the sample
                         rate (default 3150)
  --seconds S            length in seconds, above 0 (default 30); the data
                         must fit 2147483611 bytes, e.g. at most about 7456 s
                         at 48000 Hz, 24-bit
  --level DBFS           peak level in dB relative to full scale, 0 or below
                         (default -6)
  --variation RATE_HZ:PERCENT
                         add a sinusoidal speed variation at RATE_HZ (above 0)
                         with peak deviation PERCENT (0 or more); repeat for
                         more variations, whose deviations must add up to less
                         than 100 (default: none)
  --force                overwrite OUTPUT.wav if it exists (default: refuse)
  --help                 show this text and exit

A value may also follow its option after '=', as in --level=-10; "--" ends the
options. The file is written under a temporary name beside OUTPUT.wav and
renamed into place only once complete.

Exit status: 0 when written, 1 when OUTPUT.wav exists or cannot be written,
2 for a usage error.

Examples:
  A clean 3150 Hz tone to record through a tape deck or to cut to a test
  lacquer, two minutes at -10 dBFS:
    vorelspin-tone --seconds 120 --level -10 reference.wav
  A recording with a known variation, to check the analyser reads 0.08 % at
  0.55 Hz and 0.03 % at 6 Hz:
    vorelspin-tone --variation 0.55:0.08 --variation 6:0.03 example.wav
)";
}

}  // namespace vorelspin::tone
