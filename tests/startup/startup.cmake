qv_add_test(test_login_item_records LABEL startup SOURCES test_login_item_records.cpp LIBS qv_startup)
qv_add_test(test_login_item_readers LABEL startup SOURCES test_login_item_readers.cpp LIBS qv_startup)
qv_add_test(test_login_apps LABEL startup SOURCES test_login_apps.cpp LIBS qv_startup)
qv_add_test(test_launch_jobs LABEL startup SOURCES test_launch_jobs.cpp LIBS qv_startup)
