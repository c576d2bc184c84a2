# The background task list, the login-items screen model and its screen.
qv_add_test(test_background_tasks LABEL startup SOURCES test_background_tasks.cpp LIBS qv_startup
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_background_tasks quillotaver-sys)
qv_add_test(test_login_items_model LABEL startup SOURCES test_login_items_model.cpp LIBS qv_startup)
qv_add_test(test_login_items_view LABEL startup SOURCES test_login_items_view.cpp
  LIBS qv_startup_ui qv_testsupport_ui ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_login_items_view quillotaver-sys)
qv_add_test(test_login_items_flow LABEL startup SOURCES test_login_items_flow.cpp StartupFixture.h
  LIBS qv_startup_ui qv_testsupport_ui ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_login_items_flow quillotaver-sys)
