qv_add_test(test_sys_networksetup LABEL platform SOURCES test_sys_networksetup.cpp LIBS qv_platform
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_sys_networksetup quillotaver-sys)
