# The names the browsers know the hand-over by. The Chromium extension id follows from the public
# key in browser/chromium_key.txt; the host manifests name both ids.
set(TOLVANE_NATIVE_HOST_NAME "org.tolvane.native_host")
set(TOLVANE_CHROMIUM_EXTENSION_ID "hpgglgpjhcandbhndkbfcjodjdlgkjbd")
set(TOLVANE_GECKO_ID "browser@tolvane.org")
