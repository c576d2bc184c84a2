qv_add_test(test_extension_registry LABEL startup SOURCES test_extension_registry.cpp LIBS qv_extensions
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_extension_registry quillotaver-sys)
qv_add_test(test_extensions_model LABEL startup SOURCES test_extensions_model.cpp LIBS qv_extensions)
qv_add_test(test_extensions_view LABEL startup SOURCES test_extensions_view.cpp
  LIBS qv_extensions_ui qv_testsupport_ui ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_extensions_view quillotaver-sys)
