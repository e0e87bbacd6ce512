# What an installed Korvaz consists of, and the two packages `make package`
# builds from it with CPack:
#   - a .deb (component "system"): /usr/bin/korvaz, the desktop entry, hicolor
#     icons, the AppStream metainfo, the manual page, copyright and changelog;
#   - a portable .tar.gz (component "portable"): one folder "korvaz" holding the
#     program, install.sh (adds it to the user's launcher) and the same desktop
#     files under share/. It is the self-updater's artifact: an update replaces
#     that folder as a whole.
# Runtime library dependencies of the .deb come from dpkg-shlibdeps.

set(KORVAZ_APP_ID com.korvaz.desktop)
set(KORVAZ_WEBSITE "https://korvaz.example" CACHE STRING
  "The product's web site: metainfo homepage; screenshots are published under <site>/desktop/screenshots/")
set(KORVAZ_PACKAGE_MAINTAINER "Korvaz desktop team <desktop@korvaz.example>" CACHE STRING
  "Maintainer of the .deb")
set(KORVAZ_ICON_SIZES 16 24 32 48 64 128 256 512)

set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(STRINGS host/app/version.txt KORVAZ_VERSION LIMIT_COUNT 1)
string(STRIP "${KORVAZ_VERSION}" KORVAZ_VERSION)

# The metainfo's newest release is the changelog entry too; `make test` checks
# that it names the program's version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${pkg_src}/${KORVAZ_APP_ID}.metainfo.xml.in ${pkg_src}/copyright)
configure_file(${pkg_src}/${KORVAZ_APP_ID}.metainfo.xml.in ${pkg_out}/${KORVAZ_APP_ID}.metainfo.xml @ONLY)
file(READ ${pkg_src}/${KORVAZ_APP_ID}.metainfo.xml.in metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\">(.*)</release>")
  message(FATAL_ERROR "packaging: the metainfo has no release with a version, a date and a description")
endif()
set(release_version ${CMAKE_MATCH_1})
set(release_date ${CMAKE_MATCH_2})
string(REGEX REPLACE "</release>.*" "" release_text "${CMAKE_MATCH_3}")
string(REGEX REPLACE "<[^>]*>" "" release_text "${release_text}")
string(REGEX REPLACE "[ \t\r\n]+" " " release_text "${release_text}")
string(STRIP "${release_text}" release_text)
if(NOT release_version STREQUAL KORVAZ_VERSION)
  message(WARNING "packaging: the metainfo's newest release is ${release_version}, the program is ${KORVAZ_VERSION}")
endif()
execute_process(COMMAND date -u -R -d "${release_date} 12:00" OUTPUT_VARIABLE release_rfc2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Debian changelog format, the entry wrapped below 80 columns.
file(WRITE ${pkg_out}/release.txt "${release_text}\n")
execute_process(COMMAND fold -s -w 72 ${pkg_out}/release.txt OUTPUT_VARIABLE wrapped COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE " *\n" "\n    " wrapped "${wrapped}")
string(REGEX REPLACE "\n    $" "" wrapped "${wrapped}")
file(CONFIGURE OUTPUT ${pkg_out}/changelog CONTENT
  "korvaz (${release_version}) unstable; urgency=medium\n\n  * ${wrapped}\n\n -- ${KORVAZ_PACKAGE_MAINTAINER}  ${release_rfc2822}\n")
# The font inside the program is shipped with its licence text.
file(READ ${pkg_src}/copyright copyright_head)
file(READ ${CMAKE_SOURCE_DIR}/client/public/fonts/departure-mono/LICENSE font_licence)
file(CONFIGURE OUTPUT ${pkg_out}/copyright CONTENT "${copyright_head}${font_licence}")

# Generated files: icons rendered from the scalable one, compressed documents.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(pkg_files)
foreach(size ${KORVAZ_ICON_SIZES})
  set(png ${pkg_out}/icons/hicolor/${size}x${size}/apps/${KORVAZ_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/hicolor/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg_src}/icons/${KORVAZ_APP_ID}.svg
    DEPENDS ${pkg_src}/icons/${KORVAZ_APP_ID}.svg VERBATIM)
  list(APPEND pkg_files ${png})
endforeach()
foreach(doc changelog korvaz.1)
  set(from ${pkg_out}/${doc})
  if(doc STREQUAL "korvaz.1")
    set(from ${pkg_src}/${doc})
  endif()
  # -n: no name or time stamp inside, so the same input gives the same bytes.
  add_custom_command(OUTPUT ${pkg_out}/${doc}.gz
    COMMAND gzip -9nc ${from} > ${pkg_out}/${doc}.gz
    DEPENDS ${from} VERBATIM)
  list(APPEND pkg_files ${pkg_out}/${doc}.gz)
endforeach()
add_custom_target(korvaz_package_files ALL DEPENDS ${pkg_files})

# The two layouts.
set(share_files
  "${pkg_src}/${KORVAZ_APP_ID}.desktop\;applications"
  "${pkg_out}/${KORVAZ_APP_ID}.metainfo.xml\;metainfo"
  "${pkg_src}/icons/${KORVAZ_APP_ID}.svg\;icons/hicolor/scalable/apps")
foreach(size ${KORVAZ_ICON_SIZES})
  list(APPEND share_files "${pkg_out}/icons/hicolor/${size}x${size}/apps/${KORVAZ_APP_ID}.png\;icons/hicolor/${size}x${size}/apps")
endforeach()

install(TARGETS korvaz RUNTIME DESTINATION bin COMPONENT system)
install(TARGETS korvaz RUNTIME DESTINATION korvaz COMPONENT portable)
foreach(entry ${share_files})
  list(GET entry 0 file)
  list(GET entry 1 dir)
  install(FILES ${file} DESTINATION share/${dir} COMPONENT system)
  install(FILES ${file} DESTINATION korvaz/share/${dir} COMPONENT portable)
endforeach()
install(FILES ${pkg_out}/korvaz.1.gz DESTINATION share/man/man1 COMPONENT system)
install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz DESTINATION share/doc/korvaz COMPONENT system)
install(PROGRAMS ${pkg_src}/portable/install.sh DESTINATION korvaz COMPONENT portable)
install(FILES ${pkg_out}/copyright DESTINATION korvaz RENAME COPYRIGHT COMPONENT portable)

# CPack: the per-generator choices (which component, where) are in
# cmake/PackagingGenerators.cmake, read by CPack for each generator.
set(CPACK_PACKAGE_NAME korvaz)
set(CPACK_PACKAGE_VENDOR "The Korvaz developers")
set(CPACK_PACKAGE_VERSION ${KORVAZ_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVAZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "team chat on any Korvaz server")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvaz is the desktop client of the Korvaz team-chat service: one window
with the chat client, desktop notifications, an unread count on the launcher
and a tray icon that keeps it running when the window is closed.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${KORVAZ_WEBSITE}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/out/package)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackagingStrip.cmake)
set(CPACK_THREADS 2)
set(CPACK_KORVAZ_ARCH ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackagingGenerators.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a colour emoji font, emoji in messages and names are drawn as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
