# Installs the system-wide native-messaging host manifests and the extension where Debian's
# Chromium loads it for every profile. Runs at install time (included by cmake_install.cmake), when
# CMAKE_INSTALL_PREFIX is the prefix given to cmake --install.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(TOLVANE_NATIVE_HOST_PATH "${prefix}/${TOLVANE_BINDIR}/tolvane-native-host")
if(prefix STREQUAL "/usr")
  # A package: where Debian's browsers read them.
  set(etc /etc)
else()
  set(etc "${prefix}/etc")
endif()

set(name ${TOLVANE_NATIVE_HOST_NAME}.json)
configure_file(${TOLVANE_HOST_TEMPLATES}/host_chromium.json.in ${TOLVANE_HOST_STAGING}/chromium/${name} @ONLY)
configure_file(${TOLVANE_HOST_TEMPLATES}/host_firefox.json.in ${TOLVANE_HOST_STAGING}/firefox/${name} @ONLY)

file(INSTALL DESTINATION "${etc}/chromium/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/chromium/${name})
file(INSTALL DESTINATION "${etc}/opt/chrome/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/chromium/${name})
# Firefox looks in lib/mozilla under /usr (not a multiarch folder).
file(INSTALL DESTINATION "${prefix}/lib/mozilla/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/firefox/${name})

# Debian's chromium launcher (/etc/chromium.d/extensions) passes every entry of
# share/chromium/extensions to --load-extension as an unpacked extension folder, so the entry is
# a link to the unpacked Chromium variant (its id the project's, from the manifest's key). A
# Chromium "external_crx" file there would be taken for a folder, fail to load, and keep the
# browser from installing any external extension.
set(extensions "$ENV{DESTDIR}${prefix}/${TOLVANE_DATADIR}/chromium/extensions")
file(MAKE_DIRECTORY "${extensions}")
file(CREATE_LINK ../../tolvane/browser/chromium "${extensions}/tolvane" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/${TOLVANE_DATADIR}/chromium/extensions/tolvane")
message(STATUS "Installing: ${extensions}/tolvane -> ../../tolvane/browser/chromium")
