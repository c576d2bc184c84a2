qv_add_test(test_sys_remove LABEL platform SOURCES test_sys_remove.cpp LIBS qv_platform
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_sys_remove quillotaver-sys)
