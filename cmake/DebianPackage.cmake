# The Debian package (cpack -G DEB, or scripts/package): what cmake --install puts in place, with
# the dependencies read from the shared libraries the programs link, and what Debian asks of a
# package beside it (the manifests in /etc as conffiles; copyright and changelog are installed by
# resources/).
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "Tolvane")
set(CPACK_PACKAGE_CONTACT "Tolvane <tolvane@tolvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download accelerator with eight connections per file and resume")
# The extended description, in lines of at most 80 characters as Debian shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tolvane keeps a queue of up to 100 URLs and fetches them one at a time."
  "Each file a server can serve in ranges is split into eight parts over eight"
  "connections, and a download goes on from what is on disk after a stop, a"
  "crash or a lost connection. A connection that finishes early takes over half"
  "of what the slowest one has left."
  ""
  "The package holds the window (tolvane), a command-line client on the same"
  "engine (tolvane-cli), tolvane-send, which hands a URL to the running window,"
  "and the native-messaging host and browser extension that hand a browser's"
  "downloads to the window, for Chromium, Google Chrome and Firefox.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Configuration a local administrator may change: dpkg keeps their edits on an upgrade.
set(conffiles ${PROJECT_BINARY_DIR}/debian/conffiles)
file(WRITE ${conffiles}
  "/etc/chromium/native-messaging-hosts/org.tolvane.native_host.json\n"
  "/etc/opt/chrome/native-messaging-hosts/org.tolvane.native_host.json\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${conffiles})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
