qv_add_test(test_login_item_records LABEL startup SOURCES test_login_item_records.cpp LIBS qv_startup)
qv_add_test(test_login_item_readers LABEL startup SOURCES test_login_item_readers.cpp LIBS qv_startup)
qv_add_test(test_login_apps LABEL startup SOURCES test_login_apps.cpp LIBS qv_startup)
qv_add_test(test_launch_jobs LABEL startup SOURCES test_launch_jobs.cpp LIBS qv_startup)
qv_add_test(test_login_inventory LABEL startup SOURCES test_login_inventory.cpp LIBS qv_startup)
qv_add_test(test_package_owners LABEL startup SOURCES test_package_owners.cpp LIBS qv_startup)
qv_add_test(test_sys_pkgutil LABEL startup SOURCES test_sys_pkgutil.cpp LIBS qv_platform
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_sys_pkgutil quillotaver-sys)
