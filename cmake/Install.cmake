# Installing Quillon like any other desktop program: both programs, the menu
# entry, the icon in the hicolor theme, the .mui file type, AppStream metadata
# and the manual page of quillon-pack; `cpack -G DEB` (`make package`) wraps it
# all in a Debian package.
include(GNUInstallDirs)

set(QUILLON_DIST ${PROJECT_SOURCE_DIR}/dist)
set(QUILLON_APPSTREAM_ID com.corvane.Quillon)

install(TARGETS quillon quillon-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLON_DIST}/quillon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLON_DIST}/quillon-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME quillon.xml)
configure_file(${QUILLON_DIST}/${QUILLON_APPSTREAM_ID}.metainfo.xml
               ${PROJECT_BINARY_DIR}/dist/${QUILLON_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dist/${QUILLON_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUILLON_DIST}/icons/quillon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The bitmap icons are rendered from the one drawing at build time.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(quillon_icons)
  foreach(size 48 128 256)
    set(png ${PROJECT_BINARY_DIR}/dist/icons/${size}x${size}/quillon.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/dist/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${QUILLON_DIST}/icons/quillon.svg
      DEPENDS ${QUILLON_DIST}/icons/quillon.svg
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND quillon_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(quillon-icons ALL DEPENDS ${quillon_icons})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()

# The manual page of quillon-pack is its own --help, so the two cannot drift
# apart. Leak reports of a sanitizer build must not spoil the output.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man ${PROJECT_BINARY_DIR}/dist/quillon-pack.1)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1 --name "language pack tools of the Quillon editor"
            --version-string=${PROJECT_VERSION} --output=${man} $<TARGET_FILE:quillon-pack>
    COMMAND gzip -9nf ${man}
    DEPENDS quillon-pack
    COMMENT "Writing the manual page of quillon-pack")
  add_custom_target(quillon-man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: the manual page of quillon-pack is not installed")
endif()

# The Debian package. Its library dependencies are read from the binaries.
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Quillon maintainers <quillon@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for translating language packs")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillon opens a complete reference language pack (.mui) and a task pack side by side \
and lets the translator type the translations into a grid, with structure and format \
checks, pack tools, batch machine translation and the quillon-pack command-line tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 and Wayland platform plugins are a package of their own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
