qv_add_test(test_shell LABEL core SOURCES test_shell.cpp LIBS qv_core
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_shell quillotaver-sys)
qv_add_test(test_deletion_guard LABEL core SOURCES test_deletion_guard.cpp LIBS qv_core)
qv_add_test(test_full_disk_access LABEL core SOURCES test_full_disk_access.cpp LIBS qv_core)
