// A silent or nearly silent channel has no crossings to speak of: each of its
// chunks would read -100 %, its spectrum a flat line, and the limits would be
// taken from what is left of the other. Below -40 dB of the tone channel it
// holds crosstalk, hum or dither at most, never a measurable tone.
#include "analysis/tone_channel.h"

namespace vorelspin {
namespace {

constexpr double kToneChannelRatio = 100.0;

}  // namespace

void measureLouderChannelTwice(AnalysisWorkspace& workspace) {
    // The same choice as the reference frequency's: right when the levels tie.
    const bool leftIsLouder = workspace.rmsLeft > workspace.rmsRight;
    const double louder = leftIsLouder ? workspace.rmsLeft : workspace.rmsRight;
    const double quieter = leftIsLouder ? workspace.rmsRight : workspace.rmsLeft;
    if (!(quieter < louder / kToneChannelRatio)) {
        return;
    }
    std::fprintf(workspace.consoleOut,
                 "\n%s channel carries no tone: %s channel measured for both.\n",
                 leftIsLouder ? "Right" : "Left", leftIsLouder ? "Left" : "Right");
    if (leftIsLouder) {
        workspace.rightSamples = workspace.leftSamples;
    } else {
        workspace.leftSamples = workspace.rightSamples;
    }
}

}  // namespace vorelspin
