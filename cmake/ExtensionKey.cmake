# The key that signs the packed Chromium extension (tolvane.crx). The repository holds only the
# public key of the project's own; its private key is given by the one who builds a release, as a
# PEM file named by TOLVANE_EXTENSION_KEY (environment or cache). Without one, a key is made once
# in the build tree, and the host manifests then allow that key's extension id as well.
# Sets TOLVANE_CRX_KEY (the PEM file), TOLVANE_CRX_EXTENSION_ID and TOLVANE_CRX_PUBLIC_KEY (base64
# DER, the manifest's "key").
find_program(TOLVANE_OPENSSL openssl REQUIRED)
set(TOLVANE_EXTENSION_KEY "" CACHE FILEPATH
  "PEM private key that signs tolvane.crx (empty: one made in the build tree)")
if(DEFINED ENV{TOLVANE_EXTENSION_KEY} AND NOT "$ENV{TOLVANE_EXTENSION_KEY}" STREQUAL "")
  set(TOLVANE_CRX_KEY "$ENV{TOLVANE_EXTENSION_KEY}")
elseif(TOLVANE_EXTENSION_KEY)
  set(TOLVANE_CRX_KEY "${TOLVANE_EXTENSION_KEY}")
else()
  set(TOLVANE_CRX_KEY ${PROJECT_BINARY_DIR}/extension-key/tolvane-extension.pem)
  if(NOT EXISTS ${TOLVANE_CRX_KEY})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/extension-key)
    file(CHMOD ${PROJECT_BINARY_DIR}/extension-key DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${TOLVANE_OPENSSL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048
        -out ${TOLVANE_CRX_KEY}
      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "could not make an extension key in ${TOLVANE_CRX_KEY}")
    endif()
    file(CHMOD ${TOLVANE_CRX_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
    message(STATUS "Made an extension signing key in the build tree: ${TOLVANE_CRX_KEY}")
  endif()
endif()
if(NOT EXISTS "${TOLVANE_CRX_KEY}")
  message(FATAL_ERROR "TOLVANE_EXTENSION_KEY names ${TOLVANE_CRX_KEY}, which does not exist")
endif()

set(public_der ${PROJECT_BINARY_DIR}/extension-key/public.der)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/extension-key)
execute_process(COMMAND ${TOLVANE_OPENSSL} pkey -in ${TOLVANE_CRX_KEY} -pubout -outform DER -out ${public_der}
  RESULT_VARIABLE read_der ERROR_QUIET)
execute_process(COMMAND ${TOLVANE_OPENSSL} pkey -in ${TOLVANE_CRX_KEY} -pubout
  RESULT_VARIABLE read_pem OUTPUT_VARIABLE public_pem ERROR_QUIET)
if(NOT read_der EQUAL 0 OR NOT read_pem EQUAL 0)
  message(FATAL_ERROR "${TOLVANE_CRX_KEY} is not a private key openssl can read")
endif()
string(REGEX REPLACE "-----[A-Z ]+-----" "" public_pem "${public_pem}")
string(REGEX REPLACE "[\r\n ]" "" TOLVANE_CRX_PUBLIC_KEY "${public_pem}")

# The extension id: the first 16 bytes of the SHA-256 of the public key, each hex digit written
# as a letter from a to p.
file(SHA256 ${public_der} digest)
string(SUBSTRING "${digest}" 0 32 digest)
set(TOLVANE_CRX_EXTENSION_ID "")
set(letters abcdefghijklmnop)
foreach(at RANGE 31)
  string(SUBSTRING "${digest}" ${at} 1 digit)
  string(FIND 0123456789abcdef "${digit}" value)
  string(SUBSTRING ${letters} ${value} 1 letter)
  string(APPEND TOLVANE_CRX_EXTENSION_ID ${letter})
endforeach()
