# Installs the build into a fresh temporary folder and starts the installed
# program headless with --version; the modules it loads on first use lie
# beside it.
#   cmake -DBUILD_DIR=... -DVERSION=... -DMODULES=a.so;b.so -P install_check.cmake
string(RANDOM LENGTH 8 suffix)
set(prefix "/tmp/folivra install ${suffix}")  # a blank in the path, as a home folder may have
file(REMOVE_RECURSE "${prefix}")
# Fails the check, leaving nothing behind.
macro(fail text)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${text}")
endmacro()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fail("install failed: ${rc}")
endif()

foreach(f folivra ${MODULES} share/icons/hicolor/scalable/apps/folivra.svg share/applications/folivra.desktop)
  if(NOT EXISTS "${prefix}/${f}")
    fail("not installed: ${f}")
  endif()
endforeach()
file(READ "${prefix}/share/applications/folivra.desktop" entry)
foreach(line "Exec=\"${prefix}/folivra\"" "Icon=${prefix}/share/icons/hicolor/scalable/apps/folivra.svg"
             "Categories=Office;MedicalSoftware;" "Name=Folivra" "Name[zh_CN]=")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    fail("desktop entry lacks ${line}:\n${entry}")
  endif()
endforeach()

# The desktop's own validator, as the desktop reads the entry.
execute_process(COMMAND desktop-file-validate "${prefix}/share/applications/folivra.desktop"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "(error|warning):" complaint "${out}${err}")
if(NOT rc EQUAL 0 OR complaint)
  fail("desktop-file-validate: status ${rc}: ${out}${err}")
endif()

execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "${prefix}/folivra" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Folivra ${VERSION}\n")
  fail("installed --version: status ${rc}, output '${out}', errors '${err}'")
endif()
if(EXISTS "${prefix}/data")
  fail("--version made a data folder")
endif()
file(REMOVE_RECURSE "${prefix}")
