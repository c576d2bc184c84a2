# The interface font subset against the full face; the character list tells which characters it must hold.
if(QV_UI_FONT_ENABLED)
  qv_add_test(test_ui_fonts LABEL kit SOURCES test_ui_fonts.cpp LIBS qv_kit ENV "QV_UI_FONT_CHARS=${QV_UI_FONT_CHARS}")
  add_dependencies(test_ui_fonts qv_ui_fonts)
else()
  qv_add_test(test_ui_fonts LABEL kit SOURCES test_ui_fonts.cpp LIBS qv_kit)
endif()
