# Makes one variant of the extension from the shared source: cmake -DVARIANT=chromium|firefox
# -DSOURCE=<browser/> -DOUT=<folder> [-DZIP=<file>] -DGECKO_ID=<id> [-DKEY=<base64 public key>]
# -P make_variant.cmake
file(READ ${SOURCE}/manifest.json manifest)
if(VARIANT STREQUAL "chromium")
  # The key fixes the extension id that the host manifests allow: the project's, or for the
  # packed extension the public half of the key that signs it.
  if(KEY)
    set(key "${KEY}")
  else()
    file(READ ${SOURCE}/chromium_key.txt key)
  endif()
  string(STRIP "${key}" key)
  string(JSON manifest SET "${manifest}" key "\"${key}\"")
  string(JSON manifest SET "${manifest}" background "{\"service_worker\": \"background.js\"}")
elseif(VARIANT STREQUAL "firefox")
  string(JSON manifest SET "${manifest}" background 
    "{\"scripts\": [\"request_log.js\", \"cookie_choice.js\", \"background.js\"]}")
  string(JSON manifest SET "${manifest}" browser_specific_settings
    "{\"gecko\": {\"id\": \"${GECKO_ID}\", \"strict_min_version\": \"128.0\"}}")
else()
  message(FATAL_ERROR "unknown variant ${VARIANT}")
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/manifest.json "${manifest}\n")
set(files background.js request_log.js cookie_choice.js popup.html popup.js)
foreach(name IN LISTS files)
  file(COPY ${SOURCE}/${name} DESTINATION ${OUT})
endforeach()
if(NOT ZIP)
  return()
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip manifest.json ${files}
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not zip ${OUT}")
endif()
