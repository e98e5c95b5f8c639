# JUCE's plug-in hosting (LV2 and VST3) for our host-side tools.
#
# Hosting must be compiled with JUCE_PLUGINHOST_LV2/VST3 switched on, which the
# plug-in's shared code must not have. So the host-side tools get a JUCE of
# their own: one static library that compiles the modules they need, once,
# with the hosting flags, and re-exports their headers and definitions. A tool
# links this library and never the plug-in's shared code, so no binary holds
# two copies of JUCE. The plug-ins under test are loaded from disk, each with
# its own JUCE inside it.

set(VELTRANE_HOSTING_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_processors)

add_library(veltrane_juce_hosting STATIC EXCLUDE_FROM_ALL)

set(_hosting_module_targets)
set(_hosting_module_defs)
foreach(_m IN LISTS VELTRANE_HOSTING_MODULES)
    list(APPEND _hosting_module_targets juce::${_m})
    list(APPEND _hosting_module_defs JUCE_MODULE_AVAILABLE_${_m}=1)
endforeach()

# The modules' sources are compiled here (PRIVATE); users see headers only.
target_link_libraries(veltrane_juce_hosting
    PRIVATE
        ${_hosting_module_targets}
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS # Debian's JUCE uses the system's libpng and libjpeg
    PUBLIC
        veltrane_juce_config)

get_target_property(_hosting_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(veltrane_juce_hosting SYSTEM PUBLIC ${_hosting_includes})

target_compile_definitions(veltrane_juce_hosting PUBLIC
    ${_hosting_module_defs}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
target_compile_features(veltrane_juce_hosting PUBLIC cxx_std_17)
