# The login-item list's switches by keyboard and through the accessible rows.
qv_add_test(test_login_items_access LABEL startup SOURCES test_login_items_access.cpp
  LIBS qv_startup_ui qv_testsupport_ui ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_login_items_access quillotaver-sys)
