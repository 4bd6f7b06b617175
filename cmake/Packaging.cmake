# The Debian package: cpack -G DEB in the build folder gives
# orvalis_<version>_<arch>.deb with the program, its launcher entry, the
# hicolor icons (src/CMakeLists.txt installs these) and the AppStream
# metainfo, its library dependencies read from the program by dpkg-shlibdeps,
# and the engine's video decoders.

configure_file("${CMAKE_SOURCE_DIR}/packaging/app.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/${ORVALIS_APP_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${ORVALIS_APP_IDENTIFIER}.metainfo.xml" DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${ORVALIS_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ORVALIS_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Orvalis <suporte@orvalis.com.br>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds. The web engine decodes video through
# GStreamer and only recommends the plugins that the service's cameras need:
# libav's H.264 and H.265 decoders, and the "bad" set, which holds the HLS
# demuxer and the H.264 and H.265 parsers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-libav, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${ORVALIS_DESCRIPTION}\n Abre o serviço de monitoramento por vídeo numa janela própria.")
set(CPACK_STRIP_FILES ON)
include(CPack)
