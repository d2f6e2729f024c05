# Installation and the Debian package.
#
#   cmake --install build [--prefix /usr]      the driver, its message files, the odbcinst.ini template, a sample
#                                              odbc.ini and the documentation
#   cpack --config build/CPackConfig.cmake     tavlor-odbc_<version>_amd64.deb (stripped) and its -dbgsym
#                                              package with the split-off debug information
#
# Layout (prefix /usr on Debian):
#   lib/<multiarch>/odbc/libtavlor_odbc.so, KitMessages.xml, TavlorMessages.xml   the driver, its messages
#   share/tavlor-odbc/odbcinst.ini, odbc.ini.sample                        registration template, sample DSN
#   share/doc/tavlor-odbc/                                                 README and notes
include(GNUInstallDirs)
set(TAVLOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavlor-odbc)

# Debian keeps ODBC drivers in the multiarch library folder's odbc/ (/usr/lib/x86_64-linux-gnu/odbc).
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_INSTALL_LIBDIR MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}")
  set(TAVLOR_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE}/odbc)
else()
  set(TAVLOR_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/odbc)
endif()
set(TAVLOR_DATA_REL ${CMAKE_INSTALL_DATADIR}/tavlor-odbc)

if(TARGET tavlor_odbc)
  install(TARGETS tavlor_odbc LIBRARY DESTINATION ${TAVLOR_DRIVER_DIR} COMPONENT driver)
  install(FILES ${CMAKE_BINARY_DIR}/src/driver/KitMessages.xml ${CMAKE_BINARY_DIR}/src/driver/TavlorMessages.xml
          DESTINATION ${TAVLOR_DRIVER_DIR} COMPONENT driver)
endif()

# The template names the installed library, so it is written at install time, for the prefix in use then
# (cmake --install --prefix, or the package's /usr).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/odbc.ini.sample DESTINATION ${TAVLOR_DATA_REL} COMPONENT driver)
install(CODE "
  set(TAVLOR_DRIVER_PATH \"\${CMAKE_INSTALL_PREFIX}/${TAVLOR_DRIVER_DIR}/libtavlor_odbc.so\")
  set(TAVLOR_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${TAVLOR_DATA_REL}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/odbcinst.ini.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAVLOR_DATA_REL}/odbcinst.ini\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAVLOR_DATA_REL}/odbcinst.ini\")
" COMPONENT driver)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/DESIGN.md ${CMAKE_SOURCE_DIR}/docs/KIT.md
        DESTINATION ${TAVLOR_DOC_DIR} COMPONENT driver)

# ---- Debian package ----
set(TAVLOR_DATA_DIR /usr/${TAVLOR_DATA_REL})
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/postinst.in ${CMAKE_BINARY_DIR}/packaging/debian/postinst @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/prerm.in ${CMAKE_BINARY_DIR}/packaging/debian/prerm @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/prerm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlor-odbc)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Tavlor driver developers <tavlor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC driver for the Corvane database server")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ODBC driver for the Corvane database server\n libtavlor_odbc.so, loaded by the unixODBC or the iODBC driver manager, with its\n message files, an odbcinst.ini template (registered on installation) and a\n sample odbc.ini listing every connection key.")
# Run-time libraries from the library's own needs (dpkg-shlibdeps), a driver manager's installer library,
# and odbcinst for the registration; the GSS-API library is loaded only for Kerberos logins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libodbcinst2 | libiodbc2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unixodbc, odbcinst, libgssapi-krb5-2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postinst
    ${CMAKE_BINARY_DIR}/packaging/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The debug information goes into tavlor-odbc-dbgsym (a .ddeb), the package itself is stripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
