# JUCE set-up shared by every target of the project.
#
# JUCE's modules are INTERFACE libraries that carry their .cpp files: any target
# that links one compiles JUCE again. We compile them in exactly one place, the
# plug-in's shared-code library (see source/CMakeLists.txt), and let our own
# layers see only the headers and the configuration below. Tests, tools and
# benchmarks link the shared-code library.

set(VELTRANE_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp)

# One configuration for every translation unit that includes JUCE, so that the
# headers are seen with the same macros everywhere (no ODR surprises).
add_library(veltrane_juce_config INTERFACE)
target_compile_definitions(veltrane_juce_config INTERFACE
    JUCE_USE_FLAC=0                # Debian removed JUCE's bundled FLAC and Vorbis
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
    JUCE_VST3_CAN_REPLACE_VST2=0   # no VST2 SDK here
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# What the plug-in target sees through the module libraries, restated for our
# own layers, which only include headers.
add_library(veltrane_juce_headers INTERFACE)
get_target_property(_juce_core_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(veltrane_juce_headers SYSTEM INTERFACE ${_juce_core_includes})
set(_module_defs)
foreach(_m IN LISTS VELTRANE_JUCE_MODULES)
    list(APPEND _module_defs JUCE_MODULE_AVAILABLE_${_m}=1)
endforeach()
target_compile_definitions(veltrane_juce_headers INTERFACE
    ${_module_defs}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
target_link_libraries(veltrane_juce_headers INTERFACE veltrane_juce_config)
target_compile_features(veltrane_juce_headers INTERFACE cxx_std_17)

# Floating point exactly as written, for every translation unit of the
# project, JUCE's own modules included (its filters, delay lines and limiter
# run inside our render): no fused multiply-add and no reassociation, so the
# reference renders stay bit-identical whatever instruction set a compiler or
# a SIMD target may use. Fast-math would break the same promise; refuse it.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_FLAGS MATCHES "fast-math|-Ofast")
    message(FATAL_ERROR "fast-math changes the instrument's samples; remove it from CMAKE_CXX_FLAGS")
endif()

# Warnings for our own code (JUCE's headers are included as system headers).
add_library(veltrane_warnings INTERFACE)
target_compile_options(veltrane_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# The gold linker links the JUCE-heavy binaries noticeably faster than bfd
# (not under ThreadSanitizer, nor with clang's fuzzing runtime, whose
# instrumentation symbols it warns about by the hundred).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS "-fuse-ld=gold")
check_cxx_source_compiles("int main() { return 0; }" VELTRANE_HAVE_GOLD)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(VELTRANE_HAVE_GOLD AND NOT VELTRANE_TSAN AND NOT VELTRANE_FUZZ)
    add_link_options(-fuse-ld=gold)
endif()
