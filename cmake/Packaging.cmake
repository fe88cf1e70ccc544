# The Debian package that operators install: `make package`, or cpack on any configured tree.
#
# The files land where a Debian administrator looks for them: the program in /usr/bin, the
# read-only application files in /usr/share/corvane, the configuration in /etc/corvane and the
# systemd unit in /lib/systemd/system. The maintainer scripts in packaging/debian create the
# service account and the state folder /var/lib/corvane, which is the AppFolder of an installed
# server: it holds the SQLite database and the report files, and links to Resources and
# EULA.TXT, which the server looks for beside them.

# The package carries the project's version; the program reports the one of frame/version.h.
# They must agree, or an operator would see one version in dpkg and another in the About page.
file(STRINGS ${PROJECT_SOURCE_DIR}/frame/version.h corvane_version_line REGEX "kVersionText")
if(NOT corvane_version_line MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "frame/version.h (${corvane_version_line}) does not give the project version ${PROJECT_VERSION}")
endif()

install(TARGETS corvane RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Resources DESTINATION share/corvane)
install(FILES ${PROJECT_SOURCE_DIR}/EULA.TXT DESTINATION share/corvane)
# Absolute destinations: the package installs below /usr, but the configuration and the unit
# belong to /etc and /lib whatever the prefix.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane.ini DESTINATION /etc/corvane)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane.service DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Quillmar")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <corvane@quillmar.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brix Talvik 2009 Corvane, the web interface of the usage-charging suite")
# One string: separate quoted pieces would become a CMake list, joined with semicolons.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "People sign on, look colleagues up in the directory, see a dashboard of the day's calls,\n"
    "browse and mark their own usage records, define scheduled report tasks and open the report\n"
    "files that the job server leaves for them. The package runs the server as the systemd\n"
    "service corvane.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY corvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The tree that is packaged may be a RelWithDebInfo development build: the packaged program is
# stripped so that operators do not carry the debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries come from dpkg-shlibdeps; passwd (useradd, userdel) is needed by the
# maintainer scripts and is not an essential package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sqlite3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
# The scripts get the modes dpkg expects whatever the checkout gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# cpack installs the tree it packages; without this it would first build every target of the
# tree, the tests included, when only the program is packaged. `make package` builds the
# program before it runs cpack.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)
