# Program resources of the window program: the icon compiled in through the
# Qt resource system, on Windows the resource script (icon, manifest, version),
# and the install rules for the desktop entry and the icon.
#
# Include after the executable target exists:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/resources/resources.cmake)
# The target is `xml-auswerter` unless XA_RESOURCES_TARGET names another one.

if(NOT DEFINED XA_RESOURCES_TARGET)
    set(XA_RESOURCES_TARGET xml-auswerter)
endif()
if(NOT TARGET ${XA_RESOURCES_TARGET})
    message(FATAL_ERROR "resources.cmake: define the target ${XA_RESOURCES_TARGET} before including it")
endif()

set(_xa_res_dir "${CMAKE_CURRENT_LIST_DIR}")

# The window icon, reachable as :/xml-auswerter.png. rcc runs here rather than
# through AUTORCC so that the target's AUTORCC setting does not matter.
qt_add_resources(_xa_res_rcc_sources "${_xa_res_dir}/resources.qrc")
target_sources(${XA_RESOURCES_TARGET} PRIVATE ${_xa_res_rcc_sources})

if(WIN32)
    # The script embeds icon, manifest and version resource; it names its
    # files relative to its own folder, where rc.exe and windres look first.
    target_sources(${XA_RESOURCES_TARGET} PRIVATE "${_xa_res_dir}/xml-auswerter.rc")
    set_property(SOURCE "${_xa_res_dir}/xml-auswerter.rc" APPEND PROPERTY OBJECT_DEPENDS
                 "${_xa_res_dir}/xml-auswerter.ico"
                 "${_xa_res_dir}/xml-auswerter.manifest")
    if(MSVC)
        # The script already carries manifest 1; a linker-made one would clash.
        target_link_options(${XA_RESOURCES_TARGET} PRIVATE /MANIFEST:NO)
    endif()
endif()

include(GNUInstallDirs)
if(UNIX AND NOT APPLE)
    install(FILES "${_xa_res_dir}/xml-auswerter.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${_xa_res_dir}/xml-auswerter.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/40x40/apps")
    # hicolor's index.theme lists no 40x40 folder, so theme look-up skips it;
    # pixmaps is the look-up's fallback and finds the icon by the same name.
    install(FILES "${_xa_res_dir}/xml-auswerter.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/pixmaps")
endif()

unset(_xa_res_dir)
unset(_xa_res_rcc_sources)
