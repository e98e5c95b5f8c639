# JUCE with plug-in hosting, for host-side tools (the validator, host benchmarks).
#
# Why a library of its own: hosting VST3 and LV2 needs JUCE's audio_processors
# module compiled with JUCE_PLUGINHOST_VST3=1 and JUCE_PLUGINHOST_LV2=1 (which
# brings in the VST3 SDK's hosting classes and lilv/serd/sord). The plug-in's
# shared-code library must not carry those: a plug-in that links a plug-in host
# is larger, and its JUCE headers would be seen with different macros in the
# same binary. So a host-side tool never links the plug-in's code: it loads the
# built plug-in from disk, exactly as a real host does, and links this library,
# in which JUCE is compiled once more with hosting switched on.
#
# Like the plug-in's shared code, the modules are linked PRIVATE (their .cpp
# files are compiled here and nowhere else); their include directories and the
# macros they were compiled with are re-exported so that a tool's own files see
# JUCE's headers exactly as this library was built.

set(VELTRANE_JUCE_HOSTING_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_formats juce_audio_processors)

add_library(veltrane_juce_hosting STATIC)

target_link_libraries(veltrane_juce_hosting
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS # Debian's JUCE uses the system's libpng and libjpeg
    PUBLIC
        veltrane_juce_config)

set(_hosting_defs
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    # Command-line hosts step the message loop themselves between checks.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
foreach(_m IN LISTS VELTRANE_JUCE_HOSTING_MODULES)
    list(APPEND _hosting_defs JUCE_MODULE_AVAILABLE_${_m}=1)
endforeach()
target_compile_definitions(veltrane_juce_hosting PUBLIC ${_hosting_defs})

get_target_property(_hosting_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(veltrane_juce_hosting SYSTEM PUBLIC ${_hosting_includes})
target_compile_features(veltrane_juce_hosting PUBLIC cxx_std_17)
