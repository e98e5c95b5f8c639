#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

#include <gtest/gtest.h>

using namespace veltrane;

TEST (ParameterTable, HoldsNinetySixParameters)
{
    VeltranesAudioProcessor processor;
    EXPECT_EQ (processor.getParameters().size(), 96);
}
