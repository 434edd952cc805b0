# Installation with the GNU folder layout (cmake --install) and the Debian
# package (cpack -G DEB). Included at the end of the top-level CMakeLists.txt,
# once every target exists.
#
# Layout below the prefix (/usr in the package, /usr/local by default):
#   bin/                         zorvanetovi, tovi-sim, zt-vdisk, zt-termdump, zt-screentext
#   lib/<arch>/                  libzotbase.so.<major> (versioned soname)
#   lib/<arch>/zorvanetovi/      the recorder extension, when it is built
#   lib/udev/rules.d/            70-zorvanetovi.rules
#   share/applications/, share/metainfo/, share/icons/hicolor/, share/man/man1/,
#   share/doc/zorvanetovi/
if(ZT_FUZZ)
  return()
endif()

# Debian's multiarch library folder under any prefix (the dynamic loader's
# configuration lists /usr/local/lib/<arch> too), so that the layout below the
# prefix is the same for a local install and for the package.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(ZT_APP_ID org.zorvanetovi.ZorvaneTovi)
set(ZT_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/zorvanetovi")
set(ZT_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules folder, relative to the prefix")
set(ZT_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")
set(ZT_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvanetovi")

# The programs find libzotbase relative to themselves wherever the tree is
# installed ($ORIGIN is allowed in Debian packages); the program finds the
# recorder extension in its private library folder the same way.
file(RELATIVE_PATH ZT_BIN_TO_LIB "/root/${CMAKE_INSTALL_BINDIR}" "/root/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH ZT_BIN_TO_PRIVATE "/root/${CMAKE_INSTALL_BINDIR}" "/root/${ZT_PRIVATE_LIBDIR}")
set(ZT_PROGRAMS zorvanetovi tovi-sim zt-vdisk zt-termdump zt-screentext)
set_target_properties(${ZT_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${ZT_BIN_TO_LIB}")
target_compile_definitions(zt_state PRIVATE ZT_PRIVATE_LIBDIR_FROM_BIN="${ZT_BIN_TO_PRIVATE}")

install(TARGETS ${ZT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Shared libraries are not executable (Debian policy); no development files.
set(ZT_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS zotbase LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP
        PERMISSIONS ${ZT_LIBRARY_PERMISSIONS})
if(TARGET zotavrecdr)
  install(TARGETS zotavrecdr LIBRARY DESTINATION ${ZT_PRIVATE_LIBDIR} NAMELINK_SKIP
          PERMISSIONS ${ZT_LIBRARY_PERMISSIONS})
endif()

# Desktop entry, AppStream metadata, udev rule.
configure_file(${ZT_PACKAGING_DIR}/${ZT_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${ZT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${ZT_PACKAGING_DIR}/${ZT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${ZT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${ZT_PACKAGING_DIR}/70-zorvanetovi.rules DESTINATION ${ZT_UDEV_RULES_DIR})

# The icon, drawn at build time in the hicolor theme's sizes and as SVG.
find_library(ZT_LODEPNG lodepng REQUIRED)
add_executable(zt_make_icon ${PROJECT_SOURCE_DIR}/packaging/icon/make_icon.cpp)
target_link_libraries(zt_make_icon PRIVATE ${ZT_LODEPNG})
zt_warnings(zt_make_icon)
set(ZT_ICON_DIR ${CMAKE_BINARY_DIR}/packaging/icons)
set(ZT_ICON_FILES)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
  set(icon ${ZT_ICON_DIR}/${size}x${size}/${ZT_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZT_ICON_DIR}/${size}x${size}
    COMMAND zt_make_icon png ${size} ${icon}
    DEPENDS zt_make_icon VERBATIM)
  list(APPEND ZT_ICON_FILES ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set(icon ${ZT_ICON_DIR}/scalable/${ZT_APP_ID}.svg)
add_custom_command(OUTPUT ${icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZT_ICON_DIR}/scalable
  COMMAND zt_make_icon svg ${icon}
  DEPENDS zt_make_icon VERBATIM)
list(APPEND ZT_ICON_FILES ${icon})
install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# Manual pages, compressed: the program's and tovi-sim's made by help2man from
# their --help and --version texts, the tools' written by hand.
find_program(ZT_HELP2MAN help2man REQUIRED)
find_program(ZT_GZIP gzip REQUIRED)
set(ZT_MAN_DIR ${CMAKE_BINARY_DIR}/packaging/man)
set(ZT_MAN_FILES)
function(zt_gzip_man page source)
  set(out ${ZT_MAN_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "${ZT_GZIP} -9n -c '${source}' > '${out}'"
    DEPENDS ${source} ${ARGN} VERBATIM)
  set(ZT_MAN_FILES ${ZT_MAN_FILES} ${out} PARENT_SCOPE)
endfunction()
foreach(pair IN ITEMS "zorvanetovi:desktop console for the Tovi USB keyboard-video-mouse device"
                      "tovi-sim:simulated Tovi for trying and testing Zorvane Tovi")
  string(FIND "${pair}" ":" colon)
  string(SUBSTRING "${pair}" 0 ${colon} program)
  math(EXPR colon "${colon} + 1")
  string(SUBSTRING "${pair}" ${colon} -1 description)
  set(page ${ZT_MAN_DIR}/${program}.1)
  # Sections beyond --help (packaging/linux/man/PROGRAM.h2m), when there are.
  set(extra ${ZT_PACKAGING_DIR}/man/${program}.h2m)
  set(include)
  if(EXISTS ${extra})
    set(include --include=${extra})
  else()
    set(extra)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZT_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${ZT_HELP2MAN} --no-info --no-discard-stderr --section=1 --source=ZorvaneTovi
            "--name=${description}" ${include} --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program} ${extra} VERBATIM)
  zt_gzip_man(${program} ${page})
endforeach()
foreach(program IN ITEMS zt-vdisk zt-termdump zt-screentext)
  zt_gzip_man(${program} ${ZT_PACKAGING_DIR}/man/${program}.1)
endforeach()
install(FILES ${ZT_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's documentation files: copyright and the package's change log.
set(ZT_DEB_RELEASE 1)
set(ZT_DEB_VERSION "${PROJECT_VERSION}-${ZT_DEB_RELEASE}")
configure_file(${ZT_PACKAGING_DIR}/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(ZT_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${ZT_CHANGELOG}
  COMMAND sh -c "${ZT_GZIP} -9n -c '${CMAKE_BINARY_DIR}/packaging/changelog.Debian' > '${ZT_CHANGELOG}'"
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian VERBATIM)
install(FILES ${ZT_PACKAGING_DIR}/copyright ${ZT_CHANGELOG} DESTINATION ${ZT_DOC_DIR})

add_custom_target(zt_install_data ALL DEPENDS ${ZT_ICON_FILES} ${ZT_MAN_FILES} ${ZT_CHANGELOG})

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvanetovi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zorvane Tovi developers")
set(CPACK_PACKAGE_CONTACT "The Zorvane Tovi developers <developers@zorvanetovi.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZT_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Typing on the target reads the keyboard layouts and the compose data.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xkb-data, libx11-data")
# Copy Screen Text reads with Tesseract's English data.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tesseract-ocr-eng)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/logbase)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The loader's cache through dpkg's ldconfig trigger; the maintainer scripts
# apply the udev rule to devices plugged in already.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZT_PACKAGING_DIR}/debian/postinst ${ZT_PACKAGING_DIR}/debian/postrm
    ${ZT_PACKAGING_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "desktop console for the Tovi USB keyboard-video-mouse device
Zorvane Tovi shows the screen of a computer connected through a Tovi and
forwards the keyboard and mouse to it. It types clipboard text and macros,
serves a disk image as the target's USB drive, shows the target's serial
console, presses its power and reset buttons, takes screenshots and copies
the text on the target's screen to the clipboard.
.
The package's udev rule lets the user logged in at the computer open the
Tovi's serial port, HID interface and camera. tovi-sim, a simulated Tovi,
and the zt-vdisk, zt-termdump and zt-screentext tools are included.")
include(CPack)
