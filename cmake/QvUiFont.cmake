# The interface font: the installed "Noto Sans CJK SC" Regular and Bold cut down to the characters the program's
# texts use, so a window maps a few hundred kilobytes of glyphs instead of two 20 MB collections. Without Python's
# fontTools or the installed faces nothing is built and the program draws with the full faces.
include(GNUInstallDirs)

set(QV_UI_FONT_SOURCE_FAMILY "Noto Sans CJK SC")
set(QV_UI_FONT_FAMILY "Quillotaver UI")
set(QV_UI_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
set(QV_UI_FONT_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quillotaver/fonts)
set(QV_UI_FONT_CHARS ${QV_UI_FONT_DIR}/ui-font-chars.txt)
set(QV_UI_FONT_FILES ${QV_UI_FONT_DIR}/QuillotaverUI-Regular.otf ${QV_UI_FONT_DIR}/QuillotaverUI-Bold.otf)
set(QV_UI_FONT_ENABLED OFF)

# The distribution's interpreter first: it is the one the fontTools package installs into.
find_program(QV_PYTHON3 NAMES python3 HINTS /usr/bin)
set(_qv_has_fonttools 1)
if(QV_PYTHON3)
  execute_process(COMMAND ${QV_PYTHON3} -c "import fontTools.subset" RESULT_VARIABLE _qv_has_fonttools
    OUTPUT_QUIET ERROR_QUIET)
endif()

# The face's file as fontconfig resolves it, else where Debian puts it.
function(qv_find_cjk_face out style fallback)
  set(_file "")
  find_program(QV_FC_MATCH fc-match)
  if(QV_FC_MATCH)
    execute_process(COMMAND ${QV_FC_MATCH} -f "%{file}" "${QV_UI_FONT_SOURCE_FAMILY}:style=${style}"
      OUTPUT_VARIABLE _file ERROR_QUIET)
    get_filename_component(_name "${_file}" NAME)
    if(NOT _name MATCHES "^NotoSansCJK")
      set(_file "")
    endif()
  endif()
  if(NOT _file OR NOT EXISTS "${_file}")
    set(_file "")
    if(EXISTS ${fallback})
      set(_file ${fallback})
    endif()
  endif()
  set(${out} "${_file}" PARENT_SCOPE)
endfunction()

qv_find_cjk_face(_qv_regular Regular /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
qv_find_cjk_face(_qv_bold Bold /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc)

if(NOT QV_PYTHON3 OR NOT _qv_has_fonttools EQUAL 0)
  message(STATUS "Interface font subset: off (python3-fonttools is not installed)")
elseif(NOT _qv_regular OR NOT _qv_bold)
  message(STATUS "Interface font subset: off (\"${QV_UI_FONT_SOURCE_FAMILY}\" is not installed)")
else()
  set(QV_UI_FONT_ENABLED ON)
  set(_qv_script ${PROJECT_SOURCE_DIR}/scripts/ui_font.py)
  # Runs at every build (a fraction of a second); the list is rewritten only when a character is new or gone, so
  # only then does the subset below run again.
  add_custom_target(qv_ui_font_chars
    COMMAND ${QV_PYTHON3} ${_qv_script} chars ${QV_UI_FONT_CHARS} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/resources
    BYPRODUCTS ${QV_UI_FONT_CHARS}
    VERBATIM)
  list(GET QV_UI_FONT_FILES 0 _qv_out_regular)
  list(GET QV_UI_FONT_FILES 1 _qv_out_bold)
  add_custom_command(OUTPUT ${QV_UI_FONT_FILES}
    COMMAND ${QV_PYTHON3} ${_qv_script} subset ${QV_UI_FONT_CHARS} ${QV_UI_FONT_SOURCE_FAMILY} ${QV_UI_FONT_FAMILY}
      ${_qv_out_regular} ${_qv_regular} ${_qv_out_bold} ${_qv_bold}
    DEPENDS ${QV_UI_FONT_CHARS} ${_qv_script} ${_qv_regular} ${_qv_bold}
    COMMENT "Cutting the interface font down to the program's characters"
    VERBATIM)
  add_custom_target(qv_ui_fonts ALL DEPENDS ${QV_UI_FONT_FILES})
  add_dependencies(qv_ui_fonts qv_ui_font_chars)
  install(FILES ${QV_UI_FONT_FILES} DESTINATION ${QV_UI_FONT_INSTALL_DIR})
  message(STATUS "Interface font subset: from ${_qv_regular} and ${_qv_bold}")
endif()
