#include "core/VeltranesAudioProcessor.h"

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI init;
    veltrane::VeltranesAudioProcessor processor;
    return 0;
}
