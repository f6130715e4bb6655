# Installs the system-wide native-messaging host manifests and the file that has Chromium install
# the packed extension. Runs at install time (included by cmake_install.cmake), when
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
file(WRITE ${TOLVANE_HOST_STAGING}/external/${TOLVANE_CRX_EXTENSION_ID}.json
  "{\n  \"external_crx\": \"${prefix}/${TOLVANE_DATADIR}/tolvane/browser/tolvane.crx\",\n"
  "  \"external_version\": \"${TOLVANE_EXTENSION_VERSION}\"\n}\n")

file(INSTALL DESTINATION "${etc}/chromium/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/chromium/${name})
file(INSTALL DESTINATION "${etc}/opt/chrome/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/chromium/${name})
# Firefox looks in lib/mozilla under /usr (not a multiarch folder).
file(INSTALL DESTINATION "${prefix}/lib/mozilla/native-messaging-hosts" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/firefox/${name})
file(INSTALL DESTINATION "${prefix}/${TOLVANE_DATADIR}/chromium/extensions" TYPE FILE
  FILES ${TOLVANE_HOST_STAGING}/external/${TOLVANE_CRX_EXTENSION_ID}.json)
