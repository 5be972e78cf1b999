# Installation in the Filesystem Hierarchy Standard's places and the Debian package "quvdesk" (cpack -G DEB).
include(GNUInstallDirs)

foreach(program QuvDeskRun QuvDeskMgr QuvDeskTool)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
# QuvDeskTool runs its data-file commands in this helper.
if(TARGET quvdesk-datafile)
    install(TARGETS quvdesk-datafile RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quvdesk)
endif()

# Debian wants manual pages, changelogs and larger documents compressed with gzip -9n.
set(quv_dist ${PROJECT_SOURCE_DIR}/dist)
set(quv_compressed)
foreach(source dist/QuvDeskTool.1 dist/QuvDeskRun.1 dist/QuvDeskMgr.1 dist/QuvDesk_cfg.txt.5 dist/changelog README.md)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/dist/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/dist
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${PROJECT_BINARY_DIR}/dist/${name}.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    list(APPEND quv_compressed ${PROJECT_BINARY_DIR}/dist/${name}.gz)
endforeach()
add_custom_target(dist_files ALL DEPENDS ${quv_compressed})

install(FILES ${PROJECT_BINARY_DIR}/dist/QuvDeskTool.1.gz ${PROJECT_BINARY_DIR}/dist/QuvDeskRun.1.gz
              ${PROJECT_BINARY_DIR}/dist/QuvDeskMgr.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/dist/QuvDesk_cfg.txt.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${quv_dist}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quvdesk)
install(FILES ${PROJECT_BINARY_DIR}/dist/changelog.gz ${PROJECT_BINARY_DIR}/dist/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quvdesk)
install(FILES ${quv_dist}/org.example.quvdesk.manager.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${quv_dist}/QuvDeskTool.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME QuvDeskTool)
# The broker's access list for the fleet link (README, "Securing the fleet link").
install(FILES ${quv_dist}/mosquitto-acl DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quvdesk/examples)
install(FILES ${quv_dist}/quvdesk-manager.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${quv_dist}/quvdesk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Installed disabled: enabling is one link into /etc/xdg/autostart (README).
install(FILES ${quv_dist}/quvdesk-run-autostart.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/quvdesk/autostart
        RENAME quvdesk-run.desktop)
# Where the release's systemd keeps packaged units: /lib/systemd/system on Debian 12, /usr/lib/systemd/system on
# Debian 13, whose merged /usr makes /lib an alias that packages may not install into.
pkg_get_variable(QUV_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
if(NOT QUV_SYSTEMD_UNIT_DIR)
    message(FATAL_ERROR "systemd.pc not found (systemd on Debian 12, systemd-dev on Debian 13: scripts/install-deps)")
endif()
install(FILES ${quv_dist}/quvdesk-kiosk.service DESTINATION ${QUV_SYSTEMD_UNIT_DIR})
# openbox without the keys, menus and desktops that leave the kiosk, for the X11 autostart path (README).
install(FILES ${quv_dist}/openbox-kiosk.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/quvdesk)

set(CPACK_PACKAGE_NAME quvdesk)
# One package per Debian release, named in its version (1.0~deb12, 1.0~deb13): its dependencies are the ones
# dpkg-shlibdeps finds on the release it is built on. "~" sorts a release's package before a plain 1.0.
file(STRINGS /etc/os-release quv_os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
set(quv_os_id "")
set(quv_os_version "")
foreach(line ${quv_os_release})
    string(REGEX REPLACE "^([A-Z_]+)=\"?([^\"]*)\"?$" "\\1;\\2" pair "${line}")
    list(GET pair 0 key)
    list(GET pair 1 value)
    if(key STREQUAL "ID")
        set(quv_os_id "${value}")
    elseif(key STREQUAL "VERSION_ID" OR (key STREQUAL "VERSION_CODENAME" AND quv_os_version STREQUAL ""))
        set(quv_os_version "${value}")
    endif()
endforeach()
if(quv_os_id STREQUAL "debian")
    set(quv_os_id deb)
endif()
string(REGEX REPLACE "[^A-Za-z0-9.+]" "" quv_release_tag "${quv_os_id}${quv_os_version}")
set(QUV_PACKAGE_RELEASE "${quv_release_tag}" CACHE STRING "The release the package is built for, in its version")
if(QUV_PACKAGE_RELEASE STREQUAL "")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}~${QUV_PACKAGE_RELEASE})
endif()
set(CPACK_PACKAGE_VENDOR "QuvDesk developers")
set(CPACK_PACKAGE_CONTACT "QuvDesk developers <quvdesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kiosk client for a cloud monitoring service's web HMI")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QuvDesk shows a cloud monitoring service's web HMI (a Lumiface project), a
device group or a single device full screen on panel PCs, all day,
unattended. QuvDeskMgr keeps the list of access items, QuvDeskRun opens the
default item at boot (X11 autostart or a Wayland kiosk unit), and QuvDeskTool
provisions the data file from a shell.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library link shows: the engine's helper process and resources, the Chinese font, Qt's translations,
# the Wayland platform plugin and compositor of the boot unit (cage does not start without Xwayland), and adduser and
# the systemd helpers for the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, libqt6webengine6-data, fonts-wqy-microhei, qt6-translations-l10n, qt6-wayland, cage, xwayland, adduser, init-system-helpers (>= 1.54~)")
# The built-in on-screen keyboard for OnScreenKeyboard=1: Qt's input method and the QML modules its panel imports
# (the plugin's own package does not pull them in).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-virtualkeyboard-plugin, qml6-module-qtquick-virtualkeyboard, qml6-module-qtquick, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qt-labs-folderlistmodel")
# Its icons are SVG: Debian 13 moved Qt's SVG image plugin out of libqt6svg6 (which Debian 12's keyboard pulls in).
if(NOT QUV_PACKAGE_RELEASE STREQUAL "deb12")
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-svg-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${quv_dist}/postinst ${quv_dist}/prerm ${quv_dist}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
